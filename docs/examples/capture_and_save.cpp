// Capture a GDI bitmap and save it as a .bmp file, plain and run-length
// encoded.
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdio>
#include <vector>

int main()
{
    // A 64 x 32 device-dependent bitmap of 32 bits: four bands of color.
    const int width = 64, height = 32;
    std::vector<DWORD> pixels(width * height);
    const DWORD bands[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF}; // 0x00RRGGBB
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            pixels[y * width + x] = bands[x / 16];
        }
    }
    HBITMAP hBitmap = CreateBitmap(width, height, 1, 32, pixels.data());
    if (!hBitmap)
    {
        std::printf("CreateBitmap failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }

    // The capture copies the pixels: the bitmap stays ours, and unchanged.
    CDibData dib;
    const BOOL captured = dib.CreateFromHandle(hBitmap, FALSE);
    DeleteObject(hBitmap);
    if (!captured)
    {
        std::printf("capture failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    std::printf("captured %ld x %ld at %u bits\n", (long)dib.m_pInfo->biWidth,
                (long)dib.m_pInfo->biHeight, dib.m_wBitCount);

    if (!dib.Save("bands.bmp"))
    {
        std::printf("Save failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    std::printf("bands.bmp: %lu bytes\n", (unsigned long)(14 + dib.GetDibSize()));

    // Four colors fit a 4-bit palette; saved with bCompress, the file is
    // BI_RLE4 when that is smaller. The object itself stays uncompressed.
    CDibData* pSmall = dib.ConvertFormat(4, TRUE);
    if (!pSmall)
    {
        std::printf("ConvertFormat failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    const BOOL saved = pSmall->Save("bands-rle4.bmp", NULL, TRUE);
    delete pSmall;
    if (!saved)
    {
        std::printf("Save failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    std::printf("bands-rle4.bmp written\n");
    return 0;
}
