// Single pixels and color-table runs at every depth.
#include "ZebSaveBmp/dib/DibData.h"
#include "support/Dibs.h"
#include "support/ZebTest.h"

#include <cstring>

namespace
{

using zeb::test::DibFormat;
using zeb::test::MakeDib;

// Checks single pixels against bytes written out by hand, so that errors shared by reading and
// writing cannot cancel out. Indices and direct colors are stored and read at known places in the
// rows, then come the failures, the nearest-entry search and the copying of table runs. Where a
// call should leave the last error alone, the tests set it to 1234 first and look for that value
// afterwards.
class DibPixelsTest : public zeb::test::Test
{
};

// Fills the table from entry 0, one call per color. A COLORREF has red in its low byte while an
// RGBQUAD begins with blue, hence the reordering. A failed ASSERT_TRUE leaves only this helper,
// not the test that called it.
void SetTable(CDibData& dib, std::initializer_list<COLORREF> colors)
{
    UINT i = 0;
    for (COLORREF c : colors)
    {
        const RGBQUAD q = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
        ASSERT_TRUE(dib.SetColorTable(i++, 1, &q));
    }
}

TEST_F(DibPixelsTest, StoresPaletteIndicesWhereTheFormatPutsThem)
{
    // Pixels fill a byte from its high bits down. For 2 bits, x 5 and value 1, the pixel starts at
    // bit 10 of the row, so it lies in byte 1, two bits in: 01 there gives 0x10. In a byte of 0xFF
    // the other six bits stay set, which gives 0xDF.
    const struct
    {
        WORD bits;
        int x;
        DWORD value;
        int byte;
        BYTE expected; // the byte after writing into a byte of 0x00 / of 0xFF
        BYTE expectedInFull;
    } cases[] = {
        {1, 0, 1, 0, 0x80, 0xFF},   {1, 7, 1, 0, 0x01, 0xFF},    {1, 8, 1, 1, 0x80, 0xFF},
        {1, 3, 0, 0, 0x00, 0xEF},   {2, 0, 2, 0, 0x80, 0xBF},    {2, 3, 3, 0, 0x03, 0xFF},
        {2, 5, 1, 1, 0x10, 0xDF},   {4, 0, 0xA, 0, 0xA0, 0xAF},  {4, 1, 0x5, 0, 0x05, 0xF5},
        {4, 3, 0x0, 1, 0x00, 0xF0}, {8, 2, 0xC3, 2, 0xC3, 0xC3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, x " << c.x);
        // A byte of zeros shows the bits that are set; a byte of ones shows that the old bits of
        // the pixel are cleared first and that its neighbours survive.
        for (const BYTE fill : {BYTE(0x00), BYTE(0xFF)})
        {
            auto dib = MakeDib({16, 2, c.bits});
            ASSERT_TRUE(dib);
            // Sixteen pixels at 1 bit take two bytes, padded to four, so four bytes exist in the
            // row at every depth tried.
            std::memset(dib->m_pRows[1], fill, 4);
            ASSERT_TRUE(dib->SetPixelValue(c.x, 1, c.value));
            EXPECT_EQ(dib->m_pRows[1][c.byte], fill ? c.expectedInFull : c.expected);
            EXPECT_EQ(dib->GetPixelValue(c.x, 1), c.value);
            for (int b = 0; b < 4; ++b)
            {
                if (b != c.byte)
                {
                    EXPECT_EQ(dib->m_pRows[1][b], fill) << "byte " << b;
                }
            }
        }
    }
}

TEST_F(DibPixelsTest, ReadsAndWritesTheByteOrdersOfDirectColor)
{
    // Each case gives a pixel's bytes, the number they form with the low byte first, and the
    // color. At 4-4-4 the bytes 0x21, 0x03 form 0x0321: red 3, green 2 and blue 1 are shifted up
    // by four to 0x30, 0x20 and 0x10. Narrow channels are shifted and not stretched, so a full
    // 5-bit channel reads 0xF8 and not 0xFF. Writing drops low bits: red 8 becomes 1 in five bits,
    // stored as 0x0800.
    const struct
    {
        const char* name;
        DibFormat format;
        std::vector<BYTE> stored;
        DWORD raw;
        COLORREF color;
        COLORREF written;             // the color SetPixel is given
        std::vector<BYTE> afterWrite; // what it stores
    } cases[] = {
        {"24 bits: blue, green, red",
         {2, 1, 24},
         {0x10, 0x20, 0x30},
         0x302010,
         0x00102030,
         0x00102030,
         {0x10, 0x20, 0x30}},
        {"32 bits BI_RGB: the fourth byte ignored, written 0",
         {2, 1, 32},
         {0x10, 0x20, 0x30, 0x40},
         0x40302010,
         0x00102030,
         0x00102030,
         {0x10, 0x20, 0x30, 0x00}},
        {"16 bits 5-5-5 by default: plain shifts",
         {2, 1, 16},
         {0xFF, 0x7F},
         0x7FFF,
         0x00F8F8F8,
         0x00FFFFFF,
         {0xFF, 0x7F}},
        {"16 bits 5-6-5",
         {2, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
         {0xFF, 0xFF},
         0xFFFF,
         0x00F8FCF8,
         0x00FFFFFF,
         {0xFF, 0xFF}},
        {"16 bits 5-6-5, one channel",
         {2, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
         {0x00, 0xF8},
         0xF800,
         0x000000F8,
         0x00000008,
         {0x00, 0x08}},
        {"32 bits bit fields, blue high",
         {2, 1, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}},
         {0x10, 0x20, 0x30, 0x40},
         0x40302010,
         0x00302010,
         0x00302010,
         {0x10, 0x20, 0x30, 0x00}},
        {"32 bits 4-4-4 bit fields",
         {2, 1, 32, BI_BITFIELDS, {0xF00, 0xF0, 0xF}},
         {0x21, 0x03, 0, 0},
         0x0321,
         0x00102030,
         0x00FFFFFF,
         {0xFF, 0x0F, 0, 0}},
        // Channels wider than 8 bits read as their top 8 bits and are
        // stored with their low bits 0.
        {"32 bits 10-10-10",
         {2, 1, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}},
         {0xFF, 0xFF, 0xFF, 0x3F},
         0x3FFFFFFF,
         0x00FFFFFF,
         0x00FFFFFF,
         {0xFC, 0xF3, 0xCF, 0x3F}},
        {"16 bits with a 10-bit red",
         {2, 1, 16, BI_BITFIELDS, {0xFFC0, 0x003F, 0}},
         {0xFF, 0xFF},
         0xFFFF,
         0x0000FCFF,
         0x0000FF00,
         {0x3F, 0x00}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dib = MakeDib(c.format);
        ASSERT_TRUE(dib);
        // The pixel under test is the second one, x 1. The size of the stored bytes is also the
        // size of a pixel, so this skips exactly pixel 0, which is checked as the untouched
        // neighbour below.
        BYTE* p = dib->m_pRows[0] + c.stored.size();
        std::memcpy(p, c.stored.data(), c.stored.size());
        EXPECT_EQ(dib->GetPixelValue(1, 0), c.raw);
        EXPECT_EQ(dib->GetPixel(1, 0), c.color);
        // Filling the pixel with 0xEE first makes any byte that SetPixel leaves unwritten show,
        // such as the fourth byte at 32 bits, which has to become 0.
        std::memset(p, 0xEE, c.stored.size());
        ASSERT_TRUE(dib->SetPixel(1, 0, c.written));
        EXPECT_EQ(std::vector<BYTE>(p, p + c.stored.size()), c.afterWrite);
        EXPECT_EQ(dib->m_pRows[0][0], 0) << "the neighbour";
    }
}

TEST_F(DibPixelsTest, RowZeroIsTheTopRowInBothOrders)
{
    for (LONG height : {3L, -3L})
    {
        SCOPED_TRACE(height);
        auto dib = MakeDib({2, height, 8});
        ASSERT_TRUE(dib);
        ASSERT_TRUE(dib->SetPixelValue(1, 0, 7));
        // A positive height stores the bottom row first, so the top row is the third one. Two
        // 8-bit pixels are padded to a row of 4 bytes, which puts it 2 * 4 bytes in. With a
        // negative height it comes first.
        const BYTE* top = height > 0 ? dib->m_pBits + 2 * 4 : dib->m_pBits;
        EXPECT_EQ(top[1], 7);
        EXPECT_EQ(dib->GetPixelValue(1, 0), 7u);
    }
}

TEST_F(DibPixelsTest, FailsOutsideTheImageAndWithoutADibTouchingNothing)
{
    for (LONG height : {3L, -3L})
    {
        auto dib = MakeDib({5, height, 24});
        ASSERT_TRUE(dib);
        const auto before = zeb::test::BlockBytes(*dib);
        // The first four points lie one step past each edge. Row 3 is outside for height -3 too,
        // since the magnitude counts. The extreme values would overflow if an offset were computed
        // before the range check.
        const int outside[][2] = {{-1, 0}, {5, 0}, {0, -1}, {0, 3}, {INT32_MIN, 0}, {0, INT32_MAX}};
        for (const auto& xy : outside)
        {
            SCOPED_TRACE(testing::Message() << height << ": " << xy[0] << ", " << xy[1]);
            SetLastError(1234);
            EXPECT_EQ(dib->GetPixelValue(xy[0], xy[1]), 0xFFFFFFFFu);
            EXPECT_EQ(dib->GetPixel(xy[0], xy[1]), CLR_INVALID);
            EXPECT_FALSE(dib->SetPixelValue(xy[0], xy[1], 0));
            EXPECT_FALSE(dib->SetPixel(xy[0], xy[1], 0));
            EXPECT_EQ(GetLastError(), 1234u);
        }
        EXPECT_EQ(zeb::test::BlockBytes(*dib), before);
    }
    // An object without a DIB gives the same failure values, and it too leaves the last error
    // alone.
    CDibData empty;
    SetLastError(1234);
    EXPECT_EQ(empty.GetPixelValue(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(empty.GetPixel(0, 0), CLR_INVALID);
    EXPECT_FALSE(empty.SetPixelValue(0, 0, 0));
    EXPECT_FALSE(empty.SetPixel(0, 0, 0));
    EXPECT_EQ(empty.GetNearestIndex(COLORREF(0)), -1);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(DibPixelsTest, TellsPixelsThatHaveNoColor)
{
    // An index beyond a 16-entry table.
    auto pal = MakeDib({2, 1, 8, BI_RGB, {}, 16});
    ASSERT_TRUE(pal);
    // Index 20 fits into 8 bits though the table ends at 15. SetPixelValue therefore stores it and
    // GetPixelValue returns it; only the lookup of its color fails.
    ASSERT_TRUE(pal->SetPixelValue(0, 0, 20));
    EXPECT_EQ(pal->GetPixelValue(0, 0), 20u);
    EXPECT_EQ(pal->GetPixel(0, 0), CLR_INVALID);
    // 15 is the last index with an entry. That entry was never set, so the color is black, 0, and
    // not CLR_INVALID.
    ASSERT_TRUE(pal->SetPixelValue(1, 0, 15));
    EXPECT_EQ(pal->GetPixel(1, 0), 0u);

    // A 32-bit value of all ones has a color, in both codings: opaque white.
    for (DWORD compression : {DWORD(BI_RGB), DWORD(BI_BITFIELDS)})
    {
        // The masks are passed in both rounds, but only BI_BITFIELDS has a use for them.
        auto dib = MakeDib({1, 1, 32, compression, {0xFF0000, 0xFF00, 0xFF}});
        ASSERT_TRUE(dib);
        ASSERT_TRUE(dib->SetPixelValue(0, 0, 0xFFFFFFFF));
        // Here a valid pixel reads the same as the failure value of GetPixelValue, so that result
        // alone does not prove a failure; GetPixel tells the two apart.
        EXPECT_EQ(dib->GetPixelValue(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(dib->GetPixel(0, 0), RGB(255, 255, 255));
        // SetPixel refuses CLR_INVALID and writes nothing.
        EXPECT_FALSE(dib->SetPixel(0, 0, CLR_INVALID));
        EXPECT_EQ(dib->GetPixelValue(0, 0), 0xFFFFFFFFu);
    }
}

TEST_F(DibPixelsTest, FindsTheNearestEntryTheLowestIndexWinningTies)
{
    // In the first case the channel differences add up to 55 + 55 + 255 = 365 for white and 200 +
    // 200 = 400 for black, so index 1 wins. In the case with clrUsed 5, entry 5 is only 1 away per
    // channel but lies past the limit, so entry 4 is the answer.
    const struct
    {
        const char* name;
        std::vector<COLORREF> table;
        DWORD clrUsed;
        COLORREF color;
        int expected;
    } cases[] = {
        {"white is 365 away, black 400",
         {RGB(0, 0, 0), RGB(255, 255, 255)},
         0,
         RGB(200, 200, 0),
         1},
        {"equal entries 3 and 7 give 3",
         {RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(90, 90, 90), RGB(0, 0, 0), RGB(0, 0, 0),
          RGB(0, 0, 0), RGB(90, 90, 90)},
         0,
         RGB(100, 100, 100),
         3},
        {"equal distances in different directions give the lower index",
         {RGB(10, 0, 0), RGB(0, 10, 0), RGB(0, 0, 10)},
         0,
         RGB(0, 0, 0),
         0},
        {"an exact match ends the search",
         {RGB(50, 50, 50), RGB(7, 8, 9), RGB(7, 8, 9)},
         0,
         RGB(7, 8, 9),
         1},
        {"the reserved byte plays no part", {RGB(1, 2, 3)}, 0, RGB(1, 2, 3), 0},
        {"biClrUsed limits the search",
         {RGB(0, 0, 0), RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), RGB(100, 100, 100)},
         5,
         RGB(99, 99, 99),
         4},
        {"the farthest color of all", {RGB(255, 255, 255), RGB(0, 0, 0)}, 0, RGB(255, 255, 255), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dib = MakeDib({1, 1, 8});
        ASSERT_TRUE(dib);
        UINT i = 0;
        for (COLORREF e : c.table)
        {
            // The reserved byte is nonzero and different in each entry, so a search that counted
            // it would measure other distances.
            const RGBQUAD q = {GetBValue(e), GetGValue(e), GetRValue(e), BYTE(0xA5 + i)};
            ASSERT_TRUE(dib->SetColorTable(i++, 1, &q));
        }
        // Entries left black beyond the test's table would be nearer for
        // some colors: fill them with a color far from all.
        const RGBQUAD distant = {0, 255, 0, 0};
        // i carries on from the loop above, so the entries of the case itself stay as they are.
        for (; i < 256; ++i)
        {
            ASSERT_TRUE(dib->SetColorTable(i, 1, &distant));
        }
        // A clrUsed of 0 means that the case sets no limit of its own; the header then counts
        // exactly the entries of the case.
        dib->m_pInfo->biClrUsed = c.clrUsed ? c.clrUsed : DWORD(c.table.size());
        EXPECT_EQ(dib->GetNearestIndex(c.color), c.expected);
        const RGBQUAD q = {GetBValue(c.color), GetGValue(c.color), GetRValue(c.color), 0x77};
        // The overload for RGBQUAD has to agree with the one for COLORREF, whatever the reserved
        // byte holds.
        EXPECT_EQ(dib->GetNearestIndex(&q), c.expected);
        // On a DIB with a table SetPixel stores the index of the nearest entry, so the pixel must
        // hold the same result.
        ASSERT_TRUE(dib->SetPixel(0, 0, c.color));
        EXPECT_EQ(dib->GetPixelValue(0, 0), DWORD(c.expected));
    }
}

TEST_F(DibPixelsTest, SearchesNothingWithoutATable)
{
    auto dib = MakeDib({1, 1, 24});
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->GetNearestIndex(COLORREF(0)), -1);
    // CLR_INVALID is taken as white in the search.
    auto pal = MakeDib({1, 1, 1});
    ASSERT_TRUE(pal);
    SetTable(*pal, {RGB(0, 0, 0), RGB(255, 255, 255)});
    // The search accepts the value that SetPixel refuses: the refusal belongs to SetPixel and not
    // to GetNearestIndex.
    EXPECT_EQ(pal->GetNearestIndex(CLR_INVALID), 1);
}

TEST_F(DibPixelsTest, CopiesColorTableRunsOrFailsAsTheTableSays)
{
    auto dib = MakeDib({1, 1, 4, BI_RGB, {}, 6});
    ASSERT_TRUE(dib);
    const RGBQUAD in[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    RGBQUAD out[2] = {};
    // Entries 4 and 5 are the last two of six, so this run ends exactly at the end of the table
    // and must still be accepted.
    ASSERT_TRUE(dib->SetColorTable(4, 2, in));
    ASSERT_TRUE(dib->GetColorTable(4, 2, out));
    EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
    EXPECT_EQ(std::memcmp(dib->m_pColors + 4, in, sizeof(in)), 0);

    auto direct = MakeDib({1, 1, 24});
    ASSERT_TRUE(direct);
    CDibData empty;
    // Runs outside the table fail without a code, while a count of 0 or a NULL buffer sets
    // ERROR_INVALID_PARAMETER. A missing DIB is noticed before either, so it gives
    // ERROR_INVALID_HANDLE even with both arguments bad. Starting at 0xFFFFFFFF, a run of two
    // would end at 1 in 32-bit arithmetic and pass a check that only added the two numbers.
    const struct
    {
        const char* name;
        const CDibData* dib;
        UINT first, count;
        bool null;
        DWORD error; // 1234: left as it was
    } cases[] = {
        {"a run beyond the table", dib.get(), 5, 2, false, 1234},
        {"a run that wraps", dib.get(), 0xFFFFFFFF, 2, false, 1234},
        {"no table at 24 bits", direct.get(), 0, 1, false, 1234},
        {"a count of 0", dib.get(), 0, 0, false, ERROR_INVALID_PARAMETER},
        {"a NULL buffer", dib.get(), 0, 1, true, ERROR_INVALID_PARAMETER},
        {"no DIB, whatever the arguments", &empty, 0, 0, true, ERROR_INVALID_HANDLE},
        {"no DIB", &empty, 0, 1, false, ERROR_INVALID_HANDLE},
    };
    const auto before = zeb::test::BlockBytes(*dib);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetColorTable needs a non-const object. The cast is allowed because the three DIBs
        // pointed at were not created const.
        CDibData* target = const_cast<CDibData*>(c.dib);
        SetLastError(1234);
        EXPECT_FALSE(target->GetColorTable(c.first, c.count, c.null ? nullptr : out));
        EXPECT_EQ(GetLastError(), c.error);
        // The marker is set again because the call before may have replaced it.
        SetLastError(1234);
        EXPECT_FALSE(target->SetColorTable(c.first, c.count, c.null ? nullptr : in));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(zeb::test::BlockBytes(*dib), before);
}

} // namespace
