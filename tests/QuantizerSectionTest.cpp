// The quantizer fed from a GDI DIB section, at every depth a section has.
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/quantize/Quantizer.h"
#include "support/Gdi.h"
#include "support/Reference.h"
#include "support/ZebTest.h"

#include <cstring>
#include <random>

namespace
{

using zeb::test::DibInfo;
using zeb::test::GdiBitmap;
using zeb::test::OpenQuantizer;
using zeb::testing::Fault;

class QuantizerSectionTest : public zeb::test::Test
{
};

struct SectionFormat
{
    const char* name;
    WORD bits;
    DWORD compression;
    DWORD masks[3];
};

// A section with random pixels (and a random table of its own), and the
// colors its pixels stand for as the quantizer must read them, bottom row
// first, each row from the left.
struct Section
{
    GdiBitmap bitmap;
    std::vector<COLORREF> colors;
};

DWORD Masked(DWORD v, DWORD mask, int leftShift)
{
    if (mask == 0)
    {
        return 0;
    }
    DWORD x = (v & mask) >> std::countr_zero(mask);
    if (leftShift < 0)
    {
        return BYTE(x >> -leftShift); // wider than 8 bits: its top 8
    }
    return BYTE(x << leftShift);
}

Section MakeSection(const SectionFormat& f, LONG width, LONG height, std::mt19937& rng)
{
    DibInfo info(width, height, f.bits, f.compression);
    std::vector<RGBQUAD> table;
    if (f.bits <= 8)
    {
        for (int i = 0; i < (1 << f.bits); ++i)
        {
            table.push_back({BYTE(rng()), BYTE(rng()), BYTE(rng()), 0});
        }
        info.SetColors(table);
    }
    if (f.compression == BI_BITFIELDS)
    {
        info.SetMasks(f.masks[0], f.masks[1], f.masks[2]);
    }
    void* bits = nullptr;
    Section s{GdiBitmap(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0)),
              {}};
    // Some GDIs refuse masks that leave a channel without bits.
    EXPECT_TRUE((s.bitmap.Get() && bits) || !ZEB_HAS_STANDIN) << f.name;
    if (!bits)
    {
        return s;
    }
    const LONG rows = height < 0 ? -height : height;
    const size_t stride = zeb::test::DwordStride(width, f.bits);
    BYTE* p = static_cast<BYTE*>(bits);
    for (size_t i = 0; i < stride * size_t(rows); ++i)
    {
        p[i] = BYTE(rng());
    }
    static const DWORD k16[3] = {0x7C00, 0x03E0, 0x001F};
    static const DWORD k32[3] = {0xFF0000, 0xFF00, 0xFF};
    const DWORD* masks = f.compression == BI_BITFIELDS ? f.masks : (f.bits == 16 ? k16 : k32);
    // Every path walks from the image's true bottom, though GetObjectA
    // reports a top-down section as bottom-up.
    const bool storedTopDown = height < 0;
    for (LONG fromBottom = 0; fromBottom < rows; ++fromBottom)
    {
        const LONG memRow = storedTopDown ? rows - 1 - fromBottom : fromBottom;
        const BYTE* row = p + size_t(memRow) * stride;
        for (LONG x = 0; x < width; ++x)
        {
            const DWORD v = zeb::test::ReadRaw(row, x, f.bits);
            COLORREF c;
            if (f.bits <= 8)
            {
                c = RGB(table[v].rgbRed, table[v].rgbGreen, table[v].rgbBlue);
            }
            else if (f.bits == 24)
            {
                c = RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
            }
            else
            {
                // 16 bits widen by 8 minus the mask's bits; 32 bits do not
                // widen. A channel wider than 8 bits gives its top 8 at both.
                auto ch = [&](int i) {
                    const int loss = 8 - std::popcount(masks[i]);
                    return Masked(v, masks[i], f.bits == 16 || loss < 0 ? loss : 0);
                };
                c = RGB(ch(0), ch(1), ch(2));
            }
            s.colors.push_back(c);
        }
    }
    return s;
}

const SectionFormat kFormats[] = {
    {"1 bit", 1, BI_RGB, {}},
    {"4 bits", 4, BI_RGB, {}},
    {"8 bits", 8, BI_RGB, {}},
    {"16 bits 5-5-5", 16, BI_RGB, {}},
    {"16 bits 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {"16 bits 4-4-4", 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}},
    {"16 bits, a 10-bit red and no blue", 16, BI_BITFIELDS, {0xFFC0, 0x003F, 0}},
    {"24 bits", 24, BI_RGB, {}},
    {"32 bits", 32, BI_RGB, {}},
    {"32 bits, blue high", 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}},
    {"32 bits 10-10-10", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}},
};

// Against a tree fed color by color from an independent reading of the
// pixels, in both row orders, at several limits and depths.
TEST_F(QuantizerSectionTest, AddsEveryPixelBottomRowFirst)
{
    std::mt19937 rng(20);
    for (const auto& f : kFormats)
    {
        for (LONG height : {7L, -7L})
        {
            for (UINT limit : {1u, 16u, 256u})
            {
                SCOPED_TRACE(testing::Message()
                             << f.name << ", height " << height << ", limit " << limit);
                Section s = MakeSection(f, 37, height, rng);
                if (!s.bitmap.Get() && !ZEB_HAS_STANDIN)
                {
                    continue; // refused by the platform, nothing to walk
                }
                ASSERT_TRUE(s.bitmap.Get());
                const UINT depth = limit == 16 ? 4 : 8;
                OpenQuantizer fast(limit, depth), slow(limit, depth);
                ASSERT_TRUE(fast.ProcessDibSection(s.bitmap.Get()));
                for (COLORREF c : s.colors)
                {
                    slow.Insert(GetRValue(c), GetGValue(c), GetBValue(c));
                }
                ASSERT_EQ(fast.Shape(), slow.Shape());
            }
        }
    }
}

// The one colour the quantizer finds in a 2 x 1 section of two equal pixels
// of the depth and masks; CLR_INVALID when it finds not exactly one.
COLORREF OnlyColorOfSection(WORD bits, DWORD compression, const DWORD* masks, DWORD pixel)
{
    DibInfo info(2, 1, bits, compression);
    if (compression == BI_BITFIELDS)
    {
        info.SetMasks(masks[0], masks[1], masks[2]);
    }
    void* pBits = nullptr;
    GdiBitmap section(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0));
    if (!section.Get())
    {
        return CLR_INVALID;
    }
    BYTE* p = static_cast<BYTE*>(pBits);
    const size_t cb = bits / 8;
    std::memcpy(p, &pixel, cb);
    std::memcpy(p + cb, &pixel, cb);
    OpenQuantizer q(256, 8);
    if (!q.ProcessDibSection(section.Get()))
    {
        return CLR_INVALID;
    }
    const auto palette = q.Palette();
    return palette.size() == 1 ? RGB(palette[0].rgbRed, palette[0].rgbGreen, palette[0].rgbBlue)
                               : CLR_INVALID;
}
TEST_F(QuantizerSectionTest, WidensSixteenBitChannelsByShiftsAlone)
{
    const struct
    {
        DWORD compression;
        DWORD masks[3];
        WORD pixel;
        COLORREF color;
    } cases[] = {
        {BI_RGB, {}, 0x7FFF, RGB(248, 248, 248)},
        {BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0xFFFF, RGB(248, 252, 248)},
        {BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0x0821, RGB(8, 4, 8)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(OnlyColorOfSection(16, c.compression, c.masks, c.pixel), c.color);
    }
}

// A 32-bit channel of 8 bits or fewer is taken as it is, not widened; a
// wider one gives its top 8 bits, as the class reads it.
TEST_F(QuantizerSectionTest, ThirtyTwoBitChannelsAreNotWidenedButWideOnesGiveTheirTopBits)
{
    const struct
    {
        DWORD masks[3];
        DWORD pixel;
        COLORREF color;
    } cases[] = {
        {{0x3FF00000, 0x000FFC00, 0x000003FF}, 0x20080200, RGB(128, 128, 128)}, // mid-grey
        {{0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FFFFFFF, RGB(255, 255, 255)},
        {{0x3FF00000, 0x000FFC00, 0x000003FF}, 0x000FFC00, RGB(0, 255, 0)},
        {{0x00FF0000, 0x0000FF00, 0x000000FF}, 0x00123456, RGB(0x12, 0x34, 0x56)},
        {{0x00007C00, 0x000003E0, 0x0000001F}, 0x00007FFF, RGB(31, 31, 31)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.masks[0] << " " << c.pixel);
        EXPECT_EQ(OnlyColorOfSection(32, BI_BITFIELDS, c.masks, c.pixel), c.color);
    }
}

TEST_F(QuantizerSectionTest, RefusesWhatIsNoSectionAddingNothing)
{
    ZEB_NEED_STANDIN();
    std::mt19937 rng(21);
    OpenQuantizer q(16, 4);
    q.Insert(1, 2, 3);
    const std::string before = q.Shape();

    GdiBitmap device(CreateBitmap(4, 4, 1, 32, nullptr));
    ASSERT_TRUE(device.Get());
    EXPECT_FALSE(q.ProcessDibSection(device.Get()));
    EXPECT_FALSE(q.ProcessDibSection(nullptr));

    Section s = MakeSection(kFormats[7], 5, 5, rng);
    zeb::testing::FailNext(Fault::GetObjectA);
    EXPECT_FALSE(q.ProcessDibSection(s.bitmap.Get()));
    EXPECT_EQ(q.Shape(), before);

    // A deleted handle.
    HBITMAP stale = s.bitmap.Release();
    DeleteObject(stale);
    EXPECT_FALSE(q.ProcessDibSection(stale));
    EXPECT_EQ(q.Shape(), before);
}

// GetDIBits fails on the third row: the two rows before it stay added.
TEST_F(QuantizerSectionTest, ARowThatCannotBeReadEndsTheWalk)
{
    ZEB_NEED_STANDIN();
    std::mt19937 rng(22);
    Section s = MakeSection(kFormats[2], 6, 4, rng);
    OpenQuantizer q(256, 8), expected(256, 8);
    zeb::testing::FailNext(Fault::GetDIBits, 2);
    EXPECT_FALSE(q.ProcessDibSection(s.bitmap.Get()));
    for (size_t i = 0; i < 12; ++i)
    {
        expected.Insert(GetRValue(s.colors[i]), GetGValue(s.colors[i]), GetBValue(s.colors[i]));
    }
    EXPECT_EQ(q.Shape(), expected.Shape());
}

TEST_F(QuantizerSectionTest, WantOfMemoryIsReported)
{
    ZEB_NEED_STANDIN();
    std::mt19937 rng(23);
    for (const auto& f : {kFormats[1], kFormats[7]})
    {
        SCOPED_TRACE(f.name);
        Section s = MakeSection(f, 9, 9, rng);
        for (unsigned skip : {0u, 5u, 40u})
        {
            OpenQuantizer q(8, 8);
            zeb::testing::FailNext(Fault::HeapAlloc, skip);
            SetLastError(0);
            EXPECT_FALSE(q.ProcessDibSection(s.bitmap.Get()));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
            EXPECT_TRUE(q.Failed());
            EXPECT_EQ(q.Broken(), "");
            zeb::testing::ClearFaults();
        }
    }
    // The row buffer of a palette section.
    Section s = MakeSection(kFormats[0], 9, 9, rng);
    OpenQuantizer q(8, 8);
    zeb::testing::FailNext(Fault::ArrayNew);
    SetLastError(0);
    EXPECT_FALSE(q.ProcessDibSection(s.bitmap.Get()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
    EXPECT_EQ(q.GetLeafCount(), 0u);
}

// Large enough for the walk's table of leaves.
TEST_F(QuantizerSectionTest, LargeSectionsBuildTheSameTree)
{
    std::mt19937 rng(24);
    for (const auto& f : {kFormats[2], kFormats[4], kFormats[7], kFormats[8]})
    {
        SCOPED_TRACE(f.name);
        Section s = MakeSection(f, 300, -40, rng);
        OpenQuantizer fast(256, 8), slow(256, 8);
        ASSERT_TRUE(fast.ProcessDibSection(s.bitmap.Get()));
        for (COLORREF c : s.colors)
        {
            slow.Insert(GetRValue(c), GetGValue(c), GetBValue(c));
        }
        ASSERT_EQ(fast.Shape(), slow.Shape());
    }
}

} // namespace
