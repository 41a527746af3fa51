// The colours of a .bmp file as the published format defines them, read from
// the file's bytes without the stand-in: the colour table and the rows, or the
// run-length stream through the tests' own decoder. What every other reader
// must show for the files we write.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb::test
{

struct BmpColors
{
    LONG width = 0;
    LONG height = 0; // rows, whatever the order they are stored in
    WORD bitCount = 0;
    DWORD compression = BI_RGB;
    // Significant bits of red, green and blue: 8, except in bit-field images
    // whose masks are narrower (5 or 6 in 16-bit images).
    std::array<int, 3> channelBits{8, 8, 8};
    // Each pixel's channels, red first, as stored: not widened. Top row first.
    std::vector<std::array<uint8_t, 3>> pixels;

    bool Indexed() const
    {
        return bitCount <= 8;
    }
    bool RunLength() const
    {
        return compression == BI_RLE4 || compression == BI_RLE8;
    }
};

// The image of a file that has a 40-byte header; nullopt with the reason when
// the file is not well formed (sizes, offsets, an index beyond the colour
// table, a broken run-length stream).
std::optional<BmpColors> ReadBmpColors(const std::vector<BYTE>& file, std::string* pWhy);

// Rows of 8-bit RGB triples, top row first, as other readers give an image.
struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// "" when `theirs` shows the pixels of `ours`; else the first difference and
// how many pixels differ. Channels of 8 bits must be equal. A reader brings a
// narrower channel of n bits to 8 by rescaling (ImageMagick rounds v * 255 /
// (2^n - 1), Pillow truncates it): such a channel matches when it lies within
// 1 of that exact value.
std::string CompareColors(const BmpColors& ours, const RgbImage& theirs);

} // namespace zeb::test
