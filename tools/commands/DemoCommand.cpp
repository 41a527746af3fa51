// demo OUT [--depth N] [--rle]: a test card drawn into a device-dependent
// bitmap of the depth and saved with SaveDIB, as a host of the library does.
#include "Command.h"
#include "TestCard.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <string>
#include <vector>

// Bound by this declaration alone, as a host binds the library's export.
int SaveDIB(const char* lpszPathName, CBitmap* pBitmap, int bCompress);

namespace zeb::tools
{
namespace
{

constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 480;

constexpr char kDemoHelp[] =
    "Usage: zebsavebmp demo OUT.bmp [-d|--depth 1|4|8|16|24|32] [-r|--rle] [-v]\n"
    "\n"
    "Draws a test card into a device-dependent bitmap of the depth (32 by\n"
    "default) and saves it with SaveDIB.\n"
    "  -r, --rle      run-length encode 4- and 8-bit cards when not larger\n";

Status CheckDemo(const Options& o)
{
    if (o.paths.size() != 1)
    {
        return Status::Usage("demo takes one output file");
    }
    if (o.depthGiven && !OneOf(o.depth, {1, 4, 8, 16, 24, 32}))
    {
        return Status::Usage("--depth takes 1, 4, 8, 16, 24 or 32");
    }
    return Status::Ok();
}

Status RunDemo(Job& job)
{
    Options o = job.options;
    if (!o.depthGiven)
    {
        o.depth = 32;
    }
    const Depths depths{0, o.depth};
    NoteIdleOptions(kDemoCommand, o, depths);
    // The card tells of run-length encoding only where it is done.
    const bool bRle = o.rle && RunLengthActs(o, depths);
    const std::string caption = std::to_string(o.depth) + " BITS  " + std::to_string(kDemoWidth) +
                                " X " + std::to_string(kDemoHeight) + (bRle ? "  RLE" : "");
    const std::vector<DWORD> pixels = DrawTestCard(kDemoWidth, kDemoHeight, caption);
    CBitmap bitmap;
    if (!bitmap.CreateBitmap(kDemoWidth, kDemoHeight, 1, UINT(o.depth), NULL))
    {
        return Status::OfCode(GetLastError())
            .About("cannot make a " + std::to_string(o.depth) + "-bit bitmap");
    }
    // GDI brings the drawing to the bitmap's depth (nearest palette colors
    // at 8 bits and fewer).
    const BITMAPINFO bmi = zeb::tools::TrueColorHeader(kDemoWidth, kDemoHeight);
    if (SetDIBits(NULL, bitmap, 0, kDemoHeight, pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return Status::OfCode(GetLastError()).About("cannot draw the test card");
    }
    return job.Written([&] { return SaveDIB(job.WritePath(), &bitmap, bRle ? 1 : 0); });
}

} // namespace

const Command kDemoCommand = {
    .name = "demo",
    .synopsis = "OUT.bmp [--depth 1|4|8|16|24|32] [--rle]\n",
    .summary = "draw a test card into a device-dependent bitmap of the given\n"
               "            depth (32 by default) and save it with SaveDIB\n",
    .help = kDemoHelp,
    .writes = true,
    .options =
        {
            kOptDepth,
            {kOptRle, RunLengthActs, kRunLengthIdle},
        },
    .check = CheckDemo,
    .run = RunDemo,
};

} // namespace zeb::tools
