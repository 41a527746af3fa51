// palette IN [--colors N] [--depth D] [--palette KIND]: the optimal palette
// of IN's image, one entry a line, with a swatch in the entry's color on a
// terminal. At 4 and 8 bits per channel the octree's palette is refined
// unless --palette=octree.
#include "Commands.h"
#include "Input.h"
#include "Palette.h"
#include "PaletteFeed.h"
#include "ReadDib.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace zeb::tools
{
namespace
{

constexpr int kDefaultDepth = 8;

// Refined by default where convert refines: the depths of its 4- and 8-bit
// palettes.
bool Refines(const Options& o, UINT nDepth)
{
    return o.refined.value_or(nDepth == 4 || nDepth == 8);
}

void PrintEntry(size_t nIndex, const RGBQUAD& c, bool bSwatch)
{
    std::printf("%3zu  #%02X%02X%02X", nIndex, unsigned(c.rgbRed), unsigned(c.rgbGreen),
                unsigned(c.rgbBlue));
    if (bSwatch)
    {
        // 24-bit background color, then back to the terminal's own.
        std::printf("  \x1b[48;2;%u;%u;%um      \x1b[0m", unsigned(c.rgbRed), unsigned(c.rgbGreen),
                    unsigned(c.rgbBlue));
    }
    std::printf("\n");
}

} // namespace

int RunPalette(const Options& o)
{
    const std::string& in = o.paths[0];
    const UINT nDepth = UINT(o.depthGiven ? o.depth : kDefaultDepth);
    // The palette is made while the input is decoded, where it is decoded.
    PaletteFeed feed(UINT(o.colors), nDepth);
    CDibData dib;
    if (const std::string unread = ReadImage(in, o, dib, &feed); !unread.empty())
    {
        return FailWith("cannot read " + Shown(in), unread);
    }
    feed.Finish();
    const std::vector<RGBQUAD> colors =
        Refines(o, nDepth)
            ? RefinedPalette(dib, UINT(o.colors), nDepth, o.colorsGiven, feed.ColorsOf(dib))
            : OptimalPalette(dib, UINT(o.colors), nDepth, o.colorsGiven, feed.ColorsOf(dib));
    if (colors.empty())
    {
        return GetLastError() != 0
                   ? Fail("cannot make a palette of " + Shown(in), GetLastError())
                   : FailWith("cannot make a palette of " + Shown(in), "it has no pixels");
    }
    const bool bSwatch = ColorAllowed(STDOUT_FILENO);
    for (size_t i = 0; i < colors.size(); ++i)
    {
        PrintEntry(i, colors[i], bSwatch);
    }
    return kExitSuccess;
}

} // namespace zeb::tools
