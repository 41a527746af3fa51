// Load a .bmp file and read its pixels, from the held DIB and from the DIB
// section that Load hands back.
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "sample.bmp";
    if (argc == 1)
    {
        // A 2 x 2 24-bit file: bottom row red, green; top row blue, white.
        static const unsigned char kFile[70] = {
            'B', 'M', 70, 0,   0,   0,   0, 0, 0, 0, 54,  0, 0,   0,        // file header
            40,  0,   0,  0,   2,   0,   0, 0, 2, 0, 0,   0, 1,   0, 24, 0, // info header
            0,   0,   0,  0,   16,  0,   0, 0, 0, 0, 0,   0, 0,   0, 0,  0,
            0,   0,   0,  0,   0,   0,   0, 0, 0, 0, 255, 0, 255, 0, 0,  0, // bottom row (B, G, R)
            255, 0,   0,  255, 255, 255, 0, 0};                             // top row
        FILE* f = std::fopen(path, "wb");
        if (!f || std::fwrite(kFile, 1, sizeof(kFile), f) != sizeof(kFile) || std::fclose(f) != 0)
        {
            std::printf("cannot write %s\n", path);
            return 1;
        }
    }

    CDibData dib;
    HBITMAP hSection = dib.Load(path);
    if (!hSection)
    {
        std::printf("Load(%s) failed: %lu\n", path, (unsigned long)GetLastError());
        return 1;
    }
    // The section is ours to delete; the object holds its own copy.
    DIBSECTION ds;
    GetObjectA(hSection, sizeof(ds), &ds);
    DeleteObject(hSection);
    std::printf("%s: %ld x %ld, %u bits; section %ld x %ld at %u bits\n", path,
                (long)dib.m_pInfo->biWidth, (long)dib.m_pInfo->biHeight, dib.m_wBitCount,
                (long)ds.dsBm.bmWidth, (long)ds.dsBm.bmHeight, ds.dsBm.bmBitsPixel);

    // Row 0 is the top row, whatever the order of the rows in the file.
    const int height = dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight;
    for (int y = 0; y < height && y < 4; ++y)
    {
        for (int x = 0; x < dib.m_pInfo->biWidth && x < 4; ++x)
        {
            const COLORREF c = dib.GetPixel(x, y);
            std::printf(" (%3u,%3u,%3u)", GetRValue(c), GetGValue(c), GetBValue(c));
        }
        std::printf("\n");
    }
    if (argc == 1 && (dib.GetPixel(0, 0) != RGB(0, 0, 255) || dib.GetPixel(1, 1) != RGB(0, 255, 0)))
    {
        std::printf("unexpected pixels\n");
        return 1;
    }
    return 0;
}
