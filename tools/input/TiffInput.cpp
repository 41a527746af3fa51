// TIFF through libtiff: the first image of the file, through libtiff's RGBA
// interface, which brings every photometric kind it knows (CMYK, YCbCr,
// palette, 16-bit samples...) to 8-bit channels. Bilevel and gray images
// stay so, alpha is composited or dropped, and the rows keep the order they
// are stored in, as the peers keep it.
#include "Decoders.h"

#if ZEB_INPUT_TIFF

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zeb::input
{
namespace
{

// The most that libtiff may take in one allocation (a strip or tile, a
// tag's array): enough for a strip of a whole image at the pixel limit, of
// up to 16 bytes a pixel, and this much besides. Without a pixel limit,
// libtiff's own checks of sizes against the file hold.
constexpr std::uint64_t kTiffBaseMemory = 16u << 20;
constexpr std::uint64_t kTiffBytesPerPixel = 16;

struct Source
{
    std::span<const std::uint8_t> bytes;
    std::uint64_t at = 0;
    char error[512] = {};
};

tmsize_t ReadBytes(thandle_t handle, void* out, tmsize_t count)
{
    auto* source = static_cast<Source*>(handle);
    if (count < 0 || source->at > source->bytes.size())
    {
        return 0;
    }
    const std::uint64_t n =
        std::min<std::uint64_t>(std::uint64_t(count), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, std::size_t(n));
    source->at += n;
    return tmsize_t(n);
}

tmsize_t WriteBytes(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<Source*>(handle);
    const std::uint64_t base = whence == SEEK_CUR   ? source->at
                               : whence == SEEK_END ? source->bytes.size()
                                                    : 0;
    source->at = base + offset;
    return source->at;
}

int Close(thandle_t)
{
    return 0;
}

toff_t Size(thandle_t handle)
{
    return static_cast<Source*>(handle)->bytes.size();
}

// The bytes are in memory already: libtiff reads uncompressed strips from
// them in place.
int Map(thandle_t handle, void** base, toff_t* size)
{
    auto* source = static_cast<Source*>(handle);
    *base = const_cast<std::uint8_t*>(source->bytes.data());
    *size = source->bytes.size();
    return 1;
}

void Unmap(thandle_t, void*, toff_t)
{
}

// The first error is kept: the later ones follow from it.
int OnError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* source = static_cast<Source*>(user);
    if (!source->error[0])
    {
        std::vsnprintf(source->error, sizeof(source->error), format, args);
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

std::string Problem(const Source& source)
{
    return std::string("bad TIFF data: ") + (source.error[0] ? source.error : "libtiff refused it");
}

struct OptionsFree
{
    void operator()(TIFFOpenOptions* options) const
    {
        TIFFOpenOptionsFree(options);
    }
};

struct TiffClose
{
    void operator()(TIFF* tif) const
    {
        TIFFClose(tif);
    }
};
using TiffFile = std::unique_ptr<TIFF, TiffClose>;

TiffFile Open(Source* source, std::uint64_t maxPixels)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
    {
        return nullptr;
    }
    if (maxPixels != 0 && maxPixels < (1ull << 40))
    {
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options.get(), tmsize_t(kTiffBaseMemory + maxPixels * kTiffBytesPerPixel));
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &OnError, source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &OnWarning, source);
    return TiffFile(TIFFClientOpenExt("input", "r", source, &ReadBytes, &WriteBytes, &Seek, &Close,
                                      &Size, &Map, &Unmap, options.get()));
}

class RgbaImage
{
  public:
    // Begun on the file's first image; Ok() false with `why` filled when
    // libtiff cannot give it as RGBA.
    RgbaImage(TIFF* tif, char (&why)[1024])
    {
        m_begun = TIFFRGBAImageOK(tif, why) && TIFFRGBAImageBegin(&m_image, tif, 0, why);
        if (m_begun)
        {
            // The stored order, flipped by nothing.
            m_image.req_orientation = m_image.orientation;
        }
    }
    ~RgbaImage()
    {
        if (m_begun)
        {
            TIFFRGBAImageEnd(&m_image);
        }
    }
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;

    bool Ok() const
    {
        return m_begun;
    }
    TIFFRGBAImage& Get()
    {
        return m_image;
    }

  private:
    TIFFRGBAImage m_image = {};
    bool m_begun = false;
};

Channels ChannelsOf(const TIFFRGBAImage& image)
{
    const bool gray =
        image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE;
    const bool alpha = image.alpha != 0;
    if (gray && image.bitspersample == 1)
    {
        return alpha ? Channels::BilevelAlpha : Channels::Bilevel;
    }
    if (gray)
    {
        return alpha ? Channels::GrayAlpha : Channels::Gray;
    }
    return alpha ? Channels::RgbAlpha : Channels::Rgb;
}

const char* PhotometricName(unsigned photometric)
{
    switch (photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
        return "min-is-white";
    case PHOTOMETRIC_MINISBLACK:
        return "gray";
    case PHOTOMETRIC_RGB:
        return "RGB";
    case PHOTOMETRIC_PALETTE:
        return "palette";
    case PHOTOMETRIC_SEPARATED:
        return "CMYK";
    case PHOTOMETRIC_YCBCR:
        return "YCbCr";
    case PHOTOMETRIC_CIELAB:
        return "CIE L*a*b*";
    default:
        return "colour";
    }
}

std::string Describe(const TIFFRGBAImage& image)
{
    std::string text = "TIFF " + std::to_string(image.bitspersample) + "-bit " +
                       PhotometricName(image.photometric);
    if (image.alpha != 0)
    {
        text += " with alpha";
    }
    return text;
}

// libtiff gives alpha premultiplied, associated or not; the rows want the
// colour itself.
std::uint8_t Unpremultiplied(unsigned c, unsigned a)
{
    return a == 0 ? 0 : std::uint8_t(std::min(255u, (c * 255 + a / 2) / a));
}

// One raster row of ABGR words to the channels of the plan.
void ToChannels(const std::uint32_t* raster, std::uint32_t width, Channels channels,
                std::uint8_t* out)
{
    const bool alpha = HasAlpha(channels);
    const bool gray = ChannelCount(channels) <= 2;
    for (std::uint32_t x = 0; x < width; ++x)
    {
        const std::uint32_t p = raster[x];
        const unsigned a = TIFFGetA(p);
        const unsigned r = TIFFGetR(p);
        *out++ = alpha ? Unpremultiplied(r, a) : std::uint8_t(r);
        if (!gray)
        {
            *out++ = alpha ? Unpremultiplied(TIFFGetG(p), a) : std::uint8_t(TIFFGetG(p));
            *out++ = alpha ? Unpremultiplied(TIFFGetB(p), a) : std::uint8_t(TIFFGetB(p));
        }
        if (alpha)
        {
            *out++ = std::uint8_t(a);
        }
    }
}

// The bytes of the image's strips or tiles that the file holds.
std::uint64_t HeldBytes(TIFF* tif, std::uint64_t fileBytes)
{
    std::uint64_t held = 0;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < strips; ++i)
    {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        if (offset < fileBytes)
        {
            held += std::min<std::uint64_t>(TIFFGetStrileByteCount(tif, i), fileBytes - offset);
        }
    }
    return held;
}

// "" when the strips that the file holds can make the image, else that
// the file is too short for it.
std::string CheckHeld(TIFF* tif, std::uint64_t fileBytes, std::uint32_t width, std::uint32_t height)
{
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return CheckTiffHeld(compression, HeldBytes(tif, fileBytes), width, height, bitsPerSample,
                         samples);
}

// The rows that one read gives: a strip's or a tile row's, so that each is
// decoded once.
std::uint32_t BandRows(TIFF* tif, std::uint32_t height)
{
    std::uint32_t rows = 0;
    if (TIFFIsTiled(tif))
    {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    }
    else
    {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return std::clamp<std::uint32_t>(rows, 1, height);
}

std::string DecodeRows(TIFF* tif, TIFFRGBAImage& image, Source& source, const RowPlan& plan,
                       const DecodeOptions& options, BmpCanvas& canvas)
{
    const BmpShape& shape = canvas.Shape();
    const std::uint32_t band = BandRows(tif, shape.height);
    std::vector<std::uint32_t> raster(std::size_t(shape.width) * band);
    std::vector<std::uint8_t> row(std::size_t(shape.width) * ChannelCount(plan.in));
    for (std::uint32_t y = 0; y < shape.height; y += band)
    {
        const std::uint32_t rows = std::min(band, shape.height - y);
        image.row_offset = int(y);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), shape.width, rows) || source.error[0])
        {
            return Problem(source);
        }
        for (std::uint32_t i = 0; i < rows; ++i)
        {
            ToChannels(raster.data() + std::size_t(i) * shape.width, shape.width, plan.in,
                       row.data());
            WriteRow(plan, row.data(), shape.width, canvas.Row(y + i));
        }
        ReportRowsFinal(options, canvas, y + rows);
    }
    return "";
}

} // namespace

bool TiffAvailable()
{
    return true;
}

Decoded DecodeTiff(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                   const DibAllocator* allocate)
{
    Decoded result;
    Source source;
    source.bytes = bytes;
    const TiffFile tif = Open(&source, options.maxPixels);
    if (!tif)
    {
        result.error = Problem(source);
        return result;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    char why[1024] = {};
    RgbaImage image(tif.get(), why);
    if (!image.Ok())
    {
        result.error = std::string("bad TIFF data: ") + (why[0] ? why : "libtiff refused it");
        return result;
    }
    result.source = Describe(image.Get());
    const RowPlan plan =
        PlanRows(ChannelsOf(image.Get()), options.background, &result.alphaDropped);
    const BmpShape shape = ShapeFor(plan, width, height, 0);
    result.error = CheckSize(width, height, shape, options, &result);
    if (result.error.empty())
    {
        result.error = CheckHeld(tif.get(), bytes.size(), width, height);
    }
    if (!result.error.empty())
    {
        return result;
    }
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    WriteFixedColors(plan, canvas->Colors());
    result.error = DecodeRows(tif.get(), image.Get(), source, plan, options, *canvas);
    if (result.error.empty())
    {
        result.bmp = canvas->Take();
    }
    return result;
}

} // namespace zeb::input

#else // built without libtiff

namespace zeb::input
{

bool TiffAvailable()
{
    return false;
}

Decoded DecodeTiff(std::span<const std::uint8_t>, const DecodeOptions&, const DibAllocator*)
{
    return NotBuilt(Format::Tiff);
}

} // namespace zeb::input

#endif
