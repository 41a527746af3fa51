// Bitmap objects: creation, the records GetObjectA fills, raw rows, deletion
// and the refusal of every handle that does not name a live bitmap.
#include "support/Gdi.h"
#include "support/ZebTest.h"

#include "ZebSaveBmp/platform/testing.h"

#include <cstring>
#include <functional>
#include <vector>

namespace
{

using zeb::test::DibInfo;
using zeb::test::GdiBitmap;
using zeb::test::MemoryDc;

// Checks bitmap objects through the GDI calls that make, describe, fill and delete them, for both
// device bitmaps and DIB sections. Tests mostly create an object, read its record back with
// GetObjectA, and compare sizes, strides, masks and return values; tables of cases drive the
// larger ones. Buffers are filled with a marker beforehand where it matters which bytes a call
// wrote, and the last error is zeroed before a call whose code is checked. Expectations split on
// ZEB_HAS_STANDIN: some cases are skipped or loosened when it is false.
class GdiObject : public zeb::test::Test
{
};

constexpr WORD kDepths[] = {1, 4, 8, 16, 24, 32};
// The small widths make rows that need padding at several depths, and 31, 32 and 33 straddle a
// 32-bit boundary at 1 bit per pixel: word-aligned rows take 4, 4 and 6 bytes, DWORD-aligned ones
// 4, 4 and 8.
constexpr LONG kWidths[] = {1, 2, 3, 4, 5, 31, 32, 33};

TEST_F(GdiObject, DeviceBitmapsReportTheirFormatAndLeaveTheRestOfADibSectionRecord)
{
    for (WORD bits : kDepths)
    {
        for (LONG width : kWidths)
        {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
            GdiBitmap bm(CreateBitmap(width, 3, 1, bits, nullptr));
            ASSERT_NE(bm.Get(), nullptr);
            DIBSECTION ds;
            // The marker shows afterwards which bytes were written. Zeros would not do, since a
            // call that cleared the tail would look like one that left it alone.
            std::memset(&ds, 0xAB, sizeof(ds));
            // The buffer has room for a DIBSECTION, yet a device bitmap fills and reports the
            // BITMAP part alone. Callers can tell the two kinds apart by this return value.
            ASSERT_EQ(GetObjectA(bm.Get(), sizeof(DIBSECTION), &ds), int(sizeof(BITMAP)));
            EXPECT_EQ(ds.dsBm.bmType, 0);
            EXPECT_EQ(ds.dsBm.bmWidth, width);
            EXPECT_EQ(ds.dsBm.bmHeight, 3);
            // Device bitmap rows are padded to 2 bytes, not 4: 3 pixels of 24 bits are 9 bytes and
            // take 10, where a section would take 12.
            EXPECT_EQ(ds.dsBm.bmWidthBytes, LONG(zeb::test::WordStride(width, bits)));
            EXPECT_EQ(ds.dsBm.bmPlanes, 1);
            EXPECT_EQ(ds.dsBm.bmBitsPixel, bits);
            EXPECT_EQ(ds.dsBm.bmBits, nullptr);
            const BYTE* rest = reinterpret_cast<const BYTE*>(&ds) + sizeof(BITMAP);
            for (size_t i = 0; i < sizeof(ds) - sizeof(BITMAP); ++i)
            {
                // ASSERT ends the test at the first changed byte, so one overrun does not report
                // every byte after it.
                ASSERT_EQ(rest[i], 0xAB) << "byte " << sizeof(BITMAP) + i << " was written";
            }
        }
    }
}

TEST_F(GdiObject, RawRowsAreWordAlignedTopRowFirst)
{
    // 3 pixels of 8 bits: rows of 4 bytes, the last one padding.
    const BYTE initial[] = {1, 2, 3, 0, 4, 5, 6, 0};
    GdiBitmap bm(CreateBitmap(3, 2, 1, 8, initial));
    ASSERT_NE(bm.Get(), nullptr);
    BYTE read[8] = {};
    ASSERT_EQ(GetBitmapBits(bm.Get(), sizeof(read), read), 8);
    EXPECT_EQ(0, std::memcmp(read, initial, 8));

    const BYTE changed[] = {9, 8, 7, 0, 6};
    // Five bytes cover the whole first row and one byte of the second. The write stops in the
    // middle of a row, and the remaining 5, 6, 0 must survive it.
    EXPECT_EQ(SetBitmapBits(bm.Get(), sizeof(changed), changed), 5);
    BYTE again[16] = {};
    EXPECT_EQ(GetBitmapBits(bm.Get(), sizeof(again), again), 8) << "no more than the image";
    const BYTE expected[] = {9, 8, 7, 0, 6, 5, 6, 0};
    EXPECT_EQ(0, std::memcmp(again, expected, 8));

    // Rows of the top-down section come out the same way: the top row first.
    DibInfo info(3, 2, 8);
    void* bits = nullptr;
    GdiBitmap section(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_NE(section.Get(), nullptr);
    // At 3 pixels of 8 bits both word and DWORD alignment give 4-byte rows, so the same array fits
    // the section unchanged. The positive height makes its memory bottom-up, so the first row
    // passed in lands at offset 4 and the second at offset 0.
    EXPECT_EQ(SetBitmapBits(section.Get(), sizeof(initial), initial), 8);
    const BYTE* memory = static_cast<const BYTE*>(bits);
    EXPECT_EQ(memory[0], 4) << "bottom-up memory starts with the bottom row";
    EXPECT_EQ(memory[4], 1);
}

TEST_F(GdiObject, CreateBitmapRefusesWhatNoDeviceHas)
{
    // Each case spoils one argument of an otherwise plausible call: the depth, the plane count or
    // the sign of one side.
    struct Case
    {
        int width, height;
        UINT planes, bits;
        // Wine makes a bitmap of these; Windows' answer is unknown, so they
        // bind on the stand-in only.
        bool wineMakes;
    } cases[] = {{4, 4, 1, 0, true},  {4, 4, 1, 33, false}, {4, 4, 1, 64, false},
                 {4, 4, 2, 8, false}, {-1, 4, 1, 8, true},  {4, -1, 1, 8, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " planes " << c.planes << " bits " << c.bits);
        if (!ZEB_HAS_STANDIN && c.wineMakes)
        {
            continue;
        }
        // Zeroed so that a code found after the call comes from that call and not from an earlier
        // case.
        SetLastError(0);
        EXPECT_EQ(CreateBitmap(c.width, c.height, c.planes, c.bits, nullptr), nullptr);
        ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_PARAMETER);
    }
    SetLastError(0);
    // Each side is acceptable alone; the product is the trouble. Rows of 0x40000 bytes times
    // 0x10000 rows are 2^34 bytes, whose low 32 bits are zero, so a size computed in 32 bits would
    // pass as empty.
    EXPECT_EQ(CreateBitmap(0x10000, 0x10000, 1, 32, nullptr), nullptr) << "16 GB";
    ZEB_EXPECT_STANDIN_CODE(ERROR_NOT_ENOUGH_MEMORY); // Wine: ERROR_INVALID_PARAMETER
}

TEST_F(GdiObject, EmptySizesGiveTheStockBitmapWhichIsNeverDeleted)
{
    // Held as a plain handle and not in a GdiBitmap, because the stock bitmap is shared and does
    // not belong to the test.
    HBITMAP stock = CreateBitmap(0, 5, 1, 8, nullptr);
    ASSERT_NE(stock, nullptr);
    MemoryDc dc;
    EXPECT_EQ(CreateCompatibleBitmap(dc.Get(), 7, 0), stock);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(stock, sizeof(bm), &bm), int(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // One pixel of 1 bit still takes a whole 2-byte row.
    EXPECT_EQ(bm.bmWidthBytes, 2);
    // Success here does not mean that the object is gone: deleting the stock bitmap reports TRUE
    // and does nothing, which the next call confirms.
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(GetObjectA(stock, sizeof(bm), &bm), int(sizeof(BITMAP))) << "still alive";
    // A fresh memory DC holds the same stock bitmap.
    GdiBitmap mine(CreateBitmap(2, 2, 1, 1, nullptr));
    EXPECT_EQ(SelectObject(dc.Get(), mine.Get()), stock);
    // Puts the stock bitmap back, so that mine is out of the DC before the scope ends. Locals are
    // destroyed in reverse order, so mine goes before dc.
    EXPECT_EQ(SelectObject(dc.Get(), stock), mine.Get());
    // Wine writes the stock bitmap; Windows' answer is unknown, so the
    // refusal binds on the stand-in only.
    if (!ZEB_HAS_STANDIN)
    {
        return;
    }
    const BYTE one[] = {0xFF, 0xFF};
    EXPECT_EQ(SetBitmapBits(stock, 2, one), 0) << "the stock bitmap is shared and stays black";
}

// One row of input for CreateDIBSection together with what GetObjectA must then report. The
// expected fields differ from the input where the record is normalised: masks are filled in for
// 16- and 32-bit BI_RGB, and a colour count is capped at the size of the depth's table.
struct SectionCase
{
    WORD bits;
    DWORD compression;
    DWORD masks[3];         // given with BI_BITFIELDS
    DWORD expectedMasks[3]; // dsBitfields
    // Negative asks for a top-down section; the record is expected to hold the absolute value.
    LONG height;
    DWORD clrUsed;
    // The count as given, up to 2 to the power of bits: 5 stays 5 at 4 bits, 300 becomes 256 at 8
    // bits, and 0 stays 0.
    DWORD expectedClrUsed;
};

const SectionCase kSections[] = {
    {1, BI_RGB, {}, {}, 3, 0, 0},
    {4, BI_RGB, {}, {}, -3, 5, 5},
    {8, BI_RGB, {}, {}, 3, 16, 16},
    {8, BI_RGB, {}, {}, 3, 300, 256},
    {16, BI_RGB, {}, {0x7C00, 0x03E0, 0x001F}, 3, 0, 0},
    {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F}, -3, 0, 0},
    {16, BI_BITFIELDS, {0x000F, 0x00F0, 0x0F00}, {0x000F, 0x00F0, 0x0F00}, 3, 0, 0},
    {24, BI_RGB, {}, {}, -3, 0, 0},
    {32, BI_RGB, {}, {0xFF0000, 0xFF00, 0xFF}, 3, 0, 0},
    {32,
     BI_BITFIELDS,
     {0x3FF00000, 0x000FFC00, 0x000003FF},
     {0x3FF00000, 0x000FFC00, 0x000003FF},
     -3,
     0,
     0},
};

TEST_F(GdiObject, SectionsFillTheWholeRecordAndOwnZeroedFixedMemory)
{
    for (const SectionCase& c : kSections)
    {
        for (LONG width : kWidths)
        {
            SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression
                                            << ", height " << c.height << ", width " << width);
            DibInfo info(width, c.height, c.bits, c.compression);
            info.Header().biClrUsed = c.clrUsed;
            // Any nonzero value serves; it shows that the resolution is carried from the caller's
            // header into the record.
            info.Header().biXPelsPerMeter = 2835;
            info.SetMasks(c.masks[0], c.masks[1], c.masks[2]);
            void* bits = nullptr;
            GdiBitmap section(
                CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
            ASSERT_NE(section.Get(), nullptr);
            ASSERT_NE(bits, nullptr);
            DIBSECTION ds;
            std::memset(&ds, 0xAB, sizeof(ds));
            ASSERT_EQ(GetObjectA(section.Get(), sizeof(ds), &ds), int(sizeof(DIBSECTION)));
            const LONG rows = c.height < 0 ? -c.height : c.height;
            // Section rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16, so
            // three rows give a biSizeImage of 48.
            const size_t stride = zeb::test::DwordStride(width, c.bits);
            EXPECT_EQ(ds.dsBm.bmWidth, width);
            EXPECT_EQ(ds.dsBm.bmHeight, rows);
            EXPECT_EQ(ds.dsBm.bmWidthBytes, LONG(stride));
            EXPECT_EQ(ds.dsBm.bmPlanes, 1);
            EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
            EXPECT_EQ(ds.dsBm.bmBits, bits);
            EXPECT_EQ(ds.dsBmih.biSize, 40u);
            EXPECT_EQ(ds.dsBmih.biWidth, width);
            EXPECT_EQ(ds.dsBmih.biHeight, rows) << "the record gives no row order";
            EXPECT_EQ(ds.dsBmih.biPlanes, 1);
            EXPECT_EQ(ds.dsBmih.biBitCount, c.bits);
            EXPECT_EQ(ds.dsBmih.biSizeImage, DWORD(stride * rows));
            EXPECT_EQ(ds.dsBmih.biXPelsPerMeter, 2835);
            // Wine reports a palette section's biClrUsed as its depth's whole
            // table, a 16-bit BI_RGB section as BI_BITFIELDS, and no masks for
            // a 32-bit BI_RGB one; Windows' answers are unknown, so these
            // bind on the stand-in only.
            if (ZEB_HAS_STANDIN || c.compression == BI_BITFIELDS)
            {
                EXPECT_EQ(ds.dsBmih.biCompression, c.compression);
                for (int i = 0; i < 3; ++i)
                {
                    EXPECT_EQ(ds.dsBitfields[i], c.expectedMasks[i]) << "mask " << i;
                }
            }
            // Above 8 bits there is no palette whose length could differ, so the count is checked
            // everywhere.
            if (ZEB_HAS_STANDIN || c.bits > 8)
            {
                EXPECT_EQ(ds.dsBmih.biClrUsed, c.expectedClrUsed);
            }
            // No file mapping was passed in, so the record names none and its offset is zero.
            EXPECT_EQ(ds.dshSection, nullptr);
            EXPECT_EQ(ds.dsOffset, 0u);
            const std::vector<BYTE> zeros(stride * rows, 0);
            EXPECT_EQ(0, std::memcmp(bits, zeros.data(), zeros.size()));

            // The memory stays where it is through writes of every kind.
            std::vector<BYTE> ones(stride * rows, 0xFF);
            // Writes by two routes, raw rows and then a DIB transfer. Their results go unchecked
            // because the point is the address: callers keep the pointer from creation, so a write
            // must not reallocate the memory.
            SetBitmapBits(section.Get(), DWORD(ones.size()), ones.data());
            SetDIBits(nullptr, section.Get(), 0, rows, ones.data(), info.Info(), DIB_RGB_COLORS);
            BITMAP bm{};
            ASSERT_EQ(GetObjectA(section.Get(), sizeof(bm), &bm), int(sizeof(BITMAP)));
            EXPECT_EQ(bm.bmBits, bits);
        }
    }
}

TEST_F(GdiObject, CreateDibSectionRefusesWhatNoSectionCanBe)
{
    // A case edits a valid 4x4, 8-bit header through change, or passes a different usage or
    // section handle. The defaults let most rows name just the header edit.
    struct Case
    {
        const char* what;
        std::function<void(DibInfo&)> change;
        UINT usage = DIB_RGB_COLORS;
        HANDLE section = nullptr;
        // Wine makes a section of these; Windows' answer is unknown, so they
        // bind on the stand-in only.
        bool wineMakes = false;
    };
    const Case cases[] = {
        {"2 bits", [](DibInfo& i) { i.Header().biBitCount = 2; }},
        {"RLE8", [](DibInfo& i) { i.Header().biCompression = BI_RLE8; }},
        {"RLE4", [](DibInfo& i) { i.Header().biBitCount = 4, i.Header().biCompression = BI_RLE4; }},
        {"bit fields at 24 bits",
         [](DibInfo& i) {
             i.Header().biBitCount = 24, i.Header().biCompression = BI_BITFIELDS;
             // The masks are supplied so that the refusal comes from the depth and not from
             // missing masks.
             i.SetMasks(0xFF0000, 0xFF00, 0xFF);
         }},
        {"no masks",
         [](DibInfo& i) { i.Header().biBitCount = 32, i.Header().biCompression = BI_BITFIELDS; }},
        {"JPEG", [](DibInfo& i) { i.Header().biCompression = BI_JPEG; }},
        {"2 planes", [](DibInfo& i) { i.Header().biPlanes = 2; }, DIB_RGB_COLORS, nullptr, true},
        {"width 0", [](DibInfo& i) { i.Header().biWidth = 0; }},
        {"negative width", [](DibInfo& i) { i.Header().biWidth = -4; }},
        {"height 0", [](DibInfo& i) { i.Header().biHeight = 0; }},
        {"a header of 16 bytes", [](DibInfo& i) { i.Header().biSize = 16; }},
        {"a header of 39 bytes", [](DibInfo& i) { i.Header().biSize = 39; }},
        {"more than a 32-bit process holds",
         [](DibInfo& i) { i.Header().biWidth = i.Header().biHeight = 0x10000; }},
        {"palette colours", [](DibInfo&) {}, DIB_PAL_COLORS},
        {"a file mapping", [](DibInfo&) {}, DIB_RGB_COLORS, reinterpret_cast<HANDLE>(0x1234)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!ZEB_HAS_STANDIN && c.wineMakes)
        {
            continue;
        }
        DibInfo info(4, 4, 8);
        c.change(info);
        // Starts as a non-null marker, so the null found below proves that the failing call
        // cleared the caller's pointer.
        void* bits = reinterpret_cast<void*>(0x1);
        SetLastError(0);
        EXPECT_EQ(CreateDIBSection(nullptr, info.Info(), c.usage, &bits, c.section, 0), nullptr);
        ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_PARAMETER); // Wine: none, here and below
        EXPECT_EQ(bits, nullptr);
    }
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_PARAMETER);
}

TEST_F(GdiObject, LongerHeadersCarryTheirMasksInside)
{
    // The buffer ends with the header, so there are no mask words after it; the masks can come
    // only from the header's own fields.
    std::vector<BYTE> bytes(sizeof(BITMAPV5HEADER), 0);
    auto* v5 = reinterpret_cast<BITMAPV5HEADER*>(bytes.data());
    v5->bV5Size = sizeof(BITMAPV5HEADER);
    v5->bV5Width = 2;
    v5->bV5Height = 2;
    v5->bV5Planes = 1;
    v5->bV5BitCount = 16;
    v5->bV5Compression = BI_BITFIELDS;
    v5->bV5RedMask = 0xF800;
    v5->bV5GreenMask = 0x07E0;
    v5->bV5BlueMask = 0x001F;
    GdiBitmap section(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(bytes.data()),
                                       DIB_RGB_COLORS, nullptr, nullptr, 0));
    ASSERT_NE(section.Get(), nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(section.Get(), sizeof(ds), &ds), int(sizeof(DIBSECTION)));
    // The record holds a plain 40-byte header whatever the size of the one passed in, and the
    // masks move to dsBitfields.
    EXPECT_EQ(ds.dsBmih.biSize, 40u);
    EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
    EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
}

TEST_F(GdiObject, GetObjectSizesTheRecordAndRefusesAShortOne)
{
    GdiBitmap ddb(CreateBitmap(2, 2, 1, 8, nullptr));
    DibInfo info(2, 2, 8);
    GdiBitmap section(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0));
    EXPECT_EQ(GetObjectA(ddb.Get(), 0, nullptr), int(sizeof(BITMAP)));
    // A section is sized as a BITMAP too: the DIBSECTION is for who asks.
    EXPECT_EQ(GetObjectA(section.Get(), 0, nullptr), int(sizeof(BITMAP)));

    DIBSECTION ds{};
    // With 4-byte pointers BITMAP takes 24 bytes and DIBSECTION 84. With 8-byte pointers,
    // alignment included, they take 32 and 104.
    if (sizeof(BITMAP) == 24)
    {
        // A 32-bit build: the 32-bit platform's sizes are its own.
        EXPECT_EQ(GetObjectA(section.Get(), 24, &ds), 24);
        EXPECT_EQ(GetObjectA(section.Get(), 84, &ds), 84);
        EXPECT_EQ(ds.dsBmih.biSize, 40u);
        EXPECT_NE(ds.dsBm.bmBits, nullptr);
        return;
    }
    // The 32-bit platform's sizes: 24 is short of this build's BITMAP, and 84
    // of its DIBSECTION, which then gets the BITMAP part alone.
    EXPECT_EQ(GetObjectA(section.Get(), 24, &ds), 0);
    EXPECT_EQ(GetObjectA(section.Get(), 84, &ds), int(sizeof(BITMAP)));
    // Still zero from the initialisation of ds, which shows that nothing past the BITMAP part was
    // written.
    EXPECT_EQ(ds.dsBmih.biSize, 0u);
    EXPECT_NE(ds.dsBm.bmBits, nullptr);
}

TEST_F(GdiObject, DeletedStaleAndForeignHandlesAreRefused)
{
    HBITMAP deleted = CreateBitmap(2, 2, 1, 8, nullptr);
    ASSERT_TRUE(DeleteObject(deleted));
    // Its slot goes to the next bitmap, under a new generation; the same
    // slot under another generation is stale too.
    GdiBitmap successor(CreateBitmap(2, 2, 1, 8, nullptr));
    MemoryDc dc;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);

    // Covers null, a deleted bitmap, live handles of other kinds, a made-up number, the
    // successor's handle with bit 24 flipped, and the address of a local variable.
    const HANDLE bad[] = {
        nullptr,
        deleted,
        dc.Get(),
        block,
        reinterpret_cast<HANDLE>(uintptr_t(0x12345678)),
        reinterpret_cast<HANDLE>(uintptr_t(successor.Get()) ^ (uintptr_t(1) << 24)),
        reinterpret_cast<HANDLE>(&successor)};
    // Two rows of 2 pixels at 32 bits are exactly the 16 bytes of pixels, so the buffer fits and
    // the handle is left as the reason for failure.
    DibInfo info(2, 2, 32);
    BYTE pixels[16] = {};
    BITMAP bm{};
    struct Call
    {
        const char* name;
        std::function<bool(HANDLE)> refused; // true when the call failed
    };
    // DeleteObject must stay first, because the loop below recognises it by its position,
    // &calls[0]. The later SelectObject and GetDIBits entries also use dc as a valid DC, so it has
    // to outlive the DeleteObject round.
    const Call calls[] = {
        {"DeleteObject", [](HANDLE h) { return !DeleteObject(h); }},
        {"GetObjectA", [&](HANDLE h) { return GetObjectA(h, sizeof(bm), &bm) == 0; }},
        {"GetBitmapBits", [&](HANDLE h) { return GetBitmapBits(HBITMAP(h), 16, pixels) == 0; }},
        {"SetBitmapBits", [&](HANDLE h) { return SetBitmapBits(HBITMAP(h), 16, pixels) == 0; }},
        {"SelectObject", [&](HANDLE h) { return SelectObject(dc.Get(), h) == nullptr; }},
        {"GetDIBits",
         [&](HANDLE h) {
             return GetDIBits(dc.Get(), HBITMAP(h), 0, 2, pixels, info.Info(), DIB_RGB_COLORS) == 0;
         }},
        {"SetDIBits",
         [&](HANDLE h) {
             return SetDIBits(nullptr, HBITMAP(h), 0, 2, pixels, info.Info(), DIB_RGB_COLORS) == 0;
         }},
    };
    // Wine leaves no code for any of these but GetObjectA of a DC
    // (ERROR_INVALID_HANDLE).
    for (const Call& call : calls)
    {
        for (HANDLE h : bad)
        {
            SCOPED_TRACE(testing::Message() << call.name << "(" << h << ")");
            // Wine's DeleteObject deletes a DC; Windows' answer is unknown,
            // so the refusal binds on the stand-in only.
            if (!ZEB_HAS_STANDIN && h == dc.Get() && &call == &calls[0])
            {
                continue;
            }
            SetLastError(0);
            EXPECT_TRUE(call.refused(h));
            ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_HANDLE);
        }
    }
    // The successor must come through every refused call intact, including DeleteObject on a
    // handle that differs from its own by one bit.
    EXPECT_EQ(GetObjectA(successor.Get(), sizeof(bm), &bm), int(sizeof(BITMAP)));
    GlobalFree(block);
}

TEST_F(GdiObject, InjectedFaultsFailTheirCallOnce)
{
    ZEB_NEED_STANDIN();
    using zeb::testing::Fault;
    DibInfo info(2, 2, 24);
    zeb::testing::FailNext(Fault::CreateDIBSection);
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(bits, nullptr);

    GdiBitmap section(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_NE(section.Get(), nullptr) << "the fault fired once";

    BITMAP bm{};
    // Zeroed because the next check expects the failing call to leave the code untouched.
    SetLastError(0);
    zeb::testing::FailNext(Fault::GetObjectA);
    EXPECT_EQ(GetObjectA(section.Get(), sizeof(bm), &bm), 0);
    EXPECT_EQ(GetLastError(), 0u) << "GetObjectA fails without a code of its own";
    // The second argument is the number of calls let through before the fault fires, and the third
    // the code it sets: with 1, the next call succeeds and the one after it fails.
    zeb::testing::FailNext(Fault::GetObjectA, 1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetObjectA(section.Get(), sizeof(bm), &bm), int(sizeof(BITMAP)));
    EXPECT_EQ(GetObjectA(section.Get(), sizeof(bm), &bm), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
