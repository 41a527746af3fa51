// WebP through libwebp, lossy and lossless, with or without alpha, decoded
// incrementally so that rows are reported as libwebp finishes them. An
// animation is refused: libwebp's decoder reads still images only.
#include "Decoders.h"

#if ZEB_INPUT_WEBP

#include <webp/decode.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zeb::input
{
namespace
{

// The bytes given to libwebp at a time: rows are reported after each.
constexpr std::size_t kFeedBytes = 1 << 16;

struct IdecDelete
{
    void operator()(WebPIDecoder* idec) const
    {
        WebPIDelete(idec);
    }
};

const char* StatusText(VP8StatusCode status)
{
    switch (status)
    {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "an invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "a damaged bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "a feature libwebp does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file ends before its image does";
    default:
        return "libwebp refused it";
    }
}

std::string Problem(VP8StatusCode status)
{
    return std::string("bad WebP data: ") + StatusText(status);
}

std::string Describe(const WebPBitstreamFeatures& features)
{
    static const char* const kFormats[] = {"", " lossy", " lossless"};
    // Any format outside 0 to 2 falls back to entry 0, which adds no word, so the array is never
    // read out of bounds.
    const int format = features.format >= 0 && features.format <= 2 ? features.format : 0;
    return std::string("WebP") + kFormats[format] + (features.has_alpha ? " with alpha" : "");
}

// Feeds the file to libwebp and writes each row it finishes.
std::string DecodeRows(std::span<const std::uint8_t> bytes, WebPDecBuffer* output,
                       const RowPlan& plan, const DecodeOptions& options, BmpCanvas& canvas)
{
    // The decoder writes into the buffer that `output` describes, so the caller must keep that
    // memory until this function returns. The unique_ptr deletes the decoder on every way out.
    const std::unique_ptr<WebPIDecoder, IdecDelete> idec(WebPINewDecoder(output));
    if (!idec)
    {
        return Problem(VP8_STATUS_OUT_OF_MEMORY);
    }
    const BmpShape& shape = canvas.Shape();
    const WebPRGBABuffer& rgba = output->u.RGBA;
    int done = 0;
    // Suspended means that libwebp wants more bytes. Starting from it lets the loop begin, and
    // empty input, which never enters the loop, ends in the error at the bottom.
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t at = 0; at < bytes.size() && status == VP8_STATUS_SUSPENDED;)
    {
        const std::size_t n = std::min(kFeedBytes, bytes.size() - at);
        // WebPIAppend takes only the new bytes, as it keeps what it still needs of the earlier
        // ones. A file of 100000 bytes goes in as 65536, then 34464.
        status = WebPIAppend(idec.get(), bytes.data() + at, n);
        at += n;
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED)
        {
            return Problem(status);
        }
        int lastY = 0;
        // Null until libwebp has some rows to show. The loop condition is then tested again, so a
        // finished or exhausted input still ends the loop.
        if (!WebPIDecGetRGB(idec.get(), &lastY, nullptr, nullptr, nullptr))
        {
            continue;
        }
        lastY = std::min(lastY, int(shape.height));
        // lastY counts the rows ready from the top, and `done` lasts across feeds, so each row is
        // converted once: with lastY at 16 and then 40, the second feed writes rows 16 to 39.
        for (; done < lastY; ++done)
        {
            WriteRow(plan, rgba.rgba + std::size_t(done) * std::size_t(rgba.stride), shape.width,
                     canvas.Row(std::uint32_t(done)));
        }
        if (done > 0)
        {
            ReportRowsFinal(options, canvas, std::uint32_t(done));
        }
    }
    // Reached with the status still suspended when the file ran out. The row count is checked as
    // well, so that success means a whole canvas.
    if (status != VP8_STATUS_OK || done != int(shape.height))
    {
        return Problem(VP8_STATUS_NOT_ENOUGH_DATA);
    }
    return "";
}

} // namespace

bool WebpAvailable()
{
    return true;
}

// Reads the header first and settles the plan, the shape and the size check from it, so that a
// refused image costs no pixel memory. Each failure returns with result.error filled and no
// bitmap.
Decoded DecodeWebp(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                   const DibAllocator* allocate)
{
    Decoded result;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK)
    {
        result.error = Problem(status);
        return result;
    }
    result.source = Describe(features);
    // Checked before any decoding, since the incremental decoder would not take an animation.
    if (features.has_animation)
    {
        result.error = "an animated WebP file is not read: only still images are";
        return result;
    }
    const auto width = std::uint32_t(features.width);
    const auto height = std::uint32_t(features.height);
    const Channels channels = features.has_alpha ? Channels::RgbAlpha : Channels::Rgb;
    const RowPlan plan = PlanRows(channels, options.background, &result.alphaDropped);
    const BmpShape shape = ShapeFor(plan, width, height, 0);
    result.error = CheckSize(width, height, shape, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    // libwebp writes 8-bit RGB or RGBA rows here, which become the file's.
    const unsigned count = ChannelCount(channels);
    // The cast comes first so that the whole product is computed in size_t rather than in 32 bits.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * count);
    WebPDecBuffer output;
    WebPInitDecBuffer(&output);
    output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    // Makes libwebp write into `pixels` instead of allocating, and keeps WebPFreeDecBuffer from
    // freeing that memory, which the vector owns. Stride and size tell it the bounds: a row of 100
    // RGBA pixels has a stride of 400.
    output.is_external_memory = 1;
    output.u.RGBA.rgba = pixels.data();
    output.u.RGBA.stride = int(width * count);
    output.u.RGBA.size = pixels.size();
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    result.error = DecodeRows(bytes, &output, plan, options, *canvas);
    // The decoder that used this buffer was deleted when DecodeRows returned, so nothing refers to
    // it any more.
    WebPFreeDecBuffer(&output);
    if (result.error.empty())
    {
        // Taken only after full success: a partly decoded image gives an error and no bitmap, even
        // if some of its rows were already reported.
        result.bmp = canvas->Take();
    }
    return result;
}

} // namespace zeb::input

#else // built without libwebp

namespace zeb::input
{

bool WebpAvailable()
{
    return false;
}

// Keeps the signature of the real decoder, so callers link either way and get an error result in
// place of an image.
Decoded DecodeWebp(std::span<const std::uint8_t>, const DecodeOptions&, const DibAllocator*)
{
    return NotBuilt(Format::Webp);
}

} // namespace zeb::input

#endif
