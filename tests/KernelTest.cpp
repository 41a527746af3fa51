// Global memory, the process heap and the last-error code of the stand-in.
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/platform/win32.h"
#include "support/ZebTest.h"

#include <thread>
#include <vector>

namespace
{

class KernelTest : public zeb::test::Test
{
};

TEST_F(KernelTest, LocksCountUpAndDownAndTheAddressStaysPut)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 100u);
    BYTE* p1 = static_cast<BYTE*>(GlobalLock(h));
    BYTE* p2 = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_EQ(p1[i], 0) << i;
    }
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    // The census counts locked blocks, not locks: two locks on one block give 1 here and 2 in
    // GlobalFlags.
    EXPECT_EQ(zeb::testing::TakeCensus().lockedBlocks, 1u);
    // FALSE is not failure by itself. The first unlock goes from 2 to 1 and returns nonzero, the
    // second reaches 0 and returns FALSE, and only the third, on an unlocked block, sets
    // ERROR_NOT_LOCKED.
    EXPECT_NE(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    SetLastError(0);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(KernelTest, StaleForeignAndMadeUpHandlesAreRefused)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GlobalFree(h), nullptr);
    // Stays live while the stale h is tried, so a lookup that went by slot alone would hand out
    // this block. Freeing it successfully at the end shows that none of the refused frees hit it.
    HGLOBAL fresh = GlobalAlloc(GMEM_MOVEABLE, 8); // may reuse the slot
    int local = 0;
    const HGLOBAL bad[] = {h, reinterpret_cast<HGLOBAL>(&local), reinterpret_cast<HGLOBAL>(1),
                           GetProcessHeap()};
    for (HGLOBAL b : bad)
    {
        SetLastError(0);
        EXPECT_EQ(GlobalLock(b), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_EQ(GlobalSize(b), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        // GlobalFree reports failure by returning the handle it was given, and success by
        // returning null.
        EXPECT_EQ(GlobalFree(b), b);
    }
    EXPECT_EQ(GlobalFree(fresh), nullptr);
}

TEST_F(KernelTest, SizesAboveWhatA32BitProcessCanHaveAreRefused)
{
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(0x80000000u)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // 14 below 2^32, so a size sum done in 32 bits would wrap to a small number and appear to fit.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(0xFFFFFFF2u)), nullptr);
}

TEST_F(KernelTest, ASizeOfZeroGivesAHandleWhoseLockFails)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    SetLastError(0);
    // A non-null handle does not promise memory: with size 0 the failure shows up only at the
    // lock, and the handle still has to be freed.
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISCARDED));
    EXPECT_NE(GlobalFlags(h) & GMEM_DISCARDED, 0u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(KernelTest, ReAllocKeepsTheBytesZeroesTheGrowthAndRefusesToMoveALockedBlock)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    p[0] = 1;
    p[3] = 4;
    SetLastError(0);
    // p is still locked, so the block may not move to grow from 4 to 64 bytes. The refusal leaves
    // the old block and its size as they were.
    EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalSize(h), 4u);
    GlobalUnlock(h);
    HGLOBAL h2 = GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_EQ(h2, h);
    EXPECT_EQ(GlobalSize(h2), 64u);
    // The handle is unchanged but the bytes may have moved, so the address has to be fetched
    // again.
    p = static_cast<BYTE*>(GlobalLock(h2));
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[3], 4);
    for (int i = 4; i < 64; ++i)
    {
        ASSERT_EQ(p[i], 0) << i;
    }
    GlobalUnlock(h2);
    // A failed resize does not free the block; h2 remains valid and is still owed a GlobalFree.
    EXPECT_EQ(GlobalReAlloc(h2, SIZE_T(0x80000000u), GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalSize(h2), 64u);
    GlobalFree(h2);
}

TEST_F(KernelTest, InjectedFaultsFailTheChosenCallWithTheChosenCode)
{
    // The 1 is the number of calls let through first: the first allocation succeeds, the second
    // fails with the given code, and the third succeeds again.
    zeb::testing::FailNext(zeb::testing::Fault::GlobalAlloc, 1, ERROR_OUTOFMEMORY);
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(first, nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
    HGLOBAL third = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(third, nullptr);

    zeb::testing::FailNext(zeb::testing::Fault::GlobalLock);
    EXPECT_EQ(GlobalLock(first), nullptr);
    // A failed lock adds nothing to the count, so no unlock is owed before the free.
    EXPECT_EQ(GlobalFlags(first) & GMEM_LOCKCOUNT, 0u);
    GlobalFree(first);
    GlobalFree(third);

    zeb::testing::FailNext(zeb::testing::Fault::HeapAlloc);
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16), nullptr);
}

TEST_F(KernelTest, HeapBlocksAreZeroedCountedAndCheckedOnFree)
{
    HANDLE heap = GetProcessHeap();
    EXPECT_EQ(heap, GetProcessHeap());
    BYTE* p = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(p[i], 0);
    }
    EXPECT_EQ(zeb::testing::TakeCensus().heapBlocks, 1u);
    int local = 0;
    SetLastError(0);
    // A refused free must leave the heap intact, which the successful free of p below confirms.
    EXPECT_EQ(HeapFree(heap, 0, &local), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_NE(HeapFree(heap, 0, p), FALSE);
    EXPECT_EQ(HeapFree(heap, 0, p), FALSE); // a second free is refused
    EXPECT_EQ(HeapAlloc(reinterpret_cast<HANDLE>(&local), 0, 8), nullptr);
}

TEST_F(KernelTest, TheLastErrorCodeIsPerThreadAndBlocksAreSafeAcrossThreads)
{
    SetLastError(1234);
    std::vector<std::thread> threads;
    // Filled with 99 so that a slot no thread wrote cannot pass for the expected 0. The size is
    // fixed before the threads start and each writes only its own element, so no lock is needed.
    std::vector<DWORD> seen(8, 99);
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([t, &seen] {
            // Read before any other call in the thread, to see the code a new thread starts with
            // and not one left by an allocation.
            seen[t] = GetLastError();
            for (int i = 0; i < 500; ++i)
            {
                HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16 + i);
                BYTE* p = static_cast<BYTE*>(GlobalLock(h));
                p[0] = BYTE(t);
                GlobalUnlock(h);
                GlobalFree(h);
            }
            SetLastError(DWORD(t));
        });
    }
    for (std::thread& th : threads)
    {
        th.join();
    }
    // The workers ended by setting 0 to 7 in their own threads, so 1234 survives only if the code
    // is not shared.
    EXPECT_EQ(GetLastError(), 1234u);
    for (DWORD s : seen)
    {
        EXPECT_EQ(s, 0u);
    }
}

} // namespace

#include "ZebSaveBmp/platform/kernel/Errno.h"

#include <cerrno>

namespace
{

TEST_F(KernelTest, PosixErrorsMapToThePlatformsCodes)
{
    // ENOENT alone does not say what is missing, so the path decides: /tmp exists and only the
    // file is absent, /no-such-dir is itself absent, and a bare name has no directory part to
    // blame. The other codes need no path and must accept null.
    const struct
    {
        int err;
        const char* path;
        DWORD code;
    } cases[] = {
        {ENOENT, "/tmp/no-such-file.bmp", ERROR_FILE_NOT_FOUND},
        {ENOENT, "/no-such-dir/x.bmp", ERROR_PATH_NOT_FOUND},
        {ENOENT, "bare-name.bmp", ERROR_FILE_NOT_FOUND},
        {EACCES, nullptr, ERROR_ACCESS_DENIED},
        {EPERM, nullptr, ERROR_ACCESS_DENIED},
        {EISDIR, nullptr, ERROR_ACCESS_DENIED},
        {ENOSPC, nullptr, ERROR_DISK_FULL},
        {ENOTDIR, nullptr, ERROR_PATH_NOT_FOUND},
        {EMFILE, nullptr, ERROR_TOO_MANY_OPEN_FILES},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(zeb::platform::WinErrorFromErrno(c.err, c.path), c.code) << c.err;
    }
}

} // namespace
