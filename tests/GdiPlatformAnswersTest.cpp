// GDI scenes whose answers are the platform's own, run on the stand-in and
// natively alike: the default colour tables of a screen-depth bitmap's
// 4- and 8-bit captures, where partial scan lines land, and how run-length
// SetDIBits treats long runs, skipped pixels and the lines it is given.
#include "support/Gdi.h"
#include "support/ZebTest.h"

#include <cstring>
#include <vector>

namespace
{

using zeb::test::DibInfo;
using zeb::test::GdiBitmap;
using zeb::test::MemoryDc;
using zeb::test::ScreenDc;

class GdiPlatformAnswers : public zeb::test::Test
{
};

// Reading the fields by name keeps the blue-first layout of RGBQUAD out of the comparison, and
// rgbReserved takes no part in it.
uint32_t RgbOf(const RGBQUAD& q)
{
    return zeb::test::Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

TEST_F(GdiPlatformAnswers, CapturesOfAScreenBitmapAtFourAndEightBitsGetTheDefaultTables)
{
    ScreenDc screen;
    ASSERT_NE(screen.Get(), nullptr);
    // A compatible bitmap is device-dependent and has no section colour table to hand out, so at
    // screen depth the entries GetDIBits writes have to come from the system.
    GdiBitmap bm(CreateCompatibleBitmap(screen.Get(), 16, 16));
    ASSERT_NE(bm.Get(), nullptr);
    for (WORD bits : {4, 8})
    {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        DibInfo info(16, 16, bits);
        // One byte a pixel is enough for both depths: a 16-pixel row takes 16 bytes at 8 bits and
        // 8 bytes at 4.
        std::vector<BYTE> pixels(16 * 16);
        ASSERT_EQ(
            GetDIBits(screen.Get(), bm.Get(), 0, 16, pixels.data(), info.Info(), DIB_RGB_COLORS),
            16);
        const std::vector<RGBQUAD> expected = zeb::test::ExpectedDefaultPalette(bits);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(RgbOf(info.Colors()[i]), RgbOf(expected[i])) << "entry " << i;
        }
    }
    // Spelled out: dark gray before light gray among 16; the static colours
    // and the spread between them among 256.
    struct Entry
    {
        WORD bits;
        int index;
        uint32_t rgb;
    } entries[] = {{4, 7, 0x808080},   {4, 8, 0xC0C0C0},   {8, 7, 0xC0C0C0},   {8, 8, 0xC0DCC0},
                   {8, 9, 0xA6CAF0},   {8, 10, 0x402000},  {8, 137, 0x202080}, {8, 245, 0xA0C0C0},
                   {8, 246, 0xFFFBF0}, {8, 247, 0xA0A0A4}, {8, 248, 0x808080}, {8, 255, 0xFFFFFF}};
    for (const Entry& e : entries)
    {
        // A new header for each entry means the colour read back was put there by this call and
        // not by an earlier one.
        DibInfo info(16, 16, e.bits);
        std::vector<BYTE> pixels(16 * 16);
        ASSERT_EQ(
            GetDIBits(screen.Get(), bm.Get(), 0, 16, pixels.data(), info.Info(), DIB_RGB_COLORS),
            16);
        EXPECT_EQ(RgbOf(info.Colors()[e.index]), e.rgb) << e.bits << " bits, entry " << e.index;
    }
}

// A 1 x 4 32-bit section whose line n from the bottom holds n + 1.
struct NumberedSection
{
    // Points into memory that the section in bitmap owns, so it is not freed here and dies with
    // the bitmap.
    DWORD* pixels = nullptr;
    GdiBitmap bitmap;

    explicit NumberedSection(bool topDown)
    {
        DibInfo info(1, topDown ? -4 : 4, 32);
        bitmap = GdiBitmap(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS,
                                            reinterpret_cast<void**>(&pixels), nullptr, 0));
        // The order is passed in because m_topDown still holds its default here.
        Fill(topDown, [](int fromBottom) { return DWORD(fromBottom + 1); });
        m_topDown = topDown;
    }
    template <class F> void Fill(bool topDown, F value)
    {
        // The check on pixels lets the constructor finish when the section could not be made, so
        // that the test can report the null handle itself.
        for (int i = 0; pixels && i < 4; ++i)
        {
            pixels[i] = value(topDown ? 3 - i : i);
        }
    }
    // Its lines, bottom first.
    std::vector<DWORD> Lines() const
    {
        std::vector<DWORD> lines;
        // The same mapping as in Fill, read the other way. There is no null check here, so a test
        // must assert the bitmap before it calls this.
        for (int i = 0; i < 4; ++i)
        {
            lines.push_back(pixels[m_topDown ? 3 - i : i]);
        }
        return lines;
    }

  private:
    bool m_topDown = false;
};

struct ScanCase
{
    // Negative for a top-down DIB. Its size may differ from the bitmap's four lines.
    LONG dibHeight;
    // Counted from the bottom line of the DIB, not of the bitmap, whichever way the DIB is stored.
    UINT start, lines;
    int result;
    std::vector<DWORD> buffer; // GetDIBits: the buffer's rows; SetDIBits: the lines, bottom first
};

TEST_F(GdiPlatformAnswers, GetDibitsCountsLinesFromTheBottomAndLinesUpTheTops)
{
    const ScanCase cases[] = {
        {4, 0, 4, 4, {1, 2, 3, 4}},
        {-4, 0, 4, 4, {4, 3, 2, 1}},
        {-4, 0, 1, 1, {1}}, // line 0 is the bottom line, even into a top-down buffer
        {4, 1, 2, 2, {2, 3}},
        {-4, 1, 2, 2, {3, 2}},
        {8, 1, 6, 3, {0, 0, 0, 1, 2, 3}}, // a taller DIB's bottom lines are not in the bitmap
        {-8, 1, 6, 3, {3, 2, 1, 0, 0, 0}},
        {8, 0, 8, 4, {0, 0, 0, 0, 1, 2, 3, 4}},
        {8, 5, 3, 3, {2, 3, 4}},
        {2, 0, 2, 2, {3, 4}}, // a shorter DIB holds the bitmap's top lines
        {-2, 0, 2, 2, {4, 3}},
        {2, 1, 1, 1, {4}},
        {4, 3, 5, 1, {4}}, // lines past the DIB's are not asked for
        {-8, 6, 5, 2, {4, 3}},
    };
    MemoryDc dc;
    // Both sections hold the same picture and share one table of answers, so the order of the
    // section's own memory must not show in the result.
    for (bool topDown : {false, true})
    {
        NumberedSection section(topDown);
        ASSERT_NE(section.bitmap.Get(), nullptr);
        for (const ScanCase& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << (topDown ? "top-down" : "bottom-up") << " section, height "
                         << c.dibHeight << ", lines " << c.start << "+" << c.lines);
            DibInfo info(1, c.dibHeight, 32);
            // The largest request fills eight rows, so at least the ninth value has to keep the
            // filler.
            std::vector<DWORD> out(9, 0xCDCDCDCD);
            EXPECT_EQ(GetDIBits(dc.Get(), section.bitmap.Get(), c.start, c.lines, out.data(),
                                info.Info(), DIB_RGB_COLORS),
                      c.result);
            std::vector<DWORD> expected = c.buffer;
            // Filling the expected rows up with the same value makes one comparison check both the
            // rows and that nothing was written after them.
            expected.resize(out.size(), 0xCDCDCDCD);
            EXPECT_EQ(out, expected);
        }
    }
}

TEST_F(GdiPlatformAnswers, SetDibitsCountsLinesFromTheBottomAndLinesUpTheTops)
{
    // Lies outside the input values 0x10 to 0x1F, so a line that was not written can be told from
    // one that was.
    constexpr DWORD kOld = 0xEE;
    const ScanCase cases[] = {
        {4, 0, 4, 4, {0x10, 0x11, 0x12, 0x13}},
        {-4, 0, 4, 4, {0x13, 0x12, 0x11, 0x10}},
        {-4, 0, 1, 1, {0x10, kOld, kOld, kOld}},
        {4, 1, 2, 2, {kOld, 0x10, 0x11, kOld}},
        {-4, 1, 2, 2, {kOld, 0x11, 0x10, kOld}},
        {8, 1, 6, 6, {0x13, 0x14, 0x15, kOld}}, // the lines below the bitmap are passed over
        {-8, 1, 6, 6, {0x12, 0x11, 0x10, kOld}},
        {8, 0, 8, 8, {0x14, 0x15, 0x16, 0x17}},
        {2, 0, 2, 2, {kOld, kOld, 0x10, 0x11}}, // a shorter DIB goes to the top lines
        {-2, 0, 2, 2, {kOld, kOld, 0x11, 0x10}},
        {2, 1, 1, 1, {kOld, kOld, kOld, 0x10}},
        {8, 5, 3, 3, {kOld, 0x10, 0x11, 0x12}},
        {4, 3, 5, 1, {kOld, kOld, kOld, 0x10}},
        {8, 6, 5, 2, {kOld, kOld, 0x10, 0x11}},
    };
    for (bool topDown : {false, true})
    {
        NumberedSection section(topDown);
        ASSERT_NE(section.bitmap.Get(), nullptr);
        for (const ScanCase& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << (topDown ? "top-down" : "bottom-up") << " section, height "
                         << c.dibHeight << ", lines " << c.start << "+" << c.lines);
            // The section serves all the cases, so the lines written by the case before must be
            // wiped first.
            section.Fill(topDown, [](int) { return kOld; });
            DibInfo info(1, c.dibHeight, 32);
            std::vector<DWORD> in;
            // Sixteen rows, twice what the largest case reads, each with its own value, so a wrong
            // row shows up as a wrong number.
            for (DWORD v = 0x10; v < 0x20; ++v)
            {
                in.push_back(v);
            }
            EXPECT_EQ(SetDIBits(nullptr, section.bitmap.Get(), c.start, c.lines, in.data(),
                                info.Info(), DIB_RGB_COLORS),
                      c.result);
            EXPECT_EQ(section.Lines(), c.buffer);
        }
    }
}

// An 8-bit section of 4 x 3 with a gray palette, every pixel 0xAA.
struct GraySection
{
    DibInfo info{4, 3, 8};
    BYTE* bits = nullptr;
    GdiBitmap bitmap;

    GraySection()
    {
        std::vector<RGBQUAD> gray;
        for (int i = 0; i < 256; ++i)
        {
            // Entry i is gray i. The source DIB is given the same colours, so index 5 in a stream
            // becomes gray 5 and lands as index 5 again, and the tests can compare plain indices.
            gray.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
        }
        info.SetColors(gray);
        bitmap = GdiBitmap(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS,
                                            reinterpret_cast<void**>(&bits), nullptr, 0));
        if (bits)
        {
            // The whole section: four one-byte pixels fill a DWORD, so its three rows have no
            // padding.
            std::memset(bits, 0xAA, 12);
        }
    }
    // The pixels, bottom row first.
    std::vector<BYTE> Pixels() const
    {
        return std::vector<BYTE>(bits, bits + 12);
    }
};

TEST_F(GdiPlatformAnswers, RunLengthSetDibitsCutsLongRunsKeepsSkippedPixelsAndTakesEveryLine)
{
    constexpr BYTE o = 0xAA; // as it was
    struct Case
    {
        const char* what;
        DWORD compression;
        LONG height;
        // In the delta case 2, 5 writes pixels 0 and 1 of the bottom row; 0, 2, 1, 1 moves one
        // right and one up, to pixel 3 of the next row; 1, 9 writes there, at index 1 * 4 + 3 = 7.
        // In the absolute case 0, 6 announces six literal pixels, of which 5 and 6 fall past the
        // row and are dropped, not carried into the next one.
        std::vector<BYTE> stream;
        UINT start, lines;
        // In each case the height of the DIB, whatever lines are named: "one line named" asks for
        // 1 and expects 3.
        int result;
        std::vector<BYTE> pixels; // bottom row first
    } cases[] = {
        {"a run past its row",
         BI_RLE8,
         1,
         {5, 1, 0, 1},
         0,
         1,
         1,
         {o, o, o, o, o, o, o, o, 1, 1, 1, 1}},
        {"a run past its row, then the next row",
         BI_RLE8,
         3,
         {6, 1, 0, 0, 2, 2, 0, 1},
         0,
         3,
         3,
         {1, 1, 1, 1, 2, 2, o, o, o, o, o, o}},
        {"an absolute run past its row",
         BI_RLE8,
         3,
         {0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 2, 2, 0, 1},
         0,
         3,
         3,
         {1, 2, 3, 4, 2, 2, o, o, o, o, o, o}},
        {"an RLE4 run past its row",
         BI_RLE4,
         3,
         {6, 0x12, 0, 0, 2, 0x33, 0, 1},
         0,
         3,
         3,
         {1, 2, 1, 2, 3, 3, o, o, o, o, o, o}},
        {"a delta",
         BI_RLE8,
         3,
         {2, 5, 0, 2, 1, 1, 1, 9, 0, 1},
         0,
         3,
         3,
         {5, 5, o, o, o, o, o, 9, o, o, o, o}},
        {"an RLE4 delta",
         BI_RLE4,
         3,
         {2, 0x55, 0, 2, 1, 1, 1, 0x99, 0, 1},
         0,
         3,
         3,
         {5, 5, o, o, o, o, o, 9, o, o, o, o}},
        {"an early end of line",
         BI_RLE8,
         3,
         {1, 5, 0, 0, 1, 6, 0, 1},
         0,
         3,
         3,
         {5, o, o, o, 6, o, o, o, o, o, o, o}},
        {"an early end of bitmap",
         BI_RLE8,
         3,
         {4, 7, 0, 1},
         0,
         3,
         3,
         {7, 7, 7, 7, o, o, o, o, o, o, o, o}},
        {"one line named",
         BI_RLE8,
         3,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1},
         1,
         1,
         3,
         {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
        {"lines past the image named",
         BI_RLE8,
         3,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1},
         7,
         1,
         3,
         {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
        {"a shorter DIB, on the top lines",
         BI_RLE8,
         2,
         {4, 1, 0, 0, 4, 2, 0, 1},
         0,
         2,
         2,
         {o, o, o, o, 1, 1, 1, 1, 2, 2, 2, 2}},
        {"a taller DIB, its bottom lines passed over",
         BI_RLE8,
         5,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 4, 0, 0, 4, 5, 0, 1},
         0,
         5,
         5,
         {3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraySection target;
        ASSERT_NE(target.bitmap.Get(), nullptr);
        DibInfo source(4, c.height, c.compression == BI_RLE8 ? 8 : 4, c.compression);
        source.SetColors(std::vector<RGBQUAD>(target.info.Colors(), target.info.Colors() + 256));
        if (c.compression == BI_RLE4)
        {
            // A 4-bit index reaches 16 entries, though the table copied above has 256.
            source.Header().biClrUsed = 16;
        }
        // A run-length DIB has no size that follows from its width and height, so the header must
        // say how many bytes the stream has.
        source.Header().biSizeImage = DWORD(c.stream.size());
        EXPECT_EQ(SetDIBits(nullptr, target.bitmap.Get(), c.start, c.lines, c.stream.data(),
                            source.Info(), DIB_RGB_COLORS),
                  c.result);
        EXPECT_EQ(target.Pixels(), c.pixels);
    }
}

} // namespace
