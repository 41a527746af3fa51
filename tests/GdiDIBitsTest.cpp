// GetDIBits and SetDIBits: every source through every target and back, the
// sizing call, default palettes, scan lines and refusals.
#include "support/Gdi.h"
#include "support/ZebTest.h"

#include "ZebSaveBmp/platform/testing.h"

#include <cstring>
#include <functional>
#include <vector>

namespace
{

using zeb::test::BitmapRecipe;
using zeb::test::DibInfo;
using zeb::test::Format;
using zeb::test::GdiBitmap;
using zeb::test::MemoryDc;
using zeb::test::TestBitmap;

class GdiDIBits : public zeb::test::Test
{
};

constexpr LONG kWidths[] = {1, 2, 3, 4, 5, 31, 32, 33};

const BitmapRecipe kSources[] = {
    {"DDB 1", false, 1},
    {"DDB 4", false, 4},
    {"DDB 8", false, 8},
    {"DDB 16", false, 16},
    {"DDB 24", false, 24},
    {"DDB 32", false, 32},
    {"section 1", true, 1},
    {"section 1 top-down", true, 1, BI_RGB, {}, true},
    {"section 4", true, 4},
    {"section 4 of 6 colours top-down", true, 4, BI_RGB, {}, true, 6},
    {"section 8", true, 8},
    {"section 8 of 20 colours", true, 8, BI_RGB, {}, false, 20},
    {"section 8 top-down", true, 8, BI_RGB, {}, true},
    {"section 16 5-5-5", true, 16},
    {"section 16 5-6-5 top-down", true, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, true},
    {"section 16 4-4-4 reversed", true, 16, BI_BITFIELDS, {0x000F, 0x00F0, 0x0F00}},
    {"section 24", true, 24},
    {"section 24 top-down", true, 24, BI_RGB, {}, true},
    {"section 32", true, 32},
    {"section 32 10-10-10 top-down",
     true,
     32,
     BI_BITFIELDS,
     {0x3FF00000, 0x000FFC00, 0x000003FF},
     true},
    {"section 32 blue-green-red", true, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}},
};

struct TargetRecipe
{
    const char* name;
    WORD bits;
    DWORD compression;
    DWORD masks[3]; // given behind the header with BI_BITFIELDS; 0 lets GDI choose
};

const TargetRecipe kTargets[] = {
    {"1", 1, BI_RGB, {}},
    {"4", 4, BI_RGB, {}},
    {"8", 8, BI_RGB, {}},
    {"16", 16, BI_RGB, {}},
    {"16 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {"16 4-4-4 reversed", 16, BI_BITFIELDS, {0x000F, 0x00F0, 0x0F00}},
    {"16 masks of GDI's choice", 16, BI_BITFIELDS, {}},
    {"24", 24, BI_RGB, {}},
    {"32", 32, BI_RGB, {}},
    {"32 blue-green-red", 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}},
    {"32 2-2-2", 32, BI_BITFIELDS, {0x30, 0x0C, 0x03}},
};

// Enough rows for every index of the table to appear.
LONG HeightFor(WORD bits, LONG width)
{
    const LONG needed = bits <= 8 ? LONG(1) << bits : 64;
    return std::max<LONG>(3, (needed + width - 1) / width);
}

// The format a GetDIBits call describes in its BITMAPINFO.
Format FormatOf(DibInfo& info)
{
    Format f;
    const BITMAPINFOHEADER& h = info.Header();
    f.bits = h.biBitCount;
    if (f.Indexed())
    {
        const size_t n = h.biClrUsed ? h.biClrUsed : size_t(1) << f.bits;
        f.colors.assign(info.Colors(), info.Colors() + n);
    }
    else if (h.biCompression == BI_BITFIELDS)
    {
        std::memcpy(f.masks, info.Masks(), sizeof(f.masks));
    }
    else if (f.bits == 16)
    {
        f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
    }
    else if (f.bits == 32)
    {
        f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
    }
    return f;
}

// What a pixel of `from` becomes in `to`: its index when both encode alike,
// else the raw value `to` stores for its colour. Mask formats are compared
// by colour, so bits outside the masks do not matter.
testing::AssertionResult SamePixel(const Format& from, uint32_t fromRaw, const Format& to,
                                   uint32_t toRaw)
{
    const uint32_t color = zeb::test::ColorOf(from, fromRaw);
    const bool alike = zeb::test::SameEncoding(from, to);
    const uint32_t expected = alike ? fromRaw : zeb::test::RawFor(to, color);
    const bool same = to.Indexed()
                          ? toRaw == expected
                          : zeb::test::ColorOf(to, toRaw) == zeb::test::ColorOf(to, expected);
    if (same)
    {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << std::hex << "raw " << fromRaw << " (colour " << color
                                       << ") became " << toRaw << ", expected " << expected;
}

// A palette format as GetDIBits hands its table out to a target of its depth:
// the whole table of the depth, zeros past the entries it has.
Format WholeTable(Format f, WORD targetBits)
{
    if (f.Indexed() && f.bits == targetBits)
    {
        f.colors.resize(size_t(1) << f.bits, RGBQUAD{0, 0, 0, 0});
    }
    return f;
}

// Row y from the top of a DIB of `height` rows.
const BYTE* DibRow(const std::vector<BYTE>& bits, bool topDown, LONG y, LONG height, size_t stride)
{
    return bits.data() + size_t(topDown ? y : height - 1 - y) * stride;
}

testing::AssertionResult PaddingIsZero(const std::vector<BYTE>& bits, LONG width, WORD depth,
                                       LONG height, size_t stride)
{
    const size_t used = size_t(width) * depth;
    for (LONG r = 0; r < height; ++r)
    {
        const BYTE* row = bits.data() + size_t(r) * stride;
        for (size_t bit = used; bit < stride * 8; ++bit)
        {
            if (row[bit / 8] & (0x80 >> (bit % 8)))
            {
                return testing::AssertionFailure() << "padding bit " << bit << " of row " << r;
            }
        }
    }
    return testing::AssertionSuccess();
}

// Source -> target through GetDIBits, then target -> a fresh bitmap of the
// source's format through SetDIBits.
void RoundTrip(const BitmapRecipe& s, const TargetRecipe& t, bool topDown, LONG width)
{
    const LONG height = HeightFor(s.bits, width);
    TestBitmap source = zeb::test::MakeBitmap(s, width, height, uint32_t(width * 7 + s.bits));
    ASSERT_NE(source.handle.Get(), nullptr);
    DibInfo info(width, topDown ? -height : height, t.bits, t.compression);
    info.SetMasks(t.masks[0], t.masks[1], t.masks[2]);
    const size_t stride = zeb::test::DwordStride(width, t.bits);
    std::vector<BYTE> bits(stride * height, 0xCD);
    MemoryDc dc;
    ASSERT_EQ(GetDIBits(dc.Get(), source.handle.Get(), 0, height, bits.data(), info.Info(),
                        DIB_RGB_COLORS),
              height);
    EXPECT_EQ(info.Header().biSizeImage, DWORD(stride * height));
    const Format target = FormatOf(info);
    if (target.Indexed())
    {
        const bool own = source.format.Indexed() && source.format.bits == t.bits;
        Format expected{
            t.bits, {}, own ? source.format.colors : zeb::test::ExpectedDefaultPalette(t.bits)};
        expected.colors.resize(size_t(1) << t.bits, RGBQUAD{0, 0, 0, 0}); // the whole table
        ASSERT_TRUE(zeb::test::SameEncoding(target, expected)) << "the colour table";
    }
    ASSERT_TRUE(PaddingIsZero(bits, width, t.bits, height, stride));
    for (LONG y = 0; y < height; ++y)
    {
        const BYTE* row = DibRow(bits, topDown, y, height, stride);
        for (LONG x = 0; x < width; ++x)
        {
            ASSERT_TRUE(SamePixel(WholeTable(source.format, t.bits), source.Raw(x, y), target,
                                  zeb::test::ReadRaw(row, x, t.bits)))
                << "out, pixel " << x << "," << y;
        }
    }

    TestBitmap back = zeb::test::MakeBitmap(s, width, height, uint32_t(width * 7 + s.bits), false);
    ASSERT_EQ(
        SetDIBits(nullptr, back.handle.Get(), 0, height, bits.data(), info.Info(), DIB_RGB_COLORS),
        height);
    back.raw = zeb::test::RawRows(back.handle.Get(), width, height, s.bits);
    for (LONG y = 0; y < height; ++y)
    {
        const BYTE* row = DibRow(bits, topDown, y, height, stride);
        for (LONG x = 0; x < width; ++x)
        {
            ASSERT_TRUE(
                SamePixel(target, zeb::test::ReadRaw(row, x, t.bits), back.format, back.Raw(x, y)))
                << "back, pixel " << x << "," << y;
        }
    }
}

// Whether the platform's answer for a round trip is known to be the
// stand-in's. Wine answers otherwise for the pairs below, and what Windows
// answers for them is unknown, so they bind on the stand-in only: Wine's
// 16-bit device bitmap stores another format, its SetDIBits refuses bit
// fields of another depth than the bitmap's, it picks other entries when
// colours are matched to a 256-entry table or to a section's table of fewer
// entries than its depth has, and it writes an 8-bit device bitmap's own
// indices back by colour.
bool PlatformAgrees(const BitmapRecipe& s, const TargetRecipe& t)
{
    if (ZEB_HAS_STANDIN)
    {
        return true;
    }
    const bool ddb16 = !s.section && s.bits == 16;
    const bool otherDepthFields = t.compression == BI_BITFIELDS && t.bits != s.bits;
    const bool matchedToAFullTable =
        (t.bits == 8 && s.bits > 8) || (s.bits == 8 && (s.section ? t.bits > 8 : t.bits == 16));
    const bool ddb8ByColour = !s.section && s.bits == 8 && t.bits == 8;
    return !ddb16 && !ddb8ByColour && !otherDepthFields && !matchedToAFullTable && s.clrUsed == 0;
}

TEST_F(GdiDIBits, EveryFormatGoesToEveryDibFormatAndBack)
{
    for (const BitmapRecipe& s : kSources)
    {
        for (const TargetRecipe& t : kTargets)
        {
            if (!PlatformAgrees(s, t))
            {
                continue;
            }
            for (bool topDown : {false, true})
            {
                for (LONG width : kWidths)
                {
                    SCOPED_TRACE(testing::Message()
                                 << s.name << " -> " << t.name
                                 << (topDown ? " top-down" : " bottom-up") << ", width " << width);
                    RoundTrip(s, t, topDown, width);
                    if (HasFatalFailure())
                    {
                        return;
                    }
                }
            }
        }
    }
}

struct SizingCase
{
    const char* what;
    BitmapRecipe source;
    WORD bits;
    DWORD compression;
    DWORD clrUsed;          // room the caller's header declares
    DWORD expectedColors;   // entries of the source's table (0: none); zeros follow
    DWORD expectedClrUsed;  // biClrUsed afterwards
    DWORD expectedMasks[3]; // written with BI_BITFIELDS
};

const SizingCase kSizing[] = {
    {"DDB 8 to 1 bit", {"", false, 8}, 1, BI_RGB, 0, 2, 0, {}},
    {"DDB 8 to 4 bits", {"", false, 8}, 4, BI_RGB, 0, 16, 0, {}},
    {"DDB 32 to 8 bits", {"", false, 32}, 8, BI_RGB, 0, 256, 0, {}},
    {"DDB 32 to 8 bits, room for 16 claimed", {"", false, 32}, 8, BI_RGB, 16, 256, 0, {}},
    {"section of 20 colours to 8 bits",
     {"", true, 8, BI_RGB, {}, false, 20},
     8,
     BI_RGB,
     0,
     20,
     0,
     {}},
    {"section of 20 colours to 8 bits, room for 12 claimed",
     {"", true, 8, BI_RGB, {}, false, 20},
     8,
     BI_RGB,
     12,
     20,
     0,
     {}},
    {"DDB 16 to 16 bit fields",
     {"", false, 16},
     16,
     BI_BITFIELDS,
     0,
     0,
     0,
     {0xF800, 0x07E0, 0x001F}},
    {"DDB 24 to 16 bit fields",
     {"", false, 24},
     16,
     BI_BITFIELDS,
     0,
     0,
     0,
     {0xF800, 0x07E0, 0x001F}},
    {"DDB 32 to 32 bit fields",
     {"", false, 32},
     32,
     BI_BITFIELDS,
     0,
     0,
     0,
     {0xFF0000, 0xFF00, 0xFF}},
    {"section 5-5-5 to 16 bit fields",
     {"", true, 16},
     16,
     BI_BITFIELDS,
     0,
     0,
     0,
     {0x7C00, 0x03E0, 0x001F}},
    {"section 10-10-10 to 32 bit fields",
     {"", true, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}},
     32,
     BI_BITFIELDS,
     0,
     0,
     0,
     {0x3FF00000, 0x000FFC00, 0x000003FF}},
    {"section 10-10-10 to 16 bit fields",
     {"", true, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}},
     16,
     BI_BITFIELDS,
     0,
     0,
     0,
     {0xF800, 0x07E0, 0x001F}},
    {"DDB 8 to 24 bits", {"", false, 8}, 24, BI_RGB, 0, 0, 0, {}},
};

constexpr BYTE kUntouched = 0xEE;

TEST_F(GdiDIBits, TheSizingCallCompletesTheHeaderAndWritesWhatLiesBehindIt)
{
    for (const SizingCase& c : kSizing)
    {
        for (bool pixelCall : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (pixelCall ? ", pixel call" : ", sizing"));
            TestBitmap source = zeb::test::MakeBitmap(c.source, 7, 5, 1);
            DibInfo info(7, 5, c.bits, c.compression);
            info.Header().biClrUsed = c.clrUsed;
            std::memset(info.Masks(), kUntouched, 12 + 256 * sizeof(RGBQUAD));
            if (c.compression == BI_BITFIELDS)
            {
                info.SetMasks(0, 0, 0); // GDI's choice
            }
            const size_t stride = zeb::test::DwordStride(7, c.bits);
            std::vector<BYTE> bits(stride * 5);
            MemoryDc dc;
            const int n = GetDIBits(dc.Get(), source.handle.Get(), 0, 5,
                                    pixelCall ? bits.data() : nullptr, info.Info(), DIB_RGB_COLORS);
            EXPECT_NE(n, 0);
            EXPECT_EQ(info.Header().biSizeImage, DWORD(stride * 5));
            EXPECT_EQ(info.Header().biClrUsed, c.expectedClrUsed);
            const BYTE* table = reinterpret_cast<const BYTE*>(info.Colors());
            const size_t written = c.expectedColors * sizeof(RGBQUAD);
            if (c.expectedColors)
            {
                const bool own = source.format.Indexed() && source.format.bits == c.bits;
                const std::vector<RGBQUAD> colors =
                    own ? source.format.colors : zeb::test::ExpectedDefaultPalette(c.bits);
                EXPECT_EQ(0, std::memcmp(table, colors.data(), written));
            }
            // The whole table of the depth, whatever room the header claimed.
            const size_t whole = c.bits <= 8 ? sizeof(RGBQUAD) << c.bits : 0;
            for (size_t i = written; i < whole; ++i)
            {
                ASSERT_EQ(table[i], 0) << "past the source's entries, at byte " << i;
            }
            EXPECT_EQ(table[whole], kUntouched) << "nothing past the table";
            // Wine answers a 16-bit bit-field query with other masks (a
            // 16-bit device bitmap's 5-5-5, none for a 24-bit one, a 32-bit
            // section's own); Windows' answer is unknown, so the masks bind
            // on the stand-in only there.
            const bool masksKnown = ZEB_HAS_STANDIN || c.bits != 16;
            if (c.compression == BI_BITFIELDS && masksKnown)
            {
                EXPECT_EQ(info.Masks()[0], c.expectedMasks[0]);
                EXPECT_EQ(info.Masks()[1], c.expectedMasks[1]);
                EXPECT_EQ(info.Masks()[2], c.expectedMasks[2]);
            }
            else if (c.compression != BI_BITFIELDS)
            {
                EXPECT_EQ(reinterpret_cast<const BYTE*>(info.Masks())[whole], kUntouched);
            }
        }
    }
}

TEST_F(GdiDIBits, DeviceBitmapsShowTheDefaultPalettes)
{
    MemoryDc dc;
    for (WORD bits : {1, 4, 8})
    {
        SCOPED_TRACE(bits);
        GdiBitmap bm(CreateBitmap(2, 2, 1, bits, nullptr));
        DibInfo info(2, 2, bits);
        ASSERT_NE(GetDIBits(dc.Get(), bm.Get(), 0, 2, nullptr, info.Info(), DIB_RGB_COLORS), 0);
        const std::vector<RGBQUAD> expected = zeb::test::ExpectedDefaultPalette(bits);
        EXPECT_EQ(0,
                  std::memcmp(info.Colors(), expected.data(), expected.size() * sizeof(RGBQUAD)));
    }
    // A few entries spelled out.
    GdiBitmap bm(CreateBitmap(2, 2, 1, 8, nullptr));
    DibInfo info(2, 2, 8);
    ASSERT_NE(GetDIBits(dc.Get(), bm.Get(), 0, 2, nullptr, info.Info(), DIB_RGB_COLORS), 0);
    struct Entry
    {
        int index;
        BYTE r, g, b;
    } entries[] = {{7, 0xC0, 0xC0, 0xC0},   {8, 0xC0, 0xDC, 0xC0},   {9, 0xA6, 0xCA, 0xF0},
                   {10, 0x40, 0x20, 0},     {63, 0xE0, 0xE0, 0},     {64, 0, 0, 0x40},
                   {245, 0xA0, 0xC0, 0xC0}, {246, 0xFF, 0xFB, 0xF0}, {248, 0x80, 0x80, 0x80},
                   {249, 0xFF, 0, 0},       {255, 0xFF, 0xFF, 0xFF}};
    for (const Entry& e : entries)
    {
        const RGBQUAD& q = info.Colors()[e.index];
        EXPECT_EQ(zeb::test::Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue), zeb::test::Rgb(e.r, e.g, e.b))
            << "entry " << e.index;
        EXPECT_EQ(q.rgbReserved, 0);
    }
}

TEST_F(GdiDIBits, ColoursGoToTheNearestEntryTheFirstAmongEquals)
{
    struct Case
    {
        BYTE r, g, b;
        WORD bits;
        BYTE index;
    } cases[] = {
        {250, 5, 5, 8, 249},     // bright red, among the last static colours
        {0, 0, 0, 8, 0},         // black
        {60, 0, 50, 8, 66},      // the spread's (64, 0, 64)
        {128, 128, 128, 8, 164}, // the spread's gray and static 248: the first wins
        {97, 97, 97, 8, 155},    // (96, 96, 128), nearer than any gray
        {224, 224, 192, 8, 8},   // the static money green
        {130, 120, 127, 4, 7},   // dark gray
        {127, 127, 127, 1, 0},   {128, 128, 128, 1, 1},
    };
    MemoryDc dc;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " at "
                                        << c.bits << " bits");
        const BYTE pixel[4] = {c.b, c.g, c.r, 0};
        GdiBitmap bm(CreateBitmap(1, 1, 1, 32, pixel));
        DibInfo info(1, 1, c.bits);
        BYTE out[4] = {};
        ASSERT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 1, out, info.Info(), DIB_RGB_COLORS), 1);
        EXPECT_EQ(zeb::test::ReadRaw(out, 0, c.bits), c.index);
    }
}

// A 3 x 5 8-bit bitmap whose row y (from the top) holds y + 1.
GdiBitmap NumberedRows()
{
    std::vector<BYTE> raw(4 * 5, 0);
    for (int y = 0; y < 5; ++y)
    {
        std::memset(raw.data() + 4 * y, y + 1, 3);
    }
    return GdiBitmap(CreateBitmap(3, 5, 1, 8, raw.data()));
}

// Scan lines count from the DIB's bottom in either row order, and the DIB
// and the bitmap line up at their tops: the platform's answers.
TEST_F(GdiDIBits, ScanLinesCountFromTheBottomAndTheTopsLineUp)
{
    GdiBitmap bm = NumberedRows();
    MemoryDc dc;
    struct Case
    {
        LONG dibHeight;
        UINT start, lines;
        int copied;             // lines GetDIBits finds in the bitmap
        int given;              // lines SetDIBits takes
        std::vector<BYTE> rows; // the first pixel of each buffer row, 0 for none
    } cases[] = {
        {5, 0, 5, 5, 5, {5, 4, 3, 2, 1}},
        {5, 1, 2, 2, 2, {4, 3}},
        {-5, 1, 2, 2, 2, {3, 4}}, // the last line asked for comes first
        {-5, 0, 1, 1, 1, {5}},    // line 0 is the bottom one
        {5, 3, 100, 2, 2, {2, 1}},
        {-5, 4, 9, 1, 1, {1}},
        {2, 0, 5, 2, 2, {2, 1}},                   // a shorter DIB sits on the bitmap's top rows
        {-2, 0, 5, 2, 2, {1, 2}},                  // in either row order
        {8, 0, 8, 5, 8, {0, 0, 0, 5, 4, 3, 2, 1}}, // a taller one's bottom lines are 0
        {-8, 0, 8, 5, 8, {1, 2, 3, 4, 5, 0, 0, 0}},
        {8, 1, 6, 4, 6, {0, 0, 5, 4, 3, 2}},
        {-8, 1, 6, 4, 6, {2, 3, 4, 5, 0, 0}},
        {8, 5, 3, 3, 3, {3, 2, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "height " << c.dibHeight << ", lines " << c.start << "+" << c.lines);
        DibInfo info(3, c.dibHeight, 8);
        std::vector<BYTE> bits(4 * 9, 0xCD);
        ASSERT_EQ(GetDIBits(dc.Get(), bm.Get(), c.start, c.lines, bits.data(), info.Info(),
                            DIB_RGB_COLORS),
                  c.copied);
        // Index 0 is black in the default palette, which the bitmap's
        // numbers are not.
        for (size_t i = 0; i < c.rows.size(); ++i)
        {
            EXPECT_EQ(bits[4 * i], c.rows[i]) << "buffer row " << i;
        }
        EXPECT_EQ(bits[4 * c.rows.size()], 0xCD) << "no more rows than asked for";

        // The same lines go back where they came from; the lines the bitmap
        // has not are passed over.
        // Wine's SetDIBits of lines asked for past a top-down DIB's end
        // answers another count and writes other rows; Windows' answer is
        // unknown, so that half binds on the stand-in only.
        const bool pastATopDownEnd = c.dibHeight < 0 && c.start + c.lines > UINT(-c.dibHeight);
        if (!ZEB_HAS_STANDIN && pastATopDownEnd)
        {
            continue;
        }
        GdiBitmap copy(CreateBitmap(3, 5, 1, 8, nullptr));
        ASSERT_EQ(SetDIBits(nullptr, copy.Get(), c.start, c.lines, bits.data(), info.Info(),
                            DIB_RGB_COLORS),
                  c.given);
        const std::vector<BYTE> original = zeb::test::RawRows(bm.Get(), 3, 5, 8);
        const std::vector<BYTE> copied = zeb::test::RawRows(copy.Get(), 3, 5, 8);
        int changed = 0;
        for (int y = 0; y < 5; ++y)
        {
            if (copied[4 * y] != 0)
            {
                ++changed;
                EXPECT_EQ(copied[4 * y], original[4 * y]) << "row " << y;
            }
        }
        EXPECT_EQ(changed, c.copied);
    }
    // Wine gives a line for a start past the bitmap's height; Windows'
    // answer is unknown, so the refusal binds on the stand-in only.
    if (!ZEB_HAS_STANDIN)
    {
        return;
    }
    for (UINT start : {5u, 9u})
    {
        DibInfo info(3, 5, 8);
        BYTE bits[20];
        SetLastError(0);
        EXPECT_EQ(GetDIBits(dc.Get(), bm.Get(), start, 1, bits, info.Info(), DIB_RGB_COLORS), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(SetDIBits(nullptr, bm.Get(), start, 1, bits, info.Info(), DIB_RGB_COLORS), 0);
    }
}

// An image large enough to be copied in bands, and written past the caches,
// into a buffer off every alignment: each row is the bitmap's, whole, with
// zero padding, in either row order and at 32 and 24 bits.
TEST_F(GdiDIBits, ALargeImageComesOutWholeInEveryRow)
{
    constexpr LONG kWidth = 3001, kHeight = 3000;
    std::vector<BYTE> raw(size_t(kWidth) * kHeight * 4);
    uint32_t state = 7;
    for (size_t i = 0; i < raw.size(); i += 4)
    {
        state = state * 1664525u + 1013904223u;
        std::memcpy(&raw[i], &state, 4);
    }
    GdiBitmap bm(CreateBitmap(kWidth, kHeight, 1, 32, raw.data()));
    ASSERT_NE(bm.Get(), nullptr);
    MemoryDc dc;
    for (WORD bits : {32, 24})
    {
        for (bool topDown : {false, true})
        {
            SCOPED_TRACE(testing::Message() << bits << " bits" << (topDown ? ", top-down" : ""));
            const size_t stride = zeb::test::DwordStride(kWidth, bits);
            std::vector<BYTE> buffer(stride * kHeight + 1, 0xCD);
            BYTE* out = buffer.data() + 1;
            DibInfo info(kWidth, topDown ? -kHeight : kHeight, bits);
            ASSERT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, kHeight, out, info.Info(), DIB_RGB_COLORS),
                      kHeight);
            for (LONG y = 0; y < kHeight; ++y)
            {
                const BYTE* row = out + size_t(topDown ? y : kHeight - 1 - y) * stride;
                const BYTE* source = raw.data() + size_t(y) * kWidth * 4;
                bool same = true;
                for (LONG x = 0; x < kWidth && same; ++x)
                {
                    same = std::memcmp(row + size_t(x) * bits / 8, source + size_t(x) * 4, 3) == 0;
                }
                const size_t used = size_t(kWidth) * bits / 8;
                for (size_t i = used; i < stride && same; ++i)
                {
                    same = row[i] == 0;
                }
                ASSERT_TRUE(same) << "row " << y;
            }
        }
    }
}

TEST_F(GdiDIBits, OnlyThePixelsBothAreWideEnoughForAreCopied)
{
    GdiBitmap bm = NumberedRows(); // 3 wide
    MemoryDc dc;
    DibInfo wide(5, 5, 8);
    std::vector<BYTE> bits(8 * 5, 0xCD);
    ASSERT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 5, bits.data(), wide.Info(), DIB_RGB_COLORS), 5);
    const BYTE expectedTop[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bits.data() + 8 * 4, expectedTop, 8));

    DibInfo narrow(2, 5, 8);
    std::vector<BYTE> nines(4 * 5, 9);
    ASSERT_EQ(SetDIBits(nullptr, bm.Get(), 0, 5, nines.data(), narrow.Info(), DIB_RGB_COLORS), 5);
    // The DIB's colour table is black: index 9 of a 256-entry black table
    // is black, which the bitmap's palette has at 0.
    const std::vector<BYTE> raw = zeb::test::RawRows(bm.Get(), 3, 5, 8);
    const BYTE expectedRow[4] = {0, 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(raw.data(), expectedRow, 4)) << "the third pixel stays";
}

TEST_F(GdiDIBits, RequestsNoDibCanMeetAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(DibInfo&)> change;
        bool withBits = true;
        UINT usage = DIB_RGB_COLORS;
        // Wine takes these; Windows' answer is unknown, so they bind on the
        // stand-in only.
        bool wineTakes = false;
    };
    const Case cases[] = {
        {"palette colours", [](DibInfo&) {}, true, DIB_PAL_COLORS, true},
        {"2 bits", [](DibInfo& i) { i.Header().biBitCount = 2; }},
        {"bit fields at 8 bits", [](DibInfo& i) { i.Header().biCompression = BI_BITFIELDS; }},
        {"JPEG", [](DibInfo& i) { i.Header().biCompression = BI_JPEG; }},
        {"a header of 16 bytes", [](DibInfo& i) { i.Header().biSize = 16; }},
        {"2 planes", [](DibInfo& i) { i.Header().biPlanes = 2; }, true, DIB_RGB_COLORS, true},
        {"width 0", [](DibInfo& i) { i.Header().biWidth = 0; }},
        {"height 0", [](DibInfo& i) { i.Header().biHeight = 0; }},
        {"a top-down run-length DIB",
         [](DibInfo& i) { i.Header().biHeight = -4, i.Header().biCompression = BI_RLE8; }},
    };
    GdiBitmap bm(CreateBitmap(4, 4, 1, 16, nullptr));
    MemoryDc dc;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!ZEB_HAS_STANDIN && c.wineTakes)
        {
            continue;
        }
        DibInfo info(4, 4, 8);
        c.change(info);
        std::vector<BYTE> bits(4 * 4 * 4, 0);
        SetLastError(0);
        EXPECT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 4, bits.data(), info.Info(), c.usage), 0);
        ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_PARAMETER); // Wine: none
        SetLastError(0);
        EXPECT_EQ(SetDIBits(nullptr, bm.Get(), 0, 4, bits.data(), info.Info(), c.usage), 0);
        ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_PARAMETER);
    }
    DibInfo info(4, 4, 16, BI_BITFIELDS);
    BYTE bits[32] = {};
    SetLastError(0);
    EXPECT_EQ(SetDIBits(nullptr, bm.Get(), 0, 4, bits, info.Info(), DIB_RGB_COLORS), 0)
        << "a source without masks";
    ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDIBits(nullptr, bm.Get(), 0, 4, nullptr, info.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 4, bits, nullptr, DIB_RGB_COLORS), 0);
    // Wine writes into the stock bitmap and answers 1; Windows' answer is
    // unknown, so the refusal binds on the stand-in only.
    if (!ZEB_HAS_STANDIN)
    {
        return;
    }
    EXPECT_EQ(SetDIBits(nullptr, CreateBitmap(0, 0, 1, 1, nullptr), 0, 1, bits,
                        DibInfo(1, 1, 24).Info(), DIB_RGB_COLORS),
              0)
        << "the stock bitmap stays as it is";
}

TEST_F(GdiDIBits, InjectedFaultsFailOneCallWithTheCodeAskedFor)
{
    ZEB_NEED_STANDIN();
    using zeb::testing::Fault;
    GdiBitmap bm(CreateBitmap(4, 4, 1, 8, nullptr));
    MemoryDc dc;
    DibInfo info(4, 4, 8);
    BYTE bits[16] = {};
    SetLastError(0);
    zeb::testing::FailNext(Fault::GetDIBits);
    EXPECT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 4, nullptr, info.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetLastError(), 0u) << "GDI's failures leave no code of their own";
    zeb::testing::FailNext(Fault::GetDIBits, 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_NE(GetDIBits(dc.Get(), bm.Get(), 0, 4, nullptr, info.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 4, bits, info.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));

    SetLastError(0);
    zeb::testing::FailNext(Fault::SetDIBits);
    EXPECT_EQ(SetDIBits(nullptr, bm.Get(), 0, 4, bits, info.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(SetDIBits(nullptr, bm.Get(), 0, 4, bits, info.Info(), DIB_RGB_COLORS), 4);

    // The run-length fault lets plain requests through and stays armed.
    zeb::testing::FailNext(Fault::GetDIBitsRle);
    EXPECT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 4, bits, info.Info(), DIB_RGB_COLORS), 4);
    DibInfo rle(4, 4, 8, BI_RLE8);
    EXPECT_EQ(GetDIBits(dc.Get(), bm.Get(), 0, 4, nullptr, rle.Info(), DIB_RGB_COLORS), 0);
}

} // namespace
