/*
 * Moves stored pixel values in and out of rows at each supported depth, and works out how a DIB's
 * pixels are laid out. Packed handles pixels that share or fill one byte, Bytes those of two to
 * four bytes. Their static functions fill constant tables, which PrimitivesOf picks by depth, so a
 * caller chooses once and then calls through pointers. DescribePixels joins such a table with the
 * channel masks. Nothing here checks x or n against the row.
 */
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/codec/BmpFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zeb::bmp
{
namespace
{

// Stored values are little-endian; whole words are moved as the machine
// holds them.
static_assert(std::endian::native == std::endian::little);

// ---------------------------------------------------------------- packed indices

// Pixels of kBits (1, 2, 4 or 8) bits, the leftmost pixel of a byte in its
// high bits.
template <unsigned kBits> struct Packed
{
    static constexpr unsigned kPerByte = 8 / kBits;
    static constexpr unsigned kMask = (1u << kBits) - 1;

    static unsigned Shift(size_t x)
    {
        // The leftmost pixel gets the largest shift: at 2 bits, pixel 5 is the second of its byte,
        // so (4 - 1 - 1) * 2 = 4.
        return (kPerByte - 1 - unsigned(x % kPerByte)) * kBits;
    }
    static DWORD Read(const BYTE* row, size_t x)
    {
        return (row[x / kPerByte] >> Shift(x)) & kMask;
    }
    static void Write(BYTE* row, size_t x, DWORD value)
    {
        const unsigned s = Shift(x);
        BYTE& b = row[x / kPerByte];
        // The field is cleared before the new bits go in, and the value is cut to the field, so an
        // oversized index can't spill into a neighbour.
        b = BYTE((b & ~(kMask << s)) | ((value & kMask) << s));
    }
    static void Unpack(const BYTE* row, size_t x, size_t n, BYTE* indices)
    {
        if constexpr (kBits == 8)
        {
            std::memcpy(indices, row + x, n);
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                indices[i] = BYTE(Read(row, x + i));
            }
        }
    }
    // Whole bytes of kPerByte indices, each cut to its field.
    static BYTE PackByte(const BYTE* p)
    {
        if constexpr (kBits == 1)
        {
            // Each byte's low bit is multiplied into its own place of the top
            // byte (bit 63 - i for byte i), with no carry between them.
            uint64_t v = 0;
            for (unsigned i = 0; i < 8; ++i)
            {
                v |= uint64_t(p[i]) << (8 * i);
            }
            // The mask keeps only the low bit of each index, as Write does, so 3 packs as 1 and 2
            // as 0. Indices 1, 0, 0, 0, 0, 0, 0, 1 set bits 63 and 56 of the product and give
            // 0x81.
            return BYTE(((v & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
        }
        else
        {
            unsigned v = 0;
            for (unsigned i = 0; i < kPerByte; ++i)
            {
                // Earlier indices move up as later ones arrive, which leaves the first in the high
                // bits: at 4 bits, 0x1A then 3 gives 0xA3.
                v = v << kBits | (p[i] & kMask);
            }
            return BYTE(v);
        }
    }
    static void Pack(BYTE* row, size_t x, size_t n, const BYTE* indices)
    {
        if constexpr (kBits == 8)
        {
            std::memcpy(row + x, indices, n);
        }
        else
        {
            size_t i = 0;
            // Goes pixel by pixel up to a byte boundary, since the first byte may hold pixels
            // before x that must keep their values. At 4 bits with x = 1 and n = 4, pixel 1 is
            // written here, pixels 2 and 3 as one byte, and pixel 4 by the last loop.
            for (; i < n && (x + i) % kPerByte != 0; ++i)
            {
                Write(row, x + i, indices[i]);
            }
            for (; i + kPerByte <= n; i += kPerByte)
            {
                // x + i is a multiple of kPerByte here, so the whole byte belongs to the run and
                // is replaced without being read.
                row[(x + i) / kPerByte] = PackByte(indices + i);
            }
            // The last byte may also hold pixels behind the run, so the rest is merged in by
            // Write.
            for (; i < n; ++i)
            {
                Write(row, x + i, indices[i]);
            }
        }
    }
    static void ReadRun(const BYTE* row, size_t x, size_t n, DWORD* values)
    {
        for (size_t i = 0; i < n; ++i)
        {
            values[i] = Read(row, x + i);
        }
    }
    static void WriteRun(BYTE* row, size_t x, size_t n, const DWORD* values)
    {
        for (size_t i = 0; i < n; ++i)
        {
            Write(row, x + i, values[i]);
        }
    }
};

// ---------------------------------------------------------------- whole bytes

// Pixels of kBytes (2, 3 or 4) bytes, little-endian.
template <size_t kBytes> struct Bytes
{
    static DWORD Read(const BYTE* row, size_t x)
    {
        const BYTE* p = row + kBytes * x;
        if constexpr (kBytes == 4)
        {
            DWORD v;
            // memcpy puts no alignment demand on the row pointer.
            std::memcpy(&v, p, 4);
            return v;
        }
        else
        {
            DWORD v = 0;
            for (size_t b = 0; b < kBytes; ++b)
            {
                // Touches exactly kBytes bytes, so a 24-bit read at the end of a row doesn't run
                // past it. Bytes 0x10, 0x20, 0x30 read as 0x302010.
                v |= DWORD(p[b]) << (8 * b);
            }
            return v;
        }
    }
    static void Write(BYTE* row, size_t x, DWORD value)
    {
        BYTE* p = row + kBytes * x;
        if constexpr (kBytes == 4)
        {
            std::memcpy(p, &value, 4);
        }
        else
        {
            for (size_t b = 0; b < kBytes; ++b)
            {
                // Bits of the value above the pixel's width are dropped.
                p[b] = BYTE(value >> (8 * b));
            }
        }
    }
    static void ReadRun(const BYTE* row, size_t x, size_t n, DWORD* values)
    {
        if constexpr (kBytes == 4)
        {
            std::memcpy(values, row + 4 * x, 4 * n);
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                values[i] = Read(row, x + i);
            }
        }
    }
    static void WriteRun(BYTE* row, size_t x, size_t n, const DWORD* values)
    {
        if constexpr (kBytes == 4)
        {
            std::memcpy(row + 4 * x, values, 4 * n);
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                Write(row, x + i, values[i]);
            }
        }
    }
    // kIn, the distance between input colours, is a template argument, so each loop has a fixed
    // step. A fourth input byte is skipped, never read.
    template <size_t kIn>
    static void WriteCoded(BYTE* out, const BYTE* p, size_t n, const DWORD (*codes)[256])
    {
        for (size_t i = 0; i < n; ++i, p += kIn, out += kBytes)
        {
            // The code entries must already stand at their place in the pixel, as they are only
            // ORed together: 0xF800, 0x07E0 and 0x001F make 0xFFFF.
            const DWORD v = codes[0][p[2]] | codes[1][p[1]] | codes[2][p[0]];
            for (size_t b = 0; b < kBytes; ++b)
            {
                out[b] = BYTE(v >> (8 * b));
            }
        }
    }
    static void WriteCodedColors(BYTE* row, size_t x, size_t n, const BYTE* colors, size_t cbColor,
                                 const DWORD (*codes)[256])
    {
        // Any cbColor other than 3 is taken as 4.
        if (cbColor == 3)
        {
            WriteCoded<3>(row + kBytes * x, colors, n, codes);
        }
        else
        {
            WriteCoded<4>(row + kBytes * x, colors, n, codes);
        }
    }
};

// The entry for coded colours is null at these depths, and the index entries are null in kWhole,
// so callers must know the depth before calling either.
template <unsigned kBits>
constexpr StoragePrimitives kIndexed = {
    .bitCount = WORD(kBits),
    .read = &Packed<kBits>::Read,
    .write = &Packed<kBits>::Write,
    .readRun = &Packed<kBits>::ReadRun,
    .writeRun = &Packed<kBits>::WriteRun,
    .unpackIndices = &Packed<kBits>::Unpack,
    .packIndices = &Packed<kBits>::Pack,
    .writeCodedColors = nullptr,
};

template <size_t kBytes>
constexpr StoragePrimitives kWhole = {
    .bitCount = WORD(8 * kBytes),
    .read = &Bytes<kBytes>::Read,
    .write = &Bytes<kBytes>::Write,
    .readRun = &Bytes<kBytes>::ReadRun,
    .writeRun = &Bytes<kBytes>::WriteRun,
    .unpackIndices = nullptr,
    .packIndices = nullptr,
    .writeCodedColors = &Bytes<kBytes>::WriteCodedColors,
};

// Compares red, green and blue in that order and leaves alpha out, so pixels with an alpha mask
// can match too.
bool Is888(const DWORD* masks)
{
    return std::equal(masks, masks + 3, kMasks888);
}

} // namespace

// The tables have static storage, so the pointer stays valid and callers don't free it.
const StoragePrimitives* PrimitivesOf(unsigned bitCount)
{
    switch (bitCount)
    {
    case 1:
        return &kIndexed<1>;
    case 2:
        return &kIndexed<2>;
    case 4:
        return &kIndexed<4>;
    case 8:
        return &kIndexed<8>;
    case 16:
        return &kWhole<2>;
    case 24:
        return &kWhole<3>;
    case 32:
        return &kWhole<4>;
    default:
        return nullptr;
    }
}

PixelStorage DescribePixels(WORD bitCount, DWORD compression, const DWORD* masks, DWORD alphaMask)
{
    PixelStorage s;
    s.bitCount = bitCount;
    s.ops = PrimitivesOf(bitCount);
    // Indexed pixels keep zero masks and both flags false. A depth such as 3 also returns here,
    // with ops null.
    if (bitCount <= 8)
    {
        return s;
    }
    // Masks passed along with another compression, such as BI_RGB, are ignored.
    const bool ownMasks =
        masks && (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS);
    const DWORD* chosen = ownMasks ? masks : DefaultMasks(bitCount);
    // With no masks to take, the three colour masks stay 0.
    if (chosen)
    {
        std::copy_n(chosen, 3, s.masks);
    }
    s.masks[3] = ownMasks ? alphaMask : 0;
    s.maskCoded = IsMaskCoded(bitCount, compression);
    // Must follow the copy above, because it tests the masks just chosen. A 32-bit BI_BITFIELDS
    // image with 8-8-8 masks has both maskCoded and colorBytes set.
    s.colorBytes = bitCount == 24 || (bitCount == 32 && Is888(s.masks));
    return s;
}

} // namespace zeb::bmp
