// zebsavebmp: saves GDI bitmaps as .bmp files through libZebSaveBmp.so, as
// any host of the library does, and converts, inspects and finds palettes of
// images with the CDibData class.
#include "Cli.h"
#include "Commands.h"
#include "Files.h"
#include "Input.h"
#include "Os.h"
#include "ReadDib.h"
#include "TestCard.h"
#include "ZebSaveBmp/Version.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"
#include "input/ImageInput.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <utility>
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
    "       zebsavebmp save IN OUT.bmp [--rle] [--ddb]\n"
    "       zebsavebmp convert IN OUT.bmp [--depth 1|2|4|8|16|24|32] [--optimal]\n"
    "                  [--colors N] [--rle] [--palette refined|octree]\n"
    "                  [--dither|--no-dither]\n"
    "       zebsavebmp palette IN [--colors 1-256] [--depth 1-8]\n"
    "                  [--palette refined|octree]\n"
    "       zebsavebmp info FILE [--json]\n"
    "       zebsavebmp --help | --version | COMMAND --help\n"
    "\n"
    "  demo      draw a test card into a device-dependent bitmap of the given\n"
    "            depth (32 by default) and save it with SaveDIB\n"
    "  save      read IN into a DIB section and save it with SaveDIB\n"
    "  convert   read IN, bring it to a depth (and palette) and save it\n"
    "  palette   print the optimal palette of IN, one entry a line\n"
    "  info      tell what FILE holds, and what is wrong with it if anything\n"
    "\n"
    "  -v, --verbose  demo, save, convert: tell on standard error what was\n"
    "                 written\n"
    "  --force        demo, save, convert: write BMP also to a name that ends\n"
    "                 in another format's extension (.png, .jpg...)\n"
    "\n"
    "Options of every command that reads an image:\n";

constexpr char kUsageTail[] =
    "OUT is a file or - for standard output; a file is replaced only once the\n"
    "new one is complete. Silent on success unless -v.\n"
    "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";

constexpr char kDemoHelp[] =
    "Usage: zebsavebmp demo OUT.bmp [-d|--depth 1|4|8|16|24|32] [-r|--rle] [-v]\n"
    "\n"
    "Draws a test card into a device-dependent bitmap of the depth (32 by\n"
    "default) and saves it with SaveDIB.\n"
    "  -r, --rle      run-length encode 4- and 8-bit cards when not larger\n"
    "  -v, --verbose  tell on standard error what was written\n";

constexpr char kSaveHelp[] =
    "Usage: zebsavebmp save IN OUT.bmp [-r|--rle] [--ddb] [-v]\n"
    "\n"
    "Reads IN into a DIB section and saves it with SaveDIB.\n"
    "  -r, --rle      run-length encode 4- and 8-bit images when not larger\n"
    "  --ddb          copy the image into a device-dependent bitmap of the same\n"
    "                 depth first\n"

    "  -v, --verbose  tell on standard error what was written\n";

constexpr char kConvertHelp[] =
    "Usage: zebsavebmp convert IN OUT.bmp [-d|--depth 1|2|4|8|16|24|32] [--optimal]\n"
    "                  [-c|--colors N] [-r|--rle] [--palette refined|octree]\n"
    "                  [--dither|--no-dither] [-v]\n"
    "\n"
    "Brings the image of IN to the depth and saves it with CDibData. Without\n"
    "--depth it keeps the depth it has: a .bmp file's own, 24 bits for colour,\n"
    "8 for gray and 1 for bilevel images. At the depth the file already has,\n"
    "it is re-quantized (with --optimal or --colors) or written again as it\n"
    "is (to re-encode it).\n"
    "  --optimal      at 4 bits: a palette made for the image in place of the\n"
    "                 sixteen standard colours; at the file's own depth:\n"
    "                 a new palette made for the image\n"
    "  -c, --colors N at 4 or 8 bits: a palette of at most N entries made for\n"
    "                 the image (fewer when the image has fewer colours)\n"
    "  -r, --rle      run-length encode 4- and 8-bit results when not larger\n"
    "  --palette KIND a palette made for the image: refined (the default),\n"
    "                 the octree's refined by k-means over the image's colours,\n"
    "                 or octree, the class's own, byte for byte\n"
    "  --dither       Floyd-Steinberg error diffusion onto the table; on by\n"
    "                 default with the fixed tables of 1, 2 and 4 bits (not\n"
    "                 with --rle at 4 bits, whose runs it would break)\n"
    "  --no-dither    each pixel to the nearest entry (the default with a\n"
    "                 palette made for the image)\n"

    "  -v, --verbose  tell on standard error what was written\n";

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

constexpr char kInfoHelp[] =
    "Usage: zebsavebmp info FILE [--json]\n"
    "\n"
    "Tells what FILE holds, header by header, where its parts lie, how its\n"
    "run-length stream decodes, and what is wrong with it if anything. Exits\n"
    "with 1 only for files that the other commands refuse too. The headers of\n"
    "images above the pixel limit are still told.\n"
    "  --json         the same as one JSON object, for scripts\n";

// A whole number of one to `digits` digits.
bool ParseNumber(const char* text, size_t digits, std::uint64_t* pValue)
{
    const std::string s = text;
    if (s.empty() || s.size() > digits || s.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    *pValue = std::stoull(s);
    return true;
}

bool ParseSmall(const char* text, int* pValue)
{
    std::uint64_t value = 0;
    if (!ParseNumber(text, 3, &value))
    {
        return false;
    }
    *pValue = int(value);
    return true;
}

bool ParseColor(const char* text, std::uint32_t* pColor)
{
    std::string s = text;
    if (!s.empty() && s[0] == '#')
    {
        s.erase(0, 1);
    }
    if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    {
        return false;
    }
    *pColor = std::uint32_t(std::stoul(s, nullptr, 16));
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

// Values of getopt for the options without a short form.
enum LongOnly : int
{
    kOptDdb = 256,
    kOptOptimal,
    kOptJson,
    kOptMaxPixels,
    kOptBackground,
    kOptNoAutoOrient,
    kOptPalette,
    kOptDither,
    kOptNoDither,
    kOptForce,
};

constexpr char kShortOptions[] = ":d:c:rvhV";
const option kLongOptions[] = {
    {"depth", required_argument, nullptr, 'd'},
    {"colors", required_argument, nullptr, 'c'},
    {"rle", no_argument, nullptr, 'r'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"ddb", no_argument, nullptr, kOptDdb},
    {"optimal", no_argument, nullptr, kOptOptimal},
    {"json", no_argument, nullptr, kOptJson},
    {"max-pixels", required_argument, nullptr, kOptMaxPixels},
    {"background", required_argument, nullptr, kOptBackground},
    {"no-auto-orient", no_argument, nullptr, kOptNoAutoOrient},
    {"palette", required_argument, nullptr, kOptPalette},
    {"dither", no_argument, nullptr, kOptDither},
    {"no-dither", no_argument, nullptr, kOptNoDither},
    {"force", no_argument, nullptr, kOptForce},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, without a value joined by "=".
std::string Written(const char* arg)
{
    const std::string s = arg ? arg : "";
    return s.substr(0, s.find('='));
}

std::string NameOfOption(int value)
{
    for (const option& o : kLongOptions)
    {
        if (o.name && o.val == value)
        {
            return std::string("--") + o.name;
        }
    }
    return std::string("-") + char(value);
}

// "" when the option's value makes sense, else what is wrong with it.
std::string TakeValue(int c, const char* value, Options* p)
{
    switch (c)
    {
    case 'd':
        p->depthGiven = true;
        return ParseSmall(value, &p->depth) ? "" : "--depth takes a number";
    case 'c':
        p->colorsGiven = true;
        return ParseSmall(value, &p->colors) ? "" : "--colors takes a number";
    case kOptMaxPixels:
        p->maxPixelsGiven = true;
        return ParseNumber(value, 19, &p->maxPixels) ? "" : "--max-pixels takes a number";
    case kOptPalette: {
        const std::string kind = value;
        if (kind != "refined" && kind != "octree")
        {
            return "--palette takes refined or octree";
        }
        p->refined = kind == "refined";
        return "";
    }
    case kOptBackground: {
        std::uint32_t color = 0;
        if (!ParseColor(value, &color))
        {
            return "--background takes a colour as RRGGBB";
        }
        p->background = color;
        return "";
    }
    default:
        return "";
    }
}

// "" when the arguments make sense, else what is wrong with them.
std::string ParseArguments(int argc, char** argv, Options* p)
{
    opterr = 0;
    optind = 0; // GNU: start afresh, and let options follow the file names
    std::string bad;
    for (int c; (c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;)
    {
        std::string wrong;
        switch (c)
        {
        case 'r':
            p->rle = true;
            break;
        case 'v':
            p->verbose = true;
            break;
        case 'h':
            p->help = true;
            break;
        case 'V':
            p->version = true;
            break;
        case kOptDdb:
            p->ddb = true;
            break;
        case kOptOptimal:
            p->optimal = true;
            break;
        case kOptJson:
            p->json = true;
            break;
        case kOptNoAutoOrient:
            p->autoOrient = false;
            break;
        case kOptDither:
        case kOptNoDither:
            p->dither = c == kOptDither;
            break;
        case kOptForce:
            p->force = true;
            break;
        case ':':
            wrong = NameOfOption(optopt) + (optopt == kOptBackground ? " takes a colour as RRGGBB"
                                            : optopt == kOptPalette  ? " takes refined or octree"
                                                                     : " takes a number");
            break;
        case '?':
            wrong = "unknown option " +
                    (optopt != 0 ? std::string("-") + char(optopt) : Written(argv[optind - 1]));
            break;
        default:
            wrong = TakeValue(c, optarg, p);
            break;
        }
        if (bad.empty())
        {
            bad = wrong;
        }
    }
    for (int i = optind; i < argc; ++i)
    {
        if (p->command.empty())
        {
            p->command = argv[i];
        }
        else
        {
            p->paths.push_back(argv[i]);
        }
    }
    return bad;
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
    kJson = 32,
    kVerbose = 64,
    kReads = 128, // --max-pixels, --background and --no-auto-orient
    kPalette = 256,
    kDither = 512,
    kWrites = 1024, // --force
};

// "" when the options given fit the command, else the first that does not.
std::string CheckOptions(const Options& o, unsigned takes)
{
    const std::string& c = o.command;
    const struct
    {
        bool given;
        unsigned flag;
        const char* name;
    } options[] = {
        {o.depthGiven, kDepth, "--depth"},
        {o.rle, kRle, "--rle"},
        {o.colorsGiven, kColors, "--colors"},
        {o.json, kJson, "--json"},
        {o.verbose, kVerbose, "--verbose"},
        {o.maxPixelsGiven, kReads, "--max-pixels"},
        {o.background.has_value(), kReads, "--background"},
        {!o.autoOrient, kReads, "--no-auto-orient"},
        {o.refined.has_value(), kPalette, "--palette"},
        {o.dither.has_value(), kDither, o.dither.value_or(false) ? "--dither" : "--no-dither"},
        {o.force, kWrites, "--force"},
    };
    if (o.ddb && !(takes & kDdb))
    {
        return "--ddb belongs to save";
    }
    if (o.optimal && !(takes & kOptimal))
    {
        return "--optimal belongs to convert";
    }
    for (const auto& option : options)
    {
        if (option.given && !(takes & option.flag))
        {
            return c + " takes no " + option.name;
        }
    }
    return "";
}

// The formats whose names an output might carry by mistake: the program
// writes BMP only.
bool NamesAnotherFormat(const std::string& path)
{
    static const char* const kOthers[] = {".png",  ".jpg",  ".jpeg", ".jpe",  ".gif", ".tif",
                                          ".tiff", ".webp", ".pnm",  ".ppm",  ".pgm", ".pbm",
                                          ".pam",  ".ico",  ".heic", ".avif", ".jxl"};
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of(kPathSeparators);
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot))
    {
        return false;
    }
    std::string extension = path.substr(dot);
    for (char& ch : extension)
    {
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    }
    return std::find(std::begin(kOthers), std::end(kOthers), extension) != std::end(kOthers);
}

// "" when the output's name does not promise another format, or --force says
// to write it all the same.
std::string CheckOutputName(const Options& o)
{
    const std::string& out = o.paths.back();
    if (o.force || !NamesAnotherFormat(out))
    {
        return "";
    }
    return out + ": the program writes BMP files only; name the output .bmp, or give --force";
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
    if (const std::string named = CheckOutputName(o); !named.empty())
    {
        return named;
    }
    return CheckOptions(o, kDepth | kRle | kVerbose | kWrites);
}

std::string CheckSave(const Options& o)
{
    if (o.paths.size() != 2)
    {
        return "save takes an input and an output file";
    }
    if (const std::string named = CheckOutputName(o); !named.empty())
    {
        return named;
    }
    return CheckOptions(o, kRle | kDdb | kVerbose | kReads | kWrites);
}

std::string CheckConvert(const Options& o)
{
    if (o.paths.size() != 2)
    {
        return "convert takes an input and an output file";
    }
    if (o.depthGiven && !OneOf(o.depth, {1, 2, 4, 8, 16, 24, 32}))
    {
        return "--depth takes 1, 2, 4, 8, 16, 24 or 32";
    }
    if (o.colorsGiven && !o.depthGiven)
    {
        return "--colors needs --depth 4 or 8";
    }
    if (o.colorsGiven && !OneOf(o.depth, {4, 8}))
    {
        return "--colors makes palettes of 4- and 8-bit results";
    }
    if (o.colorsGiven && (o.colors < 1 || o.colors > (1 << o.depth)))
    {
        return "--colors takes 1 to " + std::to_string(1 << o.depth) + " at " +
               std::to_string(o.depth) + " bits";
    }
    if (const std::string named = CheckOutputName(o); !named.empty())
    {
        return named;
    }
    return CheckOptions(o, kDepth | kRle | kOptimal | kColors | kVerbose | kReads | kPalette |
                               kDither | kWrites);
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
    return CheckOptions(o, kDepth | kColors | kReads | kPalette);
}

std::string CheckInfo(const Options& o)
{
    if (o.paths.size() != 1)
    {
        return "info takes one file";
    }
    return CheckOptions(o, kJson | kReads);
}

int RunDemo(const Options& options)
{
    Options o = options;
    if (!o.depthGiven)
    {
        o.depth = 32;
    }
    const std::string& path = o.paths[0];
    Output out;
    if (const int status = PrepareOutput(out, path); status != kExitSuccess)
    {
        return status;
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
    SetLastError(0);
    const BOOL bSaved = SaveDIB(out.WritePath(), &bitmap, o.rle ? 1 : 0);
    return Finish(out, path, bSaved, GetLastError(), o.verbose);
}

// A device-dependent bitmap of the section's size and depth holding its
// image; FALSE with the platform's code when it cannot be made.
BOOL CopyToDeviceBitmap(HBITMAP hSection, CBitmap* pCopy)
{
    DIBSECTION ds;
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(hSection, int(sizeof(ds)), &ds) == 0)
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
        GetDIBits(dc.Get(), hSection, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return FALSE;
    }
    return SetDIBits(NULL, *pCopy, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) != 0;
}

int RunSave(const Options& o)
{
    const std::string& in = o.paths[0];
    const std::string& path = o.paths[1];
    Output out;
    if (const int status = PrepareOutput(out, path); status != kExitSuccess)
    {
        return status;
    }
    Input input;
    const std::string unreadable = ReadInput(in, o, &input);
    if (!unreadable.empty())
    {
        return FailWith("cannot read " + Shown(in), unreadable);
    }
    HBITMAP hSection = NULL;
    const std::string unloaded = LoadSection(input, &hSection);
    if (!unloaded.empty())
    {
        return FailWith("cannot read " + Shown(in), unloaded);
    }
    std::vector<BYTE>().swap(input.bmp); // the section holds the image now
    CBitmap section;
    section.Attach(hSection);
    CBitmap copy;
    if (o.ddb && !CopyToDeviceBitmap(hSection, &copy))
    {
        return Fail("cannot copy " + Shown(in) + " into a device-dependent bitmap", GetLastError());
    }
    SetLastError(0);
    const BOOL bSaved = SaveDIB(out.WritePath(), o.ddb ? &copy : &section, o.rle ? 1 : 0);
    return Finish(out, path, bSaved, GetLastError(), o.verbose);
}

struct Command
{
    const char* name;
    std::string (*check)(const Options&);
    int (*run)(const Options&);
    const char* help;
};

const Command kCommands[] = {
    {"demo", CheckDemo, RunDemo, kDemoHelp},
    {"save", CheckSave, RunSave, kSaveHelp},
    {"convert", CheckConvert, RunConvert, kConvertHelp},
    {"palette", CheckPalette, RunPalette, kPaletteHelp},
    {"info", CheckInfo, RunInfo, kInfoHelp},
};

const Command* Find(const std::string& name)
{
    for (const Command& c : kCommands)
    {
        if (name == c.name)
        {
            return &c;
        }
    }
    return nullptr;
}

// What this build reads, told apart by the contents.

// "A", "A or B", "A, B or C".
std::string ListedWithOr(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
    {
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

std::string InputsText()
{
    std::string text = "IN is a file or - for standard input, read as what its contents say:\n"
                       "  a .bmp file of any header version, depth and encoding\n";
    std::vector<std::string> missing;
    for (const auto& [format, words] :
         {std::pair{input::Format::Png, "a PNG file"},
          std::pair{input::Format::Pnm, "a PNM or PAM file (P1 to P7)"},
          std::pair{input::Format::Jpeg, "a JPEG file, turned as its EXIF orientation says"},
          std::pair{input::Format::Gif, "a GIF file (its first frame)"},
          std::pair{input::Format::Tiff, "a TIFF file (its first image)"},
          std::pair{input::Format::Webp, "a WebP file (a still image)"}})
    {
        if (input::CanRead(format))
        {
            text += std::string("  ") + words + "\n";
        }
        else
        {
            missing.push_back(input::FormatName(format));
        }
    }
#ifdef _WIN32
    text += "PNG, JPEG, GIF and TIFF files are read by Windows Imaging Component;\n"
            "gray and palette images among them come out in 24-bit colour.\n";
#endif
    text += "Alpha is dropped unless --background gives a colour to composite on.\n";
    if (!missing.empty())
    {
        text += "This build reads no " + ListedWithOr(missing) + " files.\n";
    }
    return text;
}

// The options of every command that reads an image.
std::string ReadingOptionsText()
{
    return "  --max-pixels N refuse images of more pixels (" + std::to_string(kDefaultMaxPixels) +
           " by default)\n"
           "  --background RRGGBB  composite transparent inputs on this colour\n"
           "  --no-auto-orient     keep a JPEG's stored orientation\n";
}

int Help(const Command* pCommand)
{
    const bool reads = !pCommand || std::strcmp(pCommand->name, "demo") != 0;
    std::fputs(pCommand ? pCommand->help : kUsage, stdout);
    if (reads)
    {
        std::fputs(ReadingOptionsText().c_str(), stdout);
    }
    if (!pCommand)
    {
        std::fputs(("\n" + std::string(kUsageTail)).c_str(), stdout);
    }
    if (reads)
    {
        std::fputs(("\n" + InputsText()).c_str(), stdout);
    }
    return kExitSuccess;
}

int Run(int argc, char** argv)
{
    Options options;
    const std::string bad = ParseArguments(argc, argv, &options);
    const Command* pCommand = Find(options.command);
    if (options.help)
    {
        return Help(pCommand);
    }
    if (options.version)
    {
        std::printf("zebsavebmp %s\n", kVersion);
        return kExitSuccess;
    }
    if (!bad.empty())
    {
        return UsageError(bad, pCommand ? pCommand->name : "");
    }
    if (options.command.empty())
    {
        return UsageError("no command given");
    }
    if (!pCommand)
    {
        return UsageError("unknown command " + options.command);
    }
    const std::string wrong = pCommand->check(options);
    return wrong.empty() ? pCommand->run(options) : UsageError(wrong, pCommand->name);
}

} // namespace
} // namespace zeb::tools

int main(int argc, char** argv)
{
    zeb::tools::PrepareProcess();
    try
    {
        std::vector<std::string> arguments = zeb::tools::ArgumentsOf(argc, argv);
        std::vector<char*> pointers;
        for (std::string& a : arguments)
        {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
        return zeb::tools::Run(int(arguments.size()), pointers.data());
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf(stderr, "zebsavebmp: %s\n", zeb::tools::kOutOfMemory);
        return zeb::tools::kExitFailure;
    }
}
