// The octree: insertion, the limit rule, merging, palette order, freeing and
// the failure of a node allocation.
#include "ZebSaveBmp/quantize/Quantizer.h"
#include "ZebSaveBmp/platform/testing.h"
#include "support/Reference.h"
#include "support/ZebTest.h"

#include <random>

namespace
{

using zeb::test::OpenQuantizer;

class QuantizerTest : public zeb::test::Test
{
};

struct Rgb
{
    BYTE r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::vector<Rgb> Colors(const std::vector<RGBQUAD>& palette)
{
    std::vector<Rgb> v;
    for (const RGBQUAD& q : palette)
    {
        EXPECT_EQ(q.rgbReserved, 0);
        v.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
    return v;
}

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}

TEST_F(QuantizerTest, BuildsThePalettesOfTheKnownExamples)
{
    const struct
    {
        const char* name;
        UINT limit, depth;
        std::vector<Rgb> added;
        std::vector<Rgb> palette;
    } cases[] = {
        {"one color many times", 256, 8, {{9, 8, 7}, {9, 8, 7}, {9, 8, 7}, {9, 8, 7}}, {{9, 8, 7}}},
        {"tree order, not the order of adding",
         256,
         8,
         {{255, 255, 255}, {0, 0, 0}},
         {{0, 0, 0}, {255, 255, 255}}},
        {"the average truncates: 50 / 3",
         16,
         4,
         {{16, 0, 0}, {17, 0, 0}, {17, 0, 0}},
         {{16, 0, 0}}},
        {"limit 1 folds everything into the root",
         1,
         8,
         {{10, 20, 30}, {20, 40, 60}, {30, 60, 91}},
         {{20, 40, 60}}},
        {"single-color chains fold level by level",
         2,
         8,
         {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}},
         {{85, 85, 170}}},
        {"the newest level-1 node goes first",
         2,
         2,
         {{0, 0, 0}, {0, 0, 64}, {255, 255, 255}},
         {{0, 0, 32}, {255, 255, 255}}},
        {"of two level-7 pairs the newer is merged",
         3,
         8,
         {{0, 0, 0}, {0, 0, 1}, {255, 255, 255}, {255, 255, 254}},
         {{0, 0, 0}, {0, 0, 1}, {255, 255, 254}}},
        {"red weighs most, then green, then blue",
         256,
         1,
         {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {0, 0, 0}},
         {{0, 0, 0}, {0, 0, 200}, {0, 200, 0}, {200, 0, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenQuantizer q(c.limit, c.depth);
        for (const Rgb& a : c.added)
        {
            q.Insert(a.r, a.g, a.b);
            ASSERT_LE(q.GetLeafCount(), c.limit);
            ASSERT_EQ(q.Broken(), "");
        }
        EXPECT_EQ(q.GetLeafCount(), c.palette.size());
        EXPECT_EQ(Colors(q.Palette()), c.palette);
    }
}

TEST_F(QuantizerTest, DepthOneHasAtMostTheEightOctants)
{
    std::mt19937 rng(5);
    OpenQuantizer q(256, 1);
    for (int i = 0; i < 2000; ++i)
    {
        q.Insert(BYTE(rng()), BYTE(rng()), BYTE(rng()));
    }
    EXPECT_EQ(q.GetLeafCount(), 8u);
    EXPECT_EQ(q.Broken(), "");
}

TEST_F(QuantizerTest, KeepsItsInvariantsAndFreesEveryNode)
{
    ZEB_NEED_STANDIN();
    const size_t heapBefore = zeb::testing::TakeCensus().heapBlocks;
    std::mt19937 rng(6);
    for (UINT depth : {1u, 2u, 3u, 5u, 8u})
    {
        for (UINT limit : {1u, 2u, 3u, 16u, 256u})
        {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", limit " << limit);
            OpenQuantizer q(limit, depth);
            for (int i = 0; i < 3000; ++i)
            {
                q.Insert(BYTE(rng()), BYTE(rng() % 64), BYTE(rng() | 0x80));
                ASSERT_LE(q.GetLeafCount(), limit);
            }
            ASSERT_EQ(q.Broken(), "");
            // Each node is one heap block.
            EXPECT_EQ(zeb::testing::TakeCensus().heapBlocks - heapBefore, q.NodeCount());
            const auto palette = q.Palette();
            EXPECT_EQ(q.Palette().size(), palette.size()) << "reading leaves the tree as it was";
        }
        EXPECT_EQ(zeb::testing::TakeCensus().heapBlocks, heapBefore);
    }
}

TEST_F(QuantizerTest, AddingWithoutAnyColorWritesNothing)
{
    OpenQuantizer q(16, 4);
    RGBQUAD sentinel[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    q.FillPalette(sentinel);
    EXPECT_EQ(q.GetLeafCount(), 0u);
    EXPECT_EQ(sentinel[0].rgbReserved, 4);
    EXPECT_EQ(sentinel[1].rgbBlue, 5);
}

TEST_F(QuantizerTest, MeasuresMasks)
{
    OpenQuantizer q(1, 8);
    const struct
    {
        DWORD mask;
        int shift, loss;
    } cases[] = {{0x03E0, 5, 3},      {0, -1, 8},           {0x7C00, 10, 3}, {0x00FF0000, 16, 0},
                 {0x80000000, 31, 7}, {0x3FF00000, 20, -2}, {0x0F0F, 0, 0},  {0xFFFFFFFF, 0, -24}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(q.GetMaskShift(c.mask), c.shift) << std::hex << c.mask;
        EXPECT_EQ(q.GetMaskLoss(c.mask), c.loss) << std::hex << c.mask;
    }
}

// Sums of 32 bits would overflow after 2^32 / 255 = 16843009 white colors.
TEST_F(QuantizerTest, SumsDoNotOverflowForHugeLeaves)
{
    OpenQuantizer q(4, 8);
    std::vector<COLORREF> white(1 << 20, RGB(255, 255, 255));
    CColorWalk walk(0);
    for (int i = 0; i < 17; ++i)
    {
        ASSERT_TRUE(q.AddRun(white, &walk));
    }
    q.Insert(0, 0, 0);
    ASSERT_EQ(q.GetLeafCount(), 2u);
    EXPECT_EQ(Colors(q.Palette()), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
}

// The walk takes a color it remembers straight to its leaf; the tree must
// come out as the color-by-color form builds it, merges and all, after every
// run, with and without the walk's table, also when that table's slots are
// contended and when colors return after merges.
TEST_F(QuantizerTest, WalksBuildTheSameTreeAsSingleColors)
{
    std::mt19937 rng(7);
    for (ULONGLONG expected : {ULONGLONG(1), ULONGLONG(1) << 20})
    {
        for (UINT depth : {1u, 2u, 4u, 8u})
        {
            for (UINT limit : {1u, 2u, 5u, 16u, 256u})
            {
                SCOPED_TRACE(testing::Message()
                             << "depth " << depth << ", limit " << limit << ", " << expected);
                OpenQuantizer slow(limit, depth), fast(limit, depth);
                CColorWalk walk(expected);
                std::vector<COLORREF> seen;
                for (int chunk = 0; chunk < 40; ++chunk)
                {
                    std::vector<COLORREF> colors;
                    COLORREF c = 0;
                    while (colors.size() < 300)
                    {
                        const unsigned pick = rng() % 6;
                        if (pick == 0)
                        {
                            c = rng() | (rng() % 4 == 0 ? 0xFF000000 : 0); // bits above the color
                            seen.push_back(c);
                        }
                        else if (pick == 1)
                        {
                            c = rng() & 0x0F0F0F;
                            seen.push_back(c);
                        }
                        else if (pick == 2)
                        {
                            c = seen.empty() ? 0 : seen[rng() % seen.size()]; // a color met before
                        }
                        colors.push_back(c);
                    }
                    for (COLORREF x : colors)
                    {
                        slow.Insert(GetRValue(x), GetGValue(x), GetBValue(x));
                    }
                    ASSERT_TRUE(fast.AddRun(colors, &walk));
                    ASSERT_EQ(fast.Shape(), slow.Shape()) << "after run " << chunk;
                }
            }
        }
    }
}

// A walk adds a run of remembered colors in one of two ways, chosen by the
// run before: each color at once when the leaf changes often (a photo), or
// summed while the leaf stays (a drawing). Runs of either kind follow runs of
// either kind here, so each way meets both, with and without merges between;
// the tree is the one of the colors added one by one after every run.
TEST_F(QuantizerTest, WalksOfPhotosAndDrawingsBuildTheSameTree)
{
    std::mt19937 rng(11);
    // Colors in different octants of the first level, so that neighbours in
    // a photo run are different leaves at any depth.
    std::vector<COLORREF> palette;
    for (COLORREF octant = 0; octant < 8; ++octant)
    {
        palette.push_back(RGB(octant & 4 ? 200 : 40, octant & 2 ? 210 : 30, octant & 1 ? 220 : 20));
    }
    const auto photo = [&] {
        std::vector<COLORREF> colors;
        for (int i = 0; i < 400; ++i)
        {
            colors.push_back(rng() % 50 == 0 ? rng() & 0xFFFFFF : palette[i % palette.size()]);
        }
        return colors;
    };
    const auto drawing = [&] {
        std::vector<COLORREF> colors;
        while (colors.size() < 400)
        {
            const COLORREF c = rng() % 5 == 0 ? rng() & 0xFFFFFF : palette[rng() % palette.size()];
            colors.insert(colors.end(), 40, c);
        }
        return colors;
    };
    // photo, photo, drawing, drawing, photo...: every way meets every kind.
    const bool isPhoto[] = {true, true, false, false};
    for (ULONGLONG expected : {ULONGLONG(1), ULONGLONG(1) << 20})
    {
        for (UINT limit : {8u, 64u, 256u})
        {
            SCOPED_TRACE(testing::Message() << "limit " << limit << ", " << expected);
            OpenQuantizer slow(limit, 8), fast(limit, 8);
            CColorWalk walk(expected);
            for (int run = 0; run < 24; ++run)
            {
                const std::vector<COLORREF> colors = isPhoto[run % 4] ? photo() : drawing();
                for (COLORREF x : colors)
                {
                    slow.Insert(GetRValue(x), GetGValue(x), GetBValue(x));
                }
                ASSERT_TRUE(fast.AddRun(colors, &walk));
                ASSERT_EQ(fast.Shape(), slow.Shape()) << "after run " << run;
            }
        }
    }
}

// A node that cannot be allocated takes back the nodes made for its color,
// ends the walk and is recorded; the tree stays whole.
TEST_F(QuantizerTest, ANodeThatCannotBeAllocatedLeavesTheTreeAsItWas)
{
    ZEB_NEED_STANDIN();
    int failures = 0;
    for (unsigned skip = 0; skip < 30; ++skip)
    {
        SCOPED_TRACE(skip);
        OpenQuantizer q(4, 8);
        q.Insert(1, 2, 3);
        q.Insert(200, 100, 50);
        const std::string before = q.Shape();
        zeb::testing::FailNext(zeb::testing::Fault::HeapAlloc, skip % 8);
        CColorWalk walk(1 << 20);
        SetLastError(0);
        std::vector<COLORREF> colors;
        for (int i = 0; i < 6; ++i)
        {
            colors.push_back(RGB(40 * i + skip, 255 - 30 * i, 7 * i));
        }
        const bool ok = q.AddRun(colors, &walk);
        zeb::testing::ClearFaults();
        EXPECT_EQ(q.Broken(), "");
        if (skip % 8 == 0)
        {
            // The first color needs a new node at once.
            EXPECT_FALSE(ok);
            EXPECT_EQ(q.Shape(), before);
        }
        if (!ok)
        {
            ++failures;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
            EXPECT_TRUE(q.Failed());
            EXPECT_LE(q.GetLeafCount(), 4u);
        }
        // The color-by-color form records the failure too.
        OpenQuantizer r(4, 8);
        zeb::testing::FailNext(zeb::testing::Fault::HeapAlloc, skip % 5);
        r.Insert(9, 9, 9);
        r.Insert(250, 9, 9);
        zeb::testing::ClearFaults();
        EXPECT_TRUE(r.Failed());
        EXPECT_EQ(r.Broken(), "");
    }
    EXPECT_GT(failures, 4);
}

TEST_F(QuantizerTest, AFailedRootLeavesAnEmptyTree)
{
    ZEB_NEED_STANDIN();
    OpenQuantizer q(16, 8);
    zeb::testing::FailNext(zeb::testing::Fault::HeapAlloc);
    q.Insert(1, 2, 3);
    EXPECT_TRUE(q.Failed());
    EXPECT_EQ(q.m_pRoot, nullptr);
    EXPECT_EQ(q.GetLeafCount(), 0u);
    for (int level = 0; level < 9; ++level)
    {
        EXPECT_EQ(q.m_apReducible[level], nullptr);
    }
}

TEST_F(QuantizerTest, ArgumentsOutsideTheRangeStayHarmless)
{
    for (UINT depth : {0u, 9u, 100u})
    {
        OpenQuantizer q(3, depth);
        for (int i = 0; i < 100; ++i)
        {
            q.Insert(BYTE(i * 37), BYTE(i * 11), BYTE(i * 5));
        }
        EXPECT_LE(q.GetLeafCount(), 3u);
        EXPECT_EQ(q.Broken(), "");
    }
    // A limit of 0 cannot be met: the tree ends as its root.
    OpenQuantizer zero(0, 8);
    std::vector<COLORREF> colors = {RGB(1, 2, 3), RGB(250, 2, 3)};
    CColorWalk walk(0);
    ASSERT_TRUE(zero.AddRun(colors, &walk));
    EXPECT_EQ(zero.GetLeafCount(), 1u);
    zero.Merge(); // nothing left to merge
    EXPECT_EQ(zero.Broken(), "");
}

} // namespace
