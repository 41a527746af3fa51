// SetDIBits with a BI_RLE8 or BI_RLE4 stream from the input into a DIB
// section, then the section back out through GetDIBits' encoder and in again:
// the second trip must give the same pixels.
//
// Input: byte 0 the width (1..64), byte 1 the height (1..64), byte 2 the
// choices (bit 0: RLE4 rather than RLE8; bits 1-2: the section's depth 4, 8,
// 24 or 32; bit 3: a top-down section; bits 4-5: first scan line; bits 6-7:
// fewer lines), then the stream.
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

struct Info
{
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

Info MakeInfo(LONG width, LONG height, WORD bits, DWORD compression)
{
    Info info{};
    info.header = zeb::bmp::MakeInfoHeader(width, height, bits, compression);
    for (int i = 0; i < 256; ++i)
    {
        info.colors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
    }
    return info;
}

struct Section
{
    HBITMAP handle = nullptr;
    Section(const Info& info)
        : handle(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info),
                                  DIB_RGB_COLORS, nullptr, nullptr, 0))
    {
    }
    ~Section()
    {
        if (handle)
        {
            DeleteObject(handle);
        }
    }
};

std::vector<BYTE> Raw(HBITMAP h, size_t bytes)
{
    std::vector<BYTE> raw(bytes);
    GetBitmapBits(h, LONG(raw.size()), raw.data());
    return raw;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
    {
        return 0;
    }
    const LONG width = 1 + data[0] % 64;
    const LONG height = 1 + data[1] % 64;
    const BYTE choices = data[2];
    const bool rle4 = choices & 1;
    const WORD depths[] = {4, 8, 24, 32};
    const WORD depth = depths[(choices >> 1) & 3];
    const bool topDown = choices & 8;
    const UINT start = (choices >> 4) & 3;
    const UINT lines = UINT(height) - ((choices >> 6) & 3);
    // The stream in a buffer of its own exact size, so that any overread shows.
    std::vector<BYTE> stream(data + 3, data + size);

    Info source = MakeInfo(width, height, rle4 ? 4 : 8, rle4 ? BI_RLE4 : BI_RLE8);
    source.header.biSizeImage = DWORD(stream.size());
    Section section(MakeInfo(width, topDown ? -height : height, depth, BI_RGB));
    if (!section.handle)
    {
        std::abort();
    }
    const int copied =
        SetDIBits(nullptr, section.handle, start, lines, stream.empty() ? nullptr : stream.data(),
                  reinterpret_cast<const BITMAPINFO*>(&source), DIB_RGB_COLORS);
    if (copied <= 0 || depth > 8)
    {
        return 0;
    }

    // Out through the encoder and in again.
    HDC dc = CreateCompatibleDC(nullptr);
    Info out = MakeInfo(width, height, depth, depth == 8 ? BI_RLE8 : BI_RLE4);
    if (!GetDIBits(dc, section.handle, 0, height, nullptr, reinterpret_cast<BITMAPINFO*>(&out),
                   DIB_RGB_COLORS))
    {
        std::abort();
    }
    std::vector<BYTE> encoded(out.header.biSizeImage);
    if (GetDIBits(dc, section.handle, 0, height, encoded.data(),
                  reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS) != height)
    {
        std::abort();
    }
    DeleteDC(dc);
    Section again(MakeInfo(width, topDown ? -height : height, depth, BI_RGB));
    if (SetDIBits(nullptr, again.handle, 0, height, encoded.data(),
                  reinterpret_cast<const BITMAPINFO*>(&out), DIB_RGB_COLORS) != height)
    {
        std::abort();
    }
    const size_t rawBytes = (size_t(width) * depth + 15) / 16 * 2 * size_t(height);
    if (Raw(section.handle, rawBytes) != Raw(again.handle, rawBytes))
    {
        std::abort();
    }
    return 0;
}
