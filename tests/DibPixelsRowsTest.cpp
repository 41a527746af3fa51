// The row-wise pixel access and the cached nearest-entry search give exactly
// what the per-pixel operations give.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibRows.h"
#include "ZebSaveBmp/dib/NearestColor.h"
#include "ZebSaveBmp/platform/testing.h"
#include "support/Dibs.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace
{

using zeb::test::AllFormats;
using zeb::test::Describe;
using zeb::test::MakeDib;

// Every test here runs a row-wise or cached path beside the plain one on the same random data and
// demands equal results. Reads are compared pixel by pixel. Writes go to two DIBs of one format,
// one through PixelWriter and one through the single-pixel setters, and the blocks are compared
// afterwards. The random generators have fixed seeds, so a failing case comes back on the next
// run.
class DibPixelsRowsTest : public zeb::test::Test
{
};

// biHeight is negative for a DIB stored top row first, so loops over rows need its magnitude.
int Rows(const CDibData& dib)
{
    return dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight;
}

TEST_F(DibPixelsRowsTest, ReadsRunsAsGetPixelAndGetPixelValue)
{
    std::mt19937 rng(1);
    // Below 8 bits these widths leave the last byte of a row partly used: 33 pixels at 1 bit fill
    // four bytes and one bit of a fifth.
    for (LONG width : {1, 7, 33, 1030})
    {
        for (const auto& format : AllFormats(width, 3))
        {
            SCOPED_TRACE(Describe(format));
            auto dib = MakeDib(format);
            ASSERT_TRUE(dib);
            zeb::test::FillRandomPixels(*dib, rng);
            if (dib->m_pColors)
            {
                zeb::test::FillRandomTable(*dib, rng, false);
            }
            // All ones in a 32-bit pixel: white with its fourth byte set.
            if (dib->m_wBitCount == 32)
            {
                // The value equals what GetPixelValue returns for a pixel outside the image, so a
                // reader that took it for a failure would show here. At width 1 the run must start
                // at 0 and always covers this pixel.
                dib->SetPixelValue(0, 1, 0xFFFFFFFF);
            }
            const zeb::PixelReader reader(*dib);
            std::vector<COLORREF> colors(width);
            std::vector<BYTE> indices(width);
            for (int y = 0; y < Rows(*dib); ++y)
            {
                // A random start lets runs begin in the middle of a byte at depths below 8. The
                // run reaches the end of the row, so n is at least 1 and at most width, which the
                // buffers hold: width 7 with x0 5 gives n 2.
                const int x0 = int(rng() % width);
                const int n = width - x0;
                reader.ReadColors(y, x0, n, colors.data());
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ(colors[i], dib->GetPixel(x0 + i, y)) << x0 + i << ", " << y;
                }
                if (dib->m_wBitCount <= 8)
                {
                    reader.ReadIndices(y, x0, n, indices.data());
                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_EQ(indices[i], dib->GetPixelValue(x0 + i, y)) << x0 + i << ", " << y;
                    }
                }
            }
        }
    }
}

TEST_F(DibPixelsRowsTest, WritesRunsAsSetPixelAndSetPixelValue)
{
    std::mt19937 rng(2);
    for (LONG width : {1, 9, 1030})
    {
        for (const auto& format : AllFormats(width, 2))
        {
            SCOPED_TRACE(Describe(format));
            auto fast = MakeDib(format);
            auto slow = MakeDib(format);
            ASSERT_TRUE(fast && slow);
            zeb::test::FillRandomPixels(*fast, rng);
            // Both blocks must start out identical, since the comparison at the end is of blocks
            // and not just of the runs written. The random pixels left of x0 also reveal a writer
            // that touches bits before its run.
            std::memcpy(slow->m_pInfo, fast->m_pInfo, GlobalSize(fast->m_hDib));
            zeb::PixelWriter writer(*fast);
            for (int y = 0; y < Rows(*fast); ++y)
            {
                const int x0 = int(rng() % width);
                const int n = width - x0;
                if (fast->m_wBitCount <= 8)
                {
                    std::vector<BYTE> v(n);
                    for (BYTE& b : v)
                    {
                        // The mask keeps the index within the depth: at 4 bits it is (1 << 4) - 1
                        // = 15.
                        b = BYTE(rng() & ((1u << fast->m_wBitCount) - 1));
                    }
                    writer.WriteIndices(y, x0, n, v.data());
                    for (int i = 0; i < n; ++i)
                    {
                        slow->SetPixelValue(x0 + i, y, v[i]);
                    }
                }
                else
                {
                    std::vector<COLORREF> v(n);
                    for (COLORREF& c : v)
                    {
                        // About one color in five is CLR_INVALID. SetPixel refuses it and leaves
                        // the old pixel standing, so WriteColors has to skip the same pixels in
                        // the middle of a run.
                        c = rng() % 5 == 0 ? CLR_INVALID : COLORREF(rng() & 0xFFFFFF);
                    }
                    writer.WriteColors(y, x0, n, v.data());
                    for (int i = 0; i < n; ++i)
                    {
                        slow->SetPixel(x0 + i, y, v[i]);
                    }
                }
            }
            ASSERT_EQ(zeb::test::BlockBytes(*fast), zeb::test::BlockBytes(*slow));
        }
    }
}

// Colors taken straight from the bytes of 24- and 32-bit BI_RGB pixels.
TEST_F(DibPixelsRowsTest, WritesRunsOfColorBytesAsSetPixelOfGetPixel)
{
    std::mt19937 rng(5);
    for (WORD srcBits : {24, 32})
    {
        auto src = MakeDib({300, 2, srcBits});
        ASSERT_TRUE(src);
        zeb::test::FillRandomPixels(*src, rng);
        src->SetPixelValue(3, 1, 0xFFFFFFFF); // white, its fourth byte set at 32 bits
        const zeb::PixelReader reader(*src);
        // RowBytes may be handed on as color bytes only for a source whose pixels hold blue, green
        // and red as plain bytes, so this is checked before any run is copied.
        ASSERT_TRUE(reader.HoldsColorBytes());
        for (const auto& format : AllFormats(300, 2))
        {
            // Only targets that store a color are tried; those below 16 bits store an index into a
            // table.
            if (format.bits < 16)
            {
                continue;
            }
            SCOPED_TRACE(testing::Message() << srcBits << " bits to " << Describe(format));
            auto fast = MakeDib(format);
            auto slow = MakeDib(format);
            ASSERT_TRUE(fast && slow);
            // Neither DIB is filled first, so the comparison relies on MakeDib giving two equal
            // blocks for one format.
            zeb::PixelWriter writer(*fast);
            for (int y = 0; y < 2; ++y)
            {
                const int x0 = int(rng() % 300);
                // The pointer starts at the run's own first pixel, x0, and the pixel size tells
                // the writer how far apart the source colors lie, which differs between the 24-bit
                // and the 32-bit source.
                writer.WriteColorsOfBytes(y, x0, 300 - x0, reader.RowBytes(y, x0),
                                          reader.BytesPerPixel());
                for (int x = x0; x < 300; ++x)
                {
                    slow->SetPixel(x, y, src->GetPixel(x, y));
                }
            }
            ASSERT_EQ(zeb::test::BlockBytes(*fast), zeb::test::BlockBytes(*slow));
        }
    }
}

// Builds n entries in one of three patterns, each drawn from the caller's generator, so successive
// calls give different tables. With n 0 the table is empty.
std::vector<RGBQUAD> RandomTable(std::mt19937& rng, DWORD n, int kind)
{
    std::vector<RGBQUAD> t(n);
    for (DWORD i = 0; i < n; ++i)
    {
        switch (kind)
        {
        case 0: // anything
            t[i] = {BYTE(rng()), BYTE(rng()), BYTE(rng()), BYTE(rng())};
            break;
        case 1: // coarse values, many equal distances, repeated entries
            // The test for i > 0 must come first, because rng() % i would divide by zero for the
            // first entry. Channels take the values 0, 60, 120, 180 and 240 only.
            t[i] = i > 0 && rng() % 3 == 0 ? t[rng() % i]
                                           : RGBQUAD{BYTE(rng() % 5 * 60), BYTE(rng() % 5 * 60),
                                                     BYTE(rng() % 5 * 60), 0};
            break;
        default: // grays, a ramp with holes
            // One draw goes into blue and is then copied to the other two channels; three separate
            // draws would not give a gray.
            t[i] = {BYTE(rng() % 256), 0, 0, 0};
            t[i].rgbGreen = t[i].rgbRed = t[i].rgbBlue;
            break;
        }
    }
    return t;
}

TEST_F(DibPixelsRowsTest, CachedNearestEntryIsTheSearchedOne)
{
    std::mt19937 rng(3);
    for (DWORD n : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 100u, 255u, 256u})
    {
        for (int kind = 0; kind < 3; ++kind)
        {
            // The third constructor argument must not change any answer, so the same checks run
            // with 1 and with 2 to the power of 30.
            for (uint64_t calls : {uint64_t(1), uint64_t(1) << 30})
            {
                SCOPED_TRACE(testing::Message() << n << " entries, kind " << kind << ", " << calls);
                const auto table = RandomTable(rng, n, kind);
                zeb::NearestIndexCache cache(table.data(), n, calls);
                std::vector<COLORREF> queries;
                for (int i = 0; i < 20000; ++i)
                {
                    // For the coarse tables the queries are multiples of 30 up to 240, many of
                    // them halfway between entries: 30 is as far from 0 as from 60. Such ties show
                    // whether the cache picks the same index as the search.
                    queries.push_back(kind == 1
                                          ? RGB(rng() % 9 * 30, rng() % 9 * 30, rng() % 9 * 30)
                                          : COLORREF(rng() & 0xFFFFFF));
                }
                for (const RGBQUAD& e : table)
                {
                    for (int d : {-1, 0, 1})
                    {
                        // Clamping keeps the neighbours of an entry next to it: 0 - 1 stays 0 and
                        // 255 + 1 stays 255, where a plain BYTE cast would wrap to the other end.
                        auto c = [&](BYTE v) { return BYTE(std::clamp(int(v) + d, 0, 255)); };
                        queries.push_back(RGB(c(e.rgbRed), c(e.rgbGreen), c(e.rgbBlue)));
                    }
                }
                // All channels of CLR_INVALID read as 255, so the cache has to answer it as it
                // answers white.
                queries.push_back(CLR_INVALID);
                for (int pass = 0; pass < 2; ++pass) // the second pass hits the cache
                {
                    for (COLORREF q : queries)
                    {
                        ASSERT_EQ(cache.Find(q), zeb::SearchNearest(table.data(), n, GetRValue(q),
                                                                    GetGValue(q), GetBValue(q)))
                            << std::hex << q;
                    }
                }
            }
        }
    }
}

TEST_F(DibPixelsRowsTest, NearestEntryWithoutCacheMemoryIsTheSame)
{
    ZEB_NEED_STANDIN();
    std::mt19937 rng(4);
    const auto table = RandomTable(rng, 200, 1);
    // The fault is armed after the table is built and directly before the cache, so that the
    // cache's own array allocation is the one that fails. Find must then still give the searched
    // index.
    zeb::testing::FailNext(zeb::testing::Fault::ArrayNew);
    zeb::NearestIndexCache cache(table.data(), 200, 1 << 20);
    for (int i = 0; i < 5000; ++i)
    {
        const COLORREF q = rng() & 0xFFFFFF;
        ASSERT_EQ(cache.Find(q),
                  zeb::SearchNearest(table.data(), 200, GetRValue(q), GetGValue(q), GetBValue(q)));
    }
}

TEST_F(DibPixelsRowsTest, SearchCoversTheShortenedTableOnly)
{
    auto dib = MakeDib({1, 1, 8});
    ASSERT_TRUE(dib);
    for (int i = 0; i < 256; ++i)
    {
        // Entry i is the gray of level i, so the index found tells how far the search went.
        dib->m_pColors[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    }
    EXPECT_EQ(zeb::SearchedEntries(*dib), 256u);
    dib->m_pInfo->biClrUsed = 5;
    EXPECT_EQ(zeb::SearchedEntries(*dib), 5u);
    // Of the grays 0 to 4 the nearest to 200 is entry 4; a search of the whole table would give
    // 200.
    EXPECT_EQ(dib->GetNearestIndex(RGB(200, 200, 200)), 4);
    // A header claiming more entries than the table holds is searched
    // within the table.
    dib->m_pInfo->biClrUsed = 100000;
    EXPECT_EQ(zeb::SearchedEntries(*dib), 256u);
}

} // namespace
