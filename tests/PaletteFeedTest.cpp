// The program's palette made while an image is decoded: rows handed over in
// whatever batches the decoder reports them give the palette that
// GetOptimalColors gives for the whole image, and a feed that could not
// follow the image says so instead of giving a palette of part of it.
#include "tools/PaletteFeed.h"
#include "support/Dibs.h"
#include "support/ZebTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

using zeb::test::MakeDib;
using zeb::tools::PaletteFeed;

class PaletteFeedTest : public zeb::test::Test
{
};

const BYTE* DibOf(const CDibData& dib)
{
    return reinterpret_cast<const BYTE*>(dib.m_pInfo);
}

std::vector<RGBQUAD> Optimal(const CDibData& dib, UINT nLimit, UINT nDepth)
{
    std::vector<RGBQUAD> colors(nLimit);
    colors.resize(dib.GetOptimalColors(colors.data(), nLimit, nDepth));
    return colors;
}

bool Same(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RGBQUAD)) == 0);
}

// Reports the rows in batches of the given sizes, the last one repeated
// until the image is in.
void Feed(PaletteFeed& feed, const CDibData& dib, const std::vector<std::uint32_t>& batches)
{
    const std::uint32_t height = std::uint32_t(std::abs(dib.m_pInfo->biHeight));
    std::uint32_t rows = 0;
    for (std::size_t i = 0; rows < height; ++i)
    {
        rows = std::min(height, rows + batches[std::min(i, batches.size() - 1)]);
        feed.RowsFinal(DibOf(dib), rows);
    }
}

TEST_F(PaletteFeedTest, RowsInAnyBatchesGiveThePaletteOfTheWholeImage)
{
    std::mt19937 rng(7);
    const struct
    {
        LONG height; // negative: top-down
        UINT nLimit, nDepth;
        std::vector<std::uint32_t> batches;
    } cases[] = {
        {53, 256, 8, {1}}, {53, 16, 4, {3, 1, 40}}, {-53, 256, 8, {17, 2}},
        {-53, 5, 8, {53}}, {53, 1, 8, {16}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "height " << c.height << ", " << c.nLimit << " at " << c.nDepth);
        auto dib = MakeDib({67, c.height, 24});
        ASSERT_TRUE(dib);
        zeb::test::FillPhotoLike(*dib, rng);
        const std::vector<RGBQUAD> expected = Optimal(*dib, c.nLimit, c.nDepth);
        ASSERT_FALSE(expected.empty());
        PaletteFeed feed(c.nLimit, c.nDepth);
        Feed(feed, *dib, c.batches);
        feed.DecodingEnded(true);
        const auto got = feed.Finish();
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(Same(*got, expected)) << got->size() << " vs " << expected.size();
    }
}

TEST_F(PaletteFeedTest, AnImageItDidNotFollowWholeGivesNoPalette)
{
    std::mt19937 rng(11);
    auto rgb = MakeDib({9, 8, 24});
    auto gray = MakeDib({9, 8, 8});
    ASSERT_TRUE(rgb && gray);
    zeb::test::FillPhotoLike(*rgb, rng);

    PaletteFeed nothing(256, 8);
    EXPECT_FALSE(nothing.Finish().has_value());

    PaletteFeed indexed(256, 8);
    Feed(indexed, *gray, {8});
    indexed.DecodingEnded(true);
    EXPECT_FALSE(indexed.Finish().has_value());

    PaletteFeed stopped(256, 8);
    stopped.RowsFinal(DibOf(*rgb), 5); // the decoder gave up after row 5
    stopped.DecodingEnded(true);
    EXPECT_FALSE(stopped.Finish().has_value());

    // Every row came, but the decoding failed after them (a bad checksum
    // at the end, say): no palette, and rows told afterwards are not read.
    PaletteFeed failed(256, 8);
    Feed(failed, *rgb, {8});
    failed.DecodingEnded(false);
    failed.RowsFinal(DibOf(*rgb), 8);
    EXPECT_FALSE(failed.Finish().has_value());

    // Never told that the decoding ended: Finish takes it as not complete.
    PaletteFeed untold(256, 8);
    Feed(untold, *rgb, {8});
    EXPECT_FALSE(untold.Finish().has_value());

    // Abandoned with rows pending: the destructor stops the thread, and
    // the fixture sees every node of the tree freed.
    PaletteFeed abandoned(256, 8);
    abandoned.RowsFinal(DibOf(*rgb), 7);
}

} // namespace
