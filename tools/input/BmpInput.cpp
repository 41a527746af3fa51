// A .bmp file whose pixels carry alpha, when the user gives a background to
// composite them on: the codec decodes it, and its rows go the way of every
// other decoded input. Without a background the library holds the file
// itself, and alpha is dropped: the pixels are looked at only to tell
// whether any was not opaque.
#include "Decoders.h"
#include "ZebSaveBmp/codec/BmpReader.h"

#include <algorithm>
#include <optional>

namespace zeb::input
{

namespace
{

bool HasAlphaMask(const bmp::Layout& layout)
{
    return layout.encoding == bmp::Encoding::BitFields && layout.masks[3] != 0;
}

// Whether a pixel of the rows the file holds has alpha below the mask's
// full value; the rows are read in the file's order, which does not matter.
bool AnyPixelSeeThrough(const bmp::Layout& layout, std::span<const std::uint8_t> pixels)
{
    const unsigned cbPixel = layout.bitCount / 8u;
    const DWORD alpha = layout.masks[3];
    const std::size_t cbRow = std::size_t(layout.width) * cbPixel;
    for (std::size_t row = 0; row + cbRow <= pixels.size(); row += layout.cbStride)
    {
        for (std::size_t at = row; at < row + cbRow; at += cbPixel)
        {
            DWORD value = 0;
            for (unsigned i = 0; i < cbPixel; ++i)
            {
                value |= DWORD(pixels[at + i]) << (8 * i);
            }
            if ((value & alpha) != alpha)
            {
                return true;
            }
        }
    }
    return false;
}

std::optional<bmp::Layout> AlphaLayout(std::span<const std::uint8_t> bytes)
{
    auto layout =
        bmp::ParseHead(bytes.first(std::min(bytes.size(), bmp::kMaxHeadBytes)), bytes.size());
    if (!layout || !HasAlphaMask(layout.Value()))
    {
        return std::nullopt;
    }
    return std::move(layout.Value());
}

} // namespace

bool BmpHasAlpha(std::span<const std::uint8_t> bytes)
{
    return AlphaLayout(bytes).has_value();
}

bool BmpAlphaShows(std::span<const std::uint8_t> bytes)
{
    const std::optional<bmp::Layout> layout = AlphaLayout(bytes);
    if (!layout || layout->offPixels >= bytes.size())
    {
        return false;
    }
    const std::span<const std::uint8_t> pixels = bytes.subspan(layout->offPixels);
    return AnyPixelSeeThrough(*layout, pixels.first(std::min(pixels.size(), layout->cbPixels)));
}

Decoded DecodeBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate)
{
    Decoded result;
    const auto image = bmp::Decode(bytes);
    if (!image)
    {
        result.error = image.Error().message;
        return result;
    }
    const bmp::Layout& layout = image.Value().layout;
    const bool alpha = HasAlphaMask(layout);
    result.source =
        "BMP " + std::to_string(layout.bitCount) + "-bit" + (alpha ? " with alpha" : "");
    const auto width = std::uint32_t(layout.width);
    const auto height = std::uint32_t(layout.height);
    const RowPlan plan = PlanRows(Channels::RgbAlpha, options.background);
    const BmpShape shape = ShapeFor(plan, width, height, 0);
    result.error = CheckSize(width, height, shape, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    const std::vector<std::uint8_t> rgba = bmp::ToRgba(image.Value());
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    const std::size_t cbRow = std::size_t(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        WriteRow(plan, rgba.data() + cbRow * y, width, canvas->Row(y));
        ReportRowsFinal(options, *canvas, y + 1);
    }
    result.bmp = canvas->Take();
    return result;
}

} // namespace zeb::input
