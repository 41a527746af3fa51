// The .bmp reader on hand-made files: every header version and depth, bit
// fields, row order, colour tables and bfOffBits, and a table of hostile
// files that must be refused for the right reason.
#include "ZebSaveBmp/codec/BmpReader.h"

#include "support/BmpFiles.h"
#include "support/ZebTest.h"

#include <cstdint>
#include <functional>

namespace
{

using zeb::bmp::Decode;
using zeb::bmp::Encoding;
using zeb::bmp::Refusal;
using zeb::test::BmpRecipe;
using zeb::test::BuildBmp;
using zeb::test::Quad;

// Builds .bmp files in memory from a BmpRecipe, decodes them and compares layout, stored bits and
// RGBA output with values worked out by hand. Most tests start from FourColours, a small palette
// image, and change a field or two before BuildBmp makes the bytes. Valid files go through
// DecodeOrFail and ToRgba; the hostile table calls Decode directly and checks the refusal. Image
// bits keep the row order of the file, while ToRgba puts the top row first, so both are checked
// separately.
class BmpReaderTest : public zeb::test::Test
{
};

using Rgba = std::vector<BYTE>;

// Channels are in the order ToRgba gives them, not in the blue, green, red order of the file.
// Alpha defaults to 255, the value expected wherever the file has no alpha mask.
Rgba Pixel(BYTE r, BYTE g, BYTE b, BYTE a = 255)
{
    return {r, g, b, a};
}

Rgba Concat(std::initializer_list<Rgba> pixels)
{
    Rgba out;
    for (const Rgba& p : pixels)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Uses EXPECT, since a fatal assertion cannot stand in a function that returns a value. On a
// refusal the caller gets an empty Image and runs on, so it must check sizes before it indexes
// into anything.
zeb::bmp::Image DecodeOrFail(const std::vector<BYTE>& file)
{
    auto result = Decode(file);
    EXPECT_TRUE(result.Ok()) << (result.Ok() ? "" : result.Error().message);
    return result.Ok() ? result.Value() : zeb::bmp::Image{};
}

// A 3 x 2 image of four colours, 8 bits a pixel, rows bottom-up.
const std::vector<RGBQUAD> kFour = {Quad(0, 0, 0), Quad(255, 0, 0), Quad(0, 255, 0),
                                    Quad(0, 0, 255)};
// Three index bytes and one of padding make a row. The bottom row 2 3 0 is green, blue, black and
// the top row 1 0 2 is red, black, green; kFourRgba lists the top row first.
const std::vector<BYTE> kFourPixels = {2, 3, 0, 0, /* top: */ 1, 0, 2, 0};
const Rgba kFourRgba = Concat({Pixel(255, 0, 0), Pixel(0, 0, 0), Pixel(0, 255, 0), Pixel(0, 255, 0),
                               Pixel(0, 0, 255), Pixel(0, 0, 0)});

// With a 40-byte header the file is 14 + 40 + 16 + 8 = 78 bytes long and its pixels start at byte
// 70. Tests below count on these offsets.
BmpRecipe FourColours(DWORD headerSize)
{
    BmpRecipe s;
    s.headerSize = headerSize;
    s.width = 3;
    s.height = 2;
    s.bitCount = 8;
    s.clrUsed = 4;
    s.palette = kFour;
    s.pixels = kFourPixels;
    return s;
}

TEST_F(BmpReaderTest, EveryHeaderVersionDecodesTheSameImage)
{
    // The 12-byte header stores dimensions in 16 bits and colour entries in 3 bytes instead of 4,
    // so the same recipe gives different file bytes but must give the same image.
    for (DWORD size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
    {
        SCOPED_TRACE("header of " + std::to_string(size) + " bytes");
        const zeb::bmp::Image image = DecodeOrFail(BuildBmp(FourColours(size)));
        EXPECT_EQ(image.layout.headerSize, size);
        EXPECT_EQ(image.layout.width, 3);
        EXPECT_EQ(image.layout.height, 2);
        EXPECT_EQ(image.layout.bitCount, 8);
        EXPECT_EQ(image.layout.cbStride, 4u);
        // The 12- and 16-byte headers imply 256 entries; bfOffBits cuts them to those present.
        EXPECT_EQ(image.layout.palette.size(), 4u);
        EXPECT_EQ(image.bits, kFourPixels);
        EXPECT_EQ(zeb::bmp::ToRgba(image), kFourRgba);
    }
}

// The test sets no height, and expected holds the pixels of a single row. An empty palette stands
// for a depth without a colour table.
struct DepthCase
{
    const char* name;
    WORD bitCount;
    LONG width;
    std::vector<RGBQUAD> palette;
    std::vector<BYTE> row; // one row, padded
    Rgba expected;
};

TEST_F(BmpReaderTest, EveryDepthDecodesToItsColours)
{
    const RGBQUAD black = Quad(0, 0, 0), white = Quad(255, 255, 255);
    // Pixels within a byte start at the high end: 0xB0 0x40 at 1 bit gives 1 0 1 1 0 0 0 0 0 1,
    // and 0x21 0x00 at 4 bits gives 2 1 0. 16-bit pixels are little-endian, so 0x21 0x04 is
    // 0x0421, or 1 in all three channels, and 1 * 255 / 31 is 8. In the 32-bit row the top bytes
    // 0x80 and 0 both have to come out as alpha 255.
    const std::vector<DepthCase> cases = {
        {"1 bit",
         1,
         10,
         {black, white},
         {0xB0, 0x40, 0, 0},
         Concat({Pixel(255, 255, 255), Pixel(0, 0, 0), Pixel(255, 255, 255), Pixel(255, 255, 255),
                 Pixel(0, 0, 0), Pixel(0, 0, 0), Pixel(0, 0, 0), Pixel(0, 0, 0), Pixel(0, 0, 0),
                 Pixel(255, 255, 255)})},
        {"4 bits",
         4,
         3,
         {black, white, Quad(10, 20, 30)},
         {0x21, 0x00, 0, 0},
         Concat({Pixel(10, 20, 30), Pixel(255, 255, 255), Pixel(0, 0, 0)})},
        {"16 bits 5-5-5",
         16,
         5,
         {},
         {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x21, 0x04, 0xFF, 0x7F, 0, 0},
         Concat({Pixel(255, 0, 0), Pixel(0, 255, 0), Pixel(0, 0, 255), Pixel(8, 8, 8),
                 Pixel(255, 255, 255)})},
        {"24 bits", 24, 2, {}, {1, 2, 3, 4, 5, 6, 0, 0}, Concat({Pixel(3, 2, 1), Pixel(6, 5, 4)})},
        {"32 bits, top byte ignored",
         32,
         2,
         {},
         {1, 2, 3, 0x80, 4, 5, 6, 0},
         Concat({Pixel(3, 2, 1), Pixel(6, 5, 4)})},
    };
    for (const DepthCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BmpRecipe s;
        s.width = c.width;
        s.bitCount = c.bitCount;
        s.palette = c.palette;
        s.clrUsed = DWORD(c.palette.size());
        s.pixels = c.row;
        const zeb::bmp::Image image = DecodeOrFail(BuildBmp(s));
        EXPECT_EQ(image.layout.encoding, Encoding::Rows);
        EXPECT_EQ(image.bits, c.row);
        EXPECT_EQ(zeb::bmp::ToRgba(image), c.expected);
    }
}

// masks are in the order red, green, blue, alpha; a list of three has no alpha.
struct MaskCase
{
    const char* name;
    DWORD headerSize;
    DWORD compression;
    WORD bitCount;
    std::vector<DWORD> masks;
    std::vector<BYTE> row;
    Rgba expected;
    DWORD alphaMask; // as the layout reports it
};

TEST_F(BmpReaderTest, BitFieldsDecodeByTheirMasks)
{
    // Channels are scaled to 0..255 and rounded to nearest. In 5-6-5, 0x0020 is green 1 of 63,
    // about 4.05, so 4. In 10-10-10 the second pixel is 0x00080000, green 512 of 1023, about
    // 127.6, so 128. The 4-bit channels of 0x7321 scale by 17: red 3 is 51, green 2 is 34, blue 1
    // is 17, alpha 7 is 119. Had the BI_RGB case followed its masks, it would give 1, 2, 3 instead
    // of 3, 2, 1.
    const std::vector<MaskCase> cases = {
        {"5-6-5 behind a 40-byte header",
         40,
         BI_BITFIELDS,
         16,
         {0xF800, 0x07E0, 0x001F},
         {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x20, 0x00},
         Concat({Pixel(255, 0, 0), Pixel(0, 255, 0), Pixel(0, 0, 255), Pixel(0, 4, 0)}),
         0},
        {"alpha bit fields behind a 40-byte header",
         40,
         BI_ALPHABITFIELDS,
         32,
         {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
         {1, 2, 3, 0x80},
         Concat({Pixel(3, 2, 1, 0x80)}),
         0xFF000000},
        {"10-10-10 in a 52-byte header",
         52,
         BI_BITFIELDS,
         32,
         {0x3FF00000, 0x000FFC00, 0x000003FF},
         {0xFF, 0x03, 0xF0, 0x3F, 0x00, 0x00, 0x08, 0x00},
         Concat({Pixel(255, 0, 255), Pixel(0, 128, 0)}),
         0},
        {"alpha mask in a 56-byte header",
         56,
         BI_BITFIELDS,
         16,
         {0x0F00, 0x00F0, 0x000F, 0xF000},
         {0x21, 0x73, 0, 0},
         Concat({Pixel(51, 34, 17, 119)}),
         0xF000},
        {"masks of a 108-byte BI_RGB header are ignored",
         108,
         BI_RGB,
         32,
         {0x000000FF, 0x0000FF00, 0x00FF0000, 0},
         {1, 2, 3, 0},
         Concat({Pixel(3, 2, 1)}),
         0},
    };
    for (const MaskCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BmpRecipe s;
        s.headerSize = c.headerSize;
        // Four bytes of RGBA make a pixel, so the width comes from the expected row and cannot
        // disagree with it.
        s.width = LONG(c.expected.size() / 4);
        s.bitCount = c.bitCount;
        s.compression = c.compression;
        s.masks = c.masks;
        s.pixels = c.row;
        const zeb::bmp::Image image = DecodeOrFail(BuildBmp(s));
        EXPECT_EQ(image.layout.encoding,
                  c.compression == BI_RGB ? Encoding::Rows : Encoding::BitFields);
        // The fourth mask is alpha, and it is 0 when the file declares none or its masks are
        // ignored.
        EXPECT_EQ(image.layout.masks[3], c.alphaMask);
        EXPECT_EQ(image.bits, c.row);
        EXPECT_EQ(zeb::bmp::ToRgba(image), c.expected);
    }
}

TEST_F(BmpReaderTest, TopDownRowsStayInTheirOrder)
{
    BmpRecipe s = FourColours(40);
    // A negative height marks top-down rows. The layout splits it into topDown and the positive
    // height 2, so code that uses the height must look at the flag for the row order.
    s.height = -2;
    s.pixels = {1, 0, 2, 0, 2, 3, 0, 0}; // the top row first
    const zeb::bmp::Image image = DecodeOrFail(BuildBmp(s));
    EXPECT_TRUE(image.layout.topDown);
    EXPECT_EQ(image.layout.height, 2);
    // The bits are not turned over: they match the file, and only ToRgba takes the order into
    // account.
    EXPECT_EQ(image.bits, s.pixels);
    EXPECT_EQ(zeb::bmp::ToRgba(image), kFourRgba);
}

TEST_F(BmpReaderTest, ShortColourTableKeepsItsEntriesAndIndicesBeyondAreBlack)
{
    BmpRecipe s;
    s.width = 3;
    s.bitCount = 8;
    s.clrUsed = 2;
    s.palette = {Quad(1, 2, 3), Quad(4, 5, 6)};
    // Index 200 lies past the two entries. It stays 200 in the bits and becomes opaque black only
    // in the RGBA output, so a conversion must check each index against the palette size.
    s.pixels = {1, 0, 200, 0};
    const zeb::bmp::Image image = DecodeOrFail(BuildBmp(s));
    // Fatal, because entry 1 is read next and DecodeOrFail returns an empty palette on a refusal.
    ASSERT_EQ(image.layout.palette.size(), 2u);
    EXPECT_EQ(image.layout.palette[1].rgbRed, 4);
    EXPECT_EQ(image.layout.palette[1].rgbReserved, 0);
    EXPECT_EQ(image.bits, s.pixels);
    EXPECT_EQ(zeb::bmp::ToRgba(image), Concat({Pixel(4, 5, 6), Pixel(1, 2, 3), Pixel(0, 0, 0)}));
}

// change is applied to FourColours(40) before the file is built. offBitsUsed tells whether the
// layout took the stored offset or placed the pixels directly behind the colour table.
struct OffBitsCase
{
    const char* name;
    std::function<void(BmpRecipe&)> change;
    size_t paletteSize;
    bool offBitsUsed;
};

TEST_F(BmpReaderTest, OffBitsIsHonouredWherePlausible)
{
    // Pixels begin at byte 70 when there is no gap. Offset 20 falls inside the headers, which end
    // at 54, and offset 74 leaves 4 bytes of a 78-byte file for 8 bytes of pixels, so both are
    // ignored. With clrUsed 0 an 8-bit image implies 256 entries, but the offset of 70 leaves room
    // for 16 / 4 = 4, and these are kept.
    const std::vector<OffBitsCase> cases = {
        {"a gap behind the colour table", [](BmpRecipe& s) { s.gap.assign(16, 0xEE); }, 4, true},
        {"bfOffBits 0", [](BmpRecipe& s) { s.offBits = 0; }, 4, false},
        {"bfOffBits past the end", [](BmpRecipe& s) { s.offBits = 100000; }, 4, false},
        {"bfOffBits inside the header", [](BmpRecipe& s) { s.offBits = 20; }, 4, false},
        {"bfOffBits too close to the end for the pixels",
         [](BmpRecipe& s) { s.offBits = 14 + 40 + 16 + 4; }, 4, false},
        {"bfOffBits cuts a declared colour table", [](BmpRecipe& s) { s.clrUsed = 0; }, 4, true},
        {"a colour profile in the gap of a 124-byte header",
         [](BmpRecipe& s) {
             // The profile offset counts from the start of the info header, not of the file: 124
             // bytes of header and 16 of colours put it at the start of the gap. The pixels have
             // to be found behind the profile.
             s.headerSize = 124;
             s.gap.assign(24, 0x55);
             s.profileData = 124 + 16;
             s.profileSize = 24;
         },
         4, true},
    };
    for (const OffBitsCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BmpRecipe s = FourColours(40);
        c.change(s);
        const zeb::bmp::Image image = DecodeOrFail(BuildBmp(s));
        EXPECT_EQ(image.layout.palette.size(), c.paletteSize);
        EXPECT_EQ(image.layout.offBitsUsed, c.offBitsUsed);
        // The picture must be the same whether the offset was used or not, which shows that the
        // fallback position is right as well.
        EXPECT_EQ(zeb::bmp::ToRgba(image), kFourRgba);
    }
}

TEST_F(BmpReaderTest, PaddingMissingAfterTheLastRowReadsAsZero)
{
    BmpRecipe s;
    s.width = 1;
    s.height = 2;
    // One pixel of 3 bytes is padded to a stride of 4, so two full rows take 8 bytes and the file
    // has 7. Only the padding of the last row may be missing; the reader supplies it as 0.
    s.pixels = {1, 2, 3, 0, 4, 5, 6}; // the top row's padding is not in the file
    const zeb::bmp::Image image = DecodeOrFail(BuildBmp(s));
    EXPECT_EQ(image.bits, (std::vector<BYTE>{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_EQ(zeb::bmp::ToRgba(image), Concat({Pixel(6, 5, 4), Pixel(3, 2, 1)}));
}

TEST_F(BmpReaderTest, TheHeadOfAFileIsEnoughToParseIt)
{
    BmpRecipe s = FourColours(124);
    // Makes the file 14 + 124 + 16 + 5000 + 8 = 5162 bytes long. It has to be at least
    // kMaxHeadBytes, or the span below would reach past the vector.
    s.gap.assign(5000, 0x77); // a profile, say
    const std::vector<BYTE> file = BuildBmp(s);
    const std::span<const BYTE> head(file.data(), zeb::bmp::kMaxHeadBytes);
    const auto whole = zeb::bmp::Parse(file);
    // The real file size is passed besides the head, since the head's own length cannot tell how
    // many pixel bytes the file holds. Offset and byte count must then match those of the full
    // parse.
    const auto fromHead = zeb::bmp::ParseHead(head, file.size());
    ASSERT_TRUE(whole.Ok()) << whole.Error().message;
    ASSERT_TRUE(fromHead.Ok()) << fromHead.Error().message;
    EXPECT_EQ(fromHead.Value().offPixels, whole.Value().offPixels);
    EXPECT_EQ(fromHead.Value().offPixels, 14u + 124 + 16 + 5000);
    EXPECT_EQ(fromHead.Value().cbPixels, whole.Value().cbPixels);
    EXPECT_EQ(fromHead.Value().palette.size(), 4u);

    // A head cut inside the colour table reads as a truncated file.
    const auto cut = zeb::bmp::ParseHead(head.first(14 + 124 + 10), file.size());
    ASSERT_FALSE(cut.Ok());
    EXPECT_EQ(cut.Error().why, Refusal::Truncated) << cut.Error().message;
}

// ---------------------------------------------------------------- hostile files

struct HostileCase
{
    const char* name;
    std::function<std::vector<BYTE>()> make;
    Refusal why;
};

// Starts from a file that decodes, so the change made here is what leads to the refusal.
std::vector<BYTE> With(std::function<void(BmpRecipe&)> change)
{
    BmpRecipe s = FourColours(40);
    change(s);
    return BuildBmp(s);
}

// size must not exceed the current length, since resize would then append zeros instead of
// cutting.
std::vector<BYTE> Cut(std::vector<BYTE> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Overwrites four bytes of the finished file. Offset 14, behind the file header, is where the
// header size is stored.
std::vector<BYTE> Patched(std::vector<BYTE> bytes, size_t offset, DWORD value)
{
    zeb::test::PutDword(bytes, offset, value);
    return bytes;
}

// A list with a fourth mask also needs compression set to BI_ALPHABITFIELDS by the caller. The
// four zero bytes of pixels leave the masks or the depth as the thing to refuse.
BmpRecipe Masked(WORD bitCount, std::vector<DWORD> masks)
{
    BmpRecipe s;
    s.bitCount = bitCount;
    s.compression = BI_BITFIELDS;
    s.masks = std::move(masks);
    s.pixels.assign(4, 0);
    return s;
}

// Keeps the depth of 8 and the colour table of FourColours, so a refusal comes from the dimensions
// or the stream.
BmpRecipe Rle8(LONG width, LONG height, std::vector<BYTE> stream)
{
    BmpRecipe s = FourColours(40);
    s.width = width;
    s.height = height;
    s.compression = BI_RLE8;
    s.pixels = std::move(stream);
    return s;
}

TEST_F(BmpReaderTest, HostileFilesAreRefusedForTheirReason)
{
    const std::vector<BYTE> good = BuildBmp(FourColours(40));
    // Cuts are counted on the 78-byte good file. Taking 2 bytes off loses the padding byte and one
    // index, so it is refused; a cut of 1 would still decode. The cases also fix which check wins
    // when several could apply, so reordering the checks in the reader can change the reported
    // reason.
    const std::vector<HostileCase> cases = {
        {"empty file", [] { return std::vector<BYTE>{}; }, Refusal::Truncated},
        {"cut file header", [&] { return Cut(good, 13); }, Refusal::Truncated},
        {"signature MB",
         [&] {
             auto b = good;
             std::swap(b[0], b[1]);
             return b;
         },
         Refusal::NotBitmap},
        {"no header size", [&] { return Cut(good, 16); }, Refusal::Truncated},
        {"cut header", [&] { return Cut(good, 14 + 39); }, Refusal::Truncated},
        {"header of 41 bytes", [&] { return Patched(good, 14, 41); }, Refusal::HeaderSize},
        {"header of 4 GiB", [&] { return Patched(good, 14, 0xFFFFFFFF); }, Refusal::HeaderSize},
        {"width 0", [] { return With([](BmpRecipe& s) { s.width = 0; }); }, Refusal::Dimensions},
        {"width negative", [] { return With([](BmpRecipe& s) { s.width = -3; }); },
         Refusal::Dimensions},
        {"height 0", [] { return With([](BmpRecipe& s) { s.height = 0; }); }, Refusal::Dimensions},
        {"height -2^31", [] { return With([](BmpRecipe& s) { s.height = INT32_MIN; }); },
         Refusal::Dimensions},
        {"12-byte header of width 0",
         [] {
             return With([](BmpRecipe& s) {
                 s.headerSize = 12;
                 s.width = 0;
             });
         },
         Refusal::Dimensions},
        {"huge width", [] { return With([](BmpRecipe& s) { s.width = 0x7FFFFFFF; }); },
         Refusal::TooLarge},
        {"huge height", [] { return With([](BmpRecipe& s) { s.height = 0x7FFFFFFF; }); },
         Refusal::TooLarge},
        {"a row of 2^31 bits",
         [] {
             // 2^26 pixels of 32 bits make 2^31 bits, one more than a signed 32-bit integer can
             // hold.
             return With([](BmpRecipe& s) {
                 s.width = 1 << 26;
                 s.bitCount = 32;
                 s.palette.clear();
             });
         },
         Refusal::TooLarge},
        {"12-byte header, 65535 x 65535 x 24",
         [] {
             // 65535 is the most a 16-bit dimension can state. A row takes 196608 bytes, so the
             // image would need about 12.9 billion, well past 32 bits.
             return With([](BmpRecipe& s) {
                 s.headerSize = 12;
                 s.width = s.height = 65535;
                 s.bitCount = 24;
             });
         },
         Refusal::TooLarge},
        {"planes 2", [] { return With([](BmpRecipe& s) { s.planes = 2; }); }, Refusal::Planes},
        {"bit count 7", [] { return With([](BmpRecipe& s) { s.bitCount = 7; }); },
         Refusal::BitCount},
        {"bit count 0", [] { return With([](BmpRecipe& s) { s.bitCount = 0; }); },
         Refusal::BitCount},
        {"bit count 2", [] { return With([](BmpRecipe& s) { s.bitCount = 2; }); },
         Refusal::Unsupported},
        {"bit count 64", [] { return With([](BmpRecipe& s) { s.bitCount = 64; }); },
         Refusal::Unsupported},
        {"embedded PNG",
         [] {
             // Bit count 0 is refused as BitCount elsewhere in this table; with BI_PNG the
             // compression has to be looked at first to give Unsupported.
             return With([](BmpRecipe& s) {
                 s.bitCount = 0;
                 s.compression = BI_PNG;
             });
         },
         Refusal::Unsupported},
        {"OS/2 Huffman",
         [] {
             // Compression 3 is BI_BITFIELDS behind the other headers tested here, but Huffman
             // coding behind a 64-byte one. The header size must therefore be known before the
             // value is read.
             return With([](BmpRecipe& s) {
                 s.headerSize = 64;
                 s.bitCount = 1;
                 s.compression = 3;
             });
         },
         Refusal::Unsupported},
        {"OS/2 RLE24",
         [] {
             // 4 is likewise RLE24 only because the header has 64 bytes; Windows headers use that
             // value for JPEG.
             return With([](BmpRecipe& s) {
                 s.headerSize = 64;
                 s.bitCount = 24;
                 s.compression = 4;
             });
         },
         Refusal::Unsupported},
        {"compression 9", [] { return With([](BmpRecipe& s) { s.compression = 9; }); },
         Refusal::Compression},
        {"BI_RLE8 of 4 bits",
         [] {
             return With([](BmpRecipe& s) {
                 s.compression = BI_RLE8;
                 s.bitCount = 4;
             });
         },
         Refusal::Compression},
        {"BI_RLE4 of 8 bits", [] { return With([](BmpRecipe& s) { s.compression = BI_RLE4; }); },
         Refusal::Compression},
        {"BI_BITFIELDS of 24 bits",
         [] {
             // These masks are sound in themselves, so the depth is what gets refused: bit fields
             // need 16 or 32 bits.
             return BuildBmp(Masked(24, {0xFF0000, 0xFF00, 0xFF}));
         },
         Refusal::Compression},
        {"palette of 300 entries at 8 bits",
         [] { return With([](BmpRecipe& s) { s.clrUsed = 300; }); }, Refusal::Palette},
        {"palette of 3 entries at 1 bit",
         [] {
             // One bit can address two entries, so three are refused, just as 300 are at 8 bits.
             return With([](BmpRecipe& s) {
                 s.bitCount = 1;
                 s.clrUsed = 3;
             });
         },
         Refusal::Palette},
        {"no colour table at all",
         [] {
             // clrUsed 0 implies 256 entries, but the pixels start right behind the header and
             // leave room for none. A shortened table is accepted, an empty one is not.
             return With([](BmpRecipe& s) {
                 s.clrUsed = 0;
                 s.palette.clear();
             });
         },
         Refusal::Palette},
        {"overlapping masks",
         [] {
             // Red 0xF800 and green 0x0FE0 share bit 11.
             return BuildBmp(Masked(16, {0xF800, 0x0FE0, 0x001F}));
         },
         Refusal::Masks},
        {"alpha overlapping red",
         [] {
             // The alpha mask is one unbroken run of 9 bits, so the overlap with red is the reason
             // and not its shape.
             BmpRecipe s = Masked(32, {0xFF0000, 0xFF00, 0xFF, 0x01FF0000});
             s.compression = BI_ALPHABITFIELDS;
             return BuildBmp(s);
         },
         Refusal::Masks},
        {"mask past a 16-bit pixel",
         [] {
             // The red mask starts at bit 16, while a 16-bit pixel ends at bit 15.
             return BuildBmp(Masked(16, {0x1F0000, 0x07E0, 0x001F}));
         },
         Refusal::Masks},
        {"split mask",
         [] {
             // Red has bits 12 to 15 and bit 0. Blue is 0x001E rather than 0x001F to leave bit 0
             // free, so the masks do not overlap and only the split is at fault.
             return BuildBmp(Masked(16, {0xF001, 0x07E0, 0x001E}));
         },
         Refusal::Masks},
        {"all masks 0",
         [] {
             return BuildBmp(Masked(32, {0, 0, 0}));
         },
         Refusal::Masks},
        {"cut masks",
         [] {
             // Keeps 8 of the 12 mask bytes, so the blue mask is missing.
             return Cut(BuildBmp(Masked(16, {0xF800, 0x07E0, 0x001F})), 14 + 40 + 8);
         },
         Refusal::Truncated},
        {"cut colour table", [&] { return Cut(good, 14 + 40 + 10); }, Refusal::Truncated},
        {"cut pixels", [&] { return Cut(good, good.size() - 2); }, Refusal::PixelsMissing},
        {"no pixels", [&] { return Cut(good, good.size() - 8); }, Refusal::PixelsMissing},
        {"24-bit pixels missing, bfOffBits past the end",
         [] {
             // Four rows of 12 bytes need 48 bytes and the file has 20. The offset of 1000 is
             // unusable, and the fallback position must be checked against the file size too.
             BmpRecipe s;
             s.width = 4;
             s.height = 4;
             s.pixels.assign(20, 0);
             s.offBits = 1000;
             return BuildBmp(s);
         },
         Refusal::PixelsMissing},
        {"RLE stored top-down",
         [] {
             return BuildBmp(Rle8(3, -2, {0, 1}));
         },
         Refusal::RleTopDown},
        {"RLE without a stream", [] { return BuildBmp(Rle8(3, 2, {})); }, Refusal::PixelsMissing},
        {"RLE of 5000 x 5000 from 4 bytes",
         [] {
             // 25000000 pixels need a stream of about 97657 bytes at one per 256 pixels.
             return BuildBmp(Rle8(5000, 5000, {0, 0, 0, 1}));
         },
         Refusal::Unjustified},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = Decode(c.make());
        ASSERT_FALSE(result.Ok());
        // Compares names instead of enum values so that a failure prints the two reasons in words.
        EXPECT_STREQ(zeb::bmp::NameOf(result.Error().why), zeb::bmp::NameOf(c.why))
            << result.Error().message;
        EXPECT_FALSE(result.Error().message.empty());
    }
}

TEST_F(BmpReaderTest, EveryCutOfAValidFileIsRefusedUntilItsPixelsAreThere)
{
    // Two 16-bit pixels fill the 4-byte stride exactly. This file has no padding, so any cut at
    // all must be refused.
    BmpRecipe masked = Masked(16, {0xF800, 0x07E0, 0x001F});
    masked.width = 2;
    masked.height = 2;
    masked.pixels.assign(8, 0x5A);
    // Each file with the padding of its last row, which may be missing.
    const std::vector<std::pair<BmpRecipe, size_t>> files = {
        {FourColours(40), 1}, {FourColours(12), 1}, {FourColours(124), 1}, {masked, 0}};
    for (const auto& [kind, padding] : files)
    {
        const std::vector<BYTE> full = BuildBmp(kind);
        // The shortest length that decodes. For the FourColours files it is one less than the full
        // size, so just one cut is accepted; for the masked file none is.
        const size_t complete = full.size() - padding;
        for (size_t n = 0; n < full.size(); ++n)
        {
            SCOPED_TRACE("header " + std::to_string(kind.headerSize) + ", " + std::to_string(n) +
                         " bytes");
            const auto result = Decode(std::vector<BYTE>(full.begin(), full.begin() + n));
            if (n < complete)
            {
                ASSERT_FALSE(result.Ok());
                const Refusal why = result.Error().why;
                // Which of the three reasons applies depends on where the cut falls and on the
                // header, so the test pins only the set. A cut must never show up as, say,
                // Dimensions or HeaderSize.
                EXPECT_TRUE(why == Refusal::Truncated || why == Refusal::PixelsMissing ||
                            why == Refusal::Palette)
                    << zeb::bmp::NameOf(why) << ": " << result.Error().message;
            }
            else
            {
                EXPECT_TRUE(result.Ok());
            }
        }
    }
}

// The headers as stored, for tools that show them: given for files that the
// full parse refuses, refused only where no header is there to show.
TEST_F(BmpReaderTest, ParseHeadersGivesTheStoredFieldsOfEveryFileWithHeaders)
{
    // Planes 7 and the huge clrUsed are what the full parse objects to. The negative height is
    // valid and the 24 pixel bytes match two rows of 12.
    BmpRecipe bad;
    bad.width = 3;
    bad.height = -2;
    bad.planes = 7;
    bad.bitCount = 24;
    bad.clrUsed = 0x7FFFFFFF;
    bad.pixels.assign(24, 0);
    const std::vector<BYTE> file = BuildBmp(bad);
    // Makes sure that the full parse does refuse this file; otherwise the checks below would prove
    // nothing about damaged ones.
    ASSERT_FALSE(zeb::bmp::Parse(file).Ok());
    const auto headers = zeb::bmp::ParseHeaders(file);
    ASSERT_TRUE(headers.Ok()) << headers.Error().message;
    // Copies: the file header's fields are packed as in the file.
    const DWORD offBits = headers.Value().file.bfOffBits;
    const DWORD size = headers.Value().file.bfSize;
    EXPECT_EQ(offBits, 54u);
    EXPECT_EQ(size, file.size());
    EXPECT_EQ(headers.Value().info.size, 40u);
    EXPECT_EQ(headers.Value().info.width, 3);
    // The sign is kept here, unlike in the layout of a full parse, which gives a positive height
    // and topDown.
    EXPECT_EQ(headers.Value().info.height, -2);
    EXPECT_EQ(headers.Value().info.planes, 7);
    EXPECT_EQ(headers.Value().info.clrUsed, 0x7FFFFFFFu);

    // No palette or pixels are set for this recipe, since the headers are all that is read.
    // Entries of 3 bytes belong to the 12-byte header.
    BmpRecipe core;
    core.headerSize = 12;
    core.width = 5;
    core.height = 4;
    core.bitCount = 8;
    const auto coreHeaders = zeb::bmp::ParseHeaders(BuildBmp(core));
    ASSERT_TRUE(coreHeaders.Ok());
    EXPECT_EQ(coreHeaders.Value().info.width, 5);
    EXPECT_EQ(coreHeaders.Value().info.paletteEntrySize, 3u);

    std::vector<BYTE> odd = file;
    // Byte 14 is the low byte of the little-endian header size; the others are 0, so 40 becomes
    // 66.
    odd[14] = 66; // no version has a 66-byte header
    // The 30-byte cut keeps the header size but only 16 of the 40 bytes it announces. The GIF
    // bytes hold a valid size of 40 at offset 14 and are cut short as well, so the answer
    // NotBitmap shows that the signature is judged first.
    const struct
    {
        std::vector<BYTE> bytes;
        Refusal why;
    } refused[] = {
        {{'B', 'M', 0, 0}, Refusal::Truncated},
        {std::vector<BYTE>(file.begin(), file.begin() + 30), Refusal::Truncated},
        {odd, Refusal::HeaderSize},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, Refusal::NotBitmap},
    };
    for (const auto& c : refused)
    {
        const auto r = zeb::bmp::ParseHeaders(c.bytes);
        ASSERT_FALSE(r.Ok());
        EXPECT_EQ(r.Error().why, c.why) << r.Error().message;
    }
}

} // namespace
