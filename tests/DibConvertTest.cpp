// Conversion between depths and the empty copy behind it.
#include "ZebSaveBmp/dib/DibConvert.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/testing.h"
#include "support/Blocks.h"
#include "support/Dibs.h"
#include "support/Reference.h"
#include "support/ZebTest.h"

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

using zeb::test::DibFormat;
using zeb::test::MakeDib;
using zeb::testing::Fault;

class DibConvertTest : public zeb::test::Test
{
};

// Reads mask c (0 red, 1 green, 2 blue) from the memory block itself, right behind the 40-byte
// header, so the test sees what was stored there and not the object's own m_dwMask. It has meaning
// only for a BI_BITFIELDS block; otherwise the same bytes belong to the color table or the pixels.
DWORD BlockMask(const CDibData& dib, int c)
{
    DWORD m;
    std::memcpy(&m, reinterpret_cast<const BYTE*>(dib.m_pInfo) + 40 + 4 * c, 4);
    return m;
}

// RGBQUAD keeps blue first while COLORREF keeps red in the low byte, so the channels are put
// together by name and the reserved byte is dropped. The index is not checked: i must be below
// m_nColors.
COLORREF Entry(const CDibData& dib, UINT i)
{
    const RGBQUAD& q = dib.m_pColors[i];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// ConvertFormat hands back a raw pointer that the caller owns. Wrapping it at once frees it on
// every way out of a test, and a refused conversion becomes an empty pointer that can be tested as
// false.
std::unique_ptr<CDibData> Convert(const CDibData& src, WORD bits, BOOL optimal = FALSE)
{
    return std::unique_ptr<CDibData>(src.ConvertFormat(bits, optimal));
}

// A 24-bit image of the colors, one row.
std::unique_ptr<CDibData> Row24(const std::vector<COLORREF>& colors, LONG height = 1)
{
    // The width is the number of colors. A negative height makes a top-down image, so the loop
    // below runs over its absolute value and every row gets the same colors.
    auto dib = MakeDib({LONG(colors.size()), height, 24});
    for (int y = 0; y < (height < 0 ? -height : height); ++y)
    {
        for (size_t x = 0; x < colors.size(); ++x)
        {
            dib->SetPixel(int(x), y, colors[x]);
        }
    }
    return dib;
}

TEST_F(DibConvertTest, EmptyCopiesKeepTheGeometryAtTheNormalisedDepth)
{
    // Each requested depth goes up to the next one the format knows, and anything above 32 comes
    // down to 32: 0 gives 1, 3 gives 4, 12 gives 16, 64 gives 32. Up to 8 bits biClrUsed names the
    // full table, 1 << depth; above that it is 0, and 16 and 32 bits carry masks.
    const struct
    {
        WORD requested, depth;
        DWORD compression, clrUsed;
    } cases[] = {{0, 1, BI_RGB, 2},         {3, 4, BI_RGB, 16},  {5, 8, BI_RGB, 256},
                 {12, 16, BI_BITFIELDS, 0}, {17, 24, BI_RGB, 0}, {25, 32, BI_BITFIELDS, 0},
                 {64, 32, BI_BITFIELDS, 0}, {2, 2, BI_RGB, 4}};
    DibFormat f{7, -3, 24};
    auto src = MakeDib(f);
    ASSERT_TRUE(src);
    // Values other than zero, so that fields carried over can be told from fields left cleared.
    // The 9 important colors are expected unchanged even in a copy with a table of two.
    src->m_pInfo->biXPelsPerMeter = 2835;
    src->m_pInfo->biYPelsPerMeter = 1234;
    src->m_pInfo->biClrImportant = 9;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.requested);
        std::unique_ptr<CDibData> copy(src->CreateEmptyCopy(c.requested));
        ASSERT_TRUE(copy);
        const BITMAPINFOHEADER& h = *copy->m_pInfo;
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 7);
        EXPECT_EQ(h.biHeight, -3);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.depth);
        EXPECT_EQ(h.biCompression, c.compression);
        // Rows are padded to whole 32-bit units. At 24 bits, 7 pixels take 168 bits, (168 + 31) /
        // 32 is 6 units or 24 bytes, and three rows make 72; at 1 bit a row still takes 4 bytes,
        // 12 in all.
        EXPECT_EQ(h.biSizeImage, 3u * ((7u * c.depth + 31) / 32 * 4));
        EXPECT_EQ(h.biClrUsed, c.clrUsed);
        EXPECT_EQ(h.biXPelsPerMeter, 2835);
        EXPECT_EQ(h.biYPelsPerMeter, 1234);
        EXPECT_EQ(h.biClrImportant, 9u);
        EXPECT_EQ(copy->m_nColors, c.clrUsed);
        EXPECT_EQ(GlobalSize(copy->m_hDib), DIBLAYOUT(&h).cbAlloc);
        if (c.compression == BI_BITFIELDS)
        {
            // The first row is 5-5-5 for 16 bits, the second 8-8-8 for 32 bits; the comparison
            // with 32 below picks the row.
            const DWORD expected[2][3] = {{0x7C00, 0x03E0, 0x001F}, {0xFF0000, 0xFF00, 0xFF}};
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(BlockMask(*copy, i), expected[c.depth == 32][i]);
            }
        }
        const auto bytes = zeb::test::BlockBytes(*copy);
        // Skips the header and, where there are masks, their 12 bytes. What remains is the color
        // table and the pixels, and both must be zero: the empty copy takes over no colors from
        // its source.
        for (size_t i = 40 + (c.compression == BI_BITFIELDS ? 12 : 0); i < bytes.size(); ++i)
        {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
}

// What the test expects of a pair of depths: no result at all, indices kept with their table,
// pixels without a table, one of the fixed tables of 2, 4 or 16 entries, or a palette made from
// the image. The switch in the test below picks its checks by it.
enum Way
{
    Fails,
    Widening,
    Direct,
    TwoColors,
    FourGrays,
    Sixteen,
    UpTo256
};

// The way each pair of depths takes for a BI_RGB source.
TEST_F(DibConvertTest, EachPairOfDepthsTakesItsWay)
{
    const WORD depths[] = {1, 2, 4, 8, 16, 24, 32};
    // Rows are source depths and columns target depths, both in the order of depths[]. The
    // diagonal fails because a BI_RGB image has no conversion to its own depth; above it indices
    // widen or colors go direct, and below it the targets up to 8 bits need a table.
    const Way table[7][7] = {
        {Fails, Widening, Widening, Widening, Direct, Direct, Direct},
        {TwoColors, Fails, Widening, Widening, Direct, Direct, Direct},
        {TwoColors, FourGrays, Fails, Widening, Direct, Direct, Direct},
        {TwoColors, FourGrays, Sixteen, Fails, Direct, Direct, Direct},
        {TwoColors, FourGrays, Sixteen, UpTo256, Fails, Direct, Direct},
        {TwoColors, FourGrays, Sixteen, UpTo256, Direct, Fails, Direct},
        {TwoColors, FourGrays, Sixteen, UpTo256, Direct, Direct, Fails},
    };
    std::mt19937 rng(10);
    for (int s = 0; s < 7; ++s)
    {
        auto src = MakeDib({6, 2, depths[s]});
        ASSERT_TRUE(src);
        zeb::test::FillRandomPixels(*src, rng);
        if (src->m_pColors)
        {
            zeb::test::FillRandomTable(*src, rng, false);
        }
        for (int d = 0; d < 7; ++d)
        {
            SCOPED_TRACE(testing::Message() << depths[s] << " to " << depths[d]);
            const auto census = zeb::testing::TakeCensus();
            // A marker no call here would set. A pair without a rule must leave it alone, so a
            // caller cannot tell that refusal from the last error; only the null result shows it.
            SetLastError(1234);
            auto dst = Convert(*src, depths[d]);
            if (table[s][d] == Fails)
            {
                EXPECT_FALSE(dst);
                EXPECT_EQ(GetLastError(), 1234u);
                EXPECT_EQ(zeb::testing::TakeCensus(), census);
                continue;
            }
            ASSERT_TRUE(dst);
            EXPECT_EQ(GetLastError(), 1234u) << "success leaves the code as it was";
            EXPECT_EQ(dst->m_wBitCount, depths[d]);
            switch (table[s][d])
            {
            case Widening:
                // Compares just the entries the source has, at 4 bytes each, since the widened
                // table may be longer.
                EXPECT_EQ(std::memcmp(dst->m_pColors, src->m_pColors, 4 * src->m_nColors), 0);
                EXPECT_EQ(dst->GetPixelValue(5, 1), src->GetPixelValue(5, 1));
                break;
            case Direct:
                EXPECT_EQ(dst->m_pColors, nullptr);
                break;
            case TwoColors:
                EXPECT_EQ(Entry(*dst, 1), RGB(255, 255, 255));
                break;
            case FourGrays:
                EXPECT_EQ(Entry(*dst, 2), RGB(192, 192, 192));
                break;
            case Sixteen:
                EXPECT_EQ(Entry(*dst, 9), RGB(255, 0, 0));
                EXPECT_EQ(Entry(*dst, 3), RGB(128, 128, 0));
                break;
            case UpTo256:
                // The bound of 12 holds because the random pixels are not all gray; an image of
                // grays alone would get the full ramp of 256 entries.
                EXPECT_LE(dst->m_pInfo->biClrUsed, 12u) << "6 x 2 pixels give at most 12 entries";
                EXPECT_NE(dst->m_pInfo->biClrUsed, 0u);
                break;
            default:
                break;
            }
            // The checks above name the way taken; this one pins the whole block to the reference,
            // byte for byte.
            std::unique_ptr<CDibData> ref(zeb::test::ReferenceConvert(*src, depths[d], FALSE));
            ASSERT_TRUE(ref);
            EXPECT_EQ(zeb::test::BlockBytes(*dst), zeb::test::BlockBytes(*ref));
        }
    }
}

TEST_F(DibConvertTest, BitFieldSourcesConvertToTheirOwnDepthWithDefaultMasks)
{
    // Same depth in and out, yet converted, because the 5-6-5 source is a bit-field image and the
    // result has the default 5-5-5 masks. Full green shrinks from six bits to five, 0x07E0 to
    // 0x03E0, and white goes from 0xFFFF to 0x7FFF.
    auto src = MakeDib({2, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}});
    ASSERT_TRUE(src);
    src->SetPixelValue(0, 0, 0xFFFF);
    src->SetPixelValue(1, 0, 0x07E0); // green only
    auto dst = Convert(*src, 16);
    ASSERT_TRUE(dst);
    EXPECT_EQ(dst->m_dwMask[0], 0x7C00u);
    EXPECT_EQ(BlockMask(*dst, 1), 0x03E0u);
    EXPECT_EQ(dst->GetPixelValue(0, 0), 0x7FFFu);
    EXPECT_EQ(dst->GetPixelValue(1, 0), 0x03E0u);
    // A bit-field source at 8 bits has no rule to its own depth.
    auto pal = MakeDib({2, 1, 8, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}});
    ASSERT_TRUE(pal);
    EXPECT_FALSE(Convert(*pal, 8));
}

TEST_F(DibConvertTest, ThresholdsOfTheFixedTables)
{
    // Each color sits at a border between two entries. With black and white the channel sum
    // decides: 255 + 128 + 0 = 383 is past half of 765 and gives white, 382 gives black. With four
    // grays a tie goes to the lower index: 160 is 32 away from both 128 and 192 and gives 1. With
    // sixteen colors (255, 128, 0) is 127 from entry 3, (128, 128, 0), but 128 from pure red.
    const struct
    {
        WORD depth;
        COLORREF color;
        DWORD index;
    } cases[] = {
        {1, RGB(128, 128, 128), 1},  {1, RGB(127, 127, 127), 0}, {1, RGB(255, 128, 0), 1},
        {1, RGB(255, 127, 0), 0},    {1, RGB(0, 128, 255), 1},   {2, RGB(64, 64, 64), 0},
        {2, RGB(65, 65, 65), 1},     {2, RGB(160, 160, 160), 1}, {2, RGB(161, 161, 161), 2},
        {2, RGB(223, 223, 223), 2},  {2, RGB(224, 224, 224), 3}, {4, RGB(255, 128, 0), 3},
        {4, RGB(255, 255, 255), 15}, {4, RGB(192, 192, 192), 8}, {4, RGB(0, 0, 200), 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << std::hex << c.color);
        auto src = Row24({c.color});
        auto dst = Convert(*src, c.depth);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->GetPixelValue(0, 0), c.index);
        // The fixed tables state their full count, 2, 4 or 16, instead of leaving biClrUsed at 0.
        EXPECT_EQ(dst->m_pInfo->biClrUsed, 1u << c.depth);
    }
}

TEST_F(DibConvertTest, OptimalPalettesShortenTheTable)
{
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255), red = RGB(255, 0, 0);
    {
        SCOPED_TRACE("grays get the whole ramp");
        // The source image is a temporary that dies at the end of this statement, so the result
        // must own all its memory. With the full ramp a gray level is its own index: 10 stays 10
        // and 200 stays 200.
        auto dst = Convert(*Row24({RGB(10, 10, 10), RGB(200, 200, 200)}), 8);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->m_pInfo->biClrUsed, 256u);
        EXPECT_EQ(Entry(*dst, 77), RGB(77, 77, 77));
        EXPECT_EQ(dst->GetPixelValue(0, 0), 10u);
        EXPECT_EQ(dst->GetPixelValue(1, 0), 200u);
    }
    {
        SCOPED_TRACE("red and white get two entries");
        auto dst = Convert(*Row24({red, white, red}), 8);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->m_pInfo->biClrUsed, 2u);
        EXPECT_EQ(dst->m_nColors, 2u);
        // The pixels move up to close the gap behind the shortened table: 40 bytes of header and
        // two entries of 4 bytes make 48.
        EXPECT_EQ(dst->m_pBits, reinterpret_cast<BYTE*>(dst->m_pInfo) + 48);
        EXPECT_EQ(Entry(*dst, 0), red);
        EXPECT_EQ(Entry(*dst, 1), white);
        EXPECT_EQ(dst->GetPixelValue(1, 0), 1u);
        EXPECT_EQ(dst->GetPixel(2, 0), red);
        // The shortened table ends before the pixels.
        RGBQUAD q;
        EXPECT_FALSE(dst->GetColorTable(2, 1, &q));
    }
    {
        SCOPED_TRACE("sixteen colors from the image");
        // The entries do not come in the order in which the pixels show them: black, white, red in
        // the row become black, red, white in the table, so the indices read 0, 2, 1. A change to
        // that order changes the output even if the colors stay right.
        auto dst = Convert(*Row24({black, white, red}), 4, TRUE);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->m_pInfo->biClrUsed, 3u);
        EXPECT_EQ(Entry(*dst, 0), black);
        EXPECT_EQ(Entry(*dst, 1), red);
        EXPECT_EQ(Entry(*dst, 2), white);
        EXPECT_EQ(dst->GetPixelValue(0, 0), 0u);
        EXPECT_EQ(dst->GetPixelValue(1, 0), 2u);
        EXPECT_EQ(dst->GetPixelValue(2, 0), 1u);
    }
    {
        SCOPED_TRACE("an 8-bit source takes its colors too");
        auto src = MakeDib({2, 1, 8});
        ASSERT_TRUE(src);
        // All pixels are black, so one entry is enough. Unlike an 8-bit target, which gives grays
        // the whole ramp, a 4-bit target gets just the colors found.
        auto dst = Convert(*src, 4, TRUE);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->m_pInfo->biClrUsed, 1u);
        EXPECT_EQ(Entry(*dst, 0), black);
    }
}

// Without colors from the image the fixed sixteen or the gray ramp stand in.
TEST_F(DibConvertTest, NoOptimalColorsIsNoFailure)
{
    ZEB_NEED_STANDIN();
    auto src = Row24({RGB(1, 2, 3), RGB(255, 255, 255), RGB(255, 0, 0)});
    zeb::testing::FailNext(Fault::HeapAlloc);
    SetLastError(0);
    auto four = Convert(*src, 4, TRUE);
    ASSERT_TRUE(four);
    // The conversion succeeds, but the failed attempt at a palette leaves its error code behind.
    // Callers must therefore judge by the returned pointer and not by GetLastError.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
    // After the fallback biClrUsed is 0, which means the full table for the depth, hence the 16
    // colors below. The plain conversion to 4 bits writes 16 here instead.
    EXPECT_EQ(four->m_pInfo->biClrUsed, 0u);
    EXPECT_EQ(four->m_nColors, 16u);
    EXPECT_EQ(Entry(*four, 9), RGB(255, 0, 0));
    EXPECT_EQ(four->GetPixelValue(2, 0), 9u);

    // Lets three heap allocations pass and fails the fourth, so the palette is given up midway and
    // not at its start.
    zeb::testing::FailNext(Fault::HeapAlloc, 3);
    auto eight = Convert(*src, 8);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->m_pInfo->biClrUsed, 256u);
    EXPECT_EQ(Entry(*eight, 200), RGB(200, 200, 200));
    EXPECT_EQ(eight->GetPixelValue(0, 0), 2u) << "(1, 2, 3) is nearest (2, 2, 2)";
    // The distance is the sum of the channel differences, not of their squares. From red to gray g
    // it is (255 - g) + g + g = 255 + g, smallest at g = 0. Squares would favor gray 85: 170 * 170
    // + 2 * 85 * 85 = 43350 against 65025 for black.
    EXPECT_EQ(eight->GetPixelValue(2, 0), 0u) << "red is 255 from black, more from any other gray";
}

TEST_F(DibConvertTest, WideningKeepsTheTableAndTheIndices)
{
    // A biClrUsed of 0 means 4 entries at 2 bits but 16 at 4 bits, so a full source table has its
    // count written out: 4 entries, pixels at 40 + 16 = 56. With biClrImportant set the 0 is kept,
    // and the table grows to 16 entries with the pixels at 40 + 64 = 104. A count of 3 stays 3,
    // giving 52.
    const struct
    {
        const char* name;
        DWORD clrUsed, clrImportant;
        DWORD newClrUsed, newClrImportant, newColors;
        DWORD offBits;
    } cases[] = {
        {"a full table: its count", 0, 0, 4, 0, 4, 56},
        {"biClrImportant alone: the full new table", 0, 3, 0, 3, 16, 104},
        {"a short table: its counts", 3, 2, 3, 2, 3, 52},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto src = MakeDib({5, 2, 2, BI_RGB, {}, c.clrUsed, c.clrImportant});
        ASSERT_TRUE(src);
        for (UINT i = 0; i < src->m_nColors; ++i)
        {
            src->m_pColors[i] = {BYTE(10 * i + 1), BYTE(10 * i + 2), BYTE(10 * i + 3), 0};
        }
        // The rows hold 0 1 2 3 0 and 3 2 1 0 3, so every index occurs. In the case with three
        // entries index 3 has no color; it must still be copied, and GetPixel must answer the same
        // for both images.
        for (int x = 0; x < 5; ++x)
        {
            src->SetPixelValue(x, 0, DWORD(x % 4));
            src->SetPixelValue(x, 1, DWORD(3 - x % 4));
        }
        auto dst = Convert(*src, 4);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->m_pInfo->biClrUsed, c.newClrUsed);
        EXPECT_EQ(dst->m_pInfo->biClrImportant, c.newClrImportant);
        EXPECT_EQ(dst->m_nColors, c.newColors);
        EXPECT_EQ(dst->m_pBits - reinterpret_cast<BYTE*>(dst->m_pInfo), ptrdiff_t(c.offBits));
        EXPECT_EQ(std::memcmp(dst->m_pColors, src->m_pColors, 4 * src->m_nColors), 0);
        // Entries the source did not have are black, not leftover memory.
        for (UINT i = src->m_nColors; i < dst->m_nColors; ++i)
        {
            EXPECT_EQ(Entry(*dst, i), 0u) << "entry " << i;
        }
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 5; ++x)
            {
                EXPECT_EQ(dst->GetPixelValue(x, y), src->GetPixelValue(x, y));
                EXPECT_EQ(dst->GetPixel(x, y), src->GetPixel(x, y));
            }
        }
    }
}

TEST_F(DibConvertTest, PixelsWithoutColor)
{
    // Index 1 lies beyond a 1-entry table; a 32-bit value of all ones is
    // white with its fourth byte set.
    auto pal = MakeDib({2, 1, 1, BI_RGB, {}, 1});
    ASSERT_TRUE(pal);
    pal->m_pColors[0] = {10, 20, 30, 0};
    pal->SetPixelValue(1, 0, 1);
    auto direct = Convert(*pal, 24);
    ASSERT_TRUE(direct);
    // The braces above fill blue, green, red in that order, so {10, 20, 30} reads back as RGB(30,
    // 20, 10).
    EXPECT_EQ(direct->GetPixel(0, 0), RGB(30, 20, 10));
    EXPECT_EQ(direct->GetPixelValue(1, 0), 0u) << "SetPixel refuses CLR_INVALID";

    auto wide = MakeDib({2, 1, 32});
    ASSERT_TRUE(wide);
    // As a number this is the same as CLR_INVALID. A conversion that compares the raw value with
    // it would take a white pixel for one without color and leave it at 0.
    wide->SetPixelValue(0, 0, 0xFFFFFFFF);
    wide->SetPixelValue(1, 0, 0x00000000);
    auto reduced = Convert(*wide, 2);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->GetPixelValue(0, 0), 3u) << "white";
    EXPECT_EQ(reduced->GetPixelValue(1, 0), 0u);
    auto sixteen = Convert(*wide, 16);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->GetPixelValue(0, 0), 0x7FFFu) << "white";
}

TEST_F(DibConvertTest, RowOrderAndEmptyImagesCarryOver)
{
    std::mt19937 rng(11);
    auto top = MakeDib({9, -4, 24});
    auto bottom = MakeDib({9, 4, 24});
    ASSERT_TRUE(top && bottom);
    // The same picture is stored in both row orders: y counts from the top in either image, so
    // equal coordinates mean equal pixels although the rows lie in opposite order in memory.
    zeb::test::FillPhotoLike(*top, rng);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 9; ++x)
        {
            bottom->SetPixel(x, y, top->GetPixel(x, y));
        }
    }
    for (WORD d : {1, 4, 8, 16, 32})
    {
        SCOPED_TRACE(d);
        auto a = Convert(*top, d), b = Convert(*bottom, d);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->m_pInfo->biHeight, -4);
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < 9; ++x)
            {
                // Compares indices and not colors, so at 8 bits the palette made from the image
                // must list its entries in the same order whichever way the rows are stored.
                ASSERT_EQ(a->GetPixelValue(x, y), b->GetPixelValue(x, y));
            }
        }
    }
    // Zero width or zero height is a valid image without pixels. It converts, and nothing is found
    // to build a palette from.
    for (const DibFormat& f : {DibFormat{0, 3, 24}, DibFormat{3, 0, 24}})
    {
        auto src = MakeDib(f);
        ASSERT_TRUE(src);
        auto dst = Convert(*src, 8);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->m_pInfo->biClrUsed, 256u) << "no colors: the gray ramp";
    }
}

TEST_F(DibConvertTest, RefusesRunLengthSourcesAndEmptyObjects)
{
    ZEB_NEED_STANDIN();
    BITMAPINFOHEADER h = zeb::test::Header(4, 4, 8, BI_RLE8, 0, 6);
    zeb::test::GlobalBlock block(zeb::test::MakeBlock(h, DIBLAYOUT(&h).cbAlloc));
    CDibData rle;
    // Release gives up the block as Attach takes it, so that the memory has one owner.
    ASSERT_TRUE(rle.Attach(block.Release()));
    const auto census = zeb::testing::TakeCensus();
    zeb::testing::FailNext(Fault::GlobalAlloc); // must stay unused
    // An allocation tried in spite of the armed fault would fail and replace this code. Finding
    // 1234 afterwards shows that the source is refused before any memory is asked for.
    SetLastError(1234);
    EXPECT_FALSE(Convert(rle, 24));
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(zeb::testing::TakeCensus(), census);
    // The fault was not used up and would otherwise hit the next GlobalAlloc.
    zeb::testing::ClearFaults();

    CDibData empty;
    EXPECT_FALSE(Convert(empty, 24));
    EXPECT_EQ(GetLastError(), 1234u);
    // The two calls differ on an empty object: ConvertFormat returns null and leaves the last
    // error alone, CreateEmptyCopy sets ERROR_INVALID_HANDLE.
    EXPECT_EQ(empty.CreateEmptyCopy(24), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Each allocation and lock of the empty copy fails in turn: NULL, the code
// of the failure, nothing left allocated.
TEST_F(DibConvertTest, EveryFailureOfTheEmptyCopyFreesEverything)
{
    ZEB_NEED_STANDIN();
    auto src = Row24({RGB(1, 2, 3), RGB(4, 5, 6)});
    // The skip counts how many calls of that kind pass before one fails, so it follows the order
    // of calls in the empty copy. An added or moved allocation or lock there shifts these numbers.
    const struct
    {
        Fault fault;
        unsigned skip;
        DWORD error;
    } cases[] = {
        {Fault::GlobalAlloc, 0, ERROR_NOT_ENOUGH_MEMORY},
        {Fault::GlobalLock, 0, ERROR_NOT_ENOUGH_MEMORY},
        {Fault::ArrayNew, 0, ERROR_OUTOFMEMORY},         // the object
        {Fault::ArrayNew, 1, ERROR_OUTOFMEMORY},         // its row table
        {Fault::GlobalLock, 1, ERROR_NOT_ENOUGH_MEMORY}, // Attach's lock
    };
    // One depth for each shape of result: a fixed table, a palette made from the image, and masks
    // without a table.
    for (WORD d : {1, 8, 16})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << d << " bits, fault " << int(c.fault) << " skip " << c.skip);
            const auto census = zeb::testing::TakeCensus();
            zeb::testing::FailNext(c.fault, c.skip, c.error);
            SetLastError(0);
            EXPECT_FALSE(Convert(*src, d));
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(zeb::testing::TakeCensus(), census);
            zeb::testing::ClearFaults();
        }
    }
}

// The row-wise, cached conversion against the pixel-by-pixel one, block for
// block, over every format and every target depth.
TEST_F(DibConvertTest, ConversionsAreThoseOfThePixelByPixelForm)
{
    std::mt19937 rng(12);
    int converted = 0;
    // At both widths the rows of 1 and 2 bits end inside a byte, so the handling of the last
    // pixels and of the padding is compared too.
    for (LONG width : {3, 70})
    {
        for (const auto& format : zeb::test::AllFormats(width, 5))
        {
            auto src = MakeDib(format);
            ASSERT_TRUE(src);
            // Fills 0 and 1 share random pixels and differ in how the color table is filled; fill
            // 2 has photo-like pixels instead.
            for (int fill = 0; fill < 3; ++fill)
            {
                if (src->m_pColors)
                {
                    zeb::test::FillRandomTable(*src, rng, fill == 1);
                }
                if (fill == 2)
                {
                    zeb::test::FillPhotoLike(*src, rng);
                }
                else
                {
                    zeb::test::FillRandomPixels(*src, rng);
                }
                for (WORD d : {1, 2, 4, 8, 16, 24, 32})
                {
                    for (BOOL optimal : {FALSE, TRUE})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << zeb::test::Describe(format) << " fill " << fill << " to "
                                     << d << (optimal ? " optimal" : ""));
                        auto fast = Convert(*src, d, optimal);
                        std::unique_ptr<CDibData> slow(
                            zeb::test::ReferenceConvert(*src, d, optimal));
                        // Both forms must refuse the same pairs. Only then may the loop skip a
                        // pair without a result.
                        ASSERT_EQ(!fast, !slow);
                        if (!fast)
                        {
                            continue;
                        }
                        ++converted;
                        ASSERT_EQ(zeb::test::BlockBytes(*fast), zeb::test::BlockBytes(*slow));
                        ASSERT_EQ(fast->m_nColors, slow->m_nColors);
                        // The first row in memory is the bottom one, row 4 of 5, for a positive
                        // height and row 0 for a negative one.
                        ASSERT_EQ(fast->m_pBits, fast->m_pRows[format.height > 0 ? 4 : 0]);
                    }
                }
            }
        }
    }
    // Pairs refused by both forms pass silently, so this count guards against a test that compares
    // nothing.
    EXPECT_GT(converted, 1000);
}

// Images large enough for the cache in front of the nearest-entry search.
TEST_F(DibConvertTest, LargeConversionsAreThoseOfThePixelByPixelForm)
{
    std::mt19937 rng(13);
    const DibFormat formats[] = {
        {301, 40, 8}, {301, -40, 8, BI_RGB, {}, 200}, {301, 40, 16}, {301, 40, 24}, {301, -40, 32}};
    for (const auto& format : formats)
    {
        auto src = MakeDib(format);
        ASSERT_TRUE(src);
        for (int fill = 0; fill < 2; ++fill)
        {
            if (src->m_pColors)
            {
                zeb::test::FillRandomTable(*src, rng, true);
            }
            if (fill == 0)
            {
                zeb::test::FillPhotoLike(*src, rng);
            }
            else
            {
                zeb::test::FillRandomPixels(*src, rng);
            }
            // Only targets with a color table, since the search for the nearest entry serves no
            // others.
            for (WORD d : {1, 2, 4, 8})
            {
                for (BOOL optimal : {FALSE, TRUE})
                {
                    SCOPED_TRACE(testing::Message()
                                 << zeb::test::Describe(format) << " fill " << fill << " to " << d
                                 << (optimal ? " optimal" : ""));
                    auto fast = Convert(*src, d, optimal);
                    std::unique_ptr<CDibData> slow(zeb::test::ReferenceConvert(*src, d, optimal));
                    ASSERT_EQ(!fast, !slow);
                    if (fast)
                    {
                        ASSERT_EQ(zeb::test::BlockBytes(*fast), zeb::test::BlockBytes(*slow));
                    }
                }
            }
        }
    }
}

// The caller's help changes how a conversion runs, not what it gives: rows
// mapped in uneven bands on threads of their own, and the octree's palette
// worked out by the caller, give the class's own result; a palette that the
// caller makes up is the one the result takes, under the class's rules.
TEST_F(DibConvertTest, AidedConversionsAreTheClasssOwn)
{
    std::mt19937 rng(14);
    int banded = 0;
    zeb::ConversionAids aids;
    // The contract of runBands: every row from 0 to rows is worked on exactly once, and all the
    // work is done when it returns. The counter is raised on the calling thread after the joins,
    // so it needs no lock.
    aids.runBands = [&banded](int64_t rows, const zeb::RowWork& work) {
        // For 40 rows the cuts are 0, 13, 13, 39, 40, giving bands of 13, 0, 26 and 1 rows. The
        // work must cope with an empty band and with bands finishing in any order. At least one
        // row is needed, as rows - 1 is a cut.
        const int64_t cuts[] = {0, rows / 3, rows / 3, rows - 1, rows};
        std::vector<std::thread> threads;
        for (size_t i = 0; i + 1 < std::size(cuts); ++i)
        {
            threads.emplace_back(work, cuts[i], cuts[i + 1]);
        }
        for (std::thread& t : threads)
        {
            t.join();
        }
        ++banded;
    };
    const DibFormat formats[] = {{301, 40, 24}, {301, -40, 32}, {301, 40, 16}, {301, 40, 8}};
    for (const auto& format : formats)
    {
        auto src = MakeDib(format);
        ASSERT_TRUE(src);
        if (src->m_pColors)
        {
            zeb::test::FillRandomTable(*src, rng, true);
        }
        zeb::test::FillPhotoLike(*src, rng);
        std::vector<std::pair<UINT, UINT>> asked;
        // Set anew for each format because it refers to src and asked, which end with the loop's
        // round. After the loop it is replaced before the aids are used again.
        aids.optimalColors = [&](RGBQUAD* pColors, UINT nLimit, UINT nDepth) {
            asked.emplace_back(nLimit, nDepth);
            return src->GetOptimalColors(pColors, nLimit, nDepth);
        };
        for (WORD d : {1, 4, 8})
        {
            for (BOOL optimal : {FALSE, TRUE})
            {
                SCOPED_TRACE(testing::Message() << zeb::test::Describe(format) << " to " << d
                                                << (optimal ? " optimal" : ""));
                auto expected = Convert(*src, d, optimal);
                asked.clear();
                banded = 0;
                std::unique_ptr<CDibData> got(zeb::ConvertFormatWith(*src, d, optimal, aids));
                ASSERT_EQ(!got, !expected);
                if (!got)
                {
                    continue;
                }
                EXPECT_EQ(zeb::test::BlockBytes(*got), zeb::test::BlockBytes(*expected));
                EXPECT_EQ(banded, 1);
                // An 8-bit target asks for a palette whenever the source has 16 bits or more,
                // whatever optimal says; a 4-bit target asks only when optimal is set; 1 bit never
                // asks. Limit and depth are then 256 and 8, or 16 and 4.
                const bool octree = (d == 8 && format.bits >= 16) || (d == 4 && optimal);
                EXPECT_EQ(asked.size(), octree ? 1u : 0u);
                if (octree && !asked.empty())
                {
                    EXPECT_EQ(asked[0], std::make_pair(UINT(d == 8 ? 256 : 16), UINT(d)));
                }
            }
        }
    }

    auto photo = MakeDib({301, 40, 24});
    ASSERT_TRUE(photo);
    zeb::test::FillPhotoLike(*photo, rng);
    // Blue comes first, so the entries are a dark red, a green and a light gray. The photo did not
    // give these colors, so finding them in the result shows that the caller's palette was used.
    const RGBQUAD made[3] = {{0, 0, 200, 0}, {10, 200, 30, 0}, {250, 250, 250, 0}};
    aids.optimalColors = [&](RGBQUAD* pColors, UINT, UINT) {
        std::memcpy(pColors, made, sizeof(made));
        // The returned count, not the limit asked for, sets the length of the table: 3 entries
        // instead of 256.
        return UINT(std::size(made));
    };
    std::unique_ptr<CDibData> got(zeb::ConvertFormatWith(*photo, 8, FALSE, aids));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->m_pInfo->biClrUsed, 3u);
    ASSERT_EQ(got->m_nColors, 3u);
    EXPECT_EQ(std::memcmp(got->m_pColors, made, sizeof(made)), 0);
    // A sample of rows 0, 13, 26 and 39 is enough here. Each pixel must have the index that the
    // result's own search gives for the source color, although the caller supplied the table.
    for (int y = 0; y < 40; y += 13)
    {
        for (int x = 0; x < 301; x += 29)
        {
            EXPECT_EQ(int(got->GetPixelValue(x, y)), got->GetNearestIndex(photo->GetPixel(x, y)));
        }
    }
}

// Images of over a quarter million pixels, where the conversion maps through
// cells of the color cube.
TEST_F(DibConvertTest, HugeConversionsAreThoseOfThePixelByPixelForm)
{
    std::mt19937 rng(14);
    // 640 by 420 is 268800 pixels, just over the quarter million. Smaller sizes would still pass
    // but no longer reach the cells.
    const DibFormat formats[] = {
        {640, -420, 24}, {640, 420, 32}, {640, 420, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}}};
    for (const auto& format : formats)
    {
        auto src = MakeDib(format);
        ASSERT_TRUE(src);
        zeb::test::FillPhotoLike(*src, rng);
        // Some noise and, at 32 bits, pixels of all ones.
        for (int i = 0; i < 20000; ++i)
        {
            // The order in which the three random values are drawn is up to the compiler, so the
            // noise may differ between builds. That does no harm, as both forms convert this same
            // image.
            src->SetPixelValue(int(rng() % 640), int(rng() % 420), rng());
        }
        src->SetPixelValue(5, 5, 0xFFFFFFFF);
        for (WORD d : {1, 2, 4, 8, 16})
        {
            for (BOOL optimal : {FALSE, TRUE})
            {
                // At 1, 2 and 16 bits the flag chooses no palette, and at 8 bits these sources get
                // one made from the image anyway, so just 4 bits is worth running twice.
                if (optimal && d != 4)
                {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << zeb::test::Describe(format) << " to " << d
                                                << (optimal ? " optimal" : ""));
                auto fast = Convert(*src, d, optimal);
                std::unique_ptr<CDibData> slow(zeb::test::ReferenceConvert(*src, d, optimal));
                // No pair may be refused here: even the 16-bit source converts to 16 bits, because
                // it has bit fields.
                ASSERT_TRUE(fast && slow);
                ASSERT_EQ(zeb::test::BlockBytes(*fast), zeb::test::BlockBytes(*slow));
            }
        }
    }
}

// The memory for speed (the walk's table of leaves, the cache and the cells
// of the nearest-entry search) may be refused one allocation after the
// other: the result stays the same. Only the object and its row table are
// needed.
TEST_F(DibConvertTest, RefusedMemoryForSpeedChangesNothing)
{
    ZEB_NEED_STANDIN();
    std::mt19937 rng(15);
    // 270000 pixels, enough for the cells as well, so that their memory is among the allocations
    // refused below.
    auto src = MakeDib({600, 450, 24});
    ASSERT_TRUE(src);
    zeb::test::FillPhotoLike(*src, rng);
    for (WORD d : {4, 8})
    {
        auto expected = Convert(*src, d, TRUE);
        ASSERT_TRUE(expected);
        for (unsigned skip = 0; skip < 8; ++skip)
        {
            SCOPED_TRACE(testing::Message() << d << " bits, allocation " << skip << " refused");
            const auto census = zeb::testing::TakeCensus();
            zeb::testing::FailNext(Fault::ArrayNew, skip);
            auto got = Convert(*src, d, TRUE);
            // Cleared right after the conversion, because a fault whose turn never came would stay
            // armed and hit a later allocation.
            zeb::testing::ClearFaults();
            // Allocations 0 and 1 are the object and its row table, without which there is no
            // result. From 2 on a refusal may cost speed alone, so the bytes must equal those made
            // with all the memory.
            if (skip < 2)
            {
                EXPECT_FALSE(got);
                EXPECT_EQ(zeb::testing::TakeCensus(), census);
                continue;
            }
            ASSERT_TRUE(got);
            EXPECT_EQ(zeb::test::BlockBytes(*got), zeb::test::BlockBytes(*expected));
        }
    }
}

} // namespace
