// Run-length images through the .bmp reader: decoded to indices at their
// own depth, damaged streams kept as far as they go, and streams that cannot
// justify the image they claim refused.
#include "ZebSaveBmp/codec/BmpReader.h"

#include "support/BmpFiles.h"
#include "support/ZebTest.h"

#include <algorithm>

namespace
{

using zeb::bmp::Encoding;
using zeb::bmp::Refusal;
using zeb::rle::DecodeStatus;
using zeb::test::BmpRecipe;
using zeb::test::Quad;

// Exercises run-length images with small streams whose decoded bytes are written out by hand, and
// with large ones where the length of the stream decides. RleRecipe wraps a raw stream in a
// recipe, BuildBmp turns that into file bytes, and the tests pass these to Decode, or to Parse,
// ParseHead and DecodePixels to look at one stage alone. A damaged stream still gives a result and
// reports the damage in rleStatus, while a stream too short for its large image is refused as
// Unjustified.
class BmpReaderRleTest : public zeb::test::Test
{
};

// Entry i is the grey of level i * 16, so 16 entries run from 0 to 240. From i = 16 on the BYTE
// cast would wrap round to 0 again.
std::vector<RGBQUAD> Greys(int n)
{
    std::vector<RGBQUAD> table;
    for (int i = 0; i < n; ++i)
    {
        table.push_back(Quad(BYTE(i * 16), BYTE(i * 16), BYTE(i * 16)));
    }
    return table;
}

// The depth follows from the compression: 8 for BI_RLE8 and 4 for anything else. The table has 16
// entries at both depths. Some RLE8 streams hold indices past it, such as 0x77, which does no harm
// because these tests compare indices and not colours.
BmpRecipe RleRecipe(DWORD compression, LONG width, LONG height, std::vector<BYTE> stream)
{
    BmpRecipe s;
    s.width = width;
    s.height = height;
    s.bitCount = compression == BI_RLE8 ? 8 : 4;
    s.compression = compression;
    s.palette = Greys(16);
    s.clrUsed = 16;
    s.pixels = std::move(stream);
    return s;
}

// bits is compared whole, padding included, so it must hold stride times height bytes: 8 * 3 = 24
// for the first case, which is 6 pixels wide.
struct RleCase
{
    const char* name;
    DWORD compression;
    LONG width;
    LONG height;
    std::vector<BYTE> stream;
    std::vector<BYTE> bits; // decoded rows, bottom first, padded
    DecodeStatus status;
};

TEST_F(BmpReaderRleTest, StreamsDecodeToIndicesAtTheirOwnDepth)
{
    // In the first stream, 3 1 writes three 1s, and 0 3 2 3 1 0 copies 2, 3, 1 and skips a pad
    // byte. 0 0 moves to row 1, 0 2 1 1 moves one right and one up to row 2, and 2 2 writes two 2s
    // there. The RLE4 run 3 0xAB alternates its nibbles, A B A, and starts at pixel 2, giving 0xAB
    // 0xA0. Its absolute run of three pixels fills two bytes, so it needs no pad byte.
    const std::vector<RleCase> cases = {
        {"RLE8: run, absolute run, end of line, delta, end of bitmap",
         BI_RLE8,
         6,
         3,
         {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1},
         {1, 1, 1, 2, 3, 1, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 2, 2, 0, 0, 0, 0, 0},
         DecodeStatus::Complete},
        {"RLE4: run, absolute run, end of line, delta, end of bitmap",
         BI_RLE4,
         7,
         3,
         {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 2, 1, 3, 0xAB, 0, 1},
         {0x12, 0x12, 0x34, 0x50, /**/ 0, 0, 0, 0, /**/ 0x00, 0xAB, 0xA0, 0x00},
         DecodeStatus::Complete},
        {"RLE8 ending before its end-of-bitmap marker",
         BI_RLE8,
         4,
         2,
         {2, 5},
         {5, 5, 0, 0, /**/ 0, 0, 0, 0},
         DecodeStatus::EndedEarly},
        {"RLE4 ending inside an absolute run",
         BI_RLE4,
         4,
         2,
         {0, 4, 0x12},
         {0x12, 0x00, 0, 0, /**/ 0, 0, 0, 0},
         DecodeStatus::EndedEarly},
    };
    for (const RleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = zeb::bmp::Decode(
            zeb::test::BuildBmp(RleRecipe(c.compression, c.width, c.height, c.stream)));
        // Streams that end early must pass here too; only rleStatus tells them from complete ones.
        ASSERT_TRUE(result.Ok()) << result.Error().message;
        const zeb::bmp::Image& image = result.Value();
        EXPECT_EQ(image.layout.encoding,
                  c.compression == BI_RLE8 ? Encoding::Rle8 : Encoding::Rle4);
        EXPECT_EQ(image.layout.palette.size(), 16u);
        EXPECT_EQ(image.bits, c.bits);
        EXPECT_EQ(image.rleStatus, c.status);
    }
}

TEST_F(BmpReaderRleTest, DecodingOverDirtyMemoryDefinesEveryByte)
{
    // Odd widths at 4 bits share their last byte with the padding; a skipped
    // row and a delta leave pixels for the zero fill.
    for (const auto& [compression, width] : {std::pair{BI_RLE4, 3}, {BI_RLE4, 5}, {BI_RLE8, 5}})
    {
        SCOPED_TRACE(std::to_string(compression) + ", width " + std::to_string(width));
        // The stream writes three pixels in row 0, passes row 1 with two line ends, moves one
        // pixel right in row 2 and writes one pixel there.
        const std::vector<BYTE> file = zeb::test::BuildBmp(
            RleRecipe(compression, width, 3, {3, 0x77, 0, 0, 0, 0, 0, 2, 1, 0, 1, 0x55, 0, 1}));
        const auto layout = zeb::bmp::Parse(file);
        ASSERT_TRUE(layout.Ok()) << layout.Error().message;
        const zeb::bmp::Layout& l = layout.Value();
        // 0xCD is a byte that none of these streams produces, so any left over was never written.
        std::vector<BYTE> dirty(l.cbImage, 0xCD);
        zeb::bmp::DecodePixels(l, std::span(file).subspan(l.offPixels, l.cbPixels), dirty.data());
        const auto clean = zeb::bmp::Decode(file);
        ASSERT_TRUE(clean.Ok());
        // This comparison also catches half-written bytes: at 4 bits and width 3 a stale padding
        // nibble would give 0x7D instead of 0x70, which the count below would miss.
        EXPECT_EQ(dirty, clean.Value().bits);
        EXPECT_EQ(std::count(dirty.begin(), dirty.end(), 0xCD), 0);
    }
}

// The delta 0 2 0 200 leads from row 1 to row 201 of a two-row image. The run of 9s after it must
// leave no trace, and row 1 stays 0.
TEST_F(BmpReaderRleTest, StreamRunningOffTheImageKeepsWhatItDecoded)
{
    // One good row, then a delta far above the image and a run after it.
    const auto result = zeb::bmp::Decode(
        zeb::test::BuildBmp(RleRecipe(BI_RLE8, 4, 2, {4, 7, 0, 0, 0, 2, 0, 200, 4, 9, 0, 1})));
    ASSERT_TRUE(result.Ok()) << result.Error().message;
    EXPECT_EQ(result.Value().rleStatus, DecodeStatus::RanOffImage);
    EXPECT_EQ(result.Value().bits, (std::vector<BYTE>{7, 7, 7, 7, 0, 0, 0, 0}));
}

TEST_F(BmpReaderRleTest, StreamsMustJustifyLargeImages)
{
    // Up to 4 Mi pixels any stream will do (the rest of the image is index 0);
    // beyond, a stream needs a byte per 256 pixels.
    const auto free = zeb::bmp::Decode(zeb::test::BuildBmp(RleRecipe(BI_RLE8, 2048, 2048, {0, 1})));
    ASSERT_TRUE(free.Ok()) << free.Error().message;
    EXPECT_TRUE(std::all_of(free.Value().bits.begin(), free.Value().bits.end(),
                            [](BYTE b) { return b == 0; }));

    // One column more gives 2049 * 2048 = 4196352 pixels, just past the limit of 4194304 that the
    // image above meets exactly. The same two-byte stream is now refused.
    const auto claimed =
        zeb::bmp::Decode(zeb::test::BuildBmp(RleRecipe(BI_RLE4, 2049, 2048, {0, 1})));
    ASSERT_FALSE(claimed.Ok());
    EXPECT_EQ(claimed.Error().why, Refusal::Unjustified) << claimed.Error().message;

    // 16392 + 2 bytes make 8196 line ends and, with the last byte set to 1, the end marker 0 1.
    // The size must stay even, or that 1 would not complete a marker.
    std::vector<BYTE> enough(2049 * 2048 / 256 + 2, 0); // end-of-line markers
    enough.back() = 1;
    const auto justified =
        zeb::bmp::Decode(zeb::test::BuildBmp(RleRecipe(BI_RLE4, 2049, 2048, enough)));
    EXPECT_TRUE(justified.Ok()) << justified.Error().message;
}

TEST_F(BmpReaderRleTest, OnlyTheStreamUpToItsEndOfBitmapJustifiesALargeImage)
{
    // 2049 x 2048 pixels need 16392 bytes of stream; every case has more
    // bytes behind its offset than that.
    constexpr size_t kEnough = 2049 * 2048 / 256 + 8;
    // Appends whole pieces until atLeast is reached, then the tail, so codes are never split. The
    // result may overshoot: 6-byte pieces reach 16404 bytes for 16400.
    const auto repeat = [](std::vector<BYTE> piece, size_t atLeast, std::vector<BYTE> tail) {
        std::vector<BYTE> stream;
        while (stream.size() < atLeast)
        {
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
        stream.insert(stream.end(), tail.begin(), tail.end());
        return stream;
    };
    struct JustifyCase
    {
        const char* name;
        DWORD compression;
        std::vector<BYTE> stream;
        bool accepted;
    };
    // The first two streams end after 2 bytes, whatever follows. In the last one the pairs 0 1 are
    // pixels of an absolute run of four, so a plain search for the bytes 0 1 would stop far too
    // soon; the codes have to be walked.
    const std::vector<JustifyCase> cases = {
        {"marker, then zero padding", BI_RLE4, repeat({0, 1}, 2, std::vector<BYTE>(kEnough, 0)),
         false},
        {"marker, then stray bytes", BI_RLE8, repeat({0, 1}, 2, std::vector<BYTE>(kEnough, 0xEE)),
         false},
        {"line ends, then the marker", BI_RLE4, repeat({0, 0}, kEnough, {0, 1}), true},
        {"line ends without a marker", BI_RLE8, repeat({0, 0}, kEnough, {}), true},
        {"absolute runs holding 0 1", BI_RLE8, repeat({0, 4, 0, 1, 0, 1}, kEnough, {0, 1}), true},
    };
    for (const JustifyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> file =
            zeb::test::BuildBmp(RleRecipe(c.compression, 2049, 2048, c.stream));
        // Parse must refuse by itself, before any pixels are decoded, so both calls are held to
        // the same answer.
        const auto parsed = zeb::bmp::Parse(file);
        const auto decoded = zeb::bmp::Decode(file);
        EXPECT_EQ(parsed.Ok(), c.accepted);
        EXPECT_EQ(decoded.Ok(), c.accepted);
        if (!c.accepted)
        {
            ASSERT_FALSE(parsed.Ok());
            EXPECT_EQ(parsed.Error().why, Refusal::Unjustified) << parsed.Error().message;
            // The head alone cannot tell: the file holds enough bytes.
            EXPECT_TRUE(zeb::bmp::ParseHead(file, file.size()).Ok());
        }
    }
}

} // namespace
