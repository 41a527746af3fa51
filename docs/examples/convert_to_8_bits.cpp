// Make a 24-bit DIB by hand, then convert it to 8 bits with an optimal
// palette and to 4 bits with and without one.
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// A zeroed packed DIB of width x height at 24 bits, bottom-up, in a movable
// block: the header, then the rows. The block is the caller's.
HGLOBAL NewDib24(LONG width, LONG height)
{
    BITMAPINFOHEADER bi;
    std::memset(&bi, 0, sizeof(bi));
    bi.biSize = sizeof(bi);
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    const DWORD stride = (DWORD(width) * 24 + 31) / 32 * 4;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(bi) + stride * DWORD(height));
    void* p = h ? GlobalLock(h) : NULL;
    if (!p)
    {
        if (h)
        {
            GlobalFree(h);
        }
        return NULL;
    }
    std::memcpy(p, &bi, sizeof(bi));
    GlobalUnlock(h);
    return h;
}

void PrintTable(const char* name, const CDibData& dib)
{
    std::printf("%s: %u bits, biClrUsed %lu:", name, dib.m_wBitCount,
                (unsigned long)dib.m_pInfo->biClrUsed);
    for (DWORD i = 0; i < dib.m_nColors && i < 8; ++i)
    {
        RGBQUAD q;
        dib.GetColorTable(i, 1, &q);
        std::printf(" %02X%02X%02X", q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    std::printf("%s\n", dib.m_nColors > 8 ? " ..." : "");
}

} // namespace

int main()
{
    HGLOBAL hDib = NewDib24(40, 20);
    CDibData dib;
    if (!hDib || !dib.Attach(hDib))
    {
        // A block that Attach refuses is still ours.
        std::printf("cannot make the DIB: %lu\n", (unsigned long)GetLastError());
        if (hDib)
        {
            GlobalFree(hDib);
        }
        return 1;
    }
    // From here on the object owns the block and frees it.

    // Orange on the left, a teal square, and a dark red line along the top.
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            COLORREF c = x < 20 ? RGB(255, 128, 0) : RGB(0, 128, 128);
            if (y == 0)
            {
                c = RGB(128, 0, 0);
            }
            dib.SetPixel(x, y, c);
        }
    }

    // 8 bits from 24: always the image's own palette, whatever bOptimal says.
    std::unique_ptr<CDibData> p8(dib.ConvertFormat(8, FALSE));
    // 4 bits: the sixteen standard colors, or with bOptimal the image's own.
    std::unique_ptr<CDibData> p4(dib.ConvertFormat(4, FALSE));
    std::unique_ptr<CDibData> p4Optimal(dib.ConvertFormat(4, TRUE));
    if (!p8 || !p4 || !p4Optimal)
    {
        std::printf("ConvertFormat failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    PrintTable("8 bits", *p8);
    PrintTable("4 bits", *p4);
    PrintTable("4 bits, optimal", *p4Optimal);

    // The standard sixteen have no orange: the nearest is (128, 128, 0).
    std::printf("pixel (0, 5): 24 bits %06lX, 8 bits %06lX, 4 bits %06lX, optimal %06lX\n",
                (unsigned long)dib.GetPixel(0, 5), (unsigned long)p8->GetPixel(0, 5),
                (unsigned long)p4->GetPixel(0, 5), (unsigned long)p4Optimal->GetPixel(0, 5));
    if (p8->m_pInfo->biClrUsed != 3 || p8->GetPixel(0, 5) != dib.GetPixel(0, 5) ||
        p4Optimal->GetPixel(0, 5) != dib.GetPixel(0, 5) || p4->GetPixel(0, 5) != RGB(128, 128, 0))
    {
        std::printf("unexpected palette\n");
        return 1;
    }

    // The palette alone, without a conversion.
    RGBQUAD palette[16];
    const UINT n = dib.GetOptimalColors(palette, 16, 4);
    std::printf("GetOptimalColors: %u colors\n", n);
    return n == 3 ? 0 : 1;
}
