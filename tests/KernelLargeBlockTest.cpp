// Image-sized global blocks, which the stand-in keeps apart from small ones.
#include "ZebSaveBmp/platform/win32.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <cstring>

namespace
{

class KernelLargeBlockTest : public zeb::test::Test
{
};

bool AllAre(const BYTE* p, size_t n, BYTE v)
{
    return std::all_of(p, p + n, [v](BYTE b) { return b == v; });
}

TEST_F(KernelLargeBlockTest, ZeroedResizedAndFreedLikeSmallOnes)
{
    const size_t big = size_t(9) << 20;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, big);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), big);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllAre(p, big, 0));
    std::memset(p, 0x5A, big);
    // Shrinking a locked block keeps it in place.
    EXPECT_EQ(GlobalReAlloc(h, big / 2, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), big / 2);
    GlobalUnlock(h);
    // Growing an unlocked one keeps its bytes and zeroes the rest.
    HGLOBAL grown = GlobalReAlloc(h, big * 2, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(grown, nullptr);
    p = static_cast<BYTE*>(GlobalLock(grown));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllAre(p, big / 2, 0x5A));
    EXPECT_TRUE(AllAre(p + big / 2, big * 2 - big / 2, 0));
    GlobalUnlock(grown);
    EXPECT_EQ(GlobalFree(grown), nullptr);

    // Without GMEM_ZEROINIT the block is filled, so that code relying on zeros shows up.
    HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, big);
    ASSERT_NE(dirty, nullptr);
    p = static_cast<BYTE*>(GlobalLock(dirty));
    EXPECT_FALSE(AllAre(p, big, 0));
    GlobalUnlock(dirty);
    EXPECT_EQ(GlobalFree(dirty), nullptr);
}

} // namespace
