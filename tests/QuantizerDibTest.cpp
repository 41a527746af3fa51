// The quantizer fed from a held DIB, and CDibData::GetOptimalColors.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/quantize/DibQuantizer.h"
#include "support/Dibs.h"
#include "support/Reference.h"
#include "support/ZebTest.h"

#include <cstring>
#include <random>

namespace
{

using zeb::test::DibFormat;
using zeb::test::MakeDib;

class QuantizerDibTest : public zeb::test::Test
{
};

// The reserved byte is 0xD4, while entries written by GetOptimalColors carry 0 there, so a written
// entry can't be mistaken for an untouched one, whatever its color.
const RGBQUAD kUntouched = {0xA1, 0xB2, 0xC3, 0xD4};

std::vector<RGBQUAD> Untouched(size_t n)
{
    return std::vector<RGBQUAD>(n, kUntouched);
}

// Compares all four bytes, rgbReserved included; a comparison of the colors alone would miss a
// write to the reserved byte.
bool Same(const RGBQUAD& a, const RGBQUAD& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Takes the colors row by row from y = 0, each row from the left, and hands a negative h on to
// MakeDib as it is. The list must hold at least w * |h| colors, because the iterator is not
// checked against its end.
std::unique_ptr<CDibData> Image24(LONG w, LONG h, std::initializer_list<COLORREF> pixels)
{
    auto dib = MakeDib({w, h, 24});
    auto it = pixels.begin();
    for (int y = 0; y < (h < 0 ? -h : h); ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            EXPECT_TRUE(dib->SetPixel(x, y, *it++));
        }
    }
    return dib;
}

TEST_F(QuantizerDibTest, RefusesMissingDibsAndArguments)
{
    auto dib = Image24(1, 1, {RGB(1, 2, 3)});
    CDibData empty;
    auto buffer = Untouched(4);
    // The first case has every argument wrong as well as no DIB and still expects
    // ERROR_INVALID_HANDLE: the missing DIB is reported before the arguments are judged.
    const struct
    {
        const char* name;
        const CDibData* dib;
        RGBQUAD* colors;
        UINT limit, depth;
        DWORD error;
    } cases[] = {
        {"no DIB, even with NULL", &empty, nullptr, 0, 0, ERROR_INVALID_HANDLE},
        {"no DIB", &empty, buffer.data(), 4, 8, ERROR_INVALID_HANDLE},
        {"NULL buffer", dib.get(), nullptr, 4, 8, ERROR_INVALID_PARAMETER},
        {"limit 0", dib.get(), buffer.data(), 0, 8, ERROR_INVALID_PARAMETER},
        {"depth 0", dib.get(), buffer.data(), 4, 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Neighbouring cases expect the same code, so without this reset a call that sets no error
        // would pass on the one left by the case before.
        SetLastError(0);
        EXPECT_EQ(c.dib->GetOptimalColors(c.colors, c.limit, c.depth), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(Same(buffer[0], kUntouched));

    CDibQuantizer q(16, 8);
    SetLastError(0);
    EXPECT_FALSE(q.ProcessDib(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(q.ProcessDib(&empty));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(q.GetLeafCount(), 0u);
}

TEST_F(QuantizerDibTest, PalettesOfSmallImages)
{
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255), red = RGB(255, 0, 0);
    // In "50 / 3" the reds 16 and 17 share their top four bits, so depth 4 puts them in one leaf:
    // (16 + 17 + 17) / 3 truncates to 16. In the case above the limit, the three colors part at
    // the root, so only folding the root gets below three leaves: the sums 255, 255, 510 over 3
    // pixels give (85, 85, 170), one entry although two are allowed. Entries come in tree order
    // with red weighing most, hence black, red, white.
    const struct
    {
        const char* name;
        LONG w, h;
        std::initializer_list<COLORREF> pixels;
        UINT limit, depth;
        std::vector<COLORREF> palette;
    } cases[] = {
        {"one color",
         2,
         2,
         {RGB(9, 8, 7), RGB(9, 8, 7), RGB(9, 8, 7), RGB(9, 8, 7)},
         256,
         8,
         {RGB(9, 8, 7)}},
        {"white first", 2, 1, {white, black}, 256, 8, {black, white}},
        {"black first", 2, 1, {black, white}, 256, 8, {black, white}},
        {"50 / 3", 3, 1, {RGB(16, 0, 0), RGB(17, 0, 0), RGB(17, 0, 0)}, 16, 4, {RGB(16, 0, 0)}},
        {"more colors than the limit, far fewer entries",
         3,
         1,
         {black, white, RGB(0, 0, 255)},
         2,
         8,
         {RGB(85, 85, 170)}},
        {"three colors", 3, 1, {black, white, red}, 16, 4, {black, red, white}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (LONG h : {c.h, -c.h})
        {
            auto dib = Image24(c.w, h, c.pixels);
            auto buffer = Untouched(c.limit);
            const UINT n = dib->GetOptimalColors(buffer.data(), c.limit, c.depth);
            ASSERT_EQ(n, c.palette.size()) << "height " << h;
            for (UINT i = 0; i < n; ++i)
            {
                EXPECT_EQ(RGB(buffer[i].rgbRed, buffer[i].rgbGreen, buffer[i].rgbBlue),
                          c.palette[i]);
                EXPECT_EQ(buffer[i].rgbReserved, 0);
            }
            // The buffer has room for the full limit, but only the n entries counted by the return
            // value may be written.
            for (UINT i = n; i < c.limit; ++i)
            {
                EXPECT_TRUE(Same(buffer[i], kUntouched)) << "entry " << i;
            }
        }
    }
}

TEST_F(QuantizerDibTest, APixelWithoutColorEntersAsWhite)
{
    auto dib = MakeDib({2, 1, 8, BI_RGB, {}, 16});
    ASSERT_TRUE(dib);
    dib->SetPixelValue(0, 0, 0);  // black, entry 0
    dib->SetPixelValue(1, 0, 40); // beyond the table
    RGBQUAD out[4];
    // Black comes first in tree order, so out[1] holds the pixel with index 40. Had that pixel
    // been skipped or read as black, the count would be 1.
    ASSERT_EQ(dib->GetOptimalColors(out, 4, 8), 2u);
    EXPECT_EQ(RGB(out[1].rgbRed, out[1].rgbGreen, out[1].rgbBlue), RGB(255, 255, 255));
}

TEST_F(QuantizerDibTest, AnImageWithoutPixelsGivesNothing)
{
    // Unlike an empty CDibData, these DIBs exist; one has no columns and the other no rows, so the
    // walk meets no color and the palette has no entries.
    for (const DibFormat& f : {DibFormat{0, 5, 24}, DibFormat{5, 0, 24}})
    {
        auto dib = MakeDib(f);
        ASSERT_TRUE(dib);
        auto buffer = Untouched(2);
        EXPECT_EQ(dib->GetOptimalColors(buffer.data(), 2, 8), 0u);
        EXPECT_TRUE(Same(buffer[0], kUntouched));
    }
}

// Each allocation of a node fails in turn: the call reports ERROR_OUTOFMEMORY
// and 0, writes nothing and frees the tree.
TEST_F(QuantizerDibTest, ANodeThatCannotBeAllocatedFailsTheCall)
{
    ZEB_NEED_STANDIN();
    std::mt19937 rng(8);
    auto dib = MakeDib({16, 4, 24});
    ASSERT_TRUE(dib);
    zeb::test::FillRandomPixels(*dib, rng);
    // Taken after the DIB is made, so its own blocks belong to the baseline and a difference later
    // means nodes left behind by a failed call.
    const size_t heap = zeb::testing::TakeCensus().heapBlocks;
    // skip is the number of allocations that succeed first. 0 fails the root; a first color at
    // depth 8 needs nine nodes, so 3 and 6 fail partway down its path, and larger values fail
    // while later colors are added.
    for (unsigned skip = 0; skip < 60; skip += 3)
    {
        SCOPED_TRACE(skip);
        auto buffer = Untouched(8);
        zeb::testing::FailNext(zeb::testing::Fault::HeapAlloc, skip);
        SetLastError(0);
        EXPECT_EQ(dib->GetOptimalColors(buffer.data(), 8, 8), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
        EXPECT_TRUE(Same(buffer[0], kUntouched));
        EXPECT_EQ(zeb::testing::TakeCensus().heapBlocks, heap);
        zeb::testing::ClearFaults();
    }
    // Here the quantizer outlives the failed call, so its tree can still be examined: it may keep
    // colors added before the failure, but never more leaves than the limit.
    CDibQuantizer q(8, 8);
    zeb::testing::FailNext(zeb::testing::Fault::HeapAlloc, 20);
    SetLastError(0);
    EXPECT_FALSE(q.ProcessDib(dib.get()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
    EXPECT_LE(q.GetLeafCount(), 8u);
}

// Sums of 32 bits would overflow after 16843009 white pixels.
TEST_F(QuantizerDibTest, AHugeWhiteImageStaysWhite)
{
    // 4200 * 4200 = 17640000 pixels give a channel sum of 4498200000, beyond 2^32. A wrapped sum
    // would be 203232704, and the average 11 instead of 255. One bit per pixel keeps the image at
    // about 2 MB.
    auto dib = MakeDib({4200, 4200, 1});
    ASSERT_TRUE(dib);
    // No pixel is set in this test; it relies on MakeDib leaving them all at index 0.
    dib->m_pColors[0] = {255, 255, 255, 0};
    RGBQUAD out[1];
    ASSERT_EQ(dib->GetOptimalColors(out, 1, 8), 1u);
    EXPECT_EQ(RGB(out[0].rgbRed, out[0].rgbGreen, out[0].rgbBlue), RGB(255, 255, 255));
}

// The row-wise walk against GetPixel and single insertions, on every format.
TEST_F(QuantizerDibTest, PalettesAreThoseOfThePixelByPixelWalk)
{
    std::mt19937 rng(9);
    // Neither width is a multiple of 8 and both are odd, so rows of 1 and 4 bits end inside a
    // byte, where a row-wise reader could take padding for pixels.
    for (LONG width : {5, 67})
    {
        for (const auto& format : zeb::test::AllFormats(width, 9))
        {
            SCOPED_TRACE(zeb::test::Describe(format));
            auto dib = MakeDib(format);
            ASSERT_TRUE(dib);
            if (dib->m_pColors)
            {
                zeb::test::FillRandomTable(*dib, rng, true);
            }
            for (bool photo : {false, true})
            {
                if (photo)
                {
                    zeb::test::FillPhotoLike(*dib, rng);
                }
                else
                {
                    zeb::test::FillRandomPixels(*dib, rng);
                }
                // Limit 1 folds everything into the root, while depth 1 has at most eight leaves,
                // so limits 16 and 256 force no merge there.
                for (UINT limit : {1u, 3u, 16u, 256u})
                {
                    for (UINT depth : {1u, 4u, 8u})
                    {
                        // Both buffers start with the same filler, so comparing all limit entries
                        // also catches a write past the n returned.
                        auto fast = Untouched(limit), slow = Untouched(limit);
                        const UINT n = dib->GetOptimalColors(fast.data(), limit, depth);
                        ASSERT_EQ(
                            n, zeb::test::ReferenceOptimalColors(*dib, slow.data(), limit, depth))
                            << limit << " colors, depth " << depth;
                        ASSERT_EQ(std::memcmp(fast.data(), slow.data(), limit * sizeof(RGBQUAD)), 0)
                            << limit << " colors, depth " << depth;
                    }
                }
            }
        }
    }
}

} // namespace
