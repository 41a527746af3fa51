// Header arithmetic: the layout record and the size helpers.
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "support/Blocks.h"
#include "support/ZebTest.h"

#include <cstring>

namespace
{

using zeb::test::Header;

// Checks the arithmetic that turns a BITMAPINFOHEADER into strides, offsets and sizes, first in
// DIBLAYOUT and then in the size helpers of CDibData. The tests are tables of headers with figures
// worked out by hand, and a loop compares the fields one by one. The layout needs only a header,
// so impossible images can be tried without a pixel of memory. The helpers are reached through an
// object, so their test first builds a block and attaches it. The fixture holds no state.
class DibLayoutTest : public zeb::test::Test
{
};

// One header and the layout expected of it, shared by the exact and the wrapping tests. Offsets
// count from the start of the header, and an offset of 0 means that the part is absent.
struct LayoutCase
{
    const char* name;
    BITMAPINFOHEADER header;
    LONG cbStride;
    // cbTotal is offBits plus cbImage, while cbAlloc leaves room for the depth's full color table
    // and for plain rows. 5x3 at 8 bits with 16 colors gives 40 + 64 + 24 = 128 against 40 + 1024
    // + 24 = 1088.
    DWORD cbImage, offMasks, offColors, nColors, offBits, cbTotal, cbAlloc;
};

// The made header, byte for byte: every field in its place, little-endian,
// nothing but what was asked and the fixed size and plane count.
TEST_F(DibLayoutTest, MakesTheFortyBytesOfAHeader)
{
    // The arguments have distinct bytes, so swapped fields or a wrong byte order show up. The
    // height -0x0403 is stored as FD FB FF FF, and the fifth argument lands in biClrUsed, behind
    // the sixth in biSizeImage.
    const BITMAPINFOHEADER h =
        zeb::bmp::MakeInfoHeader(0x0201, -0x0403, 0x18, BI_RLE8, 0x0A0B0C0D, 0x05060708);
    const BYTE expected[40] = {
        40,   0, 0, 0, 0x01, 0x02, 0,    0,    0xFD, 0xFB, 0xFF, 0xFF, 1, 0,
        0x18, 0, 1, 0, 0,    0,    0x08, 0x07, 0x06, 0x05, 0,    0,    0, 0,
        0,    0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0,    0,    0,    0,
    };
    // Must stop the test on a mismatch, as the comparison below reads 40 bytes from h.
    ASSERT_EQ(sizeof(h), sizeof(expected));
    EXPECT_EQ(0, std::memcmp(&h, expected, sizeof(expected)));
}

TEST_F(DibLayoutTest, LaysOutTheExampleHeaders)
{
    // For RLE8 the image size is biSizeImage, 3000, so cbTotal is 1064 + 3000 = 4064. cbAlloc
    // counts the decoded rows instead: 1064 + 100 * 100 = 11064.
    const LayoutCase cases[] = {
        {"8-bit 5x3 16 colors", Header(5, 3, 8, BI_RGB, 16), 8, 24, 0, 40, 16, 104, 128, 1088},
        {"32-bit 3x2 bit fields", Header(3, 2, 32, BI_BITFIELDS), 12, 24, 40, 0, 0, 52, 76, 76},
        {"8-bit 100x100 RLE8", Header(100, 100, 8, BI_RLE8, 0, 3000), 100, 3000, 0, 40, 256, 1064,
         4064, 11064},
        {"24-bit 3x-2 top-down", Header(3, -2, 24), 12, 24, 0, 0, 0, 40, 64, 64},
        {"16-bit BI_RGB has no masks", Header(4, 1, 16), 8, 8, 0, 0, 0, 40, 48, 48},
        {"16-bit bit fields", Header(4, 1, 16, BI_BITFIELDS), 8, 8, 40, 0, 0, 52, 60, 60},
        {"8-bit bit fields: masks and a table", Header(1, 1, 8, BI_BITFIELDS), 4, 4, 40, 52, 256,
         1076, 1080, 1080},
        {"4-bit, 2 colors in use, 16 reserved", Header(1, 1, 4, BI_RGB, 2), 4, 4, 0, 40, 2, 48, 52,
         108},
        {"24-bit with biClrUsed: no table", Header(1, 1, 24, BI_RGB, 10), 4, 4, 0, 0, 0, 40, 44,
         44},
        {"biBitCount 3 lays out 16 entries", Header(1, 1, 3), 4, 4, 0, 40, 16, 104, 108, 108},
        {"height 0", Header(7, 0, 24), 24, 0, 0, 0, 0, 40, 40, 40},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DIBLAYOUT L(&c.header);
        EXPECT_EQ(L.cbStride, c.cbStride);
        EXPECT_EQ(L.cbImage, c.cbImage);
        EXPECT_EQ(L.offMasks, c.offMasks);
        // The masks are three DWORDs, present only where the case gives them an offset.
        EXPECT_EQ(L.cbMasks, c.offMasks ? 12u : 0u);
        EXPECT_EQ(L.offColors, c.offColors);
        EXPECT_EQ(L.nColors, c.nColors);
        EXPECT_EQ(L.cbColors, c.nColors * 4);
        EXPECT_EQ(L.offBits, c.offBits);
        EXPECT_EQ(L.cbTotal, c.cbTotal);
        EXPECT_EQ(L.cbAlloc, c.cbAlloc);
        EXPECT_EQ(L.dwCompression, c.header.biCompression);
    }
}

BITMAPINFOHEADER WithPlanes(BITMAPINFOHEADER h, WORD planes)
{
    // h is a copy, so the changed header can be built inside a case's initializer.
    h.biPlanes = planes;
    return h;
}

// Sizes and offsets wrap at 32 bits, and the stride is taken from the product
// wrapped to a signed 32-bit value before it is shifted, as on the 32-bit
// platform: none of these is the exact figure.
TEST_F(DibLayoutTest, WrapsAt32BitsAsThePlatformDoes)
{
    // Width 0x7FFFFFFF at 32 bits: the product wraps to -32, adding 31 gives -1, the shift by 5
    // keeps -1, and times 4 is -4. The total is then 40 - 4 = 36. Width -2 at 24 bits needs the
    // shift to round down: -17 becomes -1, where a division would give 0.
    const LayoutCase cases[] = {
        {"stride wraps negative", Header(0x7FFFFFFF, 1, 32), -4, 0xFFFFFFFC, 0, 0, 0, 40, 36, 36},
        {"stride wraps to 0 before the shift", Header(0x08000000, 1, 32), 0, 0, 0, 0, 0, 40, 40,
         40},
        {"rows wrap to 0", Header(0x10000, 0x10000, 32), 262144, 0, 0, 0, 0, 40, 40, 40},
        {"negative width", Header(-2, 3, 24), -4, 0xFFFFFFF4, 0, 0, 0, 40, 28, 28},
        {"table bytes wrap", Header(1, 1, 8, BI_RGB, 0x40000001), 4, 4, 0, 40, 0x40000001, 44, 48,
         1068},
        {"biSizeImage wraps the total", Header(1, 1, 8, BI_RLE8, 0, 0xFFFFFFF0), 4, 0xFFFFFFF0, 0,
         40, 256, 1064, 1048, 1068},
        {"plane product truncated to 16 bits", WithPlanes(Header(5, 2, 0x100), 0x100), 0, 0, 0, 40,
         2, 48, 48, 48},
        {"most negative height", Header(0x40000000, LONG(0x80000000u), 8), 0, 0, 0, 40, 256, 1064,
         1064, 1064},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DIBLAYOUT L(&c.header);
        EXPECT_EQ(L.cbStride, c.cbStride);
        EXPECT_EQ(L.cbImage, c.cbImage);
        EXPECT_EQ(L.offMasks, c.offMasks);
        EXPECT_EQ(L.offColors, c.offColors);
        EXPECT_EQ(L.nColors, c.nColors);
        // This product wraps like the layout's own: 0x40000001 entries of 4 bytes come to 4.
        EXPECT_EQ(L.cbColors, c.nColors * 4);
        EXPECT_EQ(L.offBits, c.offBits);
        EXPECT_EQ(L.cbTotal, c.cbTotal);
        EXPECT_EQ(L.cbAlloc, c.cbAlloc);
    }
}

TEST_F(DibLayoutTest, StridesArePaddedToFourBytes)
{
    // Widths on both sides of a boundary: 32 one-bit pixels fill 4 bytes, and the 33rd takes the
    // row to 8.
    const struct
    {
        WORD bits;
        LONG width;
        LONG stride;
    } cases[] = {{1, 1, 4},  {1, 32, 4}, {1, 33, 8},  {24, 1, 4}, {24, 3, 12}, {4, 9, 8},
                 {2, 17, 8}, {16, 3, 8}, {32, 5, 20}, {8, 0, 0},  {24, -2, -4}};
    for (const auto& c : cases)
    {
        const BITMAPINFOHEADER h = Header(c.width, 1, c.bits);
        EXPECT_EQ(DIBLAYOUT(&h).cbStride, c.stride) << c.bits << " bits, width " << c.width;
    }
}

TEST_F(DibLayoutTest, NormalisesDepthsAndMultipliesPlanes)
{
    // Depths round up to the next of 1, 2, 4, 8, 16, 24 and 32; 0 becomes 1, and 64 is held at 32.
    const struct
    {
        UINT bits;
        WORD depth;
    } cases[] = {{0, 1},  {1, 1},   {2, 2},   {3, 4},   {4, 4},   {5, 8},   {8, 8},
                 {9, 16}, {16, 16}, {17, 24}, {24, 24}, {25, 32}, {32, 32}, {64, 32}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(NormaliseBitCount(c.bits), c.depth) << c.bits;
    }
    // Ten pixels of 4 bits in 2 planes make 80 bits, padded to 12 bytes; a single plane would need
    // only 8.
    BITMAPINFOHEADER h = Header(10, 1, 4);
    h.biPlanes = 2; // 8 bits per pixel in both views
    const DIBLAYOUT L(&h);
    EXPECT_EQ(L.wBitCount, 8);
    EXPECT_EQ(L.cbStride, 12);
    EXPECT_EQ(L.nMaxColors, 256u);
}

// The helpers read the header only; they differ from the layout above 8 bits
// with biClrUsed and at depths that are not 1, 2, 4 or 8.
TEST_F(DibLayoutTest, TheSizeHelpersFollowTheirOwnRules)
{
    // For RLE8, GetImageSize gives the plain rows, 10000, yet GetDibSize counts the stream: 1064 +
    // 3000 = 4064. Depth 3 has 8 colors for the helpers and 16 for the layout.
    const struct
    {
        const char* name;
        BITMAPINFOHEADER header;
        LONG perLine;
        DWORD image, maxColors, tableBytes, dibSize, layoutMaxColors;
    } cases[] = {
        {"8-bit 5x3", Header(5, 3, 8), 8, 24, 256, 1024, 1088, 256},
        {"24-bit 3x2", Header(3, 2, 24), 12, 24, 0, 0, 64, 0},
        {"32-bit bit fields with biSizeImage", Header(3, 2, 32, BI_BITFIELDS, 0, 24), 12, 24, 0, 0,
         76, 0},
        {"RLE8 100x100", Header(100, 100, 8, BI_RLE8, 0, 3000), 100, 10000, 256, 1024, 4064, 256},
        {"24-bit counts biClrUsed", Header(1, 1, 24, BI_RGB, 10), 4, 4, 0, 40, 84, 0},
        {"biBitCount 3", Header(1, 1, 3), 4, 4, 8, 32, 76, 16},
        {"biBitCount 6", Header(1, 1, 6), 4, 4, 64, 256, 300, 256},
        {"top-down", Header(3, -2, 24), 12, 24, 0, 0, 64, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DIBLAYOUT L(&c.header);
        // The block must cover both views: with 10 colors at 24 bits the layout asks for 44 bytes,
        // the helpers for 40 + 40 + 4 = 84.
        HGLOBAL h = zeb::test::MakeBlock(c.header, std::max<size_t>(L.cbAlloc, c.dibSize));
        zeb::test::GlobalBlock owner(h);
        CDibData dib;
        ASSERT_TRUE(dib.Attach(h));
        // Until here owner frees the block if the assertion ends the test; once attached, dib
        // holds it, and a second owner would free it twice.
        owner.Release();
        EXPECT_EQ(dib.GetBytesPerLine(), c.perLine);
        EXPECT_EQ(dib.GetImageSize(), c.image);
        EXPECT_EQ(dib.GetMaxColors(), c.maxColors);
        EXPECT_EQ(dib.GetColorTableBytes(), c.tableBytes);
        EXPECT_EQ(dib.GetDibSize(), c.dibSize);
        EXPECT_EQ(L.nMaxColors, c.layoutMaxColors);
    }
}

} // namespace
