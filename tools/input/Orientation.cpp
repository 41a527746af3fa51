#include "Orientation.h"

#include "Bytes.h"

#include <cstddef>
#include <cstring>

namespace zeb::input
{

// The Orientation tag (0x0112) of IFD0 in an APP1 "Exif" marker: 1 to 8,
// or 1 when there is none or it makes no sense.
unsigned ExifOrientation(std::span<const std::uint8_t> app1)
{
    static constexpr char kExif[] = "Exif\0";
    constexpr std::size_t kTiffAt = 6;
    if (app1.size() < kTiffAt + 8 || std::memcmp(app1.data(), kExif, sizeof(kExif)) != 0)
    {
        return 1;
    }
    const std::span<const std::uint8_t> tiff = app1.subspan(kTiffAt);
    const bool big = tiff[0] == 'M';
    if ((tiff[0] != 'I' && tiff[0] != 'M') || tiff[1] != tiff[0] || Read16(&tiff[2], big) != 42)
    {
        return 1;
    }
    const std::uint64_t ifd = Read32(&tiff[4], big);
    if (ifd + 2 > tiff.size())
    {
        return 1;
    }
    const std::uint32_t entries = Read16(&tiff[ifd], big);
    constexpr std::uint32_t kOrientationTag = 0x0112;
    constexpr std::uint32_t kShort = 3;
    for (std::uint64_t at = ifd + 2, i = 0; i < entries && at + 12 <= tiff.size(); ++i, at += 12)
    {
        if (Read16(&tiff[at], big) == kOrientationTag && Read16(&tiff[at + 2], big) == kShort)
        {
            const std::uint32_t value = Read16(&tiff[at + 8], big);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

namespace
{

// Where the pixel at (x, y) of the turned image lies in the stored one of
// w x h pixels.
void StoredPixel(unsigned orientation, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                 std::uint32_t y, std::uint32_t* sx, std::uint32_t* sy)
{
    switch (orientation)
    {
    case 2: // mirrored left to right
        *sx = w - 1 - x, *sy = y;
        break;
    case 3: // turned a half
        *sx = w - 1 - x, *sy = h - 1 - y;
        break;
    case 4: // mirrored top to bottom
        *sx = x, *sy = h - 1 - y;
        break;
    case 5: // transposed
        *sx = y, *sy = x;
        break;
    case 6: // stored a quarter left of upright
        *sx = y, *sy = h - 1 - x;
        break;
    case 7: // transversed
        *sx = w - 1 - y, *sy = h - 1 - x;
        break;
    case 8: // stored a quarter right of upright
        *sx = w - 1 - y, *sy = x;
        break;
    default:
        *sx = x, *sy = y;
        break;
    }
}

} // namespace

// Along a row of the upright image the stored pixel moves by one fixed step,
// so the orientation is worked out once a row, not once a pixel.
void TurnedRow(unsigned orientation, const std::uint8_t* stored, std::uint32_t w, std::uint32_t h,
               unsigned channels, std::uint32_t y, std::uint32_t width, std::uint8_t* out)
{
    if (width == 0)
    {
        return;
    }
    std::uint32_t sx = 0;
    std::uint32_t sy = 0;
    StoredPixel(orientation, w, h, 0, y, &sx, &sy);
    const auto first = std::ptrdiff_t((std::size_t(sy) * w + sx) * channels);
    std::ptrdiff_t step = 0;
    if (width > 1)
    {
        std::uint32_t nx = 0;
        std::uint32_t ny = 0;
        StoredPixel(orientation, w, h, 1, y, &nx, &ny);
        step = ((std::ptrdiff_t(ny) - std::ptrdiff_t(sy)) * std::ptrdiff_t(w) +
                (std::ptrdiff_t(nx) - std::ptrdiff_t(sx))) *
               std::ptrdiff_t(channels);
    }
    for (std::uint32_t x = 0; x < width; ++x)
    {
        std::memcpy(out + std::size_t(x) * channels, stored + first + std::ptrdiff_t(x) * step,
                    channels);
    }
}

} // namespace zeb::input
