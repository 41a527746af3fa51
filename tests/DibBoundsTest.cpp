// The class never reaches past the block it holds: pixels, rows, palettes and
// conversions stay inside what Attach laid out and checked, whatever the
// header claims then or later. Each probe sits just past the block, where
// AddressSanitizer sees a stray read or write.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/quantize/DibQuantizer.h"
#include "support/Blocks.h"
#include "support/BmpFiles.h"
#include "support/Dibs.h"
#include "support/ZebTest.h"

#include <functional>
#include <memory>
#include <vector>

namespace
{

using zeb::test::DibFormat;
using zeb::test::GlobalBlock;
using zeb::test::Header;
using zeb::test::MakeBlock;

class DibBoundsTest : public zeb::test::Test
{
};

// What every way of reaching a pixel gives at (x, y), and what the
// conversion and the palette give, when none of it may touch the block.
void ExpectNothingReached(CDibData& dib, int x, int y)
{
    const std::vector<BYTE> before = zeb::test::BlockBytes(dib);
    SetLastError(1234);
    EXPECT_EQ(dib.GetPixelValue(x, y), 0xFFFFFFFFu);
    EXPECT_EQ(dib.GetPixel(x, y), CLR_INVALID);
    EXPECT_FALSE(dib.SetPixelValue(x, y, 1));
    EXPECT_FALSE(dib.SetPixel(x, y, RGB(1, 2, 3)));
    EXPECT_EQ(GetLastError(), 1234u) << "pixel operations set no code";
    EXPECT_EQ(zeb::test::BlockBytes(dib), before);

    RGBQUAD palette[256];
    EXPECT_EQ(dib.GetOptimalColors(palette, 256, 8), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CDibQuantizer quantizer(16, 4);
    SetLastError(0);
    EXPECT_FALSE(quantizer.ProcessDib(&dib));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(quantizer.GetLeafCount(), 0u);
}

// A 64 x 64 stream of 6 bytes in a block of exactly its laid-out size: the
// rows that the header would have lie far beyond it.
BITMAPINFOHEADER RunLengthHeader(WORD bits, DWORD compression)
{
    return Header(64, 64, bits, compression, 1, 6);
}

TEST_F(DibBoundsTest, RunLengthDibIsHeldAndWrittenButNotReadAsRows)
{
    zeb::test::TempDir dir;
    const struct
    {
        const char* name;
        WORD bits;
        DWORD compression;
        int xPastBlock; // in the bottom row, which starts 6 bytes before the end
    } cases[] = {{"BI_RLE8", 8, BI_RLE8, 6}, {"BI_RLE4", 4, BI_RLE4, 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BITMAPINFOHEADER h = RunLengthHeader(c.bits, c.compression);
        ASSERT_EQ(DIBLAYOUT(&h).cbTotal, 50u);
        const std::vector<BYTE> stream = {0x01, 0x00, 0x02, 0x00, 0x00, 0x01};
        std::vector<BYTE> tail = {0x10, 0x20, 0x30, 0};
        tail.insert(tail.end(), stream.begin(), stream.end());
        CDibData dib;
        ASSERT_TRUE(dib.Attach(MakeBlock(h, 50, tail)));

        // The first byte past the block, and the top row, kilobytes past it.
        ExpectNothingReached(dib, c.xPastBlock, 63);
        ExpectNothingReached(dib, 0, 0);
        SetLastError(1234);
        EXPECT_EQ(std::unique_ptr<CDibData>(dib.ConvertFormat(24, FALSE)), nullptr);
        EXPECT_EQ(GetLastError(), 1234u);

        // Held as it is, it is written as it is.
        const std::string path = dir.File("rle.bmp");
        ASSERT_TRUE(dib.Save(path.c_str()));
        const std::vector<BYTE> file = zeb::test::ReadBytes(path);
        ASSERT_EQ(file.size(), 64u);
        EXPECT_EQ(std::vector<BYTE>(file.begin() + 14, file.end()), zeb::test::BlockBytes(dib));
        EXPECT_EQ(dib.m_pRows[0], nullptr) << "no row of a stream has an address";
        EXPECT_EQ(dib.m_pRows[63], nullptr);
        // The color table stays reachable.
        RGBQUAD entry;
        ASSERT_TRUE(dib.GetColorTable(0, 1, &entry));
        EXPECT_EQ(entry.rgbRed, 0x30);
    }
}

// Pixel access addresses a row at the rounded-up depth while the stride comes
// from the product of planes and bit count; the rows at that depth must lie
// in the block. The layout's own example, biBitCount 3 at 1 x 1, fits.
TEST_F(DibBoundsTest, OddDepthsAreHeldOnlyWhenTheirRowsFitAtThePixelDepth)
{
    const struct
    {
        const char* name;
        WORD planes, bitCount;
        LONG width, height;
        SIZE_T cbSpare; // beyond the layout's cbAlloc
        bool held;
    } cases[] = {
        {"1 x 3", 1, 3, 64, 2, 0, false},
        {"1 x 5", 1, 5, 64, 2, 0, false},
        {"1 x 12", 1, 12, 64, 2, 0, false},
        {"3 x 1", 3, 1, 64, 2, 0, false},
        {"1 x 20", 1, 20, 64, 2, 0, false},
        {"1 x 28", 1, 28, 64, 2, 0, false},
        {"biBitCount 0", 1, 0, 64, 2, 0, false},
        {"biPlanes 0", 0, 8, 64, 2, 0, false},
        {"biBitCount 3 at 1 x 1, the layout's example", 1, 3, 1, 1, 0, true},
        {"1 x 3 with room for the last row", 1, 3, 64, 2, 8, true},
        {"1 x 28 with room for the last row", 1, 28, 64, 2, 32, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BITMAPINFOHEADER h = Header(c.width, c.height, c.bitCount);
        h.biPlanes = c.planes;
        GlobalBlock block(MakeBlock(h, DIBLAYOUT(&h).cbAlloc + c.cbSpare));
        CDibData dib;
        SetLastError(0);
        EXPECT_EQ(dib.Attach(block.Get()), BOOL(c.held));
        // The last pixel of the top row, which is the last row in memory.
        const int x = int(c.width - 1);
        if (!c.held)
        {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(block.LockCount(), 0u);
            EXPECT_EQ(dib.m_pInfo, nullptr);
            EXPECT_FALSE(dib.SetPixelValue(x, 0, 1));
            EXPECT_EQ(dib.GetPixelValue(x, 0), 0xFFFFFFFFu);
            EXPECT_EQ(std::unique_ptr<CDibData>(dib.ConvertFormat(24, FALSE)), nullptr);
            continue;
        }
        block.Release();
        EXPECT_EQ(GetLastError(), 0u);
        ASSERT_TRUE(dib.SetPixelValue(x, 0, 1));
        EXPECT_EQ(dib.GetPixelValue(x, 0), 1u);
        if (dib.m_pColors)
        {
            dib.m_pColors[1] = {10, 20, 30, 0};
        }
        std::unique_ptr<CDibData> wide(dib.ConvertFormat(24, FALSE));
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(wide->GetPixel(x, 0), dib.GetPixel(x, 0));
    }
}

// A header raised after Attach claims rows, columns or a table that the block
// and the row table do not have.
TEST_F(DibBoundsTest, AHeaderChangedAfterAttachIsBoundedByWhatWasLaidOut)
{
    const struct
    {
        const char* name;
        DibFormat format;
        std::function<void(CDibData&)> change;
        int x, y; // a pixel the changed header claims, just past what is held
    } cases[] = {
        {"height raised", {4, 2, 24}, [](CDibData& d) { d.m_pInfo->biHeight = 1000; }, 0, 2},
        {"top-down height raised",
         {4, -2, 24},
         [](CDibData& d) { d.m_pInfo->biHeight = -1000; },
         0,
         2},
        {"width raised", {4, 2, 24}, [](CDibData& d) { d.m_pInfo->biWidth = 5; }, 4, 0},
        {"height raised and the rows rebuilt",
         {4, 2, 8},
         [](CDibData& d) {
             d.m_pInfo->biHeight = 3;
             d.RebuildRowTable();
         },
         0,
         2},
        {"table lengthened and the rows rebuilt past the block",
         {4, 2, 8},
         [](CDibData& d) {
             d.m_pInfo->biClrUsed = 257;
             d.RebuildRowTable();
         },
         0,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dib = zeb::test::MakeDib(c.format);
        ASSERT_TRUE(dib);
        c.change(*dib);
        ExpectNothingReached(*dib, c.x, c.y);
        SetLastError(0);
        EXPECT_EQ(std::unique_ptr<CDibData>(dib->ConvertFormat(32, FALSE)), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }

    // A table lengthened after Attach: the widened copy would take the
    // header's count and place its rows behind a table it does not have.
    auto longer = zeb::test::MakeDib({4, 2, 1});
    ASSERT_TRUE(longer);
    longer->m_pInfo->biClrUsed = 1000;
    SetLastError(0);
    EXPECT_EQ(std::unique_ptr<CDibData>(longer->ConvertFormat(4, FALSE)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // A width made negative: at 1 bit the target's size, 40 bytes of header
    // plus a row of -28 bytes plus the table, wraps to 20 bytes.
    auto narrow = zeb::test::MakeDib({4, 16, 8});
    ASSERT_TRUE(narrow);
    narrow->m_pInfo->biWidth = -251;
    narrow->m_pInfo->biHeight = -1;
    SetLastError(0);
    EXPECT_EQ(std::unique_ptr<CDibData>(narrow->CreateEmptyCopy(1)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(std::unique_ptr<CDibData>(narrow->ConvertFormat(1, FALSE)), nullptr);

    // Rows rebuilt for a header whose rows lie nowhere near the block, a
    // negative stride times two billion rows, get no address at all.
    auto strayRows = zeb::test::MakeDib({4, 2, 32});
    ASSERT_TRUE(strayRows);
    strayRows->m_pInfo->biWidth = -0x8000;
    strayRows->m_pInfo->biHeight = 0x7FFFFFFF;
    strayRows->RebuildRowTable();
    EXPECT_EQ(strayRows->m_pRows[0], nullptr);
    EXPECT_EQ(strayRows->m_pRows[1], nullptr);
    strayRows->m_pInfo->biWidth = 4;
    EXPECT_EQ(strayRows->GetPixel(0, 0), CLR_INVALID);

    // The rows that were laid out keep working.
    auto dib = zeb::test::MakeDib({4, 2, 24});
    ASSERT_TRUE(dib);
    dib->m_pInfo->biHeight = 1000;
    ASSERT_TRUE(dib->SetPixel(3, 1, RGB(1, 2, 3)));
    EXPECT_EQ(dib->GetPixel(3, 1), RGB(1, 2, 3));

    // A stream relabelled as rows after Attach stays unread.
    const BITMAPINFOHEADER h = RunLengthHeader(8, BI_RLE8);
    CDibData relabelled;
    ASSERT_TRUE(relabelled.Attach(MakeBlock(h, 50)));
    relabelled.m_pInfo->biCompression = BI_RGB;
    ExpectNothingReached(relabelled, 6, 63);
    SetLastError(0);
    EXPECT_EQ(std::unique_ptr<CDibData>(relabelled.ConvertFormat(24, FALSE)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// A header lowered after Attach, with the rows rebuilt, converts as a DIB of
// that size.
TEST_F(DibBoundsTest, AHeaderLoweredAfterAttachConvertsAsItSays)
{
    auto dib = zeb::test::MakeDib({4, 3, 24});
    ASSERT_TRUE(dib);
    dib->m_pInfo->biHeight = 2;
    dib->m_pInfo->biSizeImage = 24;
    dib->RebuildRowTable();
    ASSERT_TRUE(dib->SetPixel(3, 1, RGB(9, 8, 7)));
    std::unique_ptr<CDibData> wide(dib->ConvertFormat(32, FALSE));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->m_pInfo->biHeight, 2);
    EXPECT_EQ(wide->GetPixel(3, 1), RGB(9, 8, 7));
    EXPECT_EQ(dib->GetPixel(0, 2), CLR_INVALID);
}

} // namespace
