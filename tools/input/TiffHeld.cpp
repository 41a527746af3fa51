#include "Decoders.h"

namespace zeb::input
{
namespace
{

// The Compression tag's values, as TIFF 6.0 and its supplements number them.
enum TiffCompression : unsigned
{
    kNone = 1,
    kCcittRle = 2,
    kCcittFax3 = 3,
    kCcittFax4 = 4,
    kLzw = 5,
    kOldJpeg = 6,
    kJpeg = 7,
    kAdobeDeflate = 8,
    kCcittRleWord = 32771,
    kPackBits = 32773,
    kDeflate = 32946,
};

// 128 bytes of PackBits from two.
constexpr std::uint64_t kMaxPackBitsPixelsPerByte = 64;

} // namespace

// The most pixels that a byte of compressed strips makes, by compression,
// beyond which the file is too short for the image it declares: deflate's,
// LZW's and a Huffman-coded JPEG's bounds, PackBits' 128 bytes from two.
// Fax codes spend a bit at least on a row. Other codecs (LZMA, ZSTD...) are
// held to the pixel limit alone.
std::string CheckTiffHeld(unsigned compression, std::uint64_t held, std::uint32_t width,
                          std::uint32_t height, unsigned bitsPerSample, unsigned samples)
{
    const std::uint64_t pixels = std::uint64_t(width) * height;
    std::uint64_t perByte = 0;
    switch (compression)
    {
    case kNone:
        // Every sample is there, unpacked.
        return CheckInputHolds(pixels * bitsPerSample * samples / 8, held, 1, "TIFF", width,
                               height);
    case kAdobeDeflate:
    case kDeflate:
        perByte = kMaxDeflatePixelsPerByte;
        break;
    case kLzw:
        perByte = kMaxLzwPixelsPerByte;
        break;
    case kJpeg:
    case kOldJpeg:
        perByte = kMaxHuffmanPixelsPerByte;
        break;
    case kPackBits:
        perByte = kMaxPackBitsPixelsPerByte;
        break;
    case kCcittRle:
    case kCcittRleWord:
    case kCcittFax3:
    case kCcittFax4:
        perByte = std::uint64_t(width) * 8;
        break;
    default:
        return "";
    }
    return CheckInputHolds(pixels, held, perByte, "TIFF", width, height);
}

} // namespace zeb::input
