// The pixel paths of the .bmp reader, one per encoding: plain rows, bit
// fields and run-length streams, each both into the image's own format
// (DecodePixels) and into RGBA (ToRgba).
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/codec/Channel.h"

#include <algorithm>
#include <cstring>

namespace zeb::bmp
{
namespace
{

// ---------------------------------------------------------------- into the image's own format

// Plain and bit-field rows are stored as a DIB holds them: one copy. The
// padding of the last row may be missing from the file and reads as 0.
void CopyRows(const Layout& layout, std::span<const BYTE> pixels, BYTE* bits)
{
    const size_t n = std::min<size_t>(pixels.size(), layout.cbImage);
    if (n > 0)
    {
        std::memcpy(bits, pixels.data(), n);
    }
    std::memset(bits + n, 0, layout.cbImage - n);
}

// The codec leaves every byte past a row's last pixel as it was (with an odd
// width at 4 bits, the low nibble of the last byte too): those are ours to
// clear, before it writes the high nibble.
void ClearRowTails(const Layout& layout, BYTE* bits)
{
    const size_t fullBytes = size_t(layout.width) * layout.bitCount / 8;
    for (LONG y = 0; y < layout.height; ++y)
    {
        BYTE* row = bits + size_t(y) * layout.cbStride;
        std::memset(row + fullBytes, 0, layout.cbStride - fullBytes);
    }
}

rle::DecodeStatus DecodeRunLength(const Layout& layout, std::span<const BYTE> stream, BYTE* bits)
{
    ClearRowTails(layout, bits);
    return rle::Decode(layout.RunLengthFormat(), stream.data(), stream.size(), bits,
                       ptrdiff_t(layout.cbStride), layout.width, layout.height)
        .status;
}

// ---------------------------------------------------------------- into RGBA

void Put(BYTE* out, BYTE r, BYTE g, BYTE b, BYTE a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Indexed rows (plain or decoded from a run-length stream).
void IndexedRowToRgba(const Layout& layout, const BYTE* row, BYTE* out)
{
    const unsigned bits = layout.bitCount;
    const unsigned perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (LONG x = 0; x < layout.width; ++x)
    {
        const unsigned shift = (perByte - 1 - unsigned(x) % perByte) * bits;
        const unsigned index = (row[unsigned(x) / perByte] >> shift) & mask;
        if (index < layout.palette.size())
        {
            const RGBQUAD& q = layout.palette[index];
            Put(out + 4 * x, q.rgbRed, q.rgbGreen, q.rgbBlue, 255);
        }
        else
        {
            Put(out + 4 * x, 0, 0, 0, 255);
        }
    }
}

void BgrRowToRgba(const Layout& layout, const BYTE* row, BYTE* out)
{
    for (LONG x = 0; x < layout.width; ++x)
    {
        const BYTE* p = row + 3 * x;
        Put(out + 4 * x, p[2], p[1], p[0], 255);
    }
}

// 16- and 32-bit pixels, by their masks (the masks BI_RGB implies for plain
// rows), each channel rounded to 8 bits.
void MaskedRowToRgba(const Layout& layout, const DWORD masks[4], const BYTE* row, BYTE* out)
{
    const Rounding r(Channel::OfMask(masks[0]));
    const Rounding g(Channel::OfMask(masks[1]));
    const Rounding b(Channel::OfMask(masks[2]));
    const Rounding a(Channel::OfMask(masks[3]));
    const bool alpha = masks[3] != 0;
    const bool wide = layout.bitCount == 32;
    for (LONG x = 0; x < layout.width; ++x)
    {
        DWORD pixel;
        if (wide)
        {
            const BYTE* p = row + 4 * x;
            pixel = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
        }
        else
        {
            const BYTE* p = row + 2 * x;
            pixel = DWORD(p[0]) | DWORD(p[1]) << 8;
        }
        Put(out + 4 * x, r.Read(pixel), g.Read(pixel), b.Read(pixel), alpha ? a.Read(pixel) : 255);
    }
}

void RowToRgba(const Layout& layout, const BYTE* row, BYTE* out)
{
    if (layout.bitCount <= 8)
    {
        return IndexedRowToRgba(layout, row, out);
    }
    if (layout.bitCount == 24)
    {
        return BgrRowToRgba(layout, row, out);
    }
    if (layout.encoding == Encoding::BitFields)
    {
        return MaskedRowToRgba(layout, layout.masks, row, out);
    }
    const DWORD* rgb = DefaultMasks(layout.bitCount);
    const DWORD masks[4] = {rgb[0], rgb[1], rgb[2], 0};
    MaskedRowToRgba(layout, masks, row, out);
}

} // namespace

rle::DecodeStatus DecodePixels(const Layout& layout, std::span<const BYTE> pixels, BYTE* bits)
{
    switch (layout.encoding)
    {
    case Encoding::Rle8:
    case Encoding::Rle4:
        return DecodeRunLength(layout, pixels, bits);
    case Encoding::Rows:
    case Encoding::BitFields:
        break;
    }
    CopyRows(layout, pixels, bits);
    return rle::DecodeStatus::Complete;
}

std::vector<BYTE> ToRgba(const Image& image)
{
    const Layout& layout = image.layout;
    const size_t cbOutRow = size_t(layout.width) * 4;
    if (image.bits.size() < layout.cbImage)
    {
        return {};
    }
    std::vector<BYTE> rgba(cbOutRow * size_t(layout.height));
    for (LONG y = 0; y < layout.height; ++y)
    {
        const LONG stored = layout.topDown ? y : layout.height - 1 - y;
        const BYTE* row = image.bits.data() + size_t(stored) * layout.cbStride;
        RowToRgba(layout, row, rgba.data() + size_t(y) * cbOutRow);
    }
    return rgba;
}

} // namespace zeb::bmp
