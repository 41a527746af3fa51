// The storage tables and the row order: every depth's primitives agree with
// each other (one pixel, runs, packed indices), leave the neighbours of a
// pixel alone, and rows are found from the top in either order.
#include "ZebSaveBmp/codec/PixelStorage.h"

#include "support/ZebTest.h"

#include <vector>

namespace
{

using zeb::bmp::DescribePixels;
using zeb::bmp::PixelStorage;
using zeb::bmp::PrimitivesOf;
using zeb::bmp::StoragePrimitives;

class PixelStorageTest : public zeb::test::Test
{
};

DWORD WidthMask(unsigned bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (DWORD(1) << bits) - 1;
}

// A value of every pixel that differs from its neighbours', wider than the
// pixel so that cutting it shows.
DWORD ValueOf(size_t x)
{
    return DWORD(0x9E3779B1u * (x + 1));
}

TEST_F(PixelStorageTest, EveryDepthStoresWhatItReadsAndNoMore)
{
    constexpr size_t kPixels = 37; // not a whole number of bytes at any packed depth
    for (unsigned bits : {1u, 2u, 4u, 8u, 16u, 24u, 32u})
    {
        SCOPED_TRACE(bits);
        const StoragePrimitives* ops = PrimitivesOf(bits);
        ASSERT_NE(ops, nullptr);
        EXPECT_EQ(ops->bitCount, bits);
        const size_t cbRow = (kPixels * bits + 7) / 8 + 1;
        // One pixel at a time over a row of ones: each keeps its own bits and
        // the byte past the last pixel stays as it was.
        std::vector<BYTE> single(cbRow, 0xFF);
        for (size_t x = 0; x < kPixels; ++x)
        {
            ops->write(single.data(), x, ValueOf(x));
        }
        EXPECT_EQ(single.back(), 0xFF);
        for (size_t x = 0; x < kPixels; ++x)
        {
            EXPECT_EQ(ops->read(single.data(), x), ValueOf(x) & WidthMask(bits)) << x;
        }
        // Runs from an odd start give the same bytes and values.
        std::vector<DWORD> values(kPixels);
        for (size_t x = 0; x < kPixels; ++x)
        {
            values[x] = ValueOf(x);
        }
        std::vector<BYTE> run(cbRow, 0xFF);
        ops->writeRun(run.data(), 0, 3, values.data());
        ops->writeRun(run.data(), 3, kPixels - 3, values.data() + 3);
        EXPECT_EQ(run, single);
        std::vector<DWORD> back(kPixels);
        ops->readRun(run.data(), 3, kPixels - 3, back.data() + 3);
        ops->readRun(run.data(), 0, 3, back.data());
        for (size_t x = 0; x < kPixels; ++x)
        {
            EXPECT_EQ(back[x], ValueOf(x) & WidthMask(bits)) << x;
        }
        if (bits > 8)
        {
            EXPECT_EQ(ops->packIndices, nullptr);
            // Colour bytes through a caller's coding store what that coding
            // gives, from either width of colour.
            DWORD codes[3][256];
            for (DWORD k = 0; k < 256; ++k)
            {
                codes[0][k] = k << 13;
                codes[1][k] = k * 0x00010101u;
                codes[2][k] = ~k << 22;
            }
            const BYTE colors[8] = {0x12, 0x34, 0x56, 0xFF, 0x9A, 0xBC, 0xDE, 0xFF};
            for (size_t cbColor : {size_t(3), size_t(4)})
            {
                std::vector<BYTE> coded(cbRow, 0xEE), expected(cbRow, 0xEE);
                ops->writeCodedColors(coded.data(), 1, 2, colors, cbColor, codes);
                for (size_t i = 0; i < 2; ++i)
                {
                    const BYTE* c = colors + cbColor * i;
                    ops->write(expected.data(), 1 + i,
                               codes[0][c[2]] | codes[1][c[1]] | codes[2][c[0]]);
                }
                EXPECT_EQ(coded, expected) << cbColor;
            }
            continue;
        }
        // Packed indices from an odd start are the same bytes again.
        std::vector<BYTE> indices(kPixels);
        for (size_t x = 0; x < kPixels; ++x)
        {
            indices[x] = BYTE(ValueOf(x));
        }
        std::vector<BYTE> packed(cbRow, 0xFF);
        ops->packIndices(packed.data(), 0, 5, indices.data());
        ops->packIndices(packed.data(), 5, kPixels - 5, indices.data() + 5);
        EXPECT_EQ(packed, single);
        std::vector<BYTE> unpacked(kPixels);
        ops->unpackIndices(packed.data(), 1, kPixels - 1, unpacked.data() + 1);
        for (size_t x = 1; x < kPixels; ++x)
        {
            EXPECT_EQ(unpacked[x], BYTE(ValueOf(x) & WidthMask(bits))) << x;
        }
    }
    EXPECT_EQ(PrimitivesOf(0), nullptr);
    EXPECT_EQ(PrimitivesOf(12), nullptr);
}

TEST_F(PixelStorageTest, PackedPixelsPutTheLeftmostInTheHighBits)
{
    const BYTE row[1] = {0xB4}; // 1011 0100
    EXPECT_EQ(PrimitivesOf(1)->read(row, 0), 1u);
    EXPECT_EQ(PrimitivesOf(1)->read(row, 1), 0u);
    EXPECT_EQ(PrimitivesOf(2)->read(row, 0), 2u);
    EXPECT_EQ(PrimitivesOf(2)->read(row, 3), 0u);
    EXPECT_EQ(PrimitivesOf(4)->read(row, 0), 0xBu);
    EXPECT_EQ(PrimitivesOf(4)->read(row, 1), 0x4u);
}

TEST_F(PixelStorageTest, TheMasksAndTheCodingFollowTheHeader)
{
    const DWORD masks101010[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
    const DWORD masks888[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    struct DescribeCase
    {
        WORD bits;
        DWORD compression;
        const DWORD* masks;
        DWORD alpha;
        bool maskCoded;
        bool colorBytes;
        DWORD red;
        DWORD alphaTaken;
    };
    const DescribeCase cases[] = {
        {8, BI_RGB, nullptr, 0, false, false, 0, 0},
        {16, BI_RGB, masks101010, 0, true, false, 0x7C00, 0}, // BI_RGB ignores masks
        {16, BI_BITFIELDS, nullptr, 0, true, false, 0x7C00, 0},
        {24, BI_RGB, nullptr, 0, false, true, 0x00FF0000, 0},
        {32, BI_RGB, nullptr, 0, false, true, 0x00FF0000, 0},
        {32, BI_BITFIELDS, masks888, 0, true, true, 0x00FF0000, 0},
        {32, BI_BITFIELDS, masks101010, 0, true, false, 0x3FF00000, 0},
        {32, BI_ALPHABITFIELDS, masks888, 0xFF000000, true, true, 0x00FF0000, 0xFF000000},
    };
    for (const DescribeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.compression);
        const PixelStorage s = DescribePixels(c.bits, c.compression, c.masks, c.alpha);
        EXPECT_EQ(s.ops, PrimitivesOf(c.bits));
        EXPECT_EQ(s.maskCoded, c.maskCoded);
        EXPECT_EQ(s.colorBytes, c.colorBytes);
        EXPECT_EQ(s.masks[0], c.red);
        EXPECT_EQ(s.masks[3], c.alphaTaken);
    }
}

TEST_F(PixelStorageTest, RowsAreCountedFromTheTopInEitherOrder)
{
    BYTE bits[3][4] = {{0}, {1}, {2}};
    const auto bottomUp = zeb::bmp::ConstScanRows::OfHeight(&bits[0][0], 4, 3);
    const auto topDown = zeb::bmp::ConstScanRows::OfHeight(&bits[0][0], 4, -3);
    for (uint64_t y = 0; y < 3; ++y)
    {
        EXPECT_EQ(bottomUp[y], &bits[2 - y][0]);
        EXPECT_EQ(topDown[y], &bits[y][0]);
        EXPECT_EQ(bottomUp.FromBottom(y), &bits[y][0]);
        EXPECT_EQ(topDown.FromBottom(y), &bits[2 - y][0]);
    }
    EXPECT_EQ(bottomUp.Step(), -4);
    EXPECT_EQ(topDown.Count(), 3u);
    EXPECT_EQ(zeb::bmp::ConstScanRows::OfHeight(&bits[0][0], 4, 0).Count(), 0u);
}

} // namespace
