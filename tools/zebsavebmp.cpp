// zebsavebmp: saves GDI bitmaps as .bmp files through libZebSaveBmp.so, as
// any host of the library does.
#include "TestCard.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Bound by this declaration alone, as a host binds the library's export.
int SaveDIB(const char* lpszPathName, CBitmap* pBitmap, int bCompress);

namespace zeb::tools
{
namespace
{

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 480;
constexpr char kVersion[] = "1.0.0.1";

constexpr char kUsage[] =
    "Usage: zebsavebmp demo OUT.bmp [--depth 1|4|8|16|24|32] [--rle]\n"
    "       zebsavebmp save IN.bmp OUT.bmp [--rle] [--ddb]\n"
    "       zebsavebmp --help | --version\n"
    "\n"
    "  demo      draw a test card into a device-dependent bitmap of the given\n"
    "            depth (32 by default) and save it with SaveDIB\n"
    "  save      read IN.bmp into a DIB section and save it with SaveDIB\n"
    "  --rle     ask for run-length encoding (4- and 8-bit images, when the\n"
    "            encoded form is not larger)\n"
    "  --ddb     save: copy the image into a device-dependent bitmap of the\n"
    "            same depth first\n"
    "  --depth   demo: bits per pixel of the bitmap\n"
    "\n"
    "On success one line tells what was written. Exit status: 0 success,\n"
    "1 the operation failed, 2 usage error.\n";

struct Options
{
    std::string command;
    std::vector<std::string> paths;
    int depth = 32;
    bool depthGiven = false;
    bool rle = false;
    bool ddb = false;
    bool help = false;
    bool version = false;
};

// The platform's words for an error code, or its number.
std::string ErrorText(DWORD dwCode)
{
    if (dwCode == 0)
    {
        return "unknown error";
    }
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             NULL, dwCode, 0, text, DWORD(sizeof(text)), NULL);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n'))
    {
        --n;
    }
    if (n == 0)
    {
        return "error " + std::to_string(dwCode);
    }
    return std::string(text, n);
}

int Fail(const std::string& what, DWORD dwCode)
{
    std::fprintf(stderr, "zebsavebmp: %s: %s\n", what.c_str(), ErrorText(dwCode).c_str());
    return kExitFailure;
}

int UsageError(const std::string& why)
{
    std::fprintf(stderr, "zebsavebmp: %s\nTry 'zebsavebmp --help'.\n", why.c_str());
    return kExitUsage;
}

bool ParseDepth(const char* text, int* pDepth)
{
    static const int kDepths[] = {1, 4, 8, 16, 24, 32};
    for (int d : kDepths)
    {
        if (std::to_string(d) == text)
        {
            *pDepth = d;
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
        else if (arg == "--depth")
        {
            if (i + 1 >= argc || !ParseDepth(argv[i + 1], &pOptions->depth))
            {
                return "--depth takes 1, 4, 8, 16, 24 or 32";
            }
            pOptions->depthGiven = true;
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

std::string CheckCommand(const Options& o)
{
    if (o.command == "demo")
    {
        if (o.paths.size() != 1)
        {
            return "demo takes one output file";
        }
        return o.ddb ? "--ddb belongs to save" : "";
    }
    if (o.command == "save")
    {
        if (o.paths.size() != 2)
        {
            return "save takes an input and an output file";
        }
        return o.depthGiven ? "--depth belongs to demo" : "";
    }
    return o.command.empty() ? "no command given" : "unknown command " + o.command;
}

// A 32-bit top-down BI_RGB header: the form pixels travel in between bitmaps.
BITMAPINFO TrueColorHeader(int width, int height)
{
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return bmi;
}

const char* CompressionName(DWORD dwCompression)
{
    switch (dwCompression)
    {
    case BI_RGB:
        return "BI_RGB";
    case BI_RLE8:
        return "BI_RLE8";
    case BI_RLE4:
        return "BI_RLE4";
    case BI_BITFIELDS:
        return "BI_BITFIELDS";
    default:
        return "unknown compression";
    }
}

// The line that tells what was written, from the file's own headers.
int Report(const std::string& path)
{
    BITMAPFILEHEADER bfh;
    BITMAPINFOHEADER bi;
    try
    {
        CFile file(path.c_str(), CFile::modeRead);
        if (file.Read(&bfh, sizeof(bfh)) != sizeof(bfh) || file.Read(&bi, sizeof(bi)) != sizeof(bi))
        {
            return Fail("cannot read back " + path, ERROR_HANDLE_EOF);
        }
        std::printf("%s: %llu bytes, %ld x %ld, %u bits, %s\n", path.c_str(),
                    static_cast<unsigned long long>(file.GetLength()), long(bi.biWidth),
                    long(bi.biHeight < 0 ? -int64_t(bi.biHeight) : bi.biHeight),
                    unsigned(bi.biBitCount), CompressionName(bi.biCompression));
    }
    catch (CFileException* e)
    {
        const DWORD dwCode = DWORD(e->m_lOsError);
        e->Delete();
        return Fail("cannot read back " + path, dwCode);
    }
    return kExitSuccess;
}

int SaveAndReport(const std::string& path, CBitmap* pBitmap, bool rle)
{
    SetLastError(0);
    if (!SaveDIB(path.c_str(), pBitmap, rle ? 1 : 0))
    {
        return Fail("cannot save " + path, GetLastError());
    }
    return Report(path);
}

int RunDemo(const Options& o)
{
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
    const BITMAPINFO bmi = TrueColorHeader(kDemoWidth, kDemoHeight);
    if (SetDIBits(NULL, bitmap, 0, kDemoHeight, pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return Fail("cannot draw the test card", GetLastError());
    }
    return SaveAndReport(o.paths[0], &bitmap, o.rle);
}

class ScreenDC
{
  public:
    ScreenDC() : m_hdc(GetDC(NULL))
    {
    }
    ~ScreenDC()
    {
        if (m_hdc)
        {
            ReleaseDC(NULL, m_hdc);
        }
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    HDC Get() const
    {
        return m_hdc;
    }

  private:
    HDC m_hdc;
};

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
    BITMAPINFO bmi = TrueColorHeader(width, height);
    ScreenDC dc;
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
    const std::string wrong = CheckCommand(options);
    if (!wrong.empty())
    {
        return UsageError(wrong);
    }
    return options.command == "demo" ? RunDemo(options) : RunSave(options);
}

} // namespace
} // namespace zeb::tools

int main(int argc, char** argv)
{
    return zeb::tools::Run(argc, argv);
}
