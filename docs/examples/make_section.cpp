// Turn a held DIB into a GDI DIB section, and copy its pixels into an
// existing bitmap.
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdio>
#include <vector>

int main()
{
    // A 2-bit image, which GDI cannot show: converted from a 24-bit one.
    const int width = 8, height = 4;
    std::vector<DWORD> pixels(width * height, 0x00FFFFFF);
    for (int x = 0; x < width; ++x)
    {
        pixels[x] = 0x00000000; // the top row black
    }
    HBITMAP hSource = CreateBitmap(width, height, 1, 32, pixels.data());
    CDibData source;
    const BOOL captured = hSource && source.CreateFromHandle(hSource, FALSE);
    if (hSource)
    {
        DeleteObject(hSource);
    }
    CDibData* pGray = captured ? source.ConvertFormat(2, FALSE) : NULL;
    if (!pGray)
    {
        std::printf("cannot make the 2-bit image: %lu\n", (unsigned long)GetLastError());
        return 1;
    }

    // The section is ours: it has pixel memory of its own and outlives the
    // object if we like. A 2-bit DIB is held as its 4-bit conversion after.
    HBITMAP hSection = pGray->CreateSection();
    if (!hSection)
    {
        std::printf("CreateSection failed: %lu\n", (unsigned long)GetLastError());
        delete pGray;
        return 1;
    }
    DIBSECTION ds;
    GetObjectA(hSection, sizeof(ds), &ds);
    std::printf("section %ld x %ld at %u bits; the object now holds %u bits\n",
                (long)ds.dsBm.bmWidth, (long)ds.dsBm.bmHeight, ds.dsBm.bmBitsPixel,
                pGray->m_wBitCount);

    // Its pixels copied into a bitmap of another format, which GDI converts.
    HBITMAP hTarget = CreateBitmap(width, height, 1, 32, NULL);
    const BOOL copied = hTarget && pGray->CopyToHandle(hTarget);
    std::vector<DWORD> back(width * height);
    if (copied)
    {
        GetBitmapBits(hTarget, LONG(back.size() * sizeof(DWORD)), back.data());
    }
    std::printf("copied: %s; top-left %06lX, bottom-right %06lX\n", copied ? "yes" : "no",
                (unsigned long)(back[0] & 0xFFFFFF), (unsigned long)(back.back() & 0xFFFFFF));

    if (hTarget)
    {
        DeleteObject(hTarget);
    }
    DeleteObject(hSection);
    delete pGray;
    return copied && ds.dsBm.bmBitsPixel == 4 && back[0] == 0 &&
                   (back.back() & 0xFFFFFF) == 0xFFFFFF
               ? 0
               : 1;
}
