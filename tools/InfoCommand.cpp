// info FILE: what a .bmp file holds, header by header, where its parts lie,
// how its run-length stream decodes, whether CDibData::Load takes it, and
// plainly what is wrong with it when something is.
#include "Commands.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/codec/RleCodec.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace zeb::tools
{
namespace
{

constexpr size_t kDib = sizeof(BITMAPFILEHEADER); // where the DIB starts in the file

// The header's own size field is the only thing that tells the versions apart. Only the title line
// depends on this; what is printed below it is chosen by PrintDibHeader.
const char* HeaderName(DWORD dwSize)
{
    switch (dwSize)
    {
    case 12:
        return "BITMAPCOREHEADER, OS/2 1.x";
    case 16:
    case 64:
        return "OS/2 2.x";
    case 40:
        return "BITMAPINFOHEADER";
    case 52:
        return "BITMAPV2INFOHEADER";
    case 56:
        return "BITMAPV3INFOHEADER";
    case 108:
        return "BITMAPV4HEADER";
    case 124:
        return "BITMAPV5HEADER";
    default:
        return "no version of the format";
    }
}

void Field(const char* name, const std::string& value)
{
    std::printf("  %-16s %s\n", name, value.c_str());
}

std::string Num(uint64_t n)
{
    return std::to_string(n);
}

// Runs before Parse has judged the file, so these fields are shown even for a file that is then
// refused.
void PrintFileHeader(const std::vector<BYTE>& f)
{
    std::printf("File header (14 bytes)\n");
    Field("bfType", f.size() >= 2 ? std::string("\"") + char(f[0]) + char(f[1]) + "\"" : "cut off");
    // A mismatch is only noted, not counted as damage: a bfSize of 0 in a file of 1078 bytes
    // prints "0 (the file has 1078 bytes)".
    Field("bfSize", Num(DwordAt(f, 2)) + (DwordAt(f, 2) == f.size()
                                              ? " (the file's length)"
                                              : " (the file has " + Num(f.size()) + " bytes)"));
    Field("bfOffBits", Num(DwordAt(f, 10)));
}

// The 12-byte header has 16-bit unsigned fields straight after its size, so its width lies at byte
// 18 of the file and its height cannot be negative.
void PrintCoreHeader(const std::vector<BYTE>& f)
{
    Field("bcWidth", Num(WordAt(f, kDib + 4)));
    Field("bcHeight", Num(WordAt(f, kDib + 6)));
    Field("bcPlanes", Num(WordAt(f, kDib + 8)));
    Field("bcBitCount", Num(WordAt(f, kDib + 10)));
}

void PrintInfoHeader(const std::vector<BYTE>& f, DWORD dwSize)
{
    // Read as signed, since the sign gives the row order: FFFFFF9C is -100, a top-down image of
    // 100 rows.
    const LONG lHeight = LONG(DwordAt(f, kDib + 8));
    const DWORD dwCompression = DwordAt(f, kDib + 16);
    Field("biWidth", std::to_string(LONG(DwordAt(f, kDib + 4))));
    Field("biHeight", std::to_string(lHeight) + (lHeight < 0 ? " (top-down)" : " (bottom-up)"));
    Field("biPlanes", Num(WordAt(f, kDib + 12)));
    Field("biBitCount", Num(WordAt(f, kDib + 14)));
    Field("biCompression",
          std::string(CompressionName(dwCompression)) + " (" + Num(dwCompression) + ")");
    Field("biSizeImage", Num(DwordAt(f, kDib + 20)));
    Field("biXPelsPerMeter", std::to_string(LONG(DwordAt(f, kDib + 24))));
    Field("biYPelsPerMeter", std::to_string(LONG(DwordAt(f, kDib + 28))));
    Field("biClrUsed", Num(DwordAt(f, kDib + 32)));
    Field("biClrImportant", Num(DwordAt(f, kDib + 36)));
    // From 52 bytes on, the header holds the three colour masks at its byte 40. The 64-byte OS/2
    // header is longer too, but has other fields there, so it is left out.
    if (dwSize >= 52 && dwSize != 64)
    {
        char masks[96];
        std::snprintf(masks, sizeof(masks), "red %08X green %08X blue %08X",
                      unsigned(DwordAt(f, kDib + 40)), unsigned(DwordAt(f, kDib + 44)),
                      unsigned(DwordAt(f, kDib + 48)));
        Field("masks", masks);
    }
}

// Goes by the size the file claims. A size between 12 and 40, or a file that ends before the
// header's 40th byte, gets the title line alone.
void PrintDibHeader(const std::vector<BYTE>& f)
{
    const DWORD dwSize = DwordAt(f, kDib);
    std::printf("DIB header (%u bytes, %s)\n", unsigned(dwSize), HeaderName(dwSize));
    if (dwSize == sizeof(BITMAPCOREHEADER))
    {
        PrintCoreHeader(f);
    }
    else if (dwSize >= 40 && f.size() >= kDib + 40)
    {
        PrintInfoHeader(f, dwSize);
    }
}

// Masks stored behind a 40-byte header; the longer headers hold their own.
size_t TrailingMaskBytes(const zeb::bmp::Layout& l)
{
    if (l.headerSize != sizeof(BITMAPINFOHEADER))
    {
        return 0;
    }
    if (l.fileCompression == BI_BITFIELDS)
    {
        // Three DWORDs: red, green and blue. BI_ALPHABITFIELDS below adds a fourth for alpha,
        // hence 16.
        return 12;
    }
    return l.fileCompression == BI_ALPHABITFIELDS ? 16 : 0;
}

// The second number is the first byte past the part, so neighbouring parts share it: Span(14, 40)
// gives "14 to 54 (40 bytes)" and what follows starts at 54.
std::string Span(size_t offset, size_t bytes)
{
    return Num(offset) + " to " + Num(offset + bytes) + " (" + Num(bytes) + " bytes)";
}

// The offsets of masks and table are added up part by part, while that of the pixels comes from
// the parsed layout. With a 40-byte header and 256 colours, the table spans 54 to 1078; with
// BI_BITFIELDS, the masks span 54 to 66.
void PrintLayout(const zeb::bmp::Layout& l)
{
    std::printf("Layout (offsets in the file)\n");
    Field("header", Span(kDib, l.headerSize));
    const size_t offMasks = kDib + l.headerSize;
    const size_t cbMasks = TrailingMaskBytes(l);
    if (cbMasks != 0)
    {
        Field("channel masks", Span(offMasks, cbMasks));
    }
    const size_t offTable = offMasks + cbMasks;
    if (l.encoding == zeb::bmp::Encoding::BitFields)
    {
        char masks[96];
        std::snprintf(masks, sizeof(masks), "red %08X green %08X blue %08X alpha %08X",
                      unsigned(l.masks[0]), unsigned(l.masks[1]), unsigned(l.masks[2]),
                      unsigned(l.masks[3]));
        Field("masks in use", masks);
    }
    if (!l.palette.empty())
    {
        // The OS/2 1.x table has three-byte entries, without the reserved fourth byte of the later
        // ones.
        const size_t cbEntry = l.headerSize == sizeof(BITMAPCOREHEADER) ? 3 : 4;
        Field("color table", Span(offTable, l.palette.size() * cbEntry));
    }
    Field("pixels", Span(l.offPixels, l.cbPixels) +
                        (l.offBitsUsed ? ", where bfOffBits says" : ", behind the table"));
    Field("row stride", Num(l.cbStride) + " bytes, " + Num(l.cbImage) + " bytes of rows");
    if (l.bitCount <= 8)
    {
        std::printf("Palette: %zu of %u entries\n", l.palette.size(), 1u << l.bitCount);
    }
    else
    {
        std::printf("Palette: none\n");
    }
}

// Each phrase finishes the sentence "the stream ..." that PrintStream begins.
const char* Ending(zeb::rle::DecodeStatus status)
{
    switch (status)
    {
    case zeb::rle::DecodeStatus::Complete:
        return "reached its end-of-bitmap marker";
    case zeb::rle::DecodeStatus::EndedEarly:
        return "ran out before its end-of-bitmap marker; the pixels it never reached are index 0";
    case zeb::rle::DecodeStatus::RanOffImage:
        return "ran off the image; decoding stopped there";
    }
    return "";
}

// "" when the stream decodes to its end-of-bitmap marker, else what is
// wrong with it.
std::string PrintStream(const zeb::bmp::Layout& l, const std::vector<BYTE>& f)
{
    // RunInfo calls this for the two run-length encodings only, so what is not Rle8 is Rle4.
    const bool b8 = l.encoding == zeb::bmp::Encoding::Rle8;
    // The vector starts out zeroed, which is why pixels that the stream never reaches are index 0.
    std::vector<BYTE> rows(l.cbImage);
    const zeb::rle::DecodeResult r = zeb::rle::Decode(
        b8 ? zeb::rle::Format::Rle8 : zeb::rle::Format::Rle4, f.data() + l.offPixels, l.cbPixels,
        rows.data(), ptrdiff_t(l.cbStride), l.width, l.height);
    std::printf("Run-length stream (%s)\n", b8 ? "BI_RLE8" : "BI_RLE4");
    // Whole percents, rounded down: 1999 bytes for 10000 bytes of rows show as 19%. An image
    // without row bytes shows 0 instead of dividing by zero.
    Field("length", Num(l.cbPixels) + " bytes, " +
                        Num(l.cbImage ? l.cbPixels * 100 / l.cbImage : 0) + "% of the plain rows");
    Field("decoded", Num(r.cbConsumed) + " bytes read; the stream " + Ending(r.status));
    Field("after the end", Num(l.cbPixels - r.cbConsumed) + " bytes unread");
    // Bytes left over behind the end marker are reported above but are not damage.
    if (r.status == zeb::rle::DecodeStatus::Complete)
    {
        return "";
    }
    return "the run-length stream " +
           std::string(r.status == zeb::rle::DecodeStatus::RanOffImage
                           ? "runs off the image after "
                           : "ends without its end-of-bitmap marker after ") +
           Num(r.cbConsumed) + " of its " + Num(l.cbPixels) + " bytes";
}

// Pixels are packed from the high bits down. With 4 bits and x = 3, bit is 12, so byte 1 is
// shifted by 8 - 4 - 4 = 0 and masked with 15: its low half. This holds for widths of 1, 2, 4 and
// 8, where no pixel straddles two bytes.
uint32_t IndexAt(const BYTE* row, LONG x, WORD wBits)
{
    const size_t bit = size_t(x) * wBits;
    return (row[bit / 8] >> (8 - wBits - bit % 8)) & ((1u << wBits) - 1);
}

// "" when every pixel of an indexed image names an entry of its color
// table, else how many do not.
std::string CheckIndices(const std::vector<BYTE>& f)
{
    const auto image = zeb::bmp::Decode(f);
    // A file that does not decode has no indices to judge, and above 8 bits the pixels are not
    // treated as indices. Neither is reported as damage here.
    if (!image.Ok() || image.Value().layout.bitCount > 8)
    {
        return "";
    }
    const zeb::bmp::Layout& l = image.Value().layout;
    uint64_t nBeyond = 0;
    for (LONG y = 0; y < l.height; ++y)
    {
        const BYTE* row = image.Value().bits.data() + size_t(y) * l.cbStride;
        for (LONG x = 0; x < l.width; ++x)
        {
            // With 200 entries, index 199 passes and 200 is counted. The loop stops at the width,
            // so padding bits at the row's end do not matter.
            nBeyond += IndexAt(row, x, l.bitCount) >= l.palette.size() ? 1 : 0;
        }
    }
    if (nBeyond == 0)
    {
        return "";
    }
    return Num(nBeyond) + " pixels name entries beyond the " + Num(l.palette.size()) +
           " of the color table";
}

// "" when CDibData::Load takes the file, else why not.
std::string LoadVerdict(const std::string& path, const std::vector<BYTE>& f)
{
    CDibData dib;
    // Cleared so that the code read after a refusal is not left from an earlier call.
    SetLastError(0);
    HBITMAP hSection = dib.Load(path.c_str());
    if (hSection)
    {
        DeleteObject(hSection);
        return "";
    }
    // Fetched before anything else can change the thread's last error.
    const DWORD dwCode = GetLastError();
    const DWORD dwSize = DwordAt(f, kDib);
    if (dwSize != sizeof(BITMAPINFOHEADER))
    {
        return "CDibData holds 40-byte headers only; convert and palette read it through "
               "LoadImageA";
    }
    if (f.size() >= kDib + sizeof(BITMAPINFOHEADER))
    {
        BITMAPINFOHEADER bi; // aligned: the file's header starts at byte 14
        std::memcpy(&bi, f.data() + kDib, sizeof(bi));
        const DIBLAYOUT layout(&bi);
        // The size check above keeps the subtraction from wrapping. If the header lays out 30040
        // bytes and the file has 20054, the DIB has only 20040 and both numbers are told, which
        // says more than the error code.
        if (uint64_t(layout.cbTotal) > f.size() - kDib)
        {
            return "its header lays out " + Num(layout.cbTotal) + " bytes of DIB, the file holds " +
                   Num(f.size() - kDib);
        }
    }
    return ErrorText(dwCode);
}

} // namespace

// Prints what it can before each check that may end it, so a broken file still shows its headers.
// Success needs a file that parses, shows no damage and, if its header has 40 bytes, is taken by
// Load.
int RunInfo(const Options& o)
{
    const std::string& path = o.paths[0];
    std::vector<BYTE> f;
    DWORD dwCode = 0;
    if (!ReadWholeFile(path, &f, &dwCode))
    {
        return Fail("cannot read " + path, dwCode);
    }
    std::printf("%s: %zu bytes\n", path.c_str(), f.size());
    if (f.size() < 2 || f[0] != 'B' || f[1] != 'M')
    {
        return FailWith(path, "not a BMP file: it does not begin with \"BM\"");
    }
    PrintFileHeader(f);
    PrintDibHeader(f);
    const auto parsed = zeb::bmp::Parse(f);
    if (!parsed.Ok())
    {
        // Flushed so that the lines printed so far are out before the failure is reported.
        std::fflush(stdout);
        return FailWith(path, parsed.Error().message);
    }
    const zeb::bmp::Layout& l = parsed.Value();
    PrintLayout(l);
    std::string damage;
    if (l.encoding == zeb::bmp::Encoding::Rle8 || l.encoding == zeb::bmp::Encoding::Rle4)
    {
        damage = PrintStream(l, f);
    }
    // Only the first damage found is kept; the indices of a broken stream would tell nothing more.
    if (damage.empty())
    {
        damage = CheckIndices(f);
    }
    const std::string refused = LoadVerdict(path, f);
    std::printf("CDibData::Load: %s\n",
                refused.empty() ? "takes it" : ("refuses it: " + refused).c_str());
    std::fflush(stdout);
    // Load's refusal of any other header size is printed but does not fail the command. For a
    // 40-byte header it does, and it is reported in place of any damage found above.
    if (!refused.empty() && DwordAt(f, kDib) == sizeof(BITMAPINFOHEADER))
    {
        return FailWith(path, refused);
    }
    return damage.empty() ? kExitSuccess : FailWith(path, damage);
}

} // namespace zeb::tools
