// PNG through libspng: the rows come out in the file's own format (indices,
// gray at its bit depth, 16-bit samples in host order) and are brought to
// 8-bit channels here, so that every rounding is ours and stated.
#include "Decoders.h"

#if ZEB_INPUT_PNG

#include <spng.h>

#include <cstring>
#include <memory>
#include <vector>

namespace zeb::input
{
namespace
{

// Deflate cannot make more than 1032 bytes of one: a file shorter than its
// rows allow is cut or lies about its size, and its rows are not allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Room for the chunks around the image data when bounding libspng's cache.
constexpr std::size_t kChunkCacheSlack = std::size_t(1) << 20;

enum PngColorType : std::uint8_t
{
    kGray = 0,
    kRgb = 2,
    kIndexed = 3,
    kGrayAlpha = 4,
    kRgbAlpha = 6,
};

struct ContextFree
{
    void operator()(spng_ctx* ctx) const
    {
        spng_ctx_free(ctx);
    }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::string Problem(int code)
{
    return std::string("bad PNG data: ") + spng_strerror(code);
}

unsigned SamplesPerPixel(std::uint8_t colorType)
{
    switch (colorType)
    {
    case kRgb:
        return 3;
    case kGrayAlpha:
        return 2;
    case kRgbAlpha:
        return 4;
    default:
        return 1;
    }
}

// What is known of the image before its rows are decoded.
struct PngImage
{
    spng_ihdr ihdr = {};
    spng_plte plte = {};
    spng_trns trns = {};
    bool hasTrns = false;
    // A gray or RGB tRNS key becomes an alpha channel when it is composited.
    bool keyAlpha = false;
};

Channels ChannelsOf(const PngImage& png)
{
    switch (png.ihdr.color_type)
    {
    case kIndexed:
        return Channels::Index;
    case kGray:
        return png.keyAlpha ? Channels::GrayAlpha : Channels::Gray;
    case kGrayAlpha:
        return Channels::GrayAlpha;
    case kRgb:
        return png.keyAlpha ? Channels::RgbAlpha : Channels::Rgb;
    default:
        return Channels::RgbAlpha;
    }
}

std::string Describe(const PngImage& png)
{
    static const char* const kNames[] = {"gray", "", "RGB", "palette", "gray+alpha", "", "RGBA"};
    const std::uint8_t type = png.ihdr.color_type;
    std::string text = "PNG " + std::to_string(png.ihdr.bit_depth) + "-bit " +
                       (type < std::size(kNames) ? kNames[type] : "?");
    if (png.hasTrns)
    {
        text += " with transparency";
    }
    if (png.ihdr.interlace_method != 0)
    {
        text += ", interlaced";
    }
    return text;
}

// The rows of one image, from the file's format to 8-bit channels.
class RowNormalizer
{
  public:
    RowNormalizer(const PngImage& png, Channels channels)
        : m_png(png), m_width(png.ihdr.width), m_depth(png.ihdr.bit_depth),
          m_samples(SamplesPerPixel(png.ihdr.color_type))
    {
        if (!PassesThrough())
        {
            m_scratch.resize(std::size_t(m_width) * ChannelCount(channels));
        }
    }

    // The row in 8-bit channels: `src` itself where it already is, else the
    // scratch row. NULL when an index lies beyond the palette.
    const std::uint8_t* Normalize(const std::uint8_t* src)
    {
        if (m_png.ihdr.color_type == kIndexed)
        {
            return Indices(src);
        }
        if (PassesThrough())
        {
            return src;
        }
        std::uint8_t* out = m_scratch.data();
        const unsigned maxval = (1u << m_depth) - 1;
        for (std::uint32_t x = 0; x < m_width; ++x)
        {
            bool keyed = m_png.keyAlpha;
            for (unsigned s = 0; s < m_samples; ++s)
            {
                const std::uint32_t v = Sample(src, std::size_t(x) * m_samples + s);
                keyed = keyed && v == KeySample(s);
                *out++ = ScaleTo8(v, maxval);
            }
            if (m_png.keyAlpha)
            {
                *out++ = keyed ? 0 : 255;
            }
        }
        return m_scratch.data();
    }

  private:
    bool PassesThrough() const
    {
        return m_depth == 8 && !m_png.keyAlpha;
    }

    std::uint32_t KeySample(unsigned s) const
    {
        if (m_samples == 1)
        {
            return m_png.trns.gray;
        }
        return s == 0 ? m_png.trns.red : s == 1 ? m_png.trns.green : m_png.trns.blue;
    }

    // Sample i of the row: packed from the high bits at depths below 8,
    // host-endian at 16.
    std::uint32_t Sample(const std::uint8_t* src, std::size_t i) const
    {
        if (m_depth == 16)
        {
            std::uint16_t v;
            std::memcpy(&v, src + 2 * i, sizeof(v));
            return v;
        }
        if (m_depth == 8)
        {
            return src[i];
        }
        const std::size_t bit = i * m_depth;
        const unsigned shift = 8 - m_depth - unsigned(bit % 8);
        return (src[bit / 8] >> shift) & ((1u << m_depth) - 1);
    }

    const std::uint8_t* Indices(const std::uint8_t* src)
    {
        const std::uint8_t* indices = src;
        if (m_depth != 8)
        {
            for (std::uint32_t x = 0; x < m_width; ++x)
            {
                m_scratch[x] = std::uint8_t(Sample(src, x));
            }
            indices = m_scratch.data();
        }
        for (std::uint32_t x = 0; x < m_width; ++x)
        {
            if (indices[x] >= m_png.plte.n_entries)
            {
                return nullptr;
            }
        }
        return indices;
    }

    const PngImage& m_png;
    std::uint32_t m_width;
    unsigned m_depth;
    unsigned m_samples;
    std::vector<std::uint8_t> m_scratch;
};

void WritePalette(const PngImage& png, const std::optional<std::uint32_t>& background,
                  std::span<RGBQUAD> colors)
{
    const std::optional<Rgb8> bg =
        background && png.hasTrns ? std::optional(BackgroundColor(*background)) : std::nullopt;
    for (std::size_t i = 0; i < colors.size(); ++i)
    {
        const spng_plte_entry& e = png.plte.entries[i];
        const unsigned alpha = i < png.trns.n_type3_entries ? png.trns.type3_alpha[i] : 255;
        if (bg)
        {
            colors[i] = RGBQUAD{Composite(e.blue, alpha, bg->b), Composite(e.green, alpha, bg->g),
                                Composite(e.red, alpha, bg->r), 0};
        }
        else
        {
            colors[i] = RGBQUAD{e.blue, e.green, e.red, 0};
        }
    }
}

std::string ReadHeader(spng_ctx* ctx, PngImage* png)
{
    int ret = spng_get_ihdr(ctx, &png->ihdr);
    if (ret != 0)
    {
        return Problem(ret);
    }
    if (png->ihdr.color_type == kIndexed)
    {
        ret = spng_get_plte(ctx, &png->plte);
        if (ret != 0)
        {
            return Problem(ret);
        }
    }
    ret = spng_get_trns(ctx, &png->trns);
    png->hasTrns = ret == 0;
    if (ret != 0 && ret != SPNG_ECHUNKAVAIL)
    {
        return Problem(ret);
    }
    return "";
}

std::string DecodeRows(spng_ctx* ctx, const PngImage& png, const RowPlan& plan,
                       std::size_t rowBytes, BmpCanvas& canvas)
{
    RowNormalizer normalizer(png, plan.in);
    const std::uint32_t width = png.ihdr.width;
    auto write = [&](std::uint32_t y, const std::uint8_t* row) {
        const std::uint8_t* channels = normalizer.Normalize(row);
        if (!channels)
        {
            return false;
        }
        WriteRow(plan, channels, width, canvas.Row(y));
        return true;
    };
    const char* const kBadIndex = "bad PNG data: a pixel's index lies beyond the palette";
    if (png.ihdr.interlace_method != 0)
    {
        // The passes cover the image in turns: the whole image first.
        std::vector<std::uint8_t> image(rowBytes * png.ihdr.height);
        const int ret = spng_decode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, 0);
        if (ret != 0)
        {
            return Problem(ret);
        }
        for (std::uint32_t y = 0; y < png.ihdr.height; ++y)
        {
            if (!write(y, image.data() + y * rowBytes))
            {
                return kBadIndex;
            }
        }
        return "";
    }
    int ret = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    std::vector<std::uint8_t> row(rowBytes);
    while (ret == 0)
    {
        spng_row_info info = {};
        ret = spng_get_row_info(ctx, &info);
        if (ret != 0)
        {
            break;
        }
        ret = spng_decode_row(ctx, row.data(), row.size());
        if ((ret == 0 || ret == SPNG_EOI) && !write(info.row_num, row.data()))
        {
            return kBadIndex;
        }
    }
    return ret == SPNG_EOI ? "" : Problem(ret);
}

} // namespace

bool PngAvailable()
{
    return true;
}

Decoded DecodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options)
{
    Decoded result;
    Context ctx(spng_ctx_new(0));
    if (!ctx)
    {
        result.error = "out of memory";
        result.outOfMemory = true;
        return result;
    }
    // A bad checksum on the image's own chunks refuses the file; an ancillary
    // chunk with one is skipped.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(ctx.get(), bytes.size(), 4 * bytes.size() + kChunkCacheSlack);
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());

    PngImage png;
    result.error = ReadHeader(ctx.get(), &png);
    if (!result.error.empty())
    {
        return result;
    }
    png.keyAlpha = png.hasTrns && options.background.has_value() &&
                   (png.ihdr.color_type == kGray || png.ihdr.color_type == kRgb);
    result.source = Describe(png);

    const RowPlan plan = PlanRows(ChannelsOf(png), options.background);
    const BmpShape shape = ShapeFor(plan, png.ihdr.width, png.ihdr.height, png.plte.n_entries);
    result.error = CheckSize(png.ihdr.width, png.ihdr.height, shape, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    std::size_t imageBytes = 0;
    const int ret = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &imageBytes);
    if (ret != 0)
    {
        result.error = Problem(ret);
        return result;
    }
    const std::size_t rowBytes = imageBytes / png.ihdr.height;
    if ((rowBytes + 1) * std::uint64_t(png.ihdr.height) > bytes.size() * kMaxDeflateRatio)
    {
        result.error = "bad PNG data: the file is too short for an image of " +
                       std::to_string(png.ihdr.width) + "x" + std::to_string(png.ihdr.height) +
                       " pixels";
        return result;
    }

    BmpCanvas canvas(shape);
    WriteFixedColors(plan, canvas.Colors());
    if (plan.in == Channels::Index)
    {
        WritePalette(png, options.background, canvas.Colors());
    }
    result.error = DecodeRows(ctx.get(), png, plan, rowBytes, canvas);
    if (result.error.empty())
    {
        result.bmp = canvas.Take();
    }
    return result;
}

} // namespace zeb::input

#else // built without libspng

namespace zeb::input
{

bool PngAvailable()
{
    return false;
}

Decoded DecodePng(std::span<const std::uint8_t>, const DecodeOptions&)
{
    Decoded refused;
    refused.error = "this build does not read PNG files";
    return refused;
}

} // namespace zeb::input

#endif
