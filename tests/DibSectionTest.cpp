// CreateSection, CopyToBitmap and CopyToHandle: the held DIB going out to
// GDI, as a new section in its own format or into an existing bitmap.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/testing.h"

#include "support/Blocks.h"
#include "support/Dibs.h"
#include "support/Gdi.h"
#include "support/Sections.h"
#include "support/ZebTest.h"

#include <cstring>
#include <random>

namespace
{

using zeb::test::DibFormat;
using zeb::test::GdiBitmap;
using zeb::test::MakeDib;
using zeb::testing::Fault;

// Follows a held DIB out to GDI and reads the result back, either from the section's own memory or
// through GetDIBits. The first tests fix the contents and the format of new sections, including
// the switch from 2 to 4 bits; later ones copy into bitmaps of other depths and heights. Between
// and after them, planted faults check what is left when a step fails: the object unchanged or
// empty, the error code, and no handles or blocks left over.
class DibSectionTest : public zeb::test::Test
{
};

// Gives each pixel an index below nColors, which must not be 0. With 16 colors, pixel (2, 1) gets
// (14 + 3 + 1) % 16 = 2.
void FillIndices(CDibData& dib, int nColors)
{
    const LONG rows = zeb::test::DibRows(dib).size();
    for (int y = 0; y < rows; ++y)
    {
        for (int x = 0; x < dib.m_pInfo->biWidth; ++x)
        {
            dib.SetPixelValue(x, y, DWORD((x * 7 + y * 3 + 1) % nColors));
        }
    }
}

void FillTable(CDibData& dib)
{
    for (DWORD i = 0; i < dib.m_nColors; ++i)
    {
        // Multiples of 17 taken modulo 256 do not repeat within 256 entries, so no two entries
        // share a blue value and a wrong index shows as a wrong color. Entry 2 is blue 34, green
        // 245, red 61.
        dib.m_pColors[i] = {BYTE(i * 17), BYTE(255 - i * 5), BYTE(i * 29 + 3), 0};
    }
}

// A dib whose rows hold distinct bytes, so that any shift, flip or wrong
// start shows.
std::unique_ptr<CDibData> PatternDib(const DibFormat& f)
{
    auto dib = MakeDib(f);
    if (!dib)
    {
        return nullptr;
    }
    // The seed comes from depth and width, so a format gets the same pixels each time it is made.
    // Height is left out: both row orders of a size start from the same seed.
    std::mt19937 rng(f.bits * 131 + f.width);
    zeb::test::FillRandomPixels(*dib, rng);
    if (dib->m_pColors)
    {
        FillTable(*dib);
    }
    return dib;
}

TEST_F(DibSectionTest, SectionHoldsTheDibRowsInEitherRowOrder)
{
    for (LONG height : {2, -2})
    {
        SCOPED_TRACE(height);
        auto dib = PatternDib({3, height, 24});
        ASSERT_TRUE(dib);
        GdiBitmap section(dib->CreateSection());
        ASSERT_TRUE(section.Get());
        const DIBSECTION ds = zeb::test::SectionOf(section.Get());
        EXPECT_EQ(ds.dsBm.bmWidth, 3);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
        // GDI records a positive height for the section even when the DIB is stored top row first,
        // so the order has to be taken from the DIB when the rows are compared.
        EXPECT_EQ(ds.dsBmih.biHeight, 2) << "the record gives no row order";
        EXPECT_EQ(zeb::test::DiffSectionAndDib(section.Get(), *dib), "");

        // What GDI hands back through GetDIBits equals the held rows too.
        std::vector<BYTE> back(24);
        // The copy keeps the sign of the DIB's height, so GetDIBits delivers the rows in the order
        // in which the DIB holds them and one memcmp is enough. Being a copy, it also keeps GDI
        // from writing into the held header. At 24 bits no color table is returned, so a bare
        // header is room enough.
        BITMAPINFOHEADER bi = *dib->m_pInfo;
        zeb::test::MemoryDc dc;
        ASSERT_EQ(GetDIBits(dc.Get(), section.Get(), 0, 2, back.data(),
                            reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS),
                  2);
        EXPECT_EQ(std::memcmp(back.data(), dib->m_pBits, back.size()), 0);
    }
}

// Pixels start behind the header, the masks and the color table as far as
// the header counts them; a pointer anywhere else shows as other rows.
TEST_F(DibSectionTest, PixelsAreTakenFromBehindTheCountedTable)
{
    // The offsets are the 40-byte header plus 4 bytes for each table entry, 16 * 4 = 64 or 3 * 4 =
    // 12, or plus three masks of 4 bytes, which gives 52.
    const struct
    {
        DibFormat format;
        ptrdiff_t offBits;
    } cases[] = {
        {{5, 3, 8, BI_RGB, {}, 16}, 40 + 64},
        {{5, 3, 4, BI_RGB, {}, 3}, 40 + 12},
        {{5, 3, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}}, 52},
        {{5, -3, 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}}, 52},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(zeb::test::Describe(c.format));
        auto dib = MakeDib(c.format);
        ASSERT_TRUE(dib);
        // Checking the offset in the DIB first keeps apart a wrong layout and a wrong pointer
        // given to GDI.
        ASSERT_EQ(dib->m_pBits - reinterpret_cast<BYTE*>(dib->m_pInfo), c.offBits);
        if (dib->m_pColors)
        {
            FillTable(*dib);
            // Indices stay below the counted entries. Random bytes would mostly point past a table
            // of 16 at 8 bits and have no color to compare.
            FillIndices(*dib, int(dib->m_nColors));
        }
        else
        {
            std::mt19937 rng(7);
            zeb::test::FillRandomPixels(*dib, rng);
        }
        GdiBitmap section(dib->CreateSection());
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(zeb::test::DiffSectionAndDib(section.Get(), *dib), "");
        const DIBSECTION ds = zeb::test::SectionOf(section.Get());
        if (c.format.compression == BI_BITFIELDS)
        {
            EXPECT_EQ(ds.dsBmih.biCompression, DWORD(BI_BITFIELDS));
            // The three masks, red, green and blue, are compared as 12 bytes, in the order in
            // which they follow the header.
            EXPECT_EQ(std::memcmp(ds.dsBitfields, c.format.masks, 12), 0);
        }
        else
        {
            EXPECT_TRUE(zeb::test::SectionTableHolds(zeb::test::SectionColors(section.Get()),
                                                     zeb::test::DibColors(*dib)));
        }
    }
}

TEST_F(DibSectionTest, TwoBitDibBecomesFourBitWithEveryColorKept)
{
    for (LONG height : {3, -3})
    {
        SCOPED_TRACE(height);
        auto dib = PatternDib({9, height, 2});
        ASSERT_TRUE(dib);
        // Colors are kept rather than bytes, because the block itself is replaced by a 4-bit one
        // with another row layout and only the colors can be compared across the change.
        const std::vector<COLORREF> before = zeb::test::DibPixels(*dib);
        const HGLOBAL hOld = dib->m_hDib;

        // GDI has no 2-bit sections, so CreateSection converts the DIB to 4 bits and the object
        // goes on with the converted block. Callers that hold its handle or row pointers from
        // before must fetch them again.
        GdiBitmap section(dib->CreateSection());
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(zeb::test::SectionOf(section.Get()).dsBm.bmBitsPixel, 4);
        EXPECT_EQ(dib->m_wBitCount, 4);
        EXPECT_EQ(dib->m_pInfo->biBitCount, 4);
        // The sign of the height survives the conversion, so the rows stay in the order they had.
        EXPECT_EQ(dib->m_pInfo->biHeight, height);
        EXPECT_EQ(zeb::test::DibPixels(*dib), before);
        EXPECT_EQ(zeb::test::DiffSectionAndDib(section.Get(), *dib), "");
        EXPECT_NE(dib->m_hDib, hOld);
        SetLastError(0);
        // GlobalSize gives 0 for a freed handle, which shows that the object released its old
        // block when it took the new one.
        EXPECT_EQ(GlobalSize(hOld), 0u) << "the 2-bit block is still alive";
    }
}

TEST_F(DibSectionTest, EmptyObjectMakesNoSectionAndSetsNoCode)
{
    CDibData dib;
    SetLastError(4321);
    EXPECT_EQ(dib.CreateSection(), nullptr);
    EXPECT_EQ(GetLastError(), 4321u);
}

TEST_F(DibSectionTest, SectionFailuresLeaveTheObjectAsItWas)
{
    ZEB_NEED_STANDIN();
    // A DIB of 2 bits goes through the conversion first, one of 8 bits goes to GDI directly; both
    // must come out of a failure unchanged.
    for (WORD bits : {2, 8})
    {
        SCOPED_TRACE(bits);
        auto dib = PatternDib({6, 4, bits});
        ASSERT_TRUE(dib);
        const std::vector<BYTE> before = zeb::test::BlockBytes(*dib);
        const HGLOBAL hBefore = dib->m_hDib;

        zeb::testing::FailNext(Fault::CreateDIBSection, 0, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(dib->CreateSection(), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
        // For 2 bits this also fixes an order: the object may give up its own block only once the
        // section exists. Replacing it earlier would leave a 4-bit object behind a failed call.
        EXPECT_EQ(dib->m_hDib, hBefore);
        EXPECT_EQ(zeb::test::BlockBytes(*dib), before);

        // Only the conversion needs a new global block, so this fault is planted just for 2 bits.
        if (bits == 2)
        {
            // The conversion cannot get its block.
            zeb::testing::FailNext(Fault::GlobalAlloc, 0, ERROR_NOT_ENOUGH_MEMORY);
            EXPECT_EQ(dib->CreateSection(), nullptr);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
            EXPECT_EQ(dib->m_hDib, hBefore);
            EXPECT_EQ(zeb::test::BlockBytes(*dib), before);
        }
    }
}

// The 2-bit object takes the converted block over after its own is gone; a
// take-over that fails leaves it empty, with the section deleted.
TEST_F(DibSectionTest, EveryFailureOfTheTwoBitTakeOverLeavesNothingBehind)
{
    ZEB_NEED_STANDIN();
    for (Fault fault : {Fault::GlobalLock, Fault::ArrayNew, Fault::GlobalAlloc})
    {
        bool sawEmpty = false, sawUnchanged = false, sawSection = false;
        // skip lets that many calls through before one fails, so each round moves the failure one
        // call further on. The loop ends when the fault comes too late to matter and a section is
        // returned; 40 only bounds it.
        for (unsigned skip = 0; skip < 40 && !sawSection; ++skip)
        {
            SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " skip " << skip);
            // The count is taken before the DIB exists and compared after the inner scope has
            // destroyed both DIB and section, so whatever a failed path left allocated shows as a
            // difference.
            const zeb::testing::Census census = zeb::testing::TakeCensus();
            {
                auto dib = PatternDib({7, 5, 2});
                ASSERT_TRUE(dib);
                const std::vector<BYTE> before = zeb::test::BlockBytes(*dib);
                // The fault is armed after the DIB is built, so that calls made while building it
                // do not use up the skips.
                zeb::testing::FailNext(fault, skip, 5555);
                GdiBitmap section(dib->CreateSection());
                // A fault that was not reached would otherwise strike the checks below or the next
                // round.
                zeb::testing::ClearFaults();
                if (section.Get())
                {
                    sawSection = true;
                    EXPECT_EQ(dib->m_wBitCount, 4);
                }
                else if (!dib->m_pInfo)
                {
                    sawEmpty = true;
                    // A failed array allocation brings no Windows error code with it, so
                    // ERROR_OUTOFMEMORY is expected in its place. The two global memory calls pass
                    // on the planted 5555.
                    EXPECT_EQ(GetLastError(),
                              fault == Fault::ArrayNew ? DWORD(ERROR_OUTOFMEMORY) : 5555u);
                }
                else
                {
                    sawUnchanged = true;
                    EXPECT_EQ(zeb::test::BlockBytes(*dib), before);
                }
            }
            EXPECT_EQ(zeb::testing::TakeCensus(), census);
        }
        // Without a round that succeeds, the loop would have stopped at its bound with later calls
        // still untried.
        EXPECT_TRUE(sawSection);
        EXPECT_TRUE(sawUnchanged);
        // The converted block is already allocated when the take-over begins, so a failing
        // GlobalAlloc is not required to reach it. Locking the block and allocating arrays are.
        if (fault != Fault::GlobalAlloc)
        {
            EXPECT_TRUE(sawEmpty) << "no failure reached the take-over";
        }
    }
}

TEST_F(DibSectionTest, SectionIsReturnedWhenThePixelCopyFails)
{
    ZEB_NEED_STANDIN();
    auto dib = PatternDib({4, 2, 24});
    ASSERT_TRUE(dib);
    zeb::testing::FailNext(Fault::SetDIBits, 0, 1234);
    // A failed pixel copy does not cost the caller the section: the handle comes back and only the
    // last error tells of the failure.
    GdiBitmap section(dib->CreateSection());
    ASSERT_TRUE(section.Get());
    EXPECT_EQ(GetLastError(), 1234u);
    for (const auto& row : zeb::test::SectionRows(section.Get()))
    {
        // A new section starts as zeros, so rows of zeros mean that nothing was copied.
        EXPECT_EQ(row, std::vector<BYTE>(row.size(), 0)) << "pixels reached the section";
    }
}

TEST_F(DibSectionTest, CopyRefusalsSetTheBitmapsCode)
{
    ZEB_NEED_STANDIN();
    auto dib = PatternDib({4, 2, 24});
    ASSERT_TRUE(dib);
    CDibData empty;
    GdiBitmap target(CreateBitmap(4, 2, 1, 32, nullptr));
    ASSERT_TRUE(target.Get());

    SetLastError(0);
    EXPECT_FALSE(dib->CopyToBitmap(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A NULL bitmap is refused before the object is asked whether it holds a DIB, so the empty
    // object gives the same code.
    EXPECT_FALSE(empty.CopyToBitmap(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    SetLastError(0);
    // A CBitmap without a bitmap passes the pointer check but has a NULL handle, hence the
    // different code.
    CBitmap none;
    EXPECT_FALSE(dib->CopyToBitmap(&none));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(dib->CopyToHandle(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    SetLastError(4321);
    // With a good target and no DIB the call fails without setting a code, as CreateSection does.
    EXPECT_FALSE(empty.CopyToHandle(target.Get()));
    EXPECT_EQ(GetLastError(), 4321u);

    // The handle is a real one that has been deleted, so it is not NULL and gets past the first
    // check.
    HBITMAP stale = CreateBitmap(4, 2, 1, 32, nullptr);
    DeleteObject(stale);
    EXPECT_FALSE(dib->CopyToHandle(stale));

    zeb::testing::FailNext(Fault::GetObjectA);
    EXPECT_FALSE(dib->CopyToHandle(target.Get()));
    zeb::testing::FailNext(Fault::SetDIBits, 0, 1234);
    EXPECT_FALSE(dib->CopyToHandle(target.Get()));
    EXPECT_EQ(GetLastError(), 1234u);
}

// A header that counts a color table above 8 bits puts the rows that GDI
// reads behind it; when they would lie past the block, nothing is read.
TEST_F(DibSectionTest, CopyRefusesRowsThatLiePastTheBlock)
{
    BITMAPINFOHEADER h = zeb::test::Header(3, 2, 24, BI_RGB, 256, 4);
    // Behind the 40-byte header and 256 * 4 = 1024 bytes of table only 4 bytes remain, while two
    // rows of 12 bytes need 24. Read from behind the table, they would end at byte 1088 of a block
    // made for 1068.
    zeb::test::GlobalBlock block(zeb::test::MakeBlock(h, 40 + 1024 + 4));
    CDibData dib;
    ASSERT_TRUE(dib.Attach(block.Get()));
    // The DIB owns the block after a successful Attach, so the wrapper lets go of it now;
    // otherwise both would free it. Had Attach failed, the assertion above would have left the
    // block with the wrapper.
    block.Release();
    GdiBitmap target(CreateBitmap(3, 2, 1, 24, nullptr));
    ASSERT_TRUE(target.Get());
    SetLastError(0);
    EXPECT_FALSE(dib.CopyToHandle(target.Get()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(DibSectionTest, CopyToHandleLeavesTheHandleTheCallers)
{
    auto dib = PatternDib({4, 3, 24});
    ASSERT_TRUE(dib);
    HBITMAP target = CreateBitmap(4, 3, 1, 32, nullptr);
    ASSERT_TRUE(target);
    EXPECT_TRUE(dib->CopyToHandle(target));
    CBitmap wrapped;
    wrapped.Attach(target);
    EXPECT_TRUE(dib->CopyToBitmap(&wrapped));
    // Without Detach the CBitmap would delete the bitmap in its destructor, and the test could no
    // longer tell whether the copying left it alone.
    wrapped.Detach();

    // GDI converted the rows to the bitmap's format; every color arrived.
    std::vector<DWORD> pixels(12);
    // The negative height asks for the top row first, so that row y of the buffer matches y in
    // GetPixel.
    zeb::test::DibInfo info(4, -3, 32);
    zeb::test::MemoryDc dc;
    ASSERT_EQ(GetDIBits(dc.Get(), target, 0, 3, pixels.data(), info.Info(), DIB_RGB_COLORS), 3);
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const COLORREF c = dib->GetPixel(x, y);
            // A 32-bit pixel has blue in its low byte and a COLORREF has red there, so the
            // channels are taken apart and put together again.
            EXPECT_EQ(pixels[size_t(y) * 4 + x],
                      zeb::test::Rgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    }
    // DeleteObject succeeds only if the handle is still valid, so this both checks the ownership
    // and frees the bitmap.
    EXPECT_TRUE(DeleteObject(target)) << "the caller's bitmap is gone";
}

// A taller target gets the DIB's own rows, unflipped, where GDI lines the
// two up; the other rows keep what they held.
TEST_F(DibSectionTest, TallerTargetGetsOnlyTheDibsRows)
{
    constexpr LONG kTarget = 5;
    for (LONG height : {2, -2})
    {
        SCOPED_TRACE(height);
        // A block of exactly the layout's size: nothing behind the rows.
        BITMAPINFOHEADER h = zeb::test::Header(3, height, 24);
        zeb::test::GlobalBlock block(zeb::test::MakeBlock(h, DIBLAYOUT(&h).cbTotal));
        CDibData dib;
        ASSERT_TRUE(dib.Attach(block.Get()));
        block.Release();
        std::mt19937 rng(3);
        zeb::test::FillRandomPixels(dib, rng);

        GdiBitmap target(CreateBitmap(3, kTarget, 1, 24, nullptr));
        ASSERT_TRUE(target.Get());
        zeb::test::DibInfo info(3, -kTarget, 24);
        // Each row is 12 bytes, three pixels and their padding. The target is first filled with
        // 0xA5, so that rows which the copy should not reach can be recognised.
        std::vector<BYTE> marker(size_t(12) * kTarget, 0xA5);
        ASSERT_EQ(SetDIBits(nullptr, target.Get(), 0, kTarget, marker.data(), info.Info(),
                            DIB_RGB_COLORS),
                  kTarget);

        ASSERT_TRUE(dib.CopyToHandle(target.Get()));

        std::vector<BYTE> rows(size_t(12) * kTarget);
        zeb::test::MemoryDc dc;
        ASSERT_EQ(
            GetDIBits(dc.Get(), target.Get(), 0, kTarget, rows.data(), info.Info(), DIB_RGB_COLORS),
            kTarget);
        // GDI lines up the tops: the DIB's rows are the target's first.
        const LONG first = 0;
        for (LONG y = 0; y < kTarget; ++y)
        {
            const BYTE* row = rows.data() + size_t(y) * 12;
            if (y >= first && y < first + 2)
            {
                // Only the 9 bytes of color are compared, because the 3 padding bytes of a row
                // carry no pixel. m_pRows counts from the top in both orders, so the same index
                // serves for either height.
                EXPECT_EQ(std::memcmp(row, dib.m_pRows[y - first], 9), 0) << "row " << y;
            }
            else
            {
                EXPECT_EQ(std::vector<BYTE>(row, row + 9), std::vector<BYTE>(9, 0xA5))
                    << "row " << y;
            }
        }
    }
}

// GDI lines up the tops of the DIB and the bitmap: a shorter target gets
// the DIB's top rows, in either row order.
TEST_F(DibSectionTest, ShorterTargetGetsTheDibsTopRows)
{
    for (LONG height : {5, -5})
    {
        SCOPED_TRACE(height);
        auto dib = PatternDib({4, height, 24});
        ASSERT_TRUE(dib);
        GdiBitmap target(CreateBitmap(4, 2, 1, 32, nullptr));
        ASSERT_TRUE(target.Get());
        EXPECT_TRUE(dib->CopyToHandle(target.Get()));
        std::vector<DWORD> pixels(8);
        zeb::test::DibInfo info(4, -2, 32);
        zeb::test::MemoryDc dc;
        ASSERT_EQ(
            GetDIBits(dc.Get(), target.Get(), 0, 2, pixels.data(), info.Info(), DIB_RGB_COLORS), 2);
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                const COLORREF c = dib->GetPixel(x, y);
                // The mask drops the fourth byte, which holds no color. GetPixel counts from the
                // top, so y 0 and 1 are the DIB's top rows even when they are stored last.
                EXPECT_EQ(pixels[size_t(y) * 4 + x] & 0xFFFFFF,
                          zeb::test::Rgb(GetRValue(c), GetGValue(c), GetBValue(c)))
                    << "pixel " << x << ", row " << y;
            }
        }
    }
}

TEST_F(DibSectionTest, EveryFaultOnTheWayToASectionCleansUp)
{
    ZEB_NEED_STANDIN();
    // The list mixes memory and GDI calls, and not every depth makes each of them. A round whose
    // fault is not reached simply has to succeed like a normal one.
    const Fault faults[] = {Fault::GlobalAlloc, Fault::GlobalLock,        Fault::ArrayNew,
                            Fault::HeapAlloc,   Fault::CreateDIBSection,  Fault::GetObjectA,
                            Fault::SetDIBits,   Fault::CreateCompatibleDC};
    for (WORD bits : {2, 4, 8, 16, 24, 32})
    {
        for (Fault fault : faults)
        {
            for (unsigned skip = 0; skip < 6; ++skip)
            {
                SCOPED_TRACE(testing::Message()
                             << bits << " bits, fault " << int(fault) << " skip " << skip);
                const zeb::testing::Census census = zeb::testing::TakeCensus();
                {
                    auto dib = PatternDib({5, -3, bits});
                    ASSERT_TRUE(dib);
                    zeb::testing::FailNext(fault, skip);
                    GdiBitmap section(dib->CreateSection());
                    zeb::testing::ClearFaults();
                    // Only the 2-bit object may end up empty, and only when no section came back;
                    // at the other depths the object keeps its DIB whatever fails.
                    EXPECT_TRUE(dib->m_pInfo || (bits == 2 && !section.Get()));
                    // A section may come back even though a fault struck, for instance when only
                    // the pixel copy failed, and its depth must be right all the same.
                    if (section.Get())
                    {
                        EXPECT_EQ(zeb::test::SectionOf(section.Get()).dsBmih.biBitCount,
                                  bits == 2 ? 4 : bits);
                    }
                }
                // The comparison stands outside the inner scope, so that the DIB and the section
                // are already destroyed when the count is taken.
                EXPECT_EQ(zeb::testing::TakeCensus(), census);
            }
        }
    }
}

} // namespace
