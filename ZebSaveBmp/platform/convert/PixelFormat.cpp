#include "ZebSaveBmp/platform/convert/PixelFormat.h"
#include "ZebSaveBmp/codec/BmpBitFields.h"
#include "ZebSaveBmp/codec/PixelStorage.h"

#include <algorithm>
#include <array>

namespace zeb::platform::gdi
{
namespace
{

RGBQUAD Rgb(BYTE r, BYTE g, BYTE b)
{
    return RGBQUAD{b, g, r, 0};
}

// The platform's order of the VGA colours: the dark ones, light gray, then
// dark gray and the bright ones.
constexpr std::array<std::array<BYTE, 3>, 16> kVga = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00},
    {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

std::vector<RGBQUAD> MakeMonochrome()
{
    return {Rgb(0, 0, 0), Rgb(0xFF, 0xFF, 0xFF)};
}

std::vector<RGBQUAD> MakeVga()
{
    std::vector<RGBQUAD> colors;
    for (const auto& c : kVga)
    {
        colors.push_back(Rgb(c[0], c[1], c[2]));
    }
    return colors;
}

std::vector<RGBQUAD> Make256()
{
    std::vector<RGBQUAD> colors = MakeVga();
    for (int r = 0; r < 6; ++r)
    {
        for (int g = 0; g < 6; ++g)
        {
            for (int b = 0; b < 6; ++b)
            {
                colors.push_back(Rgb(BYTE(51 * r), BYTE(51 * g), BYTE(51 * b)));
            }
        }
    }
    for (int k = 0; k < 24; ++k)
    {
        const BYTE level = BYTE(8 + 10 * k);
        colors.push_back(Rgb(level, level, level));
    }
    return colors;
}

} // namespace

bool PixelFormat::SameEncoding(const PixelFormat& other) const
{
    if (bits != other.bits)
    {
        return false;
    }
    if (Indexed())
    {
        return SameColors(colors, other.colors);
    }
    return masks[0] == other.masks[0] && masks[1] == other.masks[1] && masks[2] == other.masks[2];
}

bool IsSupportedDepth(unsigned bits)
{
    return bmp::IsSystemDepth(bits);
}

uint64_t WordAlignedStride(LONG width, WORD bits)
{
    return ((uint64_t(width) * bits + 15) >> 4) << 1;
}

void DefaultDibMasks(WORD bits, DWORD masks[3])
{
    masks[0] = masks[1] = masks[2] = 0;
    if (bmp::TakesMasks(bits))
    {
        std::copy_n(bmp::DefaultMasks(bits), 3, masks);
    }
}

void DeviceMasks(WORD bits, DWORD masks[3])
{
    masks[0] = masks[1] = masks[2] = 0;
    if (bits == 16)
    {
        masks[0] = 0xF800;
        masks[1] = 0x07E0;
        masks[2] = 0x001F;
    }
    else if (bits == 32)
    {
        std::copy_n(bmp::kMasks888, 3, masks);
    }
}

bool ValidMasks(WORD bits, const DWORD masks[3])
{
    if (!bmp::TakesMasks(bits))
    {
        return false;
    }
    const DWORD withoutAlpha[4] = {masks[0], masks[1], masks[2], 0};
    return bmp::CheckMasks(withoutAlpha, bits).empty();
}

const std::vector<RGBQUAD>& DefaultPalette(WORD bits)
{
    static const std::vector<RGBQUAD> monochrome = MakeMonochrome();
    static const std::vector<RGBQUAD> vga = MakeVga();
    static const std::vector<RGBQUAD> full = Make256();
    return bits == 1 ? monochrome : bits == 4 ? vga : full;
}

PixelFormat DeviceFormat(WORD bits)
{
    PixelFormat format;
    format.bits = bits;
    DeviceMasks(bits, format.masks);
    if (format.Indexed())
    {
        format.colors = DefaultPalette(bits);
    }
    return format;
}

bool SameColors(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].rgbRed != b[i].rgbRed || a[i].rgbGreen != b[i].rgbGreen ||
            a[i].rgbBlue != b[i].rgbBlue)
        {
            return false;
        }
    }
    return true;
}

} // namespace zeb::platform::gdi
