// zebsavebmp: saves GDI bitmaps as .bmp files through libZebSaveBmp.so, as
// any host of the library does, and converts, inspects and finds palettes of
// .bmp files with the CDibData class.
#include "Cli.h"
#include "Commands.h"
#include "TestCard.h"
#include "ZebSaveBmp/Version.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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
constexpr char kVersion[] = ZEB_VERSION_STRING;

constexpr char kUsage[] =
    "Usage: zebsavebmp demo OUT.bmp [--depth 1|4|8|16|24|32] [--rle]\n"
    "       zebsavebmp save IN.bmp OUT.bmp [--rle] [--ddb]\n"
    "       zebsavebmp convert IN.bmp OUT.bmp --depth 1|2|4|8|16|24|32 [--optimal] [--rle]\n"
    "       zebsavebmp palette IN.bmp [--colors 1-256] [--depth 1-8]\n"
    "       zebsavebmp info FILE.bmp\n"
    "       zebsavebmp --help | --version\n"
    "\n"
    "  demo      draw a test card into a device-dependent bitmap of the given\n"
    "            depth (32 by default) and save it with SaveDIB\n"
    "  save      read IN.bmp into a DIB section and save it with SaveDIB\n"
    "  convert   read IN.bmp, convert it to another depth and save it\n"
    "  palette   print the optimal palette of IN.bmp, one entry a line\n"
    "  info      tell what FILE.bmp holds, and what is wrong with it if anything\n"
    "  --rle     ask for run-length encoding (4- and 8-bit images, when the\n"
    "            encoded form is not larger)\n"
    "  --ddb     save: copy the image into a device-dependent bitmap of the\n"
    "            same depth first\n"
    "  --depth   demo, convert: bits per pixel of the result; palette: bits\n"
    "            per channel the palette tells apart (8 by default)\n"
    "  --optimal convert to 4 bits: a palette made for the image in place of\n"
    "            the sixteen standard colors\n"
    "  --colors  palette: at most this many entries (256 by default)\n"
    "\n"
    "On success demo, save and convert print one line that tells what was\n"
    "written. Exit status: 0 success, 1 the operation failed, 2 usage error.\n";

// A whole number of one to three digits.
bool ParseNumber(const char* text, int* pValue)
{
    const std::string s = text;
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    *pValue = std::stoi(s);
    return true;
}

bool OneOf(int value, std::initializer_list<int> values)
{
    for (int v : values)
    {
        if (v == value)
        {
            return true;
        }
    }
    return false;
}

// "" when the arguments make sense, else what is wrong with them.
std::string ParseArguments(int argc, char** argv, Options* pOptions)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            pOptions->help = true;
        }
        else if (arg == "--version")
        {
            pOptions->version = true;
        }
        else if (arg == "--rle")
        {
            pOptions->rle = true;
        }
        else if (arg == "--ddb")
        {
            pOptions->ddb = true;
        }
        else if (arg == "--optimal")
        {
            pOptions->optimal = true;
        }
        else if (arg == "--depth")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], &pOptions->depth))
            {
                return "--depth takes a number";
            }
            pOptions->depthGiven = true;
            ++i;
        }
        else if (arg == "--colors")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], &pOptions->colors))
            {
                return "--colors takes a number";
            }
            pOptions->colorsGiven = true;
            ++i;
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            return "unknown option " + arg;
        }
        else if (pOptions->command.empty())
        {
            pOptions->command = arg;
        }
        else
        {
            pOptions->paths.push_back(arg);
        }
    }
    return "";
}

// The options a command takes.
enum Takes : unsigned
{
    kNone = 0,
    kDepth = 1,
    kRle = 2,
    kDdb = 4,
    kOptimal = 8,
    kColors = 16,
};

// "" when the options given fit the command, else the first that does not.
std::string CheckOptions(const Options& o, unsigned takes)
{
    const std::string& c = o.command;
    if (o.depthGiven && !(takes & kDepth))
    {
        return c + " takes no --depth";
    }
    if (o.rle && !(takes & kRle))
    {
        return c + " takes no --rle";
    }
    if (o.ddb && !(takes & kDdb))
    {
        return "--ddb belongs to save";
    }
    if (o.optimal && !(takes & kOptimal))
    {
        return "--optimal belongs to convert";
    }
    if (o.colorsGiven && !(takes & kColors))
    {
        return "--colors belongs to palette";
    }
    return "";
}

std::string CheckDemo(const Options& o)
{
    if (o.paths.size() != 1)
    {
        return "demo takes one output file";
    }
    if (o.depthGiven && !OneOf(o.depth, {1, 4, 8, 16, 24, 32}))
    {
        return "--depth takes 1, 4, 8, 16, 24 or 32";
    }
    return CheckOptions(o, kDepth | kRle);
}

std::string CheckSave(const Options& o)
{
    if (o.paths.size() != 2)
    {
        return "save takes an input and an output file";
    }
    return CheckOptions(o, kRle | kDdb);
}

std::string CheckConvert(const Options& o)
{
    if (o.paths.size() != 2)
    {
        return "convert takes an input and an output file";
    }
    if (!o.depthGiven || !OneOf(o.depth, {1, 2, 4, 8, 16, 24, 32}))
    {
        return "convert needs --depth 1, 2, 4, 8, 16, 24 or 32";
    }
    return CheckOptions(o, kDepth | kRle | kOptimal);
}

std::string CheckPalette(const Options& o)
{
    if (o.paths.size() != 1)
    {
        return "palette takes one input file";
    }
    if (o.depthGiven && (o.depth < 1 || o.depth > 8))
    {
        return "palette: --depth takes 1 to 8 bits per channel";
    }
    if (o.colorsGiven && (o.colors < 1 || o.colors > 256))
    {
        return "--colors takes 1 to 256";
    }
    return CheckOptions(o, kDepth | kColors);
}

std::string CheckInfo(const Options& o)
{
    if (o.paths.size() != 1)
    {
        return "info takes one file";
    }
    return CheckOptions(o, kNone);
}

struct Command
{
    const char* name;
    std::string (*check)(const Options&);
    int (*run)(const Options&);
};

int SaveAndReport(const std::string& path, CBitmap* pBitmap, bool rle)
{
    SetLastError(0);
    if (!SaveDIB(path.c_str(), pBitmap, rle ? 1 : 0))
    {
        return Fail("cannot save " + path, GetLastError());
    }
    return Report(path);
}

int RunDemo(const Options& options)
{
    Options o = options;
    if (!o.depthGiven)
    {
        o.depth = 32;
    }
    const std::string caption = std::to_string(o.depth) + " BITS  " + std::to_string(kDemoWidth) +
                                " X " + std::to_string(kDemoHeight) + (o.rle ? "  RLE" : "");
    const std::vector<DWORD> pixels = DrawTestCard(kDemoWidth, kDemoHeight, caption);
    CBitmap bitmap;
    if (!bitmap.CreateBitmap(kDemoWidth, kDemoHeight, 1, UINT(o.depth), NULL))
    {
        return Fail("cannot make a " + std::to_string(o.depth) + "-bit bitmap", GetLastError());
    }
    // GDI brings the drawing to the bitmap's depth (nearest palette colors
    // at 8 bits and fewer).
    const BITMAPINFO bmi = zeb::tools::TrueColorHeader(kDemoWidth, kDemoHeight);
    if (SetDIBits(NULL, bitmap, 0, kDemoHeight, pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return Fail("cannot draw the test card", GetLastError());
    }
    return SaveAndReport(o.paths[0], &bitmap, o.rle);
}

// A device-dependent bitmap of the section's size and depth holding its
// image; FALSE with the platform's code when it cannot be made.
BOOL CopyToDeviceBitmap(CBitmap& section, CBitmap* pCopy)
{
    DIBSECTION ds;
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(section, int(sizeof(ds)), &ds) == 0)
    {
        return FALSE;
    }
    const int width = ds.dsBm.bmWidth;
    const int height = ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight;
    if (!pCopy->CreateBitmap(width, height, ds.dsBm.bmPlanes, ds.dsBm.bmBitsPixel, NULL))
    {
        return FALSE;
    }
    std::vector<DWORD> pixels(size_t(width) * size_t(height));
    BITMAPINFO bmi = zeb::tools::TrueColorHeader(width, height);
    zeb::ScreenDC dc;
    if (!dc.Get() ||
        GetDIBits(dc.Get(), section, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return FALSE;
    }
    return SetDIBits(NULL, *pCopy, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) != 0;
}

int RunSave(const Options& o)
{
    const std::string& in = o.paths[0];
    SetLastError(0);
    HANDLE hImage =
        LoadImageA(NULL, in.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (!hImage)
    {
        return Fail("cannot read " + in, GetLastError());
    }
    CBitmap section;
    section.Attach(hImage);
    if (!o.ddb)
    {
        return SaveAndReport(o.paths[1], &section, o.rle);
    }
    CBitmap copy;
    if (!CopyToDeviceBitmap(section, &copy))
    {
        return Fail("cannot copy " + in + " into a device-dependent bitmap", GetLastError());
    }
    return SaveAndReport(o.paths[1], &copy, o.rle);
}

const Command kCommands[] = {
    {"demo", CheckDemo, RunDemo},          {"save", CheckSave, RunSave},
    {"convert", CheckConvert, RunConvert}, {"palette", CheckPalette, RunPalette},
    {"info", CheckInfo, RunInfo},
};

int Run(int argc, char** argv)
{
    Options options;
    const std::string bad = ParseArguments(argc, argv, &options);
    if (options.help)
    {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    if (options.version)
    {
        std::printf("zebsavebmp %s\n", kVersion);
        return kExitSuccess;
    }
    if (!bad.empty())
    {
        return UsageError(bad);
    }
    if (options.command.empty())
    {
        return UsageError("no command given");
    }
    for (const Command& c : kCommands)
    {
        if (options.command == c.name)
        {
            const std::string wrong = c.check(options);
            return wrong.empty() ? c.run(options) : UsageError(wrong);
        }
    }
    return UsageError("unknown command " + options.command);
}

} // namespace
} // namespace zeb::tools

int main(int argc, char** argv)
{
    return zeb::tools::Run(argc, argv);
}
