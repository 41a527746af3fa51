// palette IN [--colors N] [--depth D] [--palette KIND]: the optimal palette
// of IN's image, one entry a line, with a swatch in the entry's color on a
// terminal. At 4 and 8 bits per channel the octree's palette is refined
// unless --palette=octree.
#include "Command.h"
#include "Input.h"
#include "Palette.h"
#include "PaletteFeed.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace zeb::tools
{
namespace
{

constexpr int kDefaultDepth = 8;

constexpr char kPaletteHelp[] =
    "Usage: zebsavebmp palette IN [-c|--colors 1-256] [-d|--depth 1-8]\n"
    "                  [--palette refined|octree]\n"
    "\n"
    "Prints the optimal palette of IN, one entry a line, with a swatch of its\n"
    "colour on a terminal (not with NO_COLOR set or TERM=dumb).\n"
    "  -c, --colors N at most N entries (256 by default), fewer only when the\n"
    "                 image has fewer colours\n"
    "  -d, --depth D  bits per channel the palette tells apart (8 by default)\n"
    "  --palette KIND refined (the default at 4 and 8 bits per channel): the\n"
    "                 octree's refined by k-means over the image's colours;\n"
    "                 octree (the default at other depths): the class's own,\n"
    "                 which merges colours eight at a time, so 2 to 7 can give\n"
    "                 fewer\n";

Status CheckPalette(const Options& o)
{
    if (o.paths.size() != 1)
    {
        return Status::Usage("palette takes one input file");
    }
    if (o.depthGiven && (o.depth < 1 || o.depth > 8))
    {
        return Status::Usage("palette: --depth takes 1 to 8 bits per channel");
    }
    if (o.colorsGiven && (o.colors < 1 || o.colors > 256))
    {
        return Status::Usage("--colors takes 1 to 256");
    }
    return Status::Ok();
}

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

Status RunPalette(Job& job)
{
    const Options& o = job.options;
    const std::string& in = job.In();
    const UINT nDepth = UINT(o.depthGiven ? o.depth : kDefaultDepth);
    // The palette is made while the input is decoded, where it is decoded.
    PaletteFeed feed(UINT(o.colors), nDepth);
    CDibData dib;
    if (Status read = job.ReadImage(dib, &feed); !read.IsOk())
    {
        return read;
    }
    feed.Finish();
    std::vector<RGBQUAD> colors;
    const Status made = Refines(o, nDepth)
                            ? RefinedPalette(dib, UINT(o.colors), nDepth, o.colorsGiven, &colors,
                                             feed.ColorsOf(dib))
                            : OptimalPalette(dib, UINT(o.colors), nDepth, o.colorsGiven, &colors,
                                             feed.ColorsOf(dib));
    if (!made.IsOk())
    {
        return made.About("cannot make a palette of " + Shown(in));
    }
    const bool bSwatch = ColorAllowed(STDOUT_FILENO);
    for (size_t i = 0; i < colors.size(); ++i)
    {
        PrintEntry(i, colors[i], bSwatch);
    }
    return Status::Ok();
}

} // namespace

const Command kPaletteCommand = {
    .name = "palette",
    .synopsis = "IN [--colors 1-256] [--depth 1-8]\n"
                "                  [--palette refined|octree]\n",
    .summary = "print the optimal palette of IN, one entry a line\n",
    .help = kPaletteHelp,
    .reads = true,
    .options =
        {
            kOptDepth,
            kOptColors,
            kOptPalette,
        },
    .check = CheckPalette,
    .run = RunPalette,
};

} // namespace zeb::tools
