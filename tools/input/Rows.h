// From rows of 8-bit channels, as each decoder brings its input to them, to
// the rows of the .bmp file: which depth and colour table the image gets, and
// how alpha is dropped or composited on the background.
#pragma once

#include "BmpCanvas.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zeb::input
{

// The channels of one decoded pixel, 8 bits each, in this order.
enum class Channels
{
    Bilevel,      // 0 black, anything else white
    BilevelAlpha, // the same, then alpha
    Gray,
    GrayAlpha,
    Rgb,
    RgbAlpha,
    Index, // an entry of the image's own colour table
};

unsigned ChannelCount(Channels channels);
bool HasAlpha(Channels channels);

struct Rgb8
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

Rgb8 BackgroundColor(std::uint32_t rrggbb);

// Colour c seen through alpha a on background b, rounded.
constexpr std::uint8_t Composite(unsigned c, unsigned a, unsigned b)
{
    return std::uint8_t((c * a + b * (255 - a) + 127) / 255);
}

// A value of `bits` bits scaled to 8, rounded (maxval 2^bits - 1).
constexpr std::uint8_t ScaleTo8(std::uint32_t value, std::uint32_t maxval)
{
    return std::uint8_t((std::uint64_t(value) * 255 + maxval / 2) / maxval);
}

// What the rows of one image become.
struct RowPlan
{
    Channels in = Channels::Rgb;
    unsigned bitCount = 24;
    // Set when alpha is composited rather than dropped.
    std::optional<Rgb8> background;
    // Set, where given, once a pixel's alpha below opaque has been dropped.
    bool* pAlphaDropped = nullptr;
    // The alpha of each entry of an indexed image's table (entries past it
    // are opaque), where it is dropped.
    std::span<const std::uint8_t> indexAlpha;
};

// The depth for the channels: 1 bit for bilevel images, 8 for gray and
// indexed ones, 24 for colour, and for gray ones composited on a colour.
// *pAlphaDropped, where given, tells whether alpha that was not opaque was
// dropped from the rows written: of the channels, or of an indexed image's
// entries as `indexAlpha` gives it (kept by the caller while it decodes).
RowPlan PlanRows(Channels in, std::optional<std::uint32_t> background,
                 bool* pAlphaDropped = nullptr, std::span<const std::uint8_t> indexAlpha = {});

// The shape of the file for the plan. `indexColors` is the size of the
// image's own table, used for Channels::Index.
BmpShape ShapeFor(const RowPlan& plan, std::uint32_t width, std::uint32_t height,
                  std::uint32_t indexColors);

// Writes the black-and-white or gray table the plan needs; an indexed
// image's table is the decoder's to write.
void WriteFixedColors(const RowPlan& plan, std::span<RGBQUAD> colors);

// One row of `width` pixels in the plan's channels to one row of the file.
void WriteRow(const RowPlan& plan, const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst);

} // namespace zeb::input
