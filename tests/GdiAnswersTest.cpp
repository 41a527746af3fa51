// What GDI answers where a caller could take another answer for granted:
// the records of sections, format queries, the return values of calls that
// fetch no pixels, the headers and depths the calls take, the sizes of
// records and rows, and what a memory DC holds. These run on every system's
// GDI with the same expectations, as the real platform answers.
#include "support/Blocks.h"
#include "support/Gdi.h"
#include "support/ZebTest.h"

#include <cstring>
#include <vector>

namespace
{

using zeb::test::BitmapRecipe;
using zeb::test::DibInfo;
using zeb::test::GdiBitmap;
using zeb::test::MemoryDc;
using zeb::test::ScreenDc;
using zeb::test::TestBitmap;

class GdiAnswers : public zeb::test::Test
{
};

constexpr BYTE kUntouched = 0xEE;

// The record of a top-down section gives its row count, not its row order;
// the memory behind bmBits is in the section's own order all the same.
TEST_F(GdiAnswers, ATopDownSectionsRecordGivesItsHeightAsPositive)
{
    for (WORD bits : {1, 4, 8, 16, 24, 32})
    {
        SCOPED_TRACE(bits);
        DibInfo info(4, -4, bits);
        void* pBits = nullptr;
        GdiBitmap h(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0));
        ASSERT_NE(h.Get(), nullptr);
        DIBSECTION ds{};
        ASSERT_EQ(GetObjectA(h.Get(), sizeof(ds), &ds), int(sizeof(ds)));
        EXPECT_EQ(ds.dsBmih.biHeight, 4);
        EXPECT_EQ(ds.dsBm.bmHeight, 4);
        EXPECT_EQ(ds.dsBm.bmBits, pBits);
    }
    DibInfo info(1, -4, 32);
    DWORD* px = nullptr;
    GdiBitmap h(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS,
                                 reinterpret_cast<void**>(&px), nullptr, 0));
    ASSERT_NE(px, nullptr);
    for (DWORD i = 0; i < 4; ++i)
    {
        px[i] = i + 1;
    }
    DWORD out[4] = {};
    MemoryDc dc;
    ASSERT_EQ(GetDIBits(dc.Get(), h.Get(), 0, 4, out, info.Info(), DIB_RGB_COLORS), 4);
    EXPECT_EQ(out[0], 1u) << "the first row in memory is the image's top";
    EXPECT_EQ(out[3], 4u);
}

TEST_F(GdiAnswers, ABitCountOfZeroAsksForTheBitmapsOwnFormat)
{
    // The answer gives the row count, not a section's row order, nor the
    // length of its colour table; 16 and 32 bits come as BI_BITFIELDS, whose
    // masks the next call writes. The call returns the bitmap's height.
    struct Case
    {
        BitmapRecipe source;
        DWORD compression;
    } cases[] = {
        {{"DDB 16", false, 16}, BI_BITFIELDS},
        {{"DDB 32", false, 32}, BI_BITFIELDS},
        {{"DDB 4", false, 4}, BI_RGB},
        {{"top-down section 8 of 20 colours", true, 8, BI_RGB, {}, true, 20}, BI_RGB},
        {{"top-down section 24", true, 24, BI_RGB, {}, true}, BI_RGB},
        {{"section 16 5-5-5", true, 16}, BI_BITFIELDS},
        {{"section 16 5-6-5", true, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}}, BI_BITFIELDS},
        {{"section 32", true, 32}, BI_BITFIELDS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source.name);
        TestBitmap source = zeb::test::MakeBitmap(c.source, 7, 5, 1);
        DibInfo info(0, 0, 0);
        info.Header().biClrUsed = 3;
        std::memset(info.Masks(), kUntouched, 12);
        MemoryDc dc;
        EXPECT_EQ(
            GetDIBits(dc.Get(), source.handle.Get(), 0, 2, nullptr, info.Info(), DIB_RGB_COLORS),
            5);
        const BITMAPINFOHEADER& h = info.Header();
        EXPECT_EQ(h.biWidth, 7);
        EXPECT_EQ(h.biHeight, 5);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.source.bits);
        EXPECT_EQ(h.biCompression, c.compression);
        EXPECT_EQ(h.biSizeImage, DWORD(zeb::test::DwordStride(7, c.source.bits) * 5));
        EXPECT_EQ(h.biClrUsed, 0u);
        EXPECT_EQ(reinterpret_cast<const BYTE*>(info.Masks())[0], kUntouched) << "the header alone";
    }
    // With a buffer too, which gets no pixels; SetDIBits has no format to
    // take from such a header.
    GdiBitmap ddb(CreateBitmap(4, 3, 1, 32, nullptr));
    DibInfo info(0, 0, 0);
    std::vector<BYTE> bits(48, kUntouched);
    MemoryDc dc;
    EXPECT_EQ(GetDIBits(dc.Get(), ddb.Get(), 0, 3, bits.data(), info.Info(), DIB_RGB_COLORS), 3);
    EXPECT_EQ(info.Header().biBitCount, 32);
    EXPECT_EQ(bits, std::vector<BYTE>(48, kUntouched));
    info.Header().biBitCount = 0;
    EXPECT_EQ(SetDIBits(nullptr, ddb.Get(), 0, 3, bits.data(), info.Info(), DIB_RGB_COLORS), 0);
}

// The answer for a screen-depth bitmap asks for masks, which the next call
// writes behind the header: a caller must leave room for them.
TEST_F(GdiAnswers, TheScreensFormatIsAnsweredWithMasksThatTheNextCallWrites)
{
    ScreenDc dc;
    GdiBitmap h(CreateCompatibleBitmap(dc.Get(), 1, 1));
    struct
    {
        BITMAPINFOHEADER h;
        DWORD m[3];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    BITMAPINFO* pbi = reinterpret_cast<BITMAPINFO*>(&bi);
    ASSERT_NE(GetDIBits(dc.Get(), h.Get(), 0, 1, nullptr, pbi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(bi.h.biBitCount, 32);
    EXPECT_EQ(bi.h.biCompression, DWORD(BI_BITFIELDS));
    EXPECT_EQ(bi.m[0] | bi.m[1] | bi.m[2], 0u) << "the format query writes the header alone";
    EXPECT_EQ(GetDIBits(dc.Get(), h.Get(), 0, 1, nullptr, pbi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(bi.m[0], 0x00FF0000u);
    EXPECT_EQ(bi.m[1], 0x0000FF00u);
    EXPECT_EQ(bi.m[2], 0x000000FFu);
}

// Masks of any bits are taken at 16 and 32 bits: overlapping, with gaps, past
// the depth. A channel is the lowest run of its mask, read as that run
// followed by one copy of its top bits (a wider run gives its top 8 bits)
// and written as the colour's top bits in the run; the bits of a mask above
// a gap play no part, and written channels that overlap are OR-ed. These are
// Wine's answers, which the stand-in gives too. That Windows takes such masks
// is known; what it reads from them (and from runs of fewer than 4 bits or
// more than 8) is not known here.
struct MaskCase
{
    const char* name;
    WORD bits;
    DWORD masks[3];
    DWORD raw[5];             // pixels of the section
    DWORD shown[5];           // the colours they show, 0x00RRGGBB
    DWORD stored[5];          // what kMaskColors become in the section
    bool wineRefuses = false; // Windows' answer unknown: binds on the stand-in only
};

constexpr DWORD kMaskColors[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0xB24D03, 0x649A06};

const MaskCase kMaskCases[] = {
    {"overlapping",
     16,
     {0xF800, 0xFFE0, 0x001F},
     {0xFFFF, 0x8000, 0x0800, 0x0108, 0x5A5A},
     {0xFFFFFF, 0x848000, 0x080800, 0x000142, 0x5A5AD6},
     {0xF800, 0xFF00, 0x001F, 0xFD00, 0xFA00}},
    {"a gap above a 1-bit run",
     16,
     {0xA800, 0x07E0, 0x001F},
     {0xFFFF, 0x8000, 0x0800, 0x0108, 0x5A5A},
     {0xC0FFFF, 0x000000, 0xC00000, 0x002042, 0xC049D6},
     {0x0800, 0x07E0, 0x001F, 0x0A60, 0x04C0}},
    {"a gap above a 2-bit run",
     16,
     {0xF800, 0x07E0, 0x000B},
     {0xFFFF, 0x8000, 0x0800, 0x0108, 0x5A5A},
     {0xFFFFF0, 0x840000, 0x080000, 0x002000, 0x5A49A0},
     {0xF800, 0x07E0, 0x0003, 0xB260, 0x64C0}},
    {"past 16 bits",
     16,
     {0x1F800, 0x07E0, 0x001F},
     {0xFFFF, 0x8000, 0x0800, 0x0108, 0x5A5A},
     {0x7DFFFF, 0x410000, 0x040000, 0x002042, 0x2C49D6},
     {0xF800, 0x07E0, 0x001F, 0x6260, 0xCCC0}},
    {"a 2-bit channel",
     16,
     {0x7C00, 0x03E0, 0x0003},
     {0xFFFF, 0x8000, 0x0800, 0x0108, 0x5A5A},
     {0xFFFFF0, 0x000000, 0x100000, 0x004200, 0xB594A0},
     {0x7C00, 0x03E0, 0x0003, 0x5920, 0x3260}},
    {"red past 16 bits",
     16,
     {0x1F0000, 0x07E0, 0x001F},
     {0xFFFF, 0x8000, 0x0800, 0x0108, 0x5A5A},
     {0x00FFFF, 0x000000, 0x000000, 0x002042, 0x0049D6},
     {0x0000, 0x07E0, 0x001F, 0x0260, 0x04C0}},
    // Wine refuses a mask of 0 in CreateDIBSection (leaving no code) and
    // SetDIBits (ERROR_INVALID_PARAMETER); the stand-in takes it as a channel
    // that reads 0.
    {"no red",
     16,
     {0, 0x07E0, 0x001F},
     {0xFFFF, 0x8000, 0x0800, 0x0108, 0x5A5A},
     {0x00FFFF, 0x000000, 0x000000, 0x002042, 0x0049D6},
     {0x0000, 0x07E0, 0x001F, 0x0260, 0x04C0},
     true},
    {"overlapping",
     32,
     {0xFFFF0000, 0x00FFFF00, 0x000000FF},
     {0xFFFFFFFF, 0x80000000, 0x00100000, 0x00000100, 0x0F631EF2},
     {0xFFFFFF, 0x800000, 0x001000, 0x000000, 0x0F63F2},
     {0xFF000000, 0x00FF0000, 0x000000FF, 0xB24D0003, 0x649A0006}},
    {"a gap in red",
     32,
     {0xF0F00000, 0x0000FF00, 0x000000FF},
     {0xFFFFFFFF, 0x80000000, 0x00100000, 0x00000100, 0x0F631EF2},
     {0xFFFFFF, 0x000000, 0x110000, 0x000100, 0x661EF2},
     {0x00F00000, 0x0000FF00, 0x000000FF, 0x00B04D03, 0x00609A06}},
    {"a gap in blue",
     32,
     {0x00FF0000, 0x0000FF00, 0x8000000F},
     {0xFFFFFFFF, 0x80000000, 0x00100000, 0x00000100, 0x0F631EF2},
     {0xFFFFFF, 0x000000, 0x100000, 0x000100, 0x631E22},
     {0x00FF0000, 0x0000FF00, 0x0000000F, 0x00B24D00, 0x00649A00}},
    {"a mask of every bit",
     32,
     {0xFFFFFFFF, 0x0000FF00, 0x000000FF},
     {0xFFFFFFFF, 0x80000000, 0x00100000, 0x00000100, 0x0F631EF2},
     {0xFFFFFF, 0x800000, 0x000000, 0x000100, 0x0F1EF2},
     {0xFF000000, 0x0000FF00, 0x000000FF, 0xB2004D03, 0x64009A06}},
};

// 0x00RRGGBB of pixel i of 24- or 32-bit rows of one line.
DWORD ColorAt(const std::vector<BYTE>& row, WORD depth, size_t i)
{
    return zeb::test::ReadRaw(row.data(), LONG(i), depth) & 0xFFFFFF;
}

TEST_F(GdiAnswers, MasksOfAnyBitsAreTakenAndEachChannelIsItsMasksLowestRun)
{
    ScreenDc screen;
    for (const MaskCase& c : kMaskCases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.name);
        DibInfo info(5, -1, c.bits, BI_BITFIELDS);
        info.SetMasks(c.masks[0], c.masks[1], c.masks[2]);
        void* bits = nullptr;
        GdiBitmap section(
            CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
        GdiBitmap ddb(CreateCompatibleBitmap(screen.Get(), 5, 1));
        std::vector<BYTE> raw(20);
        for (size_t i = 0; i < 5; ++i)
        {
            zeb::test::WriteRaw(raw.data(), LONG(i), c.bits, c.raw[i]);
        }
        const int set =
            SetDIBits(nullptr, ddb.Get(), 0, 1, raw.data(), info.Info(), DIB_RGB_COLORS);
        if (!ZEB_HAS_STANDIN && c.wineRefuses)
        {
            EXPECT_EQ(section.Get(), nullptr);
            EXPECT_EQ(set, 0);
            continue;
        }
        ASSERT_NE(section.Get(), nullptr);
        EXPECT_EQ(set, 1);

        DIBSECTION ds{};
        ASSERT_EQ(GetObjectA(section.Get(), sizeof(ds), &ds), int(sizeof(ds)));
        EXPECT_EQ(ds.dsBmih.biCompression, DWORD(BI_BITFIELDS));
        EXPECT_EQ(ds.dsBmih.biBitCount, c.bits);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(ds.dsBitfields[i], c.masks[i]) << "mask " << i << ", as given";
        }
        DibInfo query(0, 0, 0);
        MemoryDc dc;
        ASSERT_NE(GetDIBits(dc.Get(), section.Get(), 0, 1, nullptr, query.Info(), DIB_RGB_COLORS),
                  0);
        ASSERT_NE(GetDIBits(dc.Get(), section.Get(), 0, 1, nullptr, query.Info(), DIB_RGB_COLORS),
                  0);
        EXPECT_EQ(query.Header().biBitCount, c.bits);
        EXPECT_EQ(query.Header().biCompression, DWORD(BI_BITFIELDS));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(query.Masks()[i], c.masks[i]) << "the query's mask " << i;
        }

        // The section's pixels, and the same pixels set into a device
        // bitmap, show the same colours at 24 and 32 bits.
        std::memcpy(bits, raw.data(), zeb::test::DwordStride(5, c.bits));
        for (WORD depth : {24, 32})
        {
            for (HBITMAP from : {section.Get(), ddb.Get()})
            {
                SCOPED_TRACE(testing::Message()
                             << "to " << depth << " bits from the "
                             << (from == section.Get() ? "section" : "device bitmap"));
                DibInfo target(5, 1, depth);
                std::vector<BYTE> row(20, kUntouched);
                ASSERT_EQ(
                    GetDIBits(dc.Get(), from, 0, 1, row.data(), target.Info(), DIB_RGB_COLORS), 1);
                for (size_t i = 0; i < 5; ++i)
                {
                    EXPECT_EQ(ColorAt(row, depth, i), c.shown[i]) << std::hex << "raw " << c.raw[i];
                }
            }
        }

        // Colours set into the section are stored in its channels.
        DibInfo colors(5, 1, 32);
        std::vector<BYTE> rgb(20);
        for (size_t i = 0; i < 5; ++i)
        {
            zeb::test::WriteRaw(rgb.data(), LONG(i), 32, kMaskColors[i]);
        }
        ASSERT_EQ(
            SetDIBits(nullptr, section.Get(), 0, 1, rgb.data(), colors.Info(), DIB_RGB_COLORS), 1);
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(zeb::test::ReadRaw(static_cast<const BYTE*>(bits), LONG(i), c.bits),
                      c.stored[i])
                << std::hex << "colour " << kMaskColors[i];
        }

        // Asked for in such a format, GetDIBits writes the same. Wine writes
        // masks of its own choice instead of the caller's: 8-8-8 at 32 bits,
        // with pixels to match; at 16 bits masks that no bitmap has and
        // pixels that follow none. Windows' answer is unknown, so this binds
        // on the stand-in only.
        if (!ZEB_HAS_STANDIN)
        {
            continue;
        }
        ASSERT_EQ(SetDIBits(nullptr, ddb.Get(), 0, 1, rgb.data(), colors.Info(), DIB_RGB_COLORS),
                  1);
        std::vector<BYTE> fetched(20, kUntouched);
        ASSERT_EQ(GetDIBits(dc.Get(), ddb.Get(), 0, 1, fetched.data(), info.Info(), DIB_RGB_COLORS),
                  1);
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(zeb::test::ReadRaw(fetched.data(), LONG(i), c.bits), c.stored[i])
                << std::hex << "colour " << kMaskColors[i] << ", fetched";
        }
    }
}

// A call that fetches no pixels (no buffer, or no lines) returns 1; a count
// of colours the caller left in the header is cleared at every depth.
TEST_F(GdiAnswers, CallsWithoutPixelsReturnOneAndAStrayColourCountIsCleared)
{
    ScreenDc dc;
    BYTE buf[256];
    void* bits = nullptr;
    struct
    {
        BITMAPINFOHEADER h;
        RGBQUAD c[256];
    } bi{};
    bi.h = zeb::test::Header(8, 8, 8);
    BITMAPINFO* pbi = reinterpret_cast<BITMAPINFO*>(&bi);
    GdiBitmap s(CreateDIBSection(nullptr, pbi, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_NE(s.Get(), nullptr);
    EXPECT_EQ(GetDIBits(dc.Get(), s.Get(), 0, 8, nullptr, pbi, DIB_RGB_COLORS), 1);
    std::memset(bi.c, kUntouched, sizeof(bi.c));
    EXPECT_EQ(GetDIBits(dc.Get(), s.Get(), 0, 0, buf, pbi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(bi.c[255].rgbRed, 0) << "no lines still fetch the colour table";
    for (WORD depth : {16, 24, 32})
    {
        SCOPED_TRACE(depth);
        for (bool pixels : {false, true})
        {
            std::vector<BYTE> out(zeb::test::DwordStride(8, depth) * 8);
            bi.h = zeb::test::Header(8, 8, depth);
            bi.h.biClrUsed = 7;
            bi.h.biClrImportant = 5;
            EXPECT_EQ(GetDIBits(dc.Get(), s.Get(), 0, 8, pixels ? out.data() : nullptr, pbi,
                                DIB_RGB_COLORS),
                      pixels ? 8 : 1);
            EXPECT_EQ(bi.h.biClrUsed, 0u);
            EXPECT_EQ(bi.h.biClrImportant, 5u) << "left as the caller gave it";
        }
    }
}

// Every header of 40 bytes or more, and the 12-byte core header; shorter
// ones are refused.
TEST_F(GdiAnswers, HeadersOfFortyBytesOrMoreAndTheCoreHeaderAreTaken)
{
    ScreenDc screen;
    GdiBitmap target(CreateCompatibleBitmap(screen.Get(), 4, 4));
    for (DWORD size : {12u, 16u, 39u, 40u, 41u, 52u, 56u, 64u, 100u, 108u, 124u})
    {
        SCOPED_TRACE(size);
        std::vector<BYTE> info(1024);
        if (size == sizeof(BITMAPCOREHEADER))
        {
            const BITMAPCOREHEADER core = {12, 4, 4, 1, 24};
            std::memcpy(info.data(), &core, sizeof(core));
        }
        else
        {
            BITMAPINFOHEADER h = zeb::test::Header(4, 4, 24);
            h.biSize = size;
            std::memcpy(info.data(), &h, sizeof(h));
        }
        const bool taken = size == 12 || size >= 40;
        BITMAPINFO* pbi = reinterpret_cast<BITMAPINFO*>(info.data());
        void* bits = nullptr;
        GdiBitmap section(CreateDIBSection(nullptr, pbi, DIB_RGB_COLORS, &bits, nullptr, 0));
        EXPECT_EQ(section.Get() != nullptr, taken);
        if (section.Get())
        {
            DIBSECTION ds{};
            ASSERT_NE(GetObjectA(section.Get(), sizeof(ds), &ds), 0);
            EXPECT_EQ(ds.dsBmih.biSize, 40u);
            EXPECT_EQ(ds.dsBmih.biBitCount, 24);
            EXPECT_EQ(ds.dsBm.bmHeight, 4);
        }
        std::vector<BYTE> px(48, 0x5A);
        EXPECT_EQ(SetDIBits(nullptr, target.Get(), 0, 4, px.data(), pbi, DIB_RGB_COLORS),
                  taken ? 4 : 0);
        std::vector<BYTE> back(48);
        EXPECT_EQ(GetDIBits(screen.Get(), target.Get(), 0, 4, back.data(), pbi, DIB_RGB_COLORS),
                  taken ? 4 : 0);
        if (taken)
        {
            EXPECT_EQ(back, px);
        }
        DWORD biSize = 0;
        std::memcpy(&biSize, info.data(), sizeof(biSize));
        EXPECT_EQ(biSize, size) << "the caller's header keeps its length";
    }
}

// Through the core header the colour table is one of RGBTRIPLEs, of the
// whole depth, and the format query writes the header alone.
TEST_F(GdiAnswers, TheCoreHeaderHasATableOfTriples)
{
    ScreenDc screen;
    GdiBitmap target(CreateCompatibleBitmap(screen.Get(), 4, 4));
    std::vector<BYTE> info(64, kUntouched);
    BITMAPCOREHEADER core = {12, 4, 4, 1, 0};
    std::memcpy(info.data(), &core, sizeof(core));
    BITMAPINFO* pbi = reinterpret_cast<BITMAPINFO*>(info.data());
    EXPECT_EQ(GetDIBits(screen.Get(), target.Get(), 0, 4, nullptr, pbi, DIB_RGB_COLORS), 4);
    std::memcpy(&core, info.data(), sizeof(core));
    EXPECT_EQ(core.bcBitCount, 32);
    EXPECT_EQ(core.bcWidth, 4);
    EXPECT_EQ(core.bcHeight, 4);
    EXPECT_EQ(info[12], kUntouched);

    core.bcBitCount = 1;
    std::memcpy(info.data(), &core, sizeof(core));
    DWORD px[4] = {};
    EXPECT_EQ(GetDIBits(screen.Get(), target.Get(), 0, 4, px, pbi, DIB_RGB_COLORS), 4);
    const std::vector<BYTE> table(info.begin() + 12, info.begin() + 19);
    EXPECT_EQ(table, (std::vector<BYTE>{0, 0, 0, 0xFF, 0xFF, 0xFF, kUntouched}))
        << "black and white, three bytes each";
}

// A depth the device has not is made as the next one up: 15 bits are 16.
TEST_F(GdiAnswers, CreateBitmapRoundsADepthUpToTheDevicesNext)
{
    const struct
    {
        UINT asked;
        WORD made; // 0: refused
    } cases[] = {{2, 4}, {3, 4}, {5, 8}, {15, 16}, {16, 16}, {17, 24}, {25, 32}, {33, 0}, {64, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        GdiBitmap h(CreateBitmap(3, 2, 1, c.asked, nullptr));
        EXPECT_EQ(h.Get() != nullptr, c.made != 0);
        BITMAP bm{};
        if (h.Get())
        {
            ASSERT_NE(GetObjectA(h.Get(), sizeof(bm), &bm), 0);
            EXPECT_EQ(bm.bmBitsPixel, c.made);
            EXPECT_EQ(bm.bmWidthBytes, LONG(zeb::test::WordStride(3, c.made)));
        }
    }
}

// GetObjectA sizes the BITMAP, a DIB section's too; a count too small for
// that gets nothing, and one of a whole DIBSECTION the section's record.
TEST_F(GdiAnswers, GetObjectSizesTheBitmapRecord)
{
    GdiBitmap ddb(CreateBitmap(3, 2, 1, 8, nullptr));
    DibInfo info(3, -2, 8);
    GdiBitmap section(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0));
    const int bm = int(sizeof(BITMAP));
    const int ds = int(sizeof(DIBSECTION));
    const struct
    {
        HBITMAP h;
        int count;
        int written;
    } cases[] = {
        {ddb.Get(), 0, 0},       {ddb.Get(), bm - 1, 0},
        {ddb.Get(), bm, bm},     {ddb.Get(), ds, bm},
        {ddb.Get(), -1, bm},     {section.Get(), bm - 1, 0},
        {section.Get(), bm, bm}, {section.Get(), ds - 1, bm},
        {section.Get(), ds, ds}, {section.Get(), ds + 16, ds},
        {section.Get(), -1, ds},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << (c.h == ddb.Get() ? "DDB" : "section") << " " << c.count);
        std::vector<BYTE> record(size_t(ds) + 16, kUntouched);
        EXPECT_EQ(GetObjectA(c.h, c.count, record.data()), c.written);
        EXPECT_EQ(record[4], c.written ? 3 : kUntouched) << "bmWidth";
    }
    EXPECT_EQ(GetObjectA(ddb.Get(), 0, nullptr), bm);
    EXPECT_EQ(GetObjectA(section.Get(), 0, nullptr), bm);
}

// Without a buffer GetBitmapBits sizes the raw rows; a count of 0 copies
// nothing and is no error.
TEST_F(GdiAnswers, GetBitmapBitsSizesTheRowsWithoutABuffer)
{
    GdiBitmap ddb(CreateBitmap(3, 2, 1, 8, nullptr));
    DibInfo info(3, 2, 24);
    GdiBitmap section(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0));
    for (HBITMAP h : {ddb.Get(), section.Get()})
    {
        const LONG bytes = h == ddb.Get() ? 8 : 20;
        SCOPED_TRACE(bytes);
        BYTE buf[64];
        EXPECT_EQ(GetBitmapBits(h, 0, nullptr), bytes);
        EXPECT_EQ(GetBitmapBits(h, 100, nullptr), bytes);
        EXPECT_EQ(GetBitmapBits(h, 0, buf), 0);
        EXPECT_EQ(GetBitmapBits(h, 5, buf), 5);
        EXPECT_EQ(GetBitmapBits(h, 64, buf), bytes);
        EXPECT_EQ(SetBitmapBits(h, 0, buf), 0);
    }
}

// A memory DC is a device of the screen's kind: of device-dependent bitmaps
// it holds the monochrome ones and those of the screen's depth, and DIB
// sections of every depth.
TEST_F(GdiAnswers, AMemoryDcHoldsMonochromeAndScreenDepthBitmapsAndEverySection)
{
    MemoryDc dc;
    for (UINT bits : {1u, 4u, 8u, 16u, 24u, 32u})
    {
        SCOPED_TRACE(bits);
        GdiBitmap ddb(CreateBitmap(3, 2, 1, bits, nullptr));
        HGDIOBJ previous = SelectObject(dc.Get(), ddb.Get());
        EXPECT_EQ(previous != nullptr, bits == 1 || bits == 32);
        if (previous)
        {
            SelectObject(dc.Get(), previous);
        }
        DibInfo info(3, 2, WORD(bits));
        GdiBitmap section(
            CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0));
        previous = SelectObject(dc.Get(), section.Get());
        EXPECT_NE(previous, nullptr);
        if (previous)
        {
            SelectObject(dc.Get(), previous);
        }
    }
}

// An empty size gives the stock bitmap that a fresh memory DC holds, whatever
// depth was asked for.
TEST_F(GdiAnswers, EmptySizesGiveTheMemoryDcsStockBitmap)
{
    ScreenDc screen;
    MemoryDc dc;
    GdiBitmap probe(CreateBitmap(1, 1, 1, 1, nullptr));
    const HGDIOBJ stock = SelectObject(dc.Get(), probe.Get());
    ASSERT_NE(stock, nullptr);
    SelectObject(dc.Get(), stock);
    EXPECT_EQ(CreateBitmap(0, 0, 1, 1, nullptr), stock);
    EXPECT_EQ(CreateBitmap(0, 5, 1, 32, nullptr), stock);
    EXPECT_EQ(CreateBitmap(5, 0, 1, 8, nullptr), stock);
    EXPECT_EQ(CreateCompatibleBitmap(screen.Get(), 0, 0), stock);
    BITMAP bm{};
    ASSERT_NE(GetObjectA(stock, sizeof(bm), &bm), 0);
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_TRUE(DeleteObject(stock)) << "deleting it does nothing";
    EXPECT_NE(GetObjectA(stock, sizeof(bm), &bm), 0);
}

} // namespace
