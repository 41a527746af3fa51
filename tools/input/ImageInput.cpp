/*
 * Picks a decoder by the input's leading bytes, runs it, and holds the checks that decoders share.
 * Both public entry points go through Decode, which refuses formats the build cannot read and
 * turns a std::bad_alloc into an ordinary failed result. The GIF and JPEG decoders call CheckSize
 * before MakeCanvas, which relies on the size having been found to fit. Failures travel as text in
 * Decoded::error, with flags beside it for the pixel limit and for memory.
 */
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
// SOI, then the first marker's own 0xFF.
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 6> kGif87Signature = {'G', 'I', 'F', '8', '7', 'a'};
constexpr std::array<std::uint8_t, 6> kGif89Signature = {'G', 'I', 'F', '8', '9', 'a'};
// Byte order, then 42 (TIFF) or 43 (BigTIFF) in that order.
constexpr std::array<std::uint8_t, 4> kTiffSignatures[] = {
    {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};

// The length is tested first because std::equal reads as many bytes as the prefix has, which would
// run past the end of a shorter input.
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
    // The third byte matters: "P6" and a newline pass, while a text that starts "P65" does not.
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
           IsNetpbmSpace(bytes[2]);
}

// A RIFF container whose form is WEBP.
bool LooksLikeWebp(std::span<const std::uint8_t> bytes)
{
    static constexpr std::array<std::uint8_t, 4> kRiff = {'R', 'I', 'F', 'F'};
    static constexpr std::array<std::uint8_t, 4> kWebp = {'W', 'E', 'B', 'P'};
    // Bytes 4 to 7 hold the RIFF size and are not looked at. The test for 12 bytes must come
    // first, as subspan(8) is undefined on a span shorter than that.
    return bytes.size() >= 12 && StartsWith(bytes, kRiff) && StartsWith(bytes.subspan(8), kWebp);
}

bool LooksLikeTiff(std::span<const std::uint8_t> bytes)
{
    return std::any_of(std::begin(kTiffSignatures), std::end(kTiffSignatures),
                       [&](const auto& signature) { return StartsWith(bytes, signature); });
}

} // namespace

// The formats' signatures differ in their first byte, so no input matches two of them and the
// order of the tests does not affect the answer. Empty input fails every length test and ends as
// Unknown.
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
    if (StartsWith(bytes, kJpegSignature))
    {
        return Format::Jpeg;
    }
    if (StartsWith(bytes, kGif87Signature) || StartsWith(bytes, kGif89Signature))
    {
        return Format::Gif;
    }
    if (LooksLikeTiff(bytes))
    {
        return Format::Tiff;
    }
    if (LooksLikeWebp(bytes))
    {
        return Format::Webp;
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
    case Format::Jpeg:
        return "JPEG";
    case Format::Gif:
        return "GIF";
    case Format::Tiff:
        return "TIFF";
    case Format::Webp:
        return "WebP";
    case Format::Unknown:
        break;
    }
    return "unknown";
}

// Asks WicReads first, as Decode does, so the two agree on a format whose own decoder is left out
// of the build.
bool CanRead(Format format)
{
    if (WicReads(format))
    {
        return true;
    }
    switch (format)
    {
    case Format::Bmp:
        return true; // the library's own loader
    case Format::Png:
        return PngAvailable();
    case Format::Pnm:
        return PnmAvailable();
    case Format::Jpeg:
        return JpegAvailable();
    case Format::Gif:
        return GifAvailable();
    case Format::Tiff:
        return TiffAvailable();
    case Format::Webp:
        return WebpAvailable();
    case Format::Unknown:
        break;
    }
    return false;
}

std::string CheckSize(std::uint64_t width, std::uint64_t height, const BmpShape& shape,
                      const DecodeOptions& options, Decoded* pDecoded)
{
    // Must precede the limit test, which divides by height.
    if (width == 0 || height == 0)
    {
        return "the image has no pixels (" + std::to_string(width) + "x" + std::to_string(height) +
               ")";
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Dividing avoids the overflow that width * height could have, and is still exact: with a
    // limit of 100 and height 7 the quotient is 14, so 14 columns (98 pixels) pass and 15 (105)
    // are refused.
    if (options.maxPixels != 0 && width > options.maxPixels / height)
    {
        pDecoded->tooManyPixels = true;
        return "the image of " + size + " pixels is larger than the limit of " +
               std::to_string(options.maxPixels) + " pixels";
    }
    // Catches sides cut short when the shape was built from 32-bit values: a width of 4294967301
    // would have become 5 there.
    if (width != shape.width || height != shape.height || !BmpFileBytes(shape))
    {
        return "an image of " + size + " pixels does not fit in a BMP file";
    }
    return "";
}

std::string CheckInputHolds(std::uint64_t pixels, std::size_t inputBytes,
                            std::uint64_t pixelsPerByte, const char* formatName,
                            std::uint64_t width, std::uint64_t height)
{
    // pixelsPerByte is the most pixels one input byte may stand for, and must not be 0. The
    // quotient rounds down in the file's favour: at 1000 a byte, 2999 pixels need only 2 bytes.
    // Width and height serve the message alone.
    if (pixels / pixelsPerByte <= inputBytes)
    {
        return "";
    }
    return std::string("bad ") + formatName + " data: the file is too short for an image of " +
           std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

Decoded NotBuilt(Format format)
{
    Decoded refused;
    refused.error = std::string("this build does not read ") + FormatName(format) + " files";
    return refused;
}

void ReportRowsFinal(const DecodeOptions& options, const BmpCanvas& canvas, std::uint32_t rows)
{
    // Calling an empty std::function would throw, so callers may report without checking for a
    // listener.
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
    // Dereferencing needs the value that CheckSize tested for. A 2x2 image of 24 bits makes a file
    // of 14 + 40 + 2 * 8 = 70 bytes, so 56 are asked for.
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
        refused.error = "not a BMP, PNG, PNM, PAM, JPEG, GIF, TIFF or WebP file";
        return refused;
    }
    if (!CanRead(format))
    {
        return NotBuilt(format);
    }
    try
    {
        // WIC takes precedence over the decoders below for each format it reads.
        if (WicReads(format))
        {
            return DecodeWic(format, bytes, options, allocate);
        }
        switch (format)
        {
        case Format::Png:
            return DecodePng(bytes, options, allocate);
        case Format::Pnm:
            return DecodePnm(bytes, options, allocate);
        case Format::Jpeg:
            return DecodeJpeg(bytes, options, allocate);
        case Format::Gif:
            return DecodeGif(bytes, options, allocate);
        case Format::Tiff:
            return DecodeTiff(bytes, options, allocate);
        case Format::Webp:
            return DecodeWebp(bytes, options, allocate);
        // Only Bmp arrives here: Unknown was refused above and the other formats have their own
        // cases.
        default:
            return DecodeBmp(bytes, options, allocate);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Starts from a fresh result, so nothing a decoder had filled in before memory ran out
        // reaches the caller.
        Decoded failed;
        failed.error = "out of memory";
        failed.outOfMemory = true;
        return failed;
    }
}

} // namespace

Decoded DecodeToBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options)
{
    // Without an allocator the canvas has its own memory, and the finished file is handed over in
    // Decoded::bmp.
    return Decode(bytes, options, nullptr);
}

Decoded DecodeToDib(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                    const DibAllocator& allocate)
{
    return Decode(bytes, options, &allocate);
}

} // namespace zeb::input
