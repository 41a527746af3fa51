// The facts of the BMP format that the reader, the stand-in's GDI and the
// class all rely on, each written once: the file header, the channel masks
// behind a BITMAPINFOHEADER, the header of a DIB that is made, where the
// pixels start, the row stride and the masks that BI_RGB stands for.
#pragma once

#include "ZebSaveBmp/records/Records.h"

#include <cstdint>

namespace zeb::bmp
{

// bfType of every file: the bytes 'B', 'M' read as a little-endian WORD.
inline constexpr WORD kFileType = 0x4D42;
// The BITMAPFILEHEADER in front of the packed DIB.
inline constexpr DWORD kFileHeaderSize = 14;
static_assert(sizeof(BITMAPFILEHEADER) == kFileHeaderSize, "the file header is packed");

// BITMAPINFOHEADER, the header of every DIB the library holds.
inline constexpr DWORD kInfoHeaderSize = 40;
static_assert(sizeof(BITMAPINFOHEADER) == kInfoHeaderSize, "the info header has no padding");

// The header of every DIB that is made rather than read: biSize 40, one
// plane, the fields given, no resolution and no important colours. The one
// place a BITMAPINFOHEADER is built; a caller with more to say (a device's
// plane count, a file's resolution) sets that field on the result.
inline BITMAPINFOHEADER MakeInfoHeader(LONG width, LONG height, WORD bitCount,
                                       DWORD compression = BI_RGB, DWORD clrUsed = 0,
                                       DWORD sizeImage = 0)
{
    BITMAPINFOHEADER h{};
    h.biSize = kInfoHeaderSize;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    h.biSizeImage = sizeImage;
    h.biClrUsed = clrUsed;
    return h;
}

// `h` rewritten to describe other pixels: MakeInfoHeader's fields, with what
// `h` says beyond the pixels' format kept (its biSize, resolution and
// biClrImportant).
inline BITMAPINFOHEADER ReformattedHeader(const BITMAPINFOHEADER& h, LONG width, LONG height,
                                          WORD bitCount, DWORD compression, DWORD clrUsed = 0,
                                          DWORD sizeImage = 0)
{
    BITMAPINFOHEADER made =
        MakeInfoHeader(width, height, bitCount, compression, clrUsed, sizeImage);
    made.biSize = h.biSize;
    made.biXPelsPerMeter = h.biXPelsPerMeter;
    made.biYPelsPerMeter = h.biYPelsPerMeter;
    made.biClrImportant = h.biClrImportant;
    return made;
}

// The red, green and blue masks that follow a BITMAPINFOHEADER of BI_BITFIELDS.
inline constexpr DWORD kMaskBytes = 3 * sizeof(DWORD);

// The largest block, and so the largest image, a 32-bit process could hold.
inline constexpr uint64_t kMaxImageBytes = 0x7FFFFFFF;

// BI_RLE8 or BI_RLE4: pixel data that is a stream, not rows.
constexpr bool IsRunLength(DWORD compression)
{
    return compression == BI_RLE8 || compression == BI_RLE4;
}

// The bytes of channel masks behind a BITMAPINFOHEADER of that compression.
constexpr DWORD MaskBytes(DWORD compression)
{
    return compression == BI_BITFIELDS ? kMaskBytes : 0;
}

// Where the pixels of a packed DIB start: behind its header, its masks and
// its colour table of cbColors bytes. Exact; a caller that mirrors 32-bit
// arithmetic truncates.
constexpr uint64_t PixelOffset(uint64_t cbHeader, DWORD compression, uint64_t cbColors)
{
    return cbHeader + MaskBytes(compression) + cbColors;
}

// The bytes of channel masks stored behind a header of any version, in a
// file or a BITMAPINFO: a 40-byte header is followed by its masks (the alpha
// mask too with BI_ALPHABITFIELDS); every longer header holds its own.
constexpr DWORD TrailingMaskBytes(DWORD cbHeader, DWORD compression)
{
    if (cbHeader != kInfoHeaderSize)
    {
        return 0;
    }
    return compression == BI_ALPHABITFIELDS ? kMaskBytes + sizeof(DWORD) : MaskBytes(compression);
}

// Bytes of a row of `width` pixels of `bits` bits, padded to whole DWORDs.
// Exact for every width a header can give (a negative LONG passed here is
// taken as the huge count it converts to).
constexpr uint64_t Stride(uint64_t width, uint64_t bits)
{
    return (width * bits + 31) / 32 * 4;
}

// What a packed DIB's geometry is made of. Which colour table and which
// stride a header means is the reader's rule (a file, GDI and the class each
// have their own); the geometry is what follows from them.
struct DibParts
{
    uint64_t cbHeader = kInfoHeaderSize;
    DWORD compression = BI_RGB; // masks with BI_BITFIELDS
    uint64_t nColors = 0;       // colour-table entries laid out
    uint64_t nColorRoom = 0;    // entries a block reserves room for; 0: there is no table
    uint64_t cbStride = 0;
    uint64_t rows = 0;
    uint64_t sizeImage = 0; // bytes of pixel data a header states; 0: the uncompressed rows
};

// Where the parts of a packed DIB lie and what they take, exact: header,
// masks, colour table, pixels, each behind the one before. Offsets are from
// the start of the header; an offset of 0 is a part that is absent. Every
// figure is sums and products of the parts, so a caller that mirrors the
// 32-bit platform's arithmetic truncates each one and has what wrapping
// arithmetic gives from the same parts.
struct DibGeometry
{
    uint64_t offMasks = 0;
    uint64_t offColors = 0;
    uint64_t offBits = 0; // the pixels
    uint64_t cbRows = 0;  // rows * cbStride: the uncompressed pixels
    uint64_t cbImage = 0; // sizeImage when non-zero, else cbRows
    uint64_t cbTotal = 0; // offBits + cbImage: the packed DIB as laid out
    uint64_t cbAlloc = 0; // a block with room for the full table and the uncompressed pixels
};

constexpr DibGeometry GeometryOf(const DibParts& parts)
{
    DibGeometry g;
    if (MaskBytes(parts.compression) != 0)
    {
        g.offMasks = parts.cbHeader;
    }
    const uint64_t offTable = parts.cbHeader + MaskBytes(parts.compression);
    if (parts.nColorRoom != 0)
    {
        g.offColors = offTable;
    }
    g.offBits = PixelOffset(parts.cbHeader, parts.compression, parts.nColors * sizeof(RGBQUAD));
    g.cbRows = parts.rows * parts.cbStride;
    g.cbImage = parts.sizeImage != 0 ? parts.sizeImage : g.cbRows;
    g.cbTotal = g.offBits + g.cbImage;
    g.cbAlloc = offTable + parts.nColorRoom * sizeof(RGBQUAD) + g.cbRows;
    return g;
}

// The masks that BI_RGB stands for: 5-5-5 at 16 bits, 8-8-8 above.
inline constexpr DWORD kMasks555[3] = {0x7C00, 0x03E0, 0x001F};
inline constexpr DWORD kMasks888[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

// kMasks555 at 16 bits, kMasks888 at 24 and 32, NULL at other depths.
constexpr const DWORD* DefaultMasks(unsigned bits)
{
    if (bits == 16)
    {
        return kMasks555;
    }
    return bits == 24 || bits == 32 ? kMasks888 : nullptr;
}

} // namespace zeb::bmp
