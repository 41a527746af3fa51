// GIF through giflib: the first frame, on its logical screen, as an 8-bit
// image with the frame's own colour table. The frame's transparent entry
// shows the background when one is given, as a PNG palette's alpha does;
// the screen around a smaller frame is that entry too, or the screen's
// background colour when the frame has none. The frames after the first
// are not read.
#include "Decoders.h"

#if ZEB_INPUT_GIF

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace zeb::input
{
namespace
{

struct Source
{
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int count)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t n =
        std::min(std::size_t(std::max(count, 0)), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, n);
    source->at += n;
    return int(n);
}

struct GifClose
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifClose>;

std::string Problem(int error)
{
    const char* text = GifErrorString(error);
    return std::string("bad GIF data: ") + (text ? text : "giflib refused it");
}

// What precedes the first frame's pixels: its descriptor, and the
// transparent index of the graphic control extension before it.
struct FirstFrame
{
    int transparent = -1;
};

// Reads records up to the first image descriptor; "" when one was found.
std::string FindFirstFrame(GifFileType* gif, FirstFrame* pFrame)
{
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
        {
            return Problem(gif->Error);
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
        {
            return DGifGetImageDesc(gif) == GIF_ERROR ? Problem(gif->Error) : "";
        }
        if (type == TERMINATE_RECORD_TYPE)
        {
            return "bad GIF data: the file has no image";
        }
        if (type != EXTENSION_RECORD_TYPE)
        {
            return "bad GIF data: an unknown record";
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        {
            return Problem(gif->Error);
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        {
            GraphicsControlBlock control;
            DGifExtensionToGCB(block[0], block + 1, &control);
            pFrame->transparent = control.TransparentColor;
        }
        while (block)
        {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            {
                return Problem(gif->Error);
            }
        }
    }
}

void WritePalette(const ColorMapObject& map, int transparent,
                  const std::optional<std::uint32_t>& background, std::span<RGBQUAD> colors)
{
    for (std::size_t i = 0; i < colors.size(); ++i)
    {
        const GifColorType& c = map.Colors[i];
        colors[i] = RGBQUAD{c.Blue, c.Green, c.Red, 0};
    }
    if (background && transparent >= 0 && std::size_t(transparent) < colors.size())
    {
        const Rgb8 bg = BackgroundColor(*background);
        colors[std::size_t(transparent)] = RGBQUAD{bg.b, bg.g, bg.r, 0};
    }
}

// The rows of the frame from top to bottom, as an interlaced frame stores
// them: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd
// from 1.
std::vector<std::uint32_t> RowOrder(std::uint32_t height, bool interlaced)
{
    std::vector<std::uint32_t> order;
    order.reserve(height);
    if (!interlaced)
    {
        for (std::uint32_t y = 0; y < height; ++y)
        {
            order.push_back(y);
        }
        return order;
    }
    static constexpr std::uint32_t kStart[] = {0, 4, 2, 1};
    static constexpr std::uint32_t kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
    {
        for (std::uint32_t y = kStart[pass]; y < height; y += kStep[pass])
        {
            order.push_back(y);
        }
    }
    return order;
}

std::string Describe(const GifFileType& gif, const FirstFrame& frame)
{
    std::string text = std::string("GIF ") + (gif.Image.Interlace ? "interlaced " : "") +
                       std::to_string(gif.Image.ColorMap ? gif.Image.ColorMap->ColorCount
                                                         : gif.SColorMap->ColorCount) +
                       " colours";
    if (frame.transparent >= 0)
    {
        text += " with transparency";
    }
    return text;
}

std::string DecodeFrame(GifFileType* gif, const ColorMapObject& map, std::uint8_t fill,
                        const RowPlan& plan, const DecodeOptions& options, BmpCanvas& canvas)
{
    const GifImageDesc& desc = gif->Image;
    const BmpShape& shape = canvas.Shape();
    const auto left = std::uint32_t(desc.Left);
    const auto top = std::uint32_t(desc.Top);
    const auto width = std::uint32_t(desc.Width);
    std::vector<std::uint8_t> row(shape.width, fill);
    // The rows above and below the frame are the fill alone; the frame's own
    // rows are written as they are decoded, their margins the fill.
    for (std::uint32_t y = 0; y < shape.height; ++y)
    {
        if (y < top || y - top >= std::uint32_t(desc.Height))
        {
            WriteRow(plan, row.data(), shape.width, canvas.Row(y));
        }
    }
    const std::vector<std::uint32_t> order = RowOrder(std::uint32_t(desc.Height), desc.Interlace);
    std::uint32_t reported = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        std::uint8_t* frame = row.data() + left;
        if (DGifGetLine(gif, frame, int(width)) == GIF_ERROR)
        {
            return Problem(gif->Error);
        }
        if (std::any_of(frame, frame + width,
                        [&](std::uint8_t index) { return index >= map.ColorCount; }))
        {
            return "bad GIF data: a pixel's index lies beyond the colour table";
        }
        WriteRow(plan, row.data(), shape.width, canvas.Row(top + order[i]));
        if (!desc.Interlace)
        {
            reported = top + order[i] + 1;
            ReportRowsFinal(options, canvas, reported);
        }
    }
    if (reported < shape.height)
    {
        ReportRowsFinal(options, canvas, shape.height);
    }
    return "";
}

} // namespace

bool GifAvailable()
{
    return true;
}

Decoded DecodeGif(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate)
{
    Decoded result;
    Source source{bytes};
    int error = 0;
    GifFile gif(DGifOpen(&source, &ReadBytes, &error));
    if (!gif)
    {
        result.error = Problem(error);
        return result;
    }
    FirstFrame frame;
    result.error = FindFirstFrame(gif.get(), &frame);
    if (!result.error.empty())
    {
        return result;
    }
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0)
    {
        result.error = "bad GIF data: the image has no colour table";
        return result;
    }
    result.source = Describe(*gif, frame);
    // A frame that reaches beyond the screen widens it, as the peers do.
    const std::uint64_t width =
        std::max<std::uint64_t>(std::uint64_t(gif->SWidth), std::uint64_t(desc.Left) + desc.Width);
    const std::uint64_t height =
        std::max<std::uint64_t>(std::uint64_t(gif->SHeight), std::uint64_t(desc.Top) + desc.Height);
    const bool keyed = frame.transparent >= 0 && frame.transparent < map->ColorCount;
    std::vector<std::uint8_t> entryAlpha(keyed ? std::size_t(frame.transparent) + 1 : 0, 255);
    if (keyed)
    {
        entryAlpha.back() = 0;
    }
    const RowPlan plan =
        PlanRows(Channels::Index, options.background, &result.alphaDropped, entryAlpha);
    const BmpShape shape =
        ShapeFor(plan, std::uint32_t(width), std::uint32_t(height), std::uint32_t(map->ColorCount));
    result.error = CheckSize(width, height, shape, options, &result);
    if (result.error.empty())
    {
        result.error = CheckInputHolds(width * height, bytes.size(), kMaxLzwPixelsPerByte, "GIF",
                                       width, height);
    }
    if (!result.error.empty())
    {
        return result;
    }
    const int screen = gif->SBackGroundColor < map->ColorCount ? gif->SBackGroundColor : 0;
    const std::uint8_t fill = std::uint8_t(keyed ? frame.transparent : screen);
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    WritePalette(*map, keyed ? frame.transparent : -1, options.background, canvas->Colors());
    result.error = DecodeFrame(gif.get(), *map, fill, plan, options, *canvas);
    if (result.error.empty())
    {
        result.bmp = canvas->Take();
    }
    return result;
}

} // namespace zeb::input

#else // built without giflib

namespace zeb::input
{

bool GifAvailable()
{
    return false;
}

Decoded DecodeGif(std::span<const std::uint8_t>, const DecodeOptions&, const DibAllocator*)
{
    return NotBuilt(Format::Gif);
}

} // namespace zeb::input

#endif
