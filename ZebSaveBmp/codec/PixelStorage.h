// How the pixels of an uncompressed DIB are stored, described once per
// image: the depth, the channel masks, and a table of storage primitives
// chosen for the depth, the way a display driver keeps one table of
// primitives per pixel format. The table moves stored values in and out of
// rows; it never scales a channel. Each caller turns values into colours
// with the scaling it names (Channel.h), so a new storage format is a new
// table here and every caller reads it.
//
// Rows are addressed from the top whatever their order in memory, by one
// top-left row pointer and a signed step (ScanRows).
#pragma once

#include "ZebSaveBmp/records/Records.h"

#include <cstddef>
#include <cstdint>

namespace zeb::bmp
{

// The storage primitives of one depth. x counts pixels from the start of a
// row; the callers keep every pixel inside the row.
struct StoragePrimitives
{
    WORD bitCount;
    // The stored value of pixel x: an index at 8 bits or fewer, else the
    // little-endian value of the pixel's bytes.
    DWORD (*read)(const BYTE* row, size_t x);
    // Stores `value` cut to the pixel's width; the other pixels that share
    // its bytes keep theirs.
    void (*write)(BYTE* row, size_t x, DWORD value);
    // n stored values from pixel x on.
    void (*readRun)(const BYTE* row, size_t x, size_t n, DWORD* values);
    void (*writeRun)(BYTE* row, size_t x, size_t n, const DWORD* values);
    // At 8 bits or fewer, n indices from pixel x on, each cut to the
    // pixel's width when packed; the leftmost pixel is in the high bits of
    // its byte.
    void (*unpackIndices)(const BYTE* row, size_t x, size_t n, BYTE* indices);
    void (*packIndices)(BYTE* row, size_t x, size_t n, const BYTE* indices);
    // Above 8 bits, n pixels from x on given as blue, green, red bytes, 3 or
    // 4 (cbColor) bytes apart: each is stored as the bits that the caller's
    // coding gives its red, green and blue (codes[0][red] | codes[1][green]
    // | codes[2][blue]).
    void (*writeCodedColors)(BYTE* row, size_t x, size_t n, const BYTE* colors, size_t cbColor,
                             const DWORD (*codes)[256]);
};

// Whether the system's bitmaps and .bmp files have pixels of the depth: every
// depth that has a table but 2 bits, which only the class holds.
constexpr bool IsSystemDepth(unsigned bitCount)
{
    switch (bitCount)
    {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

// Whether a DIB of the depth may carry channel masks (BI_BITFIELDS).
constexpr bool TakesMasks(unsigned bitCount)
{
    return bitCount == 16 || bitCount == 32;
}

// Whether the channels of such pixels are coded by masks: always at 16 bits,
// whose BI_RGB means 5-5-5; at 32 bits unless BI_RGB makes them blue, green,
// red bytes.
constexpr bool IsMaskCoded(unsigned bitCount, DWORD compression)
{
    return bitCount == 16 || (bitCount == 32 && compression != BI_RGB);
}

// The table of a depth of 1, 2, 4, 8, 16, 24 or 32 bits; NULL for another.
const StoragePrimitives* PrimitivesOf(unsigned bitCount);

struct PixelStorage
{
    WORD bitCount = 0;
    // The channels are coded by the masks (16 bits, and 32 bits of a header
    // other than BI_RGB); else the pixel is an index or blue, green, red bytes.
    bool maskCoded = false;
    // The pixel holds blue, green and red in its first three bytes (24 bits,
    // 32 bits of 8-8-8 masks), so that every scaling reads them as they are.
    bool colorBytes = false;
    DWORD masks[4] = {};                    // red, green, blue, alpha; 0 for an absent channel
    const StoragePrimitives* ops = nullptr; // NULL: a depth no table has

    bool Indexed() const
    {
        return bitCount <= 8;
    }
    size_t BytesPerPixel() const
    {
        return bitCount / 8;
    }
};

// The storage of a DIB of `bitCount` bits and `compression`. The red, green
// and blue `masks` and the alpha mask are taken for BI_BITFIELDS and
// BI_ALPHABITFIELDS; NULL masks, or another compression, give the masks that
// BI_RGB means at the depth and no alpha.
PixelStorage DescribePixels(WORD bitCount, DWORD compression, const DWORD* masks,
                            DWORD alphaMask = 0);

// The rows of an image counted from the top: row 0 is the top row whether the
// image is stored bottom-up or top-down.
template <class Byte> class BasicScanRows
{
  public:
    BasicScanRows() = default;
    // `bits` is the first row in memory, `rows` the number of rows.
    BasicScanRows(Byte* bits, size_t cbStride, uint64_t rows, bool topDown)
        : m_top(topDown || rows == 0 ? bits : bits + size_t(rows - 1) * cbStride),
          m_step(topDown ? ptrdiff_t(cbStride) : -ptrdiff_t(cbStride)), m_rows(rows)
    {
    }
    // A header's signed height: positive for a bottom-up image.
    static BasicScanRows OfHeight(Byte* bits, size_t cbStride, LONG height)
    {
        const bool topDown = height < 0;
        const uint64_t rows = topDown ? uint64_t(0) - uint64_t(int64_t(height)) : uint64_t(height);
        return BasicScanRows(bits, cbStride, rows, topDown);
    }

    Byte* Top() const
    {
        return m_top;
    }
    ptrdiff_t Step() const
    {
        return m_step;
    }
    uint64_t Count() const
    {
        return m_rows;
    }
    // Row y from the top.
    Byte* operator[](uint64_t y) const
    {
        return m_top + ptrdiff_t(y) * m_step;
    }
    // Row r from the bottom.
    Byte* FromBottom(uint64_t r) const
    {
        return (*this)[m_rows - 1 - r];
    }

  private:
    Byte* m_top = nullptr;
    ptrdiff_t m_step = 0;
    uint64_t m_rows = 0;
};

using ScanRows = BasicScanRows<BYTE>;
using ConstScanRows = BasicScanRows<const BYTE>;

} // namespace zeb::bmp
