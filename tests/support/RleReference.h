// An independent view of the run-length formats for tests: index images in
// the codec's row layout, the smallest stream the format allows (a dynamic
// program over single pixels), and a strict reader that accepts only what
// every reader decodes the same way.
#pragma once

#include "ZebSaveBmp/codec/RleCodec.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zeb::test
{

// Rows of palette indices in the codec's layout (Rle8 a byte a pixel, Rle4
// two pixels a byte, high nibble first), rows `rowBytes` apart, stream line 0
// first.
struct IndexImage
{
    zeb::rle::Format format = zeb::rle::Format::Rle8;
    LONG width = 0;
    LONG height = 0;
    size_t rowBytes = 0;
    std::vector<BYTE> bits;

    IndexImage() = default;
    IndexImage(zeb::rle::Format f, LONG w, LONG h, size_t extraRowBytes = 0);
    BYTE Get(LONG x, LONG y) const;
    void Set(LONG x, LONG y, BYTE index);
    BYTE* Row(LONG y)
    {
        return bits.data() + static_cast<size_t>(y) * rowBytes;
    }
    const BYTE* Row(LONG y) const
    {
        return bits.data() + static_cast<size_t>(y) * rowBytes;
    }
    // Index values the format holds: 256 or 16.
    unsigned Colors() const
    {
        return format == zeb::rle::Format::Rle8 ? 256 : 16;
    }
    // Whether the `width` pixels of every row match (padding ignored).
    bool SamePixels(const IndexImage& other) const;
};

// The first pixel where the images differ, as "(x, y): a vs b", or "".
std::string FirstDifference(const IndexImage& a, const IndexImage& b);

// The absolute runs a stream may hold: any length from 3, or, with Rle4,
// even lengths only (what every reader decodes, and what the encoder writes).
enum class AbsoluteLengths
{
    Any,
    EvenForRle4,
};

// Bytes of the smallest stream made of encoded and absolute runs, with an end
// of line between rows and one end of bitmap, that describes the image.
size_t OptimalStreamSize(const IndexImage& image,
                         AbsoluteLengths lengths = AbsoluteLengths::EvenForRle4);

// Reads a stream as the encoder promises to write it: encoded runs and
// absolute runs (3 or more pixels, an even number of them with Rle4, zero
// padding) that fill every row exactly,
// an end of line after each row but the last, one end of bitmap after the
// last, nothing behind it; no delta. Fills `decoded` (sized by the caller)
// and returns "" when the stream is so, else what is wrong and where.
std::string ReadStrictly(const std::vector<BYTE>& stream, IndexImage& decoded);

// The decoder's documented behaviour, written plainly (every row cleared
// first, one pixel at a time): what the codec's fast decoder must match on
// any input.
zeb::rle::DecodeResult ReferenceDecode(const BYTE* stream, size_t cbStream, IndexImage& out);

} // namespace zeb::test
