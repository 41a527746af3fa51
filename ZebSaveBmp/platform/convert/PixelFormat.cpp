/*
 * Supplies the fixed facts about pixel formats: row sizes, channel masks, default palettes and the
 * comparison of two formats. DeviceFormat puts a whole format together from DeviceMasks and
 * DefaultPalette, whose tables are built once and handed out by reference. DIB defaults and device
 * masks are separate because they differ at 16 bits. SameEncoding relies on masks being 0 at
 * depths that have none, and compares colour tables through SameColors.
 */
#include "ZebSaveBmp/platform/convert/PixelFormat.h"
#include "ZebSaveBmp/codec/PixelStorage.h"

#include <algorithm>
#include <array>

namespace zeb::platform::gdi
{
namespace
{

RGBQUAD Rgb(BYTE r, BYTE g, BYTE b)
{
    // RGBQUAD stores blue first, so the order is turned round here and the tables can list red,
    // green, blue.
    return RGBQUAD{b, g, r, 0};
}

// The platform's order of the VGA colours: the dark ones, dark gray, light
// gray, then the bright ones.
constexpr std::array<std::array<BYTE, 3>, 16> kVga = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0x80, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0},
    {0xFF, 0x00, 0x00},
    {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

// The 20 static colours of the system palette: ten at the start of a
// 256-entry table and ten at its end.
constexpr std::array<std::array<BYTE, 3>, 10> kStaticLow = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0},
    {0xC0, 0xDC, 0xC0},
    {0xA6, 0xCA, 0xF0},
}};
constexpr std::array<std::array<BYTE, 3>, 10> kStaticHigh = {{
    {0xFF, 0xFB, 0xF0},
    {0xA0, 0xA0, 0xA4},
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

// Between the static colours, entry i spreads its bits over the channels:
// red takes bits 0-2, green bits 3-5 and blue bits 6-7, each at the top of
// its byte.
std::vector<RGBQUAD> Make256()
{
    std::vector<RGBQUAD> colors;
    for (const auto& c : kStaticLow)
    {
        colors.push_back(Rgb(c[0], c[1], c[2]));
    }
    // Fills entries 10 to 245. Entry 77 (0x4D) gets red 5 << 5 = 0xA0, green 0x08 << 2 = 0x20 and
    // blue 0x40.
    for (unsigned i = unsigned(kStaticLow.size()); i < 256 - kStaticHigh.size(); ++i)
    {
        colors.push_back(Rgb(BYTE((i & 0x07) << 5), BYTE((i & 0x38) << 2), BYTE(i & 0xC0)));
    }
    for (const auto& c : kStaticHigh)
    {
        colors.push_back(Rgb(c[0], c[1], c[2]));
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
    // Rounds the bits up to whole 16-bit words, then counts bytes: 3 pixels of 24 bits are 72
    // bits, (72 + 15) >> 4 = 5 words, 10 bytes.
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
    // Cleared first, so depths without masks come out as three zeros and compare equal in
    // SameEncoding.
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
    return bmp::TakesMasks(bits) && (masks[0] | masks[1] | masks[2]) != 0;
}

const std::vector<RGBQUAD>& DefaultPalette(WORD bits)
{
    // Function-local statics are initialised once even when several threads arrive together.
    static const std::vector<RGBQUAD> monochrome = MakeMonochrome();
    static const std::vector<RGBQUAD> vga = MakeVga();
    static const std::vector<RGBQUAD> full = Make256();
    // Any depth other than 1 or 4 gets the 256 entries, so the caller must pass an indexed depth.
    return bits == 1 ? monochrome : bits == 4 ? vga : full;
}

PixelFormat DeviceFormat(WORD bits)
{
    PixelFormat format;
    format.bits = bits;
    DeviceMasks(bits, format.masks);
    if (format.Indexed())
    {
        // A copy, so changing one bitmap's colours leaves the shared palette alone.
        format.colors = DefaultPalette(bits);
    }
    return format;
}

bool SameColors(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b)
{
    // Length counts: a 10-entry table differs from a 256-entry one even when the first ten colours
    // agree.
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
