// Taking a block over, giving it up, the row table, the masks and the class record.
#include "ZebSaveBmp/dib/DibData.h"
#include "support/Blocks.h"
#include "support/ZebTest.h"

#include <cstring>
#include <functional>

namespace
{

using zeb::test::GlobalBlock;
using zeb::test::Header;
using zeb::test::MakeBlock;

class DibContainerTest : public zeb::test::Test
{
};

// Packs the masks red, green, blue as the 12 bytes that follow the 40-byte header of a
// BI_BITFIELDS block. The copy keeps memory byte order, so 0xF800 becomes 00 F8 00 00.
std::vector<BYTE> Masks(DWORD r, DWORD g, DWORD b)
{
    std::vector<BYTE> v(12);
    std::memcpy(&v[0], &r, 4);
    std::memcpy(&v[4], &g, 4);
    std::memcpy(&v[8], &b, 4);
    return v;
}

// Reads mask c (0 red, 1 green, 2 blue) from the block itself, not from m_dwMask, so a test can
// tell a rewritten block from a changed member. Blue, for example, lies at offset 40 + 8 = 48.
DWORD BlockMask(const CDibData& dib, int c)
{
    DWORD m;
    std::memcpy(&m, reinterpret_cast<const BYTE*>(dib.m_pInfo) + 40 + 4 * c, 4);
    return m;
}

// Sizes the block by the layout's own cbAlloc, so that a refusal cannot come from a badly chosen
// size. The caller owns the result until an Attach succeeds.
HGLOBAL MakeLaidOut(const BITMAPINFOHEADER& h, const std::vector<BYTE>& tail = {})
{
    return MakeBlock(h, DIBLAYOUT(&h).cbAlloc, tail);
}

TEST_F(DibContainerTest, TakesMasksFromTheBlockOrTheDepth)
{
    const struct
    {
        const char* name;
        WORD bits;
        DWORD compression;
        // What the block carries. It is used only with BI_BITFIELDS; the BI_RGB cases leave it at
        // zero and expect masks that follow from the depth.
        DWORD in[3];
        DWORD mask[3];
        // The shift counts the zero bits below the mask, the loss is 8 minus the mask's width.
        // Green 0x07E0 has 5 zero bits and 6 set bits, so shift 5 and loss 2. A 10-bit channel
        // gives 8 - 10 = -2, held as a wrapped WORD.
        WORD shift[3], loss[3];
        // True where Attach must also write the default masks into the block, so that the block
        // and m_dwMask agree.
        bool blockRewritten;
    } cases[] = {
        {"zero masks are replaced, in the block too",
         16,
         BI_BITFIELDS,
         {0, 0, 0},
         {0x7C00, 0x03E0, 0x001F},
         {10, 5, 0},
         {3, 3, 3},
         true},
        {"5-6-5",
         16,
         BI_BITFIELDS,
         {0xF800, 0x07E0, 0x001F},
         {0xF800, 0x07E0, 0x001F},
         {11, 5, 0},
         {3, 2, 3},
         false},
        {"blue only counts as no masks",
         16,
         BI_BITFIELDS,
         {0, 0, 0x001F},
         {0x7C00, 0x03E0, 0x001F},
         {10, 5, 0},
         {3, 3, 3},
         true},
        {"32-bit BI_RGB takes 8-8-8",
         32,
         BI_RGB,
         {0, 0, 0},
         {0xFF0000, 0xFF00, 0xFF},
         {16, 8, 0},
         {0, 0, 0},
         false},
        {"10-bit channels lose a negative count",
         32,
         BI_BITFIELDS,
         {0x3FF00000, 0x000FFC00, 0x000003FF},
         {0x3FF00000, 0x000FFC00, 0x000003FF},
         {20, 10, 0},
         {WORD(-2), WORD(-2), WORD(-2)},
         false},
        {"16-bit BI_RGB takes 5-5-5",
         16,
         BI_RGB,
         {0, 0, 0},
         {0x7C00, 0x03E0, 0x001F},
         {10, 5, 0},
         {3, 3, 3},
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BITMAPINFOHEADER h = Header(2, 2, c.bits, c.compression);
        GlobalBlock block(MakeLaidOut(h, c.compression == BI_BITFIELDS
                                             ? Masks(c.in[0], c.in[1], c.in[2])
                                             : std::vector<BYTE>{}));
        CDibData dib;
        ASSERT_TRUE(dib.Attach(block.Get()));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(dib.m_dwMask[i], c.mask[i]) << i;
            EXPECT_EQ(dib.m_wShift[i], c.shift[i]) << i;
            EXPECT_EQ(dib.m_wLoss[i], c.loss[i]) << i;
            // A BI_RGB block has no masks to compare: at these depths its pixels already start at
            // offset 40.
            if (c.compression == BI_BITFIELDS)
            {
                EXPECT_EQ(BlockMask(dib, i), c.blockRewritten ? c.mask[i] : c.in[i]) << i;
            }
        }
        // The object owns the block after a successful Attach. The guard has to let go, or both
        // would free it.
        block.Release();
    }
}

TEST_F(DibContainerTest, PointsIntoTheBlockAsLaidOut)
{
    const BITMAPINFOHEADER h = Header(5, 3, 8, BI_RGB, 16);
    HGLOBAL block = MakeLaidOut(h);
    CDibData dib;
    ASSERT_TRUE(dib.Attach(block));
    BYTE* base = reinterpret_cast<BYTE*>(dib.m_pInfo);
    EXPECT_EQ(dib.m_hDib, block);
    EXPECT_EQ(dib.m_nColors, 16u);
    EXPECT_EQ(dib.m_wBitCount, 8);
    EXPECT_EQ(reinterpret_cast<BYTE*>(dib.m_pColors), base + 40);
    // 40 bytes of header plus 16 entries of 4 bytes: the table length comes from biClrUsed, not
    // from the 256 entries that 8 bits allow.
    EXPECT_EQ(dib.m_pBits, base + 104);
    // Exactly one lock is held while attached; the pointers into the block depend on it.
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 1u);
}

TEST_F(DibContainerTest, RowZeroIsTheTopRowInBothOrders)
{
    const struct
    {
        LONG height;
        int firstInMemory; // which table entry is the first row in memory
    } cases[] = {{3, 2}, {-3, 0}};
    for (const auto& c : cases)
    {
        const BITMAPINFOHEADER h = Header(3, c.height, 24);
        CDibData dib;
        ASSERT_TRUE(dib.Attach(MakeLaidOut(h)));
        // 3 pixels of 3 bytes are 9 bytes, rounded up to a multiple of 4.
        const LONG stride = 12;
        EXPECT_EQ(dib.m_pRows[c.firstInMemory], dib.m_pBits);
        for (int i = 0; i < 3; ++i)
        {
            // A positive height stores the bottom row first, so row 0 is memory row 2, at offset
            // 24. A negative height stores the top row first and the index stays as it is.
            const int memoryRow = c.height > 0 ? 2 - i : i;
            EXPECT_EQ(dib.m_pRows[i], dib.m_pBits + memoryRow * stride) << c.height << " row " << i;
        }
    }
    // A height of zero is accepted: the object holds the block although it has no rows.
    CDibData empty;
    ASSERT_TRUE(empty.Attach(MakeLaidOut(Header(3, 0, 24))));
    EXPECT_NE(empty.m_pInfo, nullptr);
}

TEST_F(DibContainerTest, RebuildRowTableFollowsAShortenedColorTable)
{
    const BITMAPINFOHEADER h = Header(4, 2, 8); // 256 entries at first
    CDibData dib;
    ASSERT_TRUE(dib.Attach(MakeLaidOut(h)));
    BYTE* base = reinterpret_cast<BYTE*>(dib.m_pInfo);
    EXPECT_EQ(dib.m_pBits, base + 40 + 1024);
    // RebuildRowTable works from the header as it now reads. Two entries take 8 bytes, so the
    // pixels start at 48; rows are 4 bytes and bottom-up, which puts row 1 at 48 and row 0 at 52.
    dib.m_pInfo->biClrUsed = 2;
    dib.RebuildRowTable();
    EXPECT_EQ(dib.m_pBits, base + 48);
    EXPECT_EQ(dib.m_pRows[1], base + 48);
    EXPECT_EQ(dib.m_pRows[0], base + 52);
    EXPECT_EQ(dib.m_nColors, 256u); // the rest stays as attached
}

TEST_F(DibContainerTest, SetColorsInUseShortensTheTableAndMovesTheRowsUp)
{
    const struct
    {
        const char* name;
        DWORD nColors;
        // 40 + 2 * 4 = 48 for two entries, 40 + 256 * 4 = 1064 for the full table.
        DWORD offBits; // of the 4 x 2 8-bit image afterwards
        // Differs from nColors for 0: biClrUsed then stays 0, which means the full table, while
        // m_nColors holds the real count of 256.
        DWORD nHeld;   // m_nColors afterwards
    } cases[] = {{"two entries", 2, 48, 2},
                 {"all of them", 256, 1064, 256},
                 {"0: the full table", 0, 1064, 256}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDibData dib;
        ASSERT_TRUE(dib.Attach(MakeLaidOut(Header(4, 2, 8))));
        BYTE* base = reinterpret_cast<BYTE*>(dib.m_pInfo);
        SetLastError(0);
        ASSERT_TRUE(dib.SetColorsInUse(c.nColors));
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(dib.m_pInfo->biClrUsed, c.nColors);
        EXPECT_EQ(dib.m_nColors, c.nHeld);
        EXPECT_EQ(dib.m_pBits, base + c.offBits);
        EXPECT_EQ(dib.m_pRows[1], base + c.offBits);
        EXPECT_EQ(dib.m_pRows[0], base + c.offBits + 4);
        // A run of entries stops at the shorter table.
        RGBQUAD entries[3] = {};
        EXPECT_EQ(dib.GetColorTable(0, 3, entries), c.nHeld >= 3 ? TRUE : FALSE);
    }
}

TEST_F(DibContainerTest, SetColorsInUseRefusesWhatTheTableCannotHold)
{
    // An empty object is told apart from a bad count by its code: invalid handle here, invalid
    // parameter below.
    CDibData empty;
    SetLastError(0);
    EXPECT_FALSE(empty.SetColorsInUse(2));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // At 24 bits even a count of 0 is refused. A 4-bit table ends at 16 entries. In the last case
    // 8 bits would allow 256, but the block was laid out with 16 and its pixels begin right behind
    // them, so the table cannot grow.
    const struct
    {
        const char* name;
        BITMAPINFOHEADER header;
        DWORD nColors;
    } cases[] = {{"no table at 24 bits", Header(4, 2, 24), 0},
                 {"more entries than a 4-bit table has", Header(4, 2, 4), 17},
                 {"more than a shortened table holds", Header(4, 2, 8, BI_RGB, 16), 17}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDibData dib;
        ASSERT_TRUE(dib.Attach(MakeLaidOut(c.header)));
        // Taken before the call to show that a refusal changes neither the header nor the place of
        // the pixels.
        const DWORD clrUsed = dib.m_pInfo->biClrUsed;
        BYTE* bits = dib.m_pBits;
        SetLastError(0);
        EXPECT_FALSE(dib.SetColorsInUse(c.nColors));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(dib.m_pInfo->biClrUsed, clrUsed);
        EXPECT_EQ(dib.m_pBits, bits);
    }
}

// One header and block size that Attach must turn down, with the code it must leave.
struct Refusal
{
    const char* name;
    BITMAPINFOHEADER header;
    SIZE_T cbBlock; // 0: the layout's cbAlloc
    DWORD error;
};

// Every refusal leaves the block with its caller, unlocked, and the object empty.
TEST_F(DibContainerTest, RefusesHeadersItCannotHoldSafely)
{
    // With 200 bytes the block has ample room for either header and its 16 bytes of pixels, so
    // biSize alone is the reason for the refusal.
    BITMAPINFOHEADER v4 = Header(2, 2, 24);
    v4.biSize = 108;
    BITMAPINFOHEADER core = Header(2, 2, 24);
    core.biSize = 12;
    // Several cases would pass a careless size check. 0x10000 pixels at 32 bits make a stride of
    // 0x40000, and 0x10000 such rows come to 0 in 32 bits. With biSizeImage 30 the claimed 70
    // bytes fit in 100, but ten rows of 32 bytes do not. With biClrUsed 100 the header and its one
    // row fill the 44 bytes, leaving no room for 400 bytes of table. The last case has no pixel
    // bytes at all, yet needs a pointer for each of 0x7FFFFFFF rows.
    const Refusal cases[] = {
        {"header of 108 bytes", v4, 200, ERROR_INVALID_PARAMETER},
        {"header of 12 bytes", core, 200, ERROR_INVALID_PARAMETER},
        {"block under 40 bytes", Header(1, 1, 24), 39, ERROR_INVALID_PARAMETER},
        {"negative width", Header(-4, 2, 24), 200, ERROR_INVALID_PARAMETER},
        {"rows wrap 32 bits", Header(0x10000, 0x10000, 32), 200, ERROR_INVALID_PARAMETER},
        {"stride wraps 32 bits", Header(0x7FFFFFFF, 1, 32), 200, ERROR_INVALID_PARAMETER},
        {"biClrUsed above the depth", Header(2, 2, 4, BI_RGB, 17), 400, ERROR_INVALID_PARAMETER},
        {"block shorter than the layout", Header(10, 10, 24), 100, ERROR_INVALID_PARAMETER},
        {"block shorter than the table the helpers count", Header(1, 1, 24, BI_RGB, 100), 44,
         ERROR_INVALID_PARAMETER},
        {"biSizeImage smaller than the rows", Header(10, 10, 24, BI_RGB, 0, 30), 100,
         ERROR_INVALID_PARAMETER},
        {"row table larger than 32 bits can count", Header(0, 0x7FFFFFFF, 24), 40,
         ERROR_OUTOFMEMORY},
    };
    for (const Refusal& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The guard is never released in this loop: a refused block still belongs to the caller,
        // who frees it.
        GlobalBlock block(
            MakeBlock(c.header, c.cbBlock ? c.cbBlock : DIBLAYOUT(&c.header).cbAlloc));
        ASSERT_NE(block.Get(), nullptr);
        CDibData dib;
        SetLastError(0);
        EXPECT_FALSE(dib.Attach(block.Get()));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(block.LockCount(), 0u);
        EXPECT_EQ(dib.m_hDib, nullptr);
        EXPECT_EQ(dib.m_pInfo, nullptr);
        EXPECT_EQ(dib.m_pRows, nullptr);
    }
}

TEST_F(DibContainerTest, RefusesNullHoldingObjectsBadHandlesAndLockFailures)
{
    ZEB_NEED_STANDIN();
    CDibData dib;
    // The code is cleared before the call because one that is already set can survive a refusal,
    // as the 10-byte block below shows.
    SetLastError(0);
    EXPECT_FALSE(dib.Attach(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    HGLOBAL staleHandle = nullptr;
    {
        HGLOBAL h = MakeLaidOut(Header(1, 1, 24));
        GlobalFree(h);
        staleHandle = h;
    }
    SetLastError(0);
    EXPECT_FALSE(dib.Attach(staleHandle));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)); // GlobalSize's own code

    GlobalBlock small(MakeBlock(Header(1, 1, 24), 10));
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(dib.Attach(small.Get()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)); // a code already set stays

    GlobalBlock ok(MakeLaidOut(Header(1, 1, 24)));
    // Attach passes on the code of the failed lock instead of putting its own in its place.
    zeb::testing::FailNext(zeb::testing::Fault::GlobalLock, 0, ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_FALSE(dib.Attach(ok.Get()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));

    // The row table is allocated after the block is locked, since its size comes from the header.
    // A failure here must therefore undo the lock, which the lock count checks.
    zeb::testing::FailNext(zeb::testing::Fault::ArrayNew);
    SetLastError(0);
    EXPECT_FALSE(dib.Attach(ok.Get()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
    EXPECT_EQ(ok.LockCount(), 0u);

    // The same object and block succeed after two failed attempts, so those left nothing behind in
    // either.
    ASSERT_TRUE(dib.Attach(ok.Get()));
    GlobalBlock second(MakeLaidOut(Header(2, 2, 24)));
    SetLastError(0);
    // An object that already holds a block refuses another without setting a code, and keeps the
    // first. The second stays with its guard.
    EXPECT_FALSE(dib.Attach(second.Get()));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(dib.m_hDib, ok.Get());
    EXPECT_EQ(second.LockCount(), 0u);
    ok.Release();
}

TEST_F(DibContainerTest, DetachHandsTheBlockOverUnlocked)
{
    CDibData a;
    // On an empty object Detach gives null and DeleteDib counts as success, so neither needs a
    // check beforehand.
    EXPECT_EQ(a.Detach(), nullptr);
    EXPECT_TRUE(a.DeleteDib());
    HGLOBAL h = MakeLaidOut(Header(2, 2, 8));
    ASSERT_TRUE(a.Attach(h));
    EXPECT_EQ(a.Detach(), h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(a.m_pInfo, nullptr);
    EXPECT_EQ(a.m_pRows, nullptr);
    EXPECT_EQ(a.m_wBitCount, 0);
    // A second object can take the detached block and works out its state from the header again.
    // It also frees the block when it goes, as the first no longer holds it.
    CDibData b;
    ASSERT_TRUE(b.Attach(h));
    EXPECT_EQ(b.m_nColors, 256u);
}

TEST_F(DibContainerTest, DeleteDibLeavesABlockThatSomeoneElseStillLocks)
{
    HGLOBAL h = MakeLaidOut(Header(2, 2, 24));
    // This lock is taken before Attach, so the count is 2 while the object holds the block.
    GlobalLock(h);
    {
        CDibData dib;
        ASSERT_TRUE(dib.Attach(h));
    }
    // The destructor dropped only its own lock, found another remaining and did not free the
    // block. The test must now unlock and free it itself.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(DibContainerTest, CopiesTheWholeBlockOrNothing)
{
    ZEB_NEED_STANDIN();
    // Top-down with 5-6-5 masks, so a copy that lost the row order or fell back to 5-5-5 would
    // show: the red shift would be 10 instead of 11.
    const BITMAPINFOHEADER h = Header(3, -2, 16, BI_BITFIELDS);
    CDibData source;
    ASSERT_TRUE(source.Attach(MakeLaidOut(h, Masks(0xF800, 0x07E0, 0x001F))));
    source.m_pRows[1][0] = 0xAB;
    CDibData copy(source);
    ASSERT_NE(copy.m_hDib, nullptr);
    EXPECT_NE(copy.m_hDib, source.m_hDib);
    EXPECT_EQ(GlobalSize(copy.m_hDib), GlobalSize(source.m_hDib));
    EXPECT_EQ(std::memcmp(copy.m_pInfo, source.m_pInfo, GlobalSize(source.m_hDib)), 0);
    EXPECT_EQ(copy.m_pRows[1][0], 0xAB);
    EXPECT_EQ(copy.m_wShift[0], 11);

    CDibData empty;
    CDibData emptyCopy(empty);
    EXPECT_EQ(emptyCopy.m_hDib, nullptr);

    // The three things a copy needs: a block, a lock on it and a row table. A constructor cannot
    // return failure, so the copy is left empty whichever one fails, and callers have to look at
    // m_hDib.
    const zeb::testing::Fault faults[] = {zeb::testing::Fault::GlobalAlloc,
                                          zeb::testing::Fault::GlobalLock,
                                          zeb::testing::Fault::ArrayNew};
    for (zeb::testing::Fault f : faults)
    {
        zeb::testing::FailNext(f);
        CDibData failed(source);
        EXPECT_EQ(failed.m_hDib, nullptr);
        EXPECT_EQ(failed.m_pInfo, nullptr);
    }
}

// The last unlock of a block sets NO_ERROR on the platform; no operation that
// succeeds lets that reach the caller.
TEST_F(DibContainerTest, SuccessLeavesTheCallersCodeAsItWas)
{
    const struct
    {
        const char* name;
        // Attaching happens before the code is set, so only the operation under test can disturb
        // it.
        bool attachFirst;
        bool blockComesBack; // else the object holds it or has freed it
        std::function<void(CDibData&, HGLOBAL)> op;
    } cases[] = {
        {"Attach", false, false, [](CDibData& d, HGLOBAL h) { ASSERT_TRUE(d.Attach(h)); }},
        {"copy constructor", true, false,
         [](CDibData& d, HGLOBAL) {
             // The copy is destroyed when the lambda ends. The check in here covers copying alone,
             // and the one after the call covers the copy's destruction too.
             CDibData copy(d);
             ASSERT_NE(copy.m_hDib, nullptr);
             EXPECT_EQ(GetLastError(), 1234u) << "after copying, before the copy goes";
         }},
        {"Detach", true, true, [](CDibData& d, HGLOBAL h) { ASSERT_EQ(d.Detach(), h); }},
        {"DeleteDib", true, false, [](CDibData& d, HGLOBAL) { ASSERT_TRUE(d.DeleteDib()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GlobalBlock block(MakeLaidOut(Header(2, 2, 24)));
        CDibData dib;
        if (c.attachFirst)
        {
            ASSERT_TRUE(dib.Attach(block.Get()));
        }
        // A value other than NO_ERROR, so that a cleared code shows up as well as a newly set one.
        SetLastError(1234);
        c.op(dib, block.Get());
        EXPECT_EQ(GetLastError(), 1234u);
        // The guard frees the block only after Detach. In the other cases the object still holds
        // it or has already freed it, and a second free would follow.
        if (!c.blockComesBack)
        {
            block.Release();
        }
    }
}

TEST_F(DibContainerTest, CarriesItsRunTimeClass)
{
    CDibData dib;
    CRuntimeClass* rc = dib.GetRuntimeClass();
    EXPECT_EQ(rc, RUNTIME_CLASS(CDibData));
    EXPECT_STREQ(rc->m_lpszClassName, "CDibData");
    EXPECT_EQ(rc->m_nObjectSize, int(sizeof(CDibData)));
    // Schema 0xFFFF marks a class that has run-time type information but cannot be serialized,
    // which is what IsSerializable looks at.
    EXPECT_EQ(rc->m_wSchema, 0xFFFFu);
    EXPECT_EQ(rc->m_pfnCreateObject, nullptr);
    EXPECT_EQ(rc->m_pNextClass, nullptr);
    ASSERT_NE(rc->m_pfnGetBaseClass, nullptr);
    // The base class is reached through a function here, not through a stored pointer.
    EXPECT_EQ(rc->m_pfnGetBaseClass(), CObject::GetThisClass());
    EXPECT_TRUE(dib.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(dib.IsSerializable());
    // Without a create function in the record, CreateObject gives null instead of a new object.
    EXPECT_EQ(rc->CreateObject(), nullptr);
    CObject* base = new CDibData;
    delete base; // through the virtual destructor
}

} // namespace
