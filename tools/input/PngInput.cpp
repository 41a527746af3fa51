// PNG through libpng: the rows come out in the file's own format (indices,
// gray at its bit depth, 16-bit samples big-endian) and are brought to 8-bit
// channels here, so that every rounding is ours and stated.
//
// libpng reports a problem by calling our error function, which must not
// return: it longjmps to the jump buffer of the PNG structure. Each libpng
// call is therefore made from CallLibpng, whose frame and the caller's lambda
// hold nothing with a destructor, so the jump skips no C++ cleanup.
#include "Decoders.h"

#if ZEB_INPUT_PNG

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zeb::input
{
namespace
{

// The largest width and height that the PNG format allows.
constexpr png_uint_32 kMaxPngSide = 0x7FFFFFFFu;
// The most that libpng may inflate one compressed text or profile chunk
// to. No real one comes near; a larger one is skipped with a warning, and
// the image still decodes.
constexpr png_alloc_size_t kMaxPngChunkBytes = 4u << 20;

enum PngColorType : int
{
    kGray = PNG_COLOR_TYPE_GRAY,
    kRgb = PNG_COLOR_TYPE_RGB,
    kIndexed = PNG_COLOR_TYPE_PALETTE,
    kGrayAlpha = PNG_COLOR_TYPE_GRAY_ALPHA,
    kRgbAlpha = PNG_COLOR_TYPE_RGB_ALPHA,
};

// The bytes being read and what libpng said when it gave up on them.
struct Source
{
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    char error[256] = {};
    // The most that libpng may take in one allocation (see Allocate).
    std::uint64_t ceiling = 0;
};

// libpng allocates a text or palette chunk whole as soon as it has read
// the chunk's length, before a byte of it, and checks that length against
// no limit of its own: 44 bytes that claim a chunk of 2 GB would take
// 2 GB. Nothing that a file of n bytes holds needs more than its rows,
// which the inflater makes at most kMaxDeflatePixelsPerByte times n of, or the
// inflated chunk allowed above; a larger request is refused as memory that
// is not there, which libpng reports, or skips for an ancillary chunk.
std::uint64_t AllocationCeiling(std::size_t inputBytes)
{
    return kMaxPngChunkBytes + std::uint64_t(inputBytes) * kMaxDeflatePixelsPerByte;
}

png_voidp Allocate(png_structp png, png_alloc_size_t size)
{
    const auto* source = static_cast<const Source*>(png_get_mem_ptr(png));
    return size <= source->ceiling ? std::malloc(size) : nullptr;
}

void Free(png_structp, png_voidp block)
{
    std::free(block);
}

void OnError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    std::snprintf(source->error, sizeof(source->error), "%s", message ? message : "");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp)
{
}

void ReadBytes(png_structp png, png_bytep out, std::size_t count)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->at)
    {
        png_error(png, "the file ends before its image does");
    }
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
}

// Runs fn(arg); false when libpng gave up on the input inside it.
bool CallLibpng(png_structp png, void (*fn)(void*), void* arg)
{
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        return false;
    }
    fn(arg);
    return true;
}

// The read and info structures, destroyed together.
class PngReader
{
  public:
    explicit PngReader(Source* source)
    {
        m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, source, &OnError, &OnWarning,
                                         source, &Allocate, &Free);
        m_info = m_png ? png_create_info_struct(m_png) : nullptr;
        if (m_info)
        {
            png_set_read_fn(m_png, source, &ReadBytes);
            png_set_user_limits(m_png, kMaxPngSide, kMaxPngSide);
            png_set_chunk_malloc_max(m_png, kMaxPngChunkBytes);
            // Every byte of the compressed stream is under a chunk's CRC,
            // which libpng checks: zlib's own checksum of the inflated
            // bytes adds no protection, only a pass over them.
            png_set_option(m_png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        }
    }
    ~PngReader()
    {
        png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Ok() const
    {
        return m_info != nullptr;
    }
    png_structp Png() const
    {
        return m_png;
    }
    png_infop Info() const
    {
        return m_info;
    }

  private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

std::string Problem(const Source& source)
{
    return std::string("bad PNG data: ") + (source.error[0] ? source.error : "libpng refused it");
}

unsigned SamplesPerPixel(int colorType)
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
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> paletteAlpha; // tRNS of a palette image
    png_color_16 key = {};                  // tRNS of a gray or RGB image
    bool hasTrns = false;
    // A gray or RGB tRNS key becomes an alpha channel: composited on the
    // background, or dropped.
    bool keyAlpha = false;
    std::size_t rowBytes = 0;
};

Channels ChannelsOf(const PngImage& png)
{
    switch (png.colorType)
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
    const bool known = png.colorType >= 0 && png.colorType < int(std::size(kNames));
    std::string text =
        "PNG " + std::to_string(png.bitDepth) + "-bit " + (known ? kNames[png.colorType] : "?");
    if (png.hasTrns)
    {
        text += " with transparency";
    }
    if (png.interlaced)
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
        : m_png(png), m_depth(unsigned(png.bitDepth)), m_samples(SamplesPerPixel(png.colorType))
    {
        if (!PassesThrough())
        {
            m_scratch.resize(std::size_t(png.width) * ChannelCount(channels));
        }
    }

    // The row in 8-bit channels: `src` itself where it already is, else the
    // scratch row. NULL when an index lies beyond the palette.
    const std::uint8_t* Normalize(const std::uint8_t* src)
    {
        if (m_png.colorType == kIndexed)
        {
            return Indices(src);
        }
        if (PassesThrough())
        {
            return src;
        }
        std::uint8_t* out = m_scratch.data();
        const unsigned maxval = (1u << m_depth) - 1;
        for (png_uint_32 x = 0; x < m_png.width; ++x)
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
            return m_png.key.gray;
        }
        return s == 0 ? m_png.key.red : s == 1 ? m_png.key.green : m_png.key.blue;
    }

    // Sample i of the row: packed from the high bits at depths below 8,
    // big-endian at 16.
    std::uint32_t Sample(const std::uint8_t* src, std::size_t i) const
    {
        if (m_depth == 16)
        {
            return std::uint32_t(src[2 * i]) << 8 | src[2 * i + 1];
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
            for (png_uint_32 x = 0; x < m_png.width; ++x)
            {
                m_scratch[x] = std::uint8_t(Sample(src, x));
            }
            indices = m_scratch.data();
        }
        for (png_uint_32 x = 0; x < m_png.width; ++x)
        {
            if (indices[x] >= m_png.palette.size())
            {
                return nullptr;
            }
        }
        return indices;
    }

    const PngImage& m_png;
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
        const png_color& e = png.palette[i];
        const unsigned alpha = i < png.paletteAlpha.size() ? png.paletteAlpha[i] : 255;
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

struct HeaderCall
{
    png_structp png;
    png_infop info;
    PngImage* image;
};

// The chunks before the image data: size, format, palette and tRNS, and
// the bytes of one row in the file's format.
void ReadHeader(HeaderCall* call)
{
    png_structp png = call->png;
    png_infop info = call->info;
    PngImage& image = *call->image;
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &image.width, &image.height, &image.bitDepth, &image.colorType,
                 &interlace, nullptr, nullptr);
    image.interlaced = interlace != PNG_INTERLACE_NONE;
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0 && image.colorType == kIndexed)
    {
        image.palette.assign(palette, palette + entries);
    }
    png_bytep alpha = nullptr;
    int alphas = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphas, &key) != 0)
    {
        image.hasTrns = true;
        if (image.colorType == kIndexed && alpha)
        {
            image.paletteAlpha.assign(alpha, alpha + alphas);
        }
        if (key)
        {
            image.key = *key;
        }
    }
    const std::uint64_t bits =
        std::uint64_t(image.width) * SamplesPerPixel(image.colorType) * unsigned(image.bitDepth);
    image.rowBytes = std::size_t((bits + 7) / 8);
}

// Makes libpng ready for the rows, which allocates rows of its own: only
// once the image's size has been accepted.
void StartRows(HeaderCall* call)
{
    if (call->image->interlaced)
    {
        png_set_interlace_handling(call->png);
    }
    png_read_update_info(call->png, call->info);
}

struct RowCall
{
    png_structp png;
    std::uint8_t* row;
};

bool ReadRow(png_structp png, std::uint8_t* row)
{
    RowCall call{png, row};
    return CallLibpng(
        png,
        [](void* p) {
            auto* c = static_cast<RowCall*>(p);
            png_read_row(c->png, c->row, nullptr);
        },
        &call);
}

std::string DecodeRows(png_structp png, const Source& source, const PngImage& image,
                       const RowPlan& plan, const DecodeOptions& options, BmpCanvas& canvas)
{
    RowNormalizer normalizer(image, plan.in);
    const char* const kBadIndex = "bad PNG data: a pixel's index lies beyond the palette";
    auto write = [&](png_uint_32 y, const std::uint8_t* row) {
        const std::uint8_t* channels = normalizer.Normalize(row);
        if (channels)
        {
            WriteRow(plan, channels, image.width, canvas.Row(y));
        }
        return channels != nullptr;
    };
    if (image.interlaced)
    {
        // Each pass adds its pixels to rows that hold the earlier passes'.
        std::vector<std::uint8_t> whole(image.rowBytes * image.height);
        for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass)
        {
            for (png_uint_32 y = 0; y < image.height; ++y)
            {
                if (!ReadRow(png, whole.data() + y * image.rowBytes))
                {
                    return Problem(source);
                }
            }
        }
        for (png_uint_32 y = 0; y < image.height; ++y)
        {
            if (!write(y, whole.data() + y * image.rowBytes))
            {
                return kBadIndex;
            }
        }
        ReportRowsFinal(options, canvas, image.height);
        return "";
    }
    std::vector<std::uint8_t> row(image.rowBytes);
    for (png_uint_32 y = 0; y < image.height; ++y)
    {
        if (!ReadRow(png, row.data()))
        {
            return Problem(source);
        }
        if (!write(y, row.data()))
        {
            return kBadIndex;
        }
        ReportRowsFinal(options, canvas, y + 1);
    }
    return "";
}

} // namespace

bool PngAvailable()
{
    return true;
}

Decoded DecodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate)
{
    Decoded result;
    Source source;
    source.bytes = bytes;
    source.ceiling = AllocationCeiling(bytes.size());
    PngReader reader(&source);
    if (!reader.Ok())
    {
        result.error = "out of memory";
        result.outOfMemory = true;
        return result;
    }
    PngImage png;
    HeaderCall header{reader.Png(), reader.Info(), &png};
    if (!CallLibpng(
            reader.Png(), [](void* p) { ReadHeader(static_cast<HeaderCall*>(p)); }, &header))
    {
        result.error = Problem(source);
        return result;
    }
    png.keyAlpha = png.hasTrns && (png.colorType == kGray || png.colorType == kRgb);
    result.source = Describe(png);

    const RowPlan plan =
        PlanRows(ChannelsOf(png), options.background, &result.alphaDropped, png.paletteAlpha);
    const BmpShape shape = ShapeFor(plan, png.width, png.height, std::uint32_t(png.palette.size()));
    result.error = CheckSize(png.width, png.height, shape, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    // A file shorter than its rows allow is cut or lies about its size, and
    // its rows are not allocated.
    if ((png.rowBytes + 1) * std::uint64_t(png.height) > bytes.size() * kMaxDeflatePixelsPerByte)
    {
        result.error = "bad PNG data: the file is too short for an image of " +
                       std::to_string(png.width) + "x" + std::to_string(png.height) + " pixels";
        return result;
    }
    if (!CallLibpng(
            reader.Png(), [](void* p) { StartRows(static_cast<HeaderCall*>(p)); }, &header))
    {
        result.error = Problem(source);
        return result;
    }
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    WriteFixedColors(plan, canvas->Colors());
    if (plan.in == Channels::Index)
    {
        WritePalette(png, options.background, canvas->Colors());
    }
    result.error = DecodeRows(reader.Png(), source, png, plan, options, *canvas);
    if (result.error.empty())
    {
        result.bmp = canvas->Take();
    }
    return result;
}

} // namespace zeb::input

#else // built without libpng

namespace zeb::input
{

bool PngAvailable()
{
    return false;
}

Decoded DecodePng(std::span<const std::uint8_t>, const DecodeOptions&, const DibAllocator*)
{
    Decoded refused;
    refused.error = "this build does not read PNG files";
    return refused;
}

} // namespace zeb::input

#endif
