// A host of the installed library: it draws stripes into a device-dependent
// bitmap, saves them with the CDibData class (and, built with
// ZEB_HOST_WITH_SAVEDIB, through SaveDIB of libZebSaveBmp.so), and loads each
// file back to check its pixels.
#include "ZebSaveBmp/Version.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"
#include "ZebSaveBmp/quantize/DibQuantizer.h"
#include "ZebSaveBmp/quantize/Quantizer.h"
#if ZEB_HOST_WITH_SAVEDIB
#include "ZebSaveBmp/module/SaveDIB.h"
#endif

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Not a multiple of four, so an uncompressed 8-bit row takes 40 bytes, three of them padding; the
// last stripe is cut to one column.
constexpr int kWidth = 37;
constexpr int kHeight = 20;
constexpr COLORREF kStripes[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(0, 0, 0),
                                 RGB(255, 255, 255)};

// Stripes are four pixels wide and repeat every 20 columns: x = 21 gives 21 / 4 = 5, 5 % 5 = 0,
// red again.
COLORREF StripeAt(int x)
{
    return kStripes[(x / 4) % 5];
}

bool Draw(CBitmap* pBitmap)
{
    if (!pBitmap->CreateBitmap(kWidth, kHeight, 1, 8, NULL))
    {
        return false;
    }
    std::vector<DWORD> pixels;
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            const COLORREF c = StripeAt(x);
            // COLORREF keeps red in its low byte, a 32-bit BI_RGB pixel keeps blue there, so the
            // channels are swapped: RGB(255, 0, 0) is 0x000000FF and is stored as 0x00FF0000.
            pixels.push_back(DWORD(GetRValue(c)) << 16 | DWORD(GetGValue(c)) << 8 | GetBValue(c));
        }
    }
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kWidth;
    // A negative height marks the rows as top-down, matching the order in which the loops filled
    // them.
    bmi.bmiHeader.biHeight = -kHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    // The result is the number of scan lines set, so zero means failure.
    return SetDIBits(NULL, *pBitmap, 0, kHeight, pixels.data(), &bmi, DIB_RGB_COLORS) != 0;
}

bool ShowsTheStripes(CDibData& dib)
{
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            if (dib.GetPixel(x, y) != StripeAt(x))
            {
                return false;
            }
        }
    }
    return true;
}

// Whether the file loads and its section, captured anew, shows the stripes.
bool Check(const char* path)
{
    CDibData file;
    const HBITMAP hSection = file.Load(path);
    if (!hSection)
    {
        std::fprintf(stderr, "zebhost: %s does not load (error %lu)\n", path,
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    CDibData plain;
    // A second object captures the section, so the comparison doesn't rest on what Load left in
    // `file`; the section is deleted only after the pixels are read, whatever the outcome.
    const bool good = plain.CreateFromHandle(hSection, FALSE) && ShowsTheStripes(plain);
    DeleteObject(hSection);
    if (!good)
    {
        std::fprintf(stderr, "zebhost: %s does not show the stripes\n", path);
    }
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    // ZEB_HOST_WITH_SAVEDIB counts as a number here and must be defined as 0 or 1: argc has to be
    // 2 without SaveDIB, 3 with it.
    if (argc != 1 + ZEB_HOST_WITH_SAVEDIB + 1)
    {
        std::fprintf(stderr, "usage: zebhost CLASS.bmp%s\n",
                     ZEB_HOST_WITH_SAVEDIB ? " SAVEDIB.bmp" : "");
        return 2;
    }
    CBitmap bitmap;
    if (!Draw(&bitmap))
    {
        std::fprintf(stderr, "zebhost: cannot draw the bitmap\n");
        return 1;
    }
    CDibData dib;
    if (!dib.Save(argv[1], &bitmap, TRUE) || !Check(argv[1]))
    {
        std::fprintf(stderr, "zebhost: CDibData::Save failed\n");
        return 1;
    }
#if ZEB_HOST_WITH_SAVEDIB
    if (!SaveDIB(argv[2], &bitmap, TRUE) || !Check(argv[2]))
    {
        std::fprintf(stderr, "zebhost: SaveDIB failed\n");
        return 1;
    }
#endif
    // The quantizer's headers serve a host as well: the stripes' five colors.
    CDibData held;
    CDibQuantizer quantizer(256, 8);
    // The order matters: the quantizer needs the captured bitmap, and the leaf count means
    // something only once ProcessDib has succeeded.
    if (!held.CreateFromBitmap(&bitmap, FALSE) || !quantizer.ProcessDib(&held) ||
        quantizer.GetLeafCount() != 5)
    {
        std::fprintf(stderr, "zebhost: the quantizer does not find the five stripes\n");
        return 1;
    }
    std::printf("zebhost %s: saved\n", ZEB_VERSION_STRING);
    return 0;
}
