// The .bmp reader behind LoadImageA, usable without GDI: bytes in, a decoded
// image (or the reason it was refused) out.
//
// Accepted: the 12-byte OS/2 1.x header (colour table of RGBTRIPLEs), the
// 16- and 64-byte OS/2 2.x headers, and the 40-, 52-, 56-, 108- and 124-byte
// Windows headers; 1, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_RLE8, BI_RLE4,
// BI_BITFIELDS and BI_ALPHABITFIELDS; colour tables shorter than the depth
// allows; bfOffBits where it is plausible; top-down rows. Embedded colour
// profiles are skipped.
//
// Rules for damaged files (each refusal names its Refusal below):
// - Headers, masks or the colour table cut off by the end of the file:
//   Truncated.
// - bfOffBits is used when it lies behind the headers and masks and the file
//   holds the pixel data from there; when it points into the colour table,
//   the table is cut to the entries in front of it. Otherwise the pixels are
//   taken to follow the colour table directly.
// - Plain and bit-field images: the file must hold every row up to the last
//   pixel byte of the last row (its padding may be missing and reads as 0);
//   else PixelsMissing. biSizeImage and bfSize are not consulted.
// - Run-length images: the stream runs from its offset to the end of the
//   file. A stream that ends early or runs off the image keeps what it
//   decoded; the rest of the image is index 0. An empty stream is
//   PixelsMissing. A stream must justify its image: beyond 4 Mi pixels an
//   image needs one stream byte per 256 pixels, up to its end-of-bitmap
//   marker (Unjustified).
// - Pixel indices beyond a short colour table are kept as they are.
// - An image whose rows or whole size exceed what a 32-bit process could
//   hold (a row of 2^31 bits or more, an image of more than 0x7FFFFFFF bytes)
//   is TooLarge, whatever else is wrong with its pixel data.
#pragma once

#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/codec/BmpHeaders.h"
#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/records/Records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zeb::bmp
{

// Why a file was refused.
enum class Refusal
{
    NotBitmap,     // the file does not start with "BM"
    Truncated,     // the file ends inside its headers, masks or colour table
    HeaderSize,    // an information header of a size no version of the format has
    Dimensions,    // width below 1, height 0 or -2^31
    Planes,        // a plane count other than 1
    BitCount,      // a depth the format does not have
    Compression,   // an unknown compression, or one the depth cannot carry
    Palette,       // more colours than the depth can index, or none at all
    Masks,         // channel masks that overlap, leave the pixel, are split or are all 0
    RleTopDown,    // a run-length image stored top-down
    PixelsMissing, // the file does not hold the pixel data
    Unjustified,   // a run-length stream far too short for the image it claims
    TooLarge,      // more memory than a 32-bit process could hold
    Unsupported,   // a valid image of a kind this reader does not decode (2 or 64 bits,
                   // embedded JPEG or PNG, OS/2 Huffman or RLE24)
};

// A short stable name ("Truncated", ...), for messages and tests.
const char* NameOf(Refusal why);

struct Problem
{
    Refusal why;
    std::string message; // what exactly is wrong, with the numbers involved
};

// A value or the problem that prevented it.
template <class T> class Result
{
  public:
    Result(T value) : m_value(std::move(value))
    {
    }
    Result(Problem problem) : m_problem(std::move(problem))
    {
    }
    bool Ok() const
    {
        return m_value.has_value();
    }
    explicit operator bool() const
    {
        return Ok();
    }
    // Only when Ok().
    const T& Value() const
    {
        return *m_value;
    }
    T& Value()
    {
        return *m_value;
    }
    // Only when !Ok().
    const Problem& Error() const
    {
        return m_problem;
    }

  private:
    std::optional<T> m_value;
    Problem m_problem{Refusal::NotBitmap, {}};
};

// How the pixel data are stored in the file.
enum class Encoding
{
    Rows,      // plain rows: palette indices, 5-5-5 at 16 bits, BGR at 24, BGRX at 32
    BitFields, // 16- or 32-bit pixels split by channel masks
    Rle8,      // BI_RLE8 stream of 8-bit indices
    Rle4,      // BI_RLE4 stream of 4-bit indices
};

// What a file holds, checked against its bytes: everything needed to make a
// DIB section of the image's own format and to fill it.
struct Layout
{
    DWORD headerSize = 0;      // 12, 16, 40, 52, 56, 64, 108 or 124
    DWORD fileCompression = 0; // the compression field as stored (0 for 12 and 16 bytes)
    Encoding encoding = Encoding::Rows;
    LONG width = 0;  // pixels, at least 1
    LONG height = 0; // rows, at least 1
    bool topDown = false;
    WORD bitCount = 0;            // 1, 4, 8, 16, 24 or 32
    DWORD masks[4] = {};          // red, green, blue, alpha; BitFields only
    std::vector<RGBQUAD> palette; // at 8 bits or fewer: the entries present, at least 1
    LONG xPelsPerMeter = 0;       // resolution, as stored
    LONG yPelsPerMeter = 0;
    // Where the parts lie in the file, from its first byte (a packed DIB's
    // offsets, from its header, are DIBLAYOUT's and bmp::DibGeometry's).
    size_t offMasks = 0;      // masks stored behind a 40-byte header; 0: none there
    size_t cbMasks = 0;       // 12, or 16 with the alpha mask
    size_t offColors = 0;     // the colour table; 0: none
    size_t cbColors = 0;      // bytes of the entries taken (3 each behind a 12-byte header)
    size_t offPixels = 0;     // where the rows or the stream start
    size_t cbPixels = 0;      // bytes of them taken from the file
    bool offBitsUsed = false; // offPixels came from bfOffBits
    DWORD cbStride = 0;       // bytes per decoded row, a multiple of 4
    DWORD cbImage = 0;        // cbStride * height

    bool RunLength() const
    {
        return encoding == Encoding::Rle8 || encoding == Encoding::Rle4;
    }
    // Only when RunLength().
    rle::Format RunLengthFormat() const
    {
        return encoding == Encoding::Rle8 ? rle::Format::Rle8 : rle::Format::Rle4;
    }
};

// The headers, masks and colour table of a file lie within its first
// kMaxHeadBytes bytes (a 124-byte header, four masks, 256 colours).
constexpr size_t kMaxHeadBytes = kFileHeaderSize + 124 + 16 + 256 * 4;

// Reads and checks the headers, masks and colour table of a .bmp file of
// cbFile bytes and finds its pixel data, from `head`, the first
// min(cbFile, kMaxHeadBytes) or more bytes of the file. Reads nothing beyond
// `head`; a head shorter than that reads as a truncated file.
Result<Layout> ParseHead(std::span<const BYTE> head, uint64_t cbFile);

// The file header and the information header as stored, fields of every
// version in one record, before any check of what they say; for tools that
// show a file's headers. Refuses only what leaves no header to show: no "BM",
// a header size no version has, a file cut inside its headers.
struct Headers
{
    BITMAPFILEHEADER file{};
    InfoHeader info;
};
Result<Headers> ParseHeaders(std::span<const BYTE> head);

// What only the pixel data decide, once they are read: a run-length stream
// must justify its image, counted up to its end-of-bitmap marker, so that
// padding behind the marker justifies nothing (Unjustified). `pixels` are the
// layout.cbPixels bytes at layout.offPixels of the file. Nothing for other
// encodings.
std::optional<Problem> CheckPixels(const Layout& layout, std::span<const BYTE> pixels);

// ParseHead and CheckPixels of a whole file.
Result<Layout> Parse(std::span<const BYTE> file);

// Writes the image of a parsed file into `bits`, layout.cbImage bytes: rows
// in the file's order (bottom-up unless topDown), each cbStride bytes, at the
// file's depth; run-length streams decoded to indices at their own depth.
// `pixels` are the layout.cbPixels bytes at layout.offPixels of the file;
// fewer are decoded as far as they go, the rest of the image left 0.
// Returns how a run-length stream ended (Complete for other encodings).
rle::DecodeStatus DecodePixels(const Layout& layout, std::span<const BYTE> pixels, BYTE* bits);

struct Image
{
    Layout layout;
    std::vector<BYTE> bits; // layout.cbImage bytes as DecodePixels writes them
    rle::DecodeStatus rleStatus = rle::DecodeStatus::Complete;
};

// Parse and DecodePixels in one.
Result<Image> Decode(std::span<const BYTE> file);

// The image as 8-bit RGBA, rows from the top, 4 * width * height bytes.
// Channels narrower than 8 bits are scaled with rounding; alpha is 255 unless
// the image has an alpha mask. Indices beyond the colour table are black.
std::vector<BYTE> ToRgba(const Image& image);

} // namespace zeb::bmp
