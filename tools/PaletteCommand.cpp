// palette IN [--colors N] [--depth D]: the optimal palette of IN's image,
// one entry a line, with a swatch in the entry's color on a terminal.
#include "Commands.h"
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

void PrintEntry(UINT nIndex, const RGBQUAD& c, bool bSwatch)
{
    std::printf("%3u  #%02X%02X%02X", nIndex, unsigned(c.rgbRed), unsigned(c.rgbGreen),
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
    CDibData dib;
    const std::string unread = ReadDib(in, dib);
    if (!unread.empty())
    {
        return FailWith("cannot read " + in, unread);
    }
    const UINT nLimit = UINT(o.colors);
    std::vector<RGBQUAD> colors(nLimit);
    SetLastError(0);
    const UINT n =
        dib.GetOptimalColors(colors.data(), nLimit, UINT(o.depthGiven ? o.depth : kDefaultDepth));
    if (n == 0)
    {
        return GetLastError() != 0 ? Fail("cannot make a palette of " + in, GetLastError())
                                   : FailWith("cannot make a palette of " + in, "it has no pixels");
    }
    const bool bSwatch = isatty(fileno(stdout)) != 0;
    for (UINT i = 0; i < n; ++i)
    {
        PrintEntry(i, colors[i], bSwatch);
    }
    return kExitSuccess;
}

} // namespace zeb::tools
