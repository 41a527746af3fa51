/*
 * Turns the bytes of a .bmp file into a checked Layout, and with Decode into an image in the
 * file's own pixel format. ParseHead does most of the work on the front of the file: it reads both
 * headers, lets DescribeImage settle what they decide alone, then takes the masks, the size of the
 * colour table, the place of the pixels and last the table itself. Each step relies on ranges the
 * earlier ones have checked, so their order matters. The first failure travels up as a Problem,
 * and nothing is shared between calls except through the Layout being filled.
 */
#include "ZebSaveBmp/codec/BmpReader.h"

#include "ZebSaveBmp/codec/BmpBitFields.h"
#include "ZebSaveBmp/codec/BmpByteReader.h"
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/codec/BmpHeaders.h"
#include "ZebSaveBmp/codec/PixelStorage.h"

#include <algorithm>
#include <cstdint>

namespace zeb::bmp
{
namespace
{

// A run-length image of up to this many pixels is accepted from any stream;
// a larger one needs a stream byte per kRlePixelsPerByte pixels. Real
// encoders stay far below that ratio, so only streams that claim a huge
// image and hold next to nothing are refused.
constexpr uint64_t kFreeRlePixels = uint64_t(4) << 20;
constexpr uint64_t kRlePixelsPerByte = 256;

// A Problem converts to both Result<T> and std::optional<Problem>, so the same return statement
// serves the functions that produce a value and those that only check.
Problem Refuse(Refusal why, std::string message)
{
    return Problem{why, std::move(message)};
}

// Unsigned only: a negative number would print as a huge one, which is why CheckGeometry formats
// width and height with std::to_string instead.
std::string Num(uint64_t n)
{
    return std::to_string(n);
}

// ---------------------------------------------------------------- headers

Result<BITMAPFILEHEADER> ReadFileHeader(std::span<const BYTE> head)
{
    if (head.size() < kFileHeaderSize)
    {
        return Refuse(Refusal::Truncated, "the file holds " + Num(head.size()) +
                                              " bytes, fewer than its 14-byte file header");
    }
    // The fields are read one by one in the order they are stored, 2 + 4 + 2 + 2 + 4 = 14 bytes,
    // so the reads below must not be reordered.
    ByteReader r(head.first(kFileHeaderSize));
    BITMAPFILEHEADER fh{};
    fh.bfType = r.U16();
    fh.bfSize = r.U32();
    fh.bfReserved1 = r.U16();
    fh.bfReserved2 = r.U16();
    fh.bfOffBits = r.U32();
    if (fh.bfType != kFileType)
    {
        return Refuse(Refusal::NotBitmap, "the file does not start with \"BM\"");
    }
    return fh;
}

// Needs at least kFileHeaderSize bytes in `head`, which ReadFileHeader has established when
// ParseHeaders gets here. With fewer, the subspan would be out of range and the subtraction in the
// length check would wrap.
Result<InfoHeader> ReadHeader(std::span<const BYTE> head)
{
    // The header's first field is its own size. It is read through a separate reader, so that the
    // one for the whole header can start at that field again.
    ByteReader sizeReader(head.subspan(kFileHeaderSize));
    const DWORD size = sizeReader.U32();
    if (sizeReader.Overrun())
    {
        return Refuse(Refusal::Truncated, "the file ends before the size of its header");
    }
    if (!IsKnownHeaderSize(size))
    {
        return Refuse(Refusal::HeaderSize,
                      "no version of the format has a header of " + Num(size) + " bytes");
    }
    if (head.size() - kFileHeaderSize < size)
    {
        return Refuse(Refusal::Truncated, "the file ends inside its " + Num(size) + "-byte header");
    }
    ByteReader r(head.subspan(kFileHeaderSize, size));
    InfoHeader h;
    ReadAnyHeader(r, h);
    return h;
}

// ---------------------------------------------------------------- checks

std::optional<Problem> CheckGeometry(const InfoHeader& h)
{
    // INT32_MIN has no positive counterpart in a LONG. Refusing it here is what lets DescribeImage
    // negate a top-down height.
    if (h.width < 1 || h.height == 0 || h.height == INT32_MIN)
    {
        return Refuse(Refusal::Dimensions, "an image of " + std::to_string(h.width) + " x " +
                                               std::to_string(h.height) + " pixels cannot exist");
    }
    if (h.planes != 1)
    {
        return Refuse(Refusal::Planes, "the header gives " + Num(h.planes) + " planes, not 1");
    }
    return std::nullopt;
}

// The OS/2 test is needed because the codes overlap: 4 is BI_JPEG in a Windows header but RLE24 in
// an OS/2 one.
bool IsEmbeddedImage(const InfoHeader& h)
{
    return !h.os2 && (h.compression == BI_JPEG || h.compression == BI_PNG);
}

std::optional<Problem> CheckBitCount(const InfoHeader& h)
{
    if (IsSystemDepth(h.bitCount))
    {
        return std::nullopt;
    }
    switch (h.bitCount)
    {
    case 2:
    case 64:
        return Refuse(Refusal::Unsupported,
                      "images of " + Num(h.bitCount) + " bits per pixel are not supported");
    default:
        // An embedded JPEG or PNG may carry a depth such as 0, since the depth is then that of the
        // embedded data. Letting it pass here means EncodingOfWindows reports it as Unsupported
        // rather than as a wrong bit count.
        if (IsEmbeddedImage(h))
        {
            return std::nullopt; // refused with its compression
        }
        return Refuse(Refusal::BitCount,
                      "there are no images of " + Num(h.bitCount) + " bits per pixel");
    }
}

// Codes 0 to 2 mean the same as in Windows headers, but 3 and 4 do not: there 3 is BI_BITFIELDS.
// Sending an OS/2 header through EncodingOfWindows would misread them.
Result<Encoding> EncodingOfOs2(const InfoHeader& h)
{
    switch (h.compression)
    {
    case 0:
        return Encoding::Rows;
    case 1:
        return Encoding::Rle8;
    case 2:
        return Encoding::Rle4;
    case 3:
        return Refuse(Refusal::Unsupported, "OS/2 Huffman 1D compression is not supported");
    case 4:
        return Refuse(Refusal::Unsupported, "OS/2 RLE24 compression is not supported");
    default:
        return Refuse(Refusal::Compression,
                      "OS/2 bitmaps have no compression " + Num(h.compression));
    }
}

Result<Encoding> EncodingOfWindows(const InfoHeader& h)
{
    switch (h.compression)
    {
    case BI_RGB:
        return Encoding::Rows;
    case BI_RLE8:
        return Encoding::Rle8;
    case BI_RLE4:
        return Encoding::Rle4;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        return Encoding::BitFields;
    case BI_JPEG:
    case BI_PNG:
        return Refuse(Refusal::Unsupported, std::string("embedded ") +
                                                (h.compression == BI_JPEG ? "JPEG" : "PNG") +
                                                " images are not supported");
    default:
        return Refuse(Refusal::Compression, "there is no compression " + Num(h.compression));
    }
}

Result<Encoding> EncodingOf(const InfoHeader& h)
{
    Result<Encoding> e = h.os2 ? EncodingOfOs2(h) : EncodingOfWindows(h);
    if (!e)
    {
        return e;
    }
    const Encoding encoding = e.Value();
    // Plain rows go with every depth CheckBitCount lets through; the other encodings are tied to
    // theirs. An RLE8 stream in a 4-bit image, for example, is refused here, so later code can
    // derive the run-length format from the encoding alone.
    const bool fits = (encoding == Encoding::Rows) ||
                      (encoding == Encoding::Rle8 && h.bitCount == 8) ||
                      (encoding == Encoding::Rle4 && h.bitCount == 4) ||
                      (encoding == Encoding::BitFields && TakesMasks(h.bitCount));
    if (!fits)
    {
        return Refuse(Refusal::Compression, "compression " + Num(h.compression) + " cannot carry " +
                                                Num(h.bitCount) + "-bit pixels");
    }
    if ((encoding == Encoding::Rle8 || encoding == Encoding::Rle4) && h.height < 0)
    {
        return Refuse(Refusal::RleTopDown, "a run-length image cannot be stored top-down");
    }
    return encoding;
}

// Fills out.masks for bit fields and leaves them 0 for other encodings. The masks come either from
// the header itself or from the bytes directly behind it, and both sources go through the same
// CheckMasks.
std::optional<Problem> ReadMasks(std::span<const BYTE> head, const InfoHeader& h, Encoding encoding,
                                 Layout& out)
{
    if (encoding != Encoding::BitFields)
    {
        return std::nullopt;
    }
    const size_t cbMasks = TrailingMaskBytes(h.size, h.compression);
    if (cbMasks == 0)
    {
        std::copy(h.masks, h.masks + 4, out.masks);
    }
    else
    {
        // ReadHeader has made sure that `head` reaches the end of the header, so this offset is at
        // most its size. The masks themselves may still be cut off, which Overrun reports after
        // the loop.
        ByteReader r(head.subspan(kFileHeaderSize + h.size));
        // Three masks or four: with 12 bytes the alpha mask is not read and keeps its 0, which
        // means no alpha.
        for (size_t i = 0; i < cbMasks / 4; ++i)
        {
            out.masks[i] = r.U32();
        }
        if (r.Overrun())
        {
            return Refuse(Refusal::Truncated, "the file ends inside its channel masks");
        }
    }
    const std::string wrong = CheckMasks(out.masks, h.bitCount);
    if (!wrong.empty())
    {
        return Refuse(Refusal::Masks, wrong);
    }
    return std::nullopt;
}

// Works in 64 bits throughout, since width times depth can pass 32 bits. Both limits are checked
// before the casts to DWORD. A row of 3 pixels at 24 bits has 72 bits and takes 12 bytes, rows
// being padded to a multiple of 4.
std::optional<Problem> ComputeSizes(const InfoHeader& h, Layout& out)
{
    const uint64_t rowBits = uint64_t(h.width) * h.bitCount;
    const uint64_t stride = Stride(uint64_t(h.width), h.bitCount);
    const uint64_t rows = h.height < 0 ? uint64_t(-int64_t(h.height)) : uint64_t(h.height);
    if (rowBits + 31 > kMaxImageBytes || stride * rows > kMaxImageBytes)
    {
        return Refuse(Refusal::TooLarge, "an image of " + Num(uint64_t(h.width)) + " x " +
                                             Num(rows) + " pixels at " + Num(h.bitCount) +
                                             " bits needs more memory than a 32-bit process has");
    }
    out.cbStride = DWORD(stride);
    out.cbImage = DWORD(stride * rows);
    return std::nullopt;
}

// ---------------------------------------------------------------- colour table and pixels

// The colour-table entries the header declares (before bfOffBits may cut
// them), or a problem when they exceed what the depth can index.
Result<uint64_t> DeclaredColours(const InfoHeader& h)
{
    if (h.bitCount > 8)
    {
        // Not limited by the depth, as no table is read for these images; the count only moves the
        // place where PlacePixels looks for pixels when bfOffBits does not serve.
        return uint64_t(h.clrUsed); // a hint for palette devices, skipped
    }
    const uint64_t max = uint64_t(1) << h.bitCount;
    // The 12-byte header has no colour count, and 0 in the others means a full table: 16 entries
    // at 4 bits.
    if (h.size == 12 || h.clrUsed == 0)
    {
        return max;
    }
    if (h.clrUsed > max)
    {
        return Refuse(Refusal::Palette, "a colour table of " + Num(h.clrUsed) +
                                            " entries is more than " + Num(max) + " colours of " +
                                            Num(h.bitCount) + " bits");
    }
    return uint64_t(h.clrUsed);
}

struct Placement
{
    uint64_t offPixels = 0;
    uint64_t cbPixels = 0;
    bool offBitsUsed = false;
};

// Bytes the file must hold from the pixel offset on.
uint64_t PixelBytesNeeded(const Layout& out)
{
    // The length of a stream is not known from the header, so one byte is enough here;
    // CheckRleJustified judges the rest.
    if (out.RunLength())
    {
        return 1;
    }
    // Full strides for all rows but the last, which counts without its padding: 3 x 2 pixels at 24
    // bits need 12 + 9 = 21 bytes, not 24.
    const uint64_t lastRow = (uint64_t(out.width) * out.bitCount + 7) / 8;
    return uint64_t(out.cbStride) * (uint64_t(out.height) - 1) + lastRow;
}

// Tries bfOffBits first and the end of the declared colour table second. The offset it returns is
// never below offAfterMasks nor beyond cbFile; ReadPalette and the subspans in Parse and Decode
// depend on that.
Result<Placement> PlacePixels(uint64_t cbFile, DWORD bfOffBits, uint64_t offAfterMasks,
                              uint64_t offAfterPalette, const Layout& out)
{
    const uint64_t need = PixelBytesNeeded(out);
    // The first comparison keeps the unsigned subtraction from wrapping when the offset lies
    // behind the end of the file.
    const auto fits = [&](uint64_t off) { return off <= cbFile && cbFile - off >= need; };
    Placement p;
    if (bfOffBits >= offAfterMasks && fits(bfOffBits))
    {
        p.offPixels = bfOffBits;
        p.offBitsUsed = true;
    }
    else if (fits(offAfterPalette))
    {
        p.offPixels = offAfterPalette;
    }
    else if (offAfterPalette > cbFile && out.bitCount <= 8)
    {
        return Refuse(Refusal::Truncated, "the file ends inside its colour table");
    }
    else
    {
        // Clamped so that the message can say 0 bytes are held when the offset is past the end, as
        // it can be at depths above 8 bits with a large clrUsed.
        const uint64_t off = std::min<uint64_t>(offAfterPalette, cbFile);
        return Refuse(Refusal::PixelsMissing, "the image needs " + Num(need) +
                                                  " bytes of pixel data, the file holds " +
                                                  Num(cbFile - off) + " from offset " + Num(off));
    }
    const uint64_t held = cbFile - p.offPixels;
    // A stream gets everything up to the end of the file. Rows get at most cbImage, which leaves
    // out whatever follows them, and may get less when the last row's padding is missing.
    p.cbPixels = out.RunLength() ? held : std::min<uint64_t>(held, out.cbImage);
    return p;
}

RGBQUAD ReadColour(ByteReader& r, unsigned entrySize)
{
    RGBQUAD q{};
    q.rgbBlue = r.U8();
    q.rgbGreen = r.U8();
    q.rgbRed = r.U8();
    if (entrySize == 4)
    {
        r.Skip(1); // reserved; the tables we hand on keep it 0
    }
    return q;
}

// Must run after PlacePixels, since out.offPixels decides how many of the declared entries are
// really there.
std::optional<Problem> ReadPalette(std::span<const BYTE> head, const InfoHeader& h,
                                   uint64_t offTable, uint64_t declared, Layout& out)
{
    if (h.bitCount > 8)
    {
        return std::nullopt;
    }
    // Pixels may start inside the declared table, and a partly covered entry is dropped by the
    // division. With a 40-byte header at 8 bits the table starts at 54; 256 declared entries would
    // end at 1078, but pixels at 118 leave room for (118 - 54) / 4 = 16.
    const uint64_t room = (out.offPixels - offTable) / h.paletteEntrySize;
    const size_t count = size_t(std::min(declared, room));
    if (count == 0)
    {
        return Refuse(Refusal::Palette, "the image has no colour table");
    }
    ByteReader r(head.subspan(std::min<size_t>(size_t(offTable), head.size())));
    out.palette.resize(count);
    for (RGBQUAD& q : out.palette)
    {
        q = ReadColour(r, h.paletteEntrySize);
    }
    // The entries taken end at or before the pixels, and those lie within cbFile. An overrun
    // therefore means that `head` is shorter than the table.
    if (r.Overrun())
    {
        return Refuse(Refusal::Truncated, "the file ends inside its colour table");
    }
    return std::nullopt;
}

// cbStream: the bytes of the stream that count, at most those the file holds.
std::optional<Problem> CheckRleJustified(const Layout& out, uint64_t cbStream)
{
    if (!out.RunLength())
    {
        return std::nullopt;
    }
    const uint64_t pixels = uint64_t(out.width) * uint64_t(out.height);
    // An image of 4096 x 2048 has 8388608 pixels, above the free limit of 4194304, and so needs a
    // stream of at least 8388608 / 256 = 32768 bytes.
    if (pixels > kFreeRlePixels && pixels / kRlePixelsPerByte > cbStream)
    {
        return Refuse(Refusal::Unjustified, "a run-length stream of " + Num(cbStream) +
                                                " bytes cannot describe " + Num(pixels) +
                                                " pixels");
    }
    return std::nullopt;
}

// Everything the header alone decides.
std::optional<Problem> DescribeImage(const InfoHeader& h, Layout& out)
{
    // The geometry comes first: negating the height below and the unsigned conversions in
    // ComputeSizes hold only for a width of at least 1 and a height other than INT32_MIN.
    if (auto p = CheckGeometry(h))
    {
        return p;
    }
    if (auto p = CheckBitCount(h))
    {
        return p;
    }
    Result<Encoding> encoding = EncodingOf(h);
    if (!encoding)
    {
        return encoding.Error();
    }
    out.headerSize = h.size;
    out.fileCompression = h.compression;
    out.encoding = encoding.Value();
    out.width = h.width;
    out.topDown = h.height < 0;
    out.height = out.topDown ? -h.height : h.height;
    out.bitCount = h.bitCount;
    out.xPelsPerMeter = h.xPelsPerMeter;
    out.yPelsPerMeter = h.yPelsPerMeter;
    return ComputeSizes(h, out);
}

} // namespace

const char* NameOf(Refusal why)
{
    switch (why)
    {
    case Refusal::NotBitmap:
        return "NotBitmap";
    case Refusal::Truncated:
        return "Truncated";
    case Refusal::HeaderSize:
        return "HeaderSize";
    case Refusal::Dimensions:
        return "Dimensions";
    case Refusal::Planes:
        return "Planes";
    case Refusal::BitCount:
        return "BitCount";
    case Refusal::Compression:
        return "Compression";
    case Refusal::Palette:
        return "Palette";
    case Refusal::Masks:
        return "Masks";
    case Refusal::RleTopDown:
        return "RleTopDown";
    case Refusal::PixelsMissing:
        return "PixelsMissing";
    case Refusal::Unjustified:
        return "Unjustified";
    case Refusal::TooLarge:
        return "TooLarge";
    case Refusal::Unsupported:
        return "Unsupported";
    }
    // Reached only by a value that matches no enumerator. As the switch has no default, compilers
    // can warn when a new Refusal is not given a name.
    return "?";
}

Result<Headers> ParseHeaders(std::span<const BYTE> head)
{
    Result<BITMAPFILEHEADER> fh = ReadFileHeader(head);
    if (!fh)
    {
        return fh.Error();
    }
    Result<InfoHeader> header = ReadHeader(head);
    if (!header)
    {
        return header.Error();
    }
    return Headers{fh.Value(), header.Value()};
}

Result<Layout> ParseHead(std::span<const BYTE> head, uint64_t cbFile)
{
    Result<Headers> headers = ParseHeaders(head);
    if (!headers)
    {
        return headers.Error();
    }
    const BITMAPFILEHEADER& fh = headers.Value().file;
    const InfoHeader& h = headers.Value().info;
    Layout out;
    if (auto p = DescribeImage(h, out))
    {
        return *p;
    }
    if (auto p = ReadMasks(head, h, out.encoding, out))
    {
        return *p;
    }
    Result<uint64_t> declared = DeclaredColours(h);
    if (!declared)
    {
        return declared.Error();
    }
    // Offsets count from the first byte of the file. A 40-byte header with BI_BITFIELDS puts the
    // masks at 54 and, behind their 12 bytes, the table at 66.
    const uint64_t offMasks = kFileHeaderSize + h.size;
    out.cbMasks =
        out.encoding == Encoding::BitFields ? TrailingMaskBytes(h.size, h.compression) : 0;
    out.offMasks = out.cbMasks != 0 ? size_t(offMasks) : 0;
    const uint64_t offTable = offMasks + out.cbMasks;
    // Computed in 64 bits: above 8 bits clrUsed can be any DWORD, and times 4 it may not fit in
    // 32.
    const uint64_t offAfterTable = offTable + declared.Value() * h.paletteEntrySize;
    Result<Placement> placed = PlacePixels(cbFile, fh.bfOffBits, offTable, offAfterTable, out);
    if (!placed)
    {
        return placed.Error();
    }
    out.offPixels = size_t(placed.Value().offPixels);
    out.cbPixels = size_t(placed.Value().cbPixels);
    out.offBitsUsed = placed.Value().offBitsUsed;
    if (auto p = ReadPalette(head, h, offTable, declared.Value(), out))
    {
        return *p;
    }
    if (!out.palette.empty())
    {
        out.offColors = size_t(offTable);
        out.cbColors = out.palette.size() * h.paletteEntrySize;
    }
    // What the file holds bounds the stream; CheckPixels counts its bytes.
    if (auto p = CheckRleJustified(out, out.cbPixels))
    {
        return *p;
    }
    return out;
}

std::optional<Problem> CheckPixels(const Layout& layout, std::span<const BYTE> pixels)
{
    if (!layout.RunLength())
    {
        return std::nullopt;
    }
    // ParseHead has already made this test with cbPixels, the most the stream can be. Here the
    // count is exact, so an image that passed there can still be refused.
    const size_t cbStream =
        rle::StreamLength(layout.RunLengthFormat(), pixels.data(), pixels.size());
    return CheckRleJustified(layout, cbStream);
}

Result<Layout> Parse(std::span<const BYTE> file)
{
    Result<Layout> layout = ParseHead(file, file.size());
    if (!layout)
    {
        return layout;
    }
    const Layout& l = layout.Value();
    // The range lies inside the file because ParseHead was given file.size() as cbFile and
    // PlacePixels checked against it.
    if (auto p = CheckPixels(l, file.subspan(l.offPixels, l.cbPixels)))
    {
        return *p;
    }
    return layout;
}

Result<Image> Decode(std::span<const BYTE> file)
{
    Result<Layout> layout = Parse(file);
    if (!layout)
    {
        return layout.Error();
    }
    Image image;
    image.layout = std::move(layout.Value());
    // DecodePixels writes cbImage bytes without being told the size of the buffer, so it must be
    // this large before the call.
    image.bits.resize(image.layout.cbImage);
    const Layout& l = image.layout;
    // A stream that ends early is not a failure: the image is still returned, and rleStatus tells
    // the caller how decoding ended.
    image.rleStatus = DecodePixels(l, file.subspan(l.offPixels, l.cbPixels), image.bits.data());
    return image;
}

} // namespace zeb::bmp
