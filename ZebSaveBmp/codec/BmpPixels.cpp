// The pixel paths of the .bmp reader, one per encoding: plain rows, bit
// fields and run-length streams, each both into the image's own format
// (DecodePixels) and into RGBA (ToRgba).
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/codec/Channel.h"
#include "ZebSaveBmp/codec/PixelStorage.h"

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

// Pixels go through a buffer on the stack in runs of this many.
constexpr size_t kRun = 1024;

size_t RunAt(LONG width, size_t x)
{
    return std::min(kRun, size_t(width) - x);
}

// Indexed rows (plain or decoded from a run-length stream).
void IndexedRowToRgba(const Layout& layout, const PixelStorage& storage, const BYTE* row, BYTE* out)
{
    BYTE indices[kRun];
    for (size_t x = 0; x < size_t(layout.width); x += kRun)
    {
        const size_t n = RunAt(layout.width, x);
        storage.ops->unpackIndices(row, x, n, indices);
        for (size_t i = 0; i < n; ++i, out += 4)
        {
            if (indices[i] < layout.palette.size())
            {
                const RGBQUAD& q = layout.palette[indices[i]];
                Put(out, q.rgbRed, q.rgbGreen, q.rgbBlue, 255);
            }
            else
            {
                Put(out, 0, 0, 0, 255);
            }
        }
    }
}

// Blue, green and red bytes, cbPixel bytes apart.
void ColorBytesRowToRgba(const Layout& layout, size_t cbPixel, const BYTE* row, BYTE* out)
{
    for (LONG x = 0; x < layout.width; ++x, row += cbPixel, out += 4)
    {
        Put(out, row[2], row[1], row[0], 255);
    }
}

// 16- and 32-bit pixels, by their masks (the masks BI_RGB implies for plain
// rows), each channel rounded to 8 bits.
void MaskedRowToRgba(const Layout& layout, const PixelStorage& storage, const BYTE* row, BYTE* out)
{
    const Rounding r(Channel::OfMask(storage.masks[0]));
    const Rounding g(Channel::OfMask(storage.masks[1]));
    const Rounding b(Channel::OfMask(storage.masks[2]));
    const Rounding a(Channel::OfMask(storage.masks[3]));
    const bool alpha = storage.masks[3] != 0;
    DWORD values[kRun];
    for (size_t x = 0; x < size_t(layout.width); x += kRun)
    {
        const size_t n = RunAt(layout.width, x);
        storage.ops->readRun(row, x, n, values);
        for (size_t i = 0; i < n; ++i, out += 4)
        {
            const DWORD pixel = values[i];
            Put(out, r.Read(pixel), g.Read(pixel), b.Read(pixel), alpha ? a.Read(pixel) : 255);
        }
    }
}

void RowToRgba(const Layout& layout, const PixelStorage& storage, const BYTE* row, BYTE* out)
{
    if (storage.Indexed())
    {
        return IndexedRowToRgba(layout, storage, row, out);
    }
    if (storage.colorBytes && storage.masks[3] == 0)
    {
        return ColorBytesRowToRgba(layout, storage.BytesPerPixel(), row, out);
    }
    MaskedRowToRgba(layout, storage, row, out);
}

// The storage of the image's decoded rows: the file's masks for bit fields,
// those of BI_RGB otherwise.
PixelStorage StorageOf(const Layout& layout)
{
    const bool bitFields = layout.encoding == Encoding::BitFields;
    return DescribePixels(layout.bitCount, bitFields ? BI_BITFIELDS : BI_RGB, layout.masks,
                          layout.masks[3]);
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
    const PixelStorage storage = StorageOf(layout);
    const ConstScanRows rows(image.bits.data(), layout.cbStride, uint64_t(layout.height),
                             layout.topDown);
    for (LONG y = 0; y < layout.height; ++y)
    {
        RowToRgba(layout, storage, rows[uint64_t(y)], rgba.data() + size_t(y) * cbOutRow);
    }
    return rgba;
}

} // namespace zeb::bmp
