#include "ImageInput.h"
#include "Decoders.h"

#include <algorithm>
#include <array>
#include <new>

namespace zeb::input
{
namespace
{

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool IsNetpbmSpace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "P1" to "P7", then the white space that ends every netpbm magic number.
bool LooksLikePnm(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
           IsNetpbmSpace(bytes[2]);
}

} // namespace

Format Sniff(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
    {
        return Format::Bmp;
    }
    if (StartsWith(bytes, kPngSignature))
    {
        return Format::Png;
    }
    if (LooksLikePnm(bytes))
    {
        return Format::Pnm;
    }
    return Format::Unknown;
}

const char* FormatName(Format format)
{
    switch (format)
    {
    case Format::Bmp:
        return "BMP";
    case Format::Png:
        return "PNG";
    case Format::Pnm:
        return "PNM";
    case Format::Unknown:
        break;
    }
    return "unknown";
}

bool CanRead(Format format)
{
    switch (format)
    {
    case Format::Bmp:
        return true; // the library's own loader
    case Format::Png:
        return PngAvailable();
    case Format::Pnm:
        return PnmAvailable();
    case Format::Unknown:
        break;
    }
    return false;
}

std::string CheckSize(std::uint64_t width, std::uint64_t height, const BmpShape& shape,
                      const DecodeOptions& options, Decoded* pDecoded)
{
    if (width == 0 || height == 0)
    {
        return "the image has no pixels (" + std::to_string(width) + "x" + std::to_string(height) +
               ")";
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (options.maxPixels != 0 && width > options.maxPixels / height)
    {
        pDecoded->tooManyPixels = true;
        return "the image of " + size + " pixels is larger than the limit of " +
               std::to_string(options.maxPixels) + " pixels";
    }
    if (width != shape.width || height != shape.height || !BmpFileBytes(shape))
    {
        return "an image of " + size + " pixels does not fit in a BMP file";
    }
    return "";
}

void ReportRowsFinal(const DecodeOptions& options, const BmpCanvas& canvas, std::uint32_t rows)
{
    if (options.onRowsFinal)
    {
        options.onRowsFinal(canvas.Dib(), rows);
    }
}

std::optional<BmpCanvas> MakeCanvas(const BmpShape& shape, const DibAllocator* allocate,
                                    Decoded* pDecoded)
{
    if (!allocate)
    {
        return BmpCanvas(shape);
    }
    std::uint8_t* dib = (*allocate)(std::size_t(*BmpFileBytes(shape)) - bmp::kFileHeaderSize);
    if (!dib)
    {
        pDecoded->error = "out of memory";
        pDecoded->outOfMemory = true;
        return std::nullopt;
    }
    return BmpCanvas(shape, dib);
}

namespace
{

Decoded Decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
               const DibAllocator* allocate)
{
    const Format format = Sniff(bytes);
    if (format == Format::Unknown)
    {
        Decoded refused;
        refused.error = "not a BMP, PNG, PNM or PAM file";
        return refused;
    }
    if (!CanRead(format))
    {
        Decoded refused;
        refused.error = std::string("this build does not read ") + FormatName(format) + " files";
        return refused;
    }
    try
    {
        switch (format)
        {
        case Format::Png:
            return DecodePng(bytes, options, allocate);
        case Format::Pnm:
            return DecodePnm(bytes, options, allocate);
        default:
            return DecodeBmp(bytes, options, allocate);
        }
    }
    catch (const std::bad_alloc&)
    {
        Decoded failed;
        failed.error = "out of memory";
        failed.outOfMemory = true;
        return failed;
    }
}

} // namespace

Decoded DecodeToBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options)
{
    return Decode(bytes, options, nullptr);
}

Decoded DecodeToDib(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                    const DibAllocator& allocate)
{
    return Decode(bytes, options, &allocate);
}

} // namespace zeb::input
