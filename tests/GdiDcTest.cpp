// Device contexts: selection, compatible bitmaps, screen DCs and the colour
// table of the selected section.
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

class GdiDc : public zeb::test::Test
{
};

HBITMAP Section(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB,
                std::vector<RGBQUAD> colors = {})
{
    DibInfo info(width, height, bits, compression);
    if (compression == BI_BITFIELDS)
    {
        info.SetMasks(0xF800, 0x07E0, 0x001F);
    }
    info.Header().biClrUsed = DWORD(colors.size());
    info.SetColors(colors);
    return CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0);
}

TEST_F(GdiDc, ABitmapSitsInOneDcAtATimeAndCannotBeDeletedThere)
{
    MemoryDc first;
    MemoryDc second;
    ASSERT_NE(first.Get(), nullptr);
    GdiBitmap bm(CreateBitmap(4, 4, 1, 32, nullptr));
    HGDIOBJ stock = SelectObject(first.Get(), bm.Get());
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(SelectObject(first.Get(), bm.Get()), bm.Get()) << "again into the same DC";

    SetLastError(0);
    EXPECT_EQ(SelectObject(second.Get(), bm.Get()), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    // Wine deletes a bitmap that a DC holds; Windows' answer is unknown, so
    // the refusal binds on the stand-in only.
    if (ZEB_HAS_STANDIN)
    {
        SetLastError(0);
        EXPECT_FALSE(DeleteObject(bm.Get()));
        EXPECT_NE(GetLastError(), 0u);
    }

    EXPECT_EQ(SelectObject(first.Get(), stock), bm.Get());
    EXPECT_EQ(SelectObject(second.Get(), bm.Get()), stock) << "free again once selected out";
    EXPECT_EQ(SelectObject(first.Get(), stock), stock) << "stock bitmaps go anywhere";

    // Deleting the DC lets its bitmap go.
    {
        MemoryDc third;
        SelectObject(second.Get(), stock);
        EXPECT_EQ(SelectObject(third.Get(), bm.Get()), stock);
    }
    EXPECT_TRUE(DeleteObject(bm.Release()));
}

TEST_F(GdiDc, CompatibleBitmapsTakeTheFormatOfTheDevice)
{
    struct Case
    {
        const char* what;
        std::function<HBITMAP()> selected; // NULL: the screen DC
        WORD bits;
        bool section;
    };
    const Case cases[] = {
        {"the screen", nullptr, 32, false},
        {"a fresh memory DC", [] { return HBITMAP(nullptr); }, 1, false},
        {"a monochrome bitmap", [] { return CreateBitmap(3, 3, 1, 1, nullptr); }, 1, false},
        {"a 32-bit bitmap", [] { return CreateBitmap(3, 3, 1, 32, nullptr); }, 32, false},
        {"a top-down 16-bit section", [] { return Section(3, -3, 16, BI_BITFIELDS); }, 16, true},
        {"a 4-bit section",
         [] {
             return Section(3, 3, 4, BI_RGB, {{1, 2, 3, 0}, {4, 5, 6, 0}});
         },
         4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HDC screen = c.selected ? nullptr : GetDC(nullptr);
        MemoryDc memory;
        GdiBitmap selected(c.selected ? c.selected() : nullptr);
        HGDIOBJ previous = selected.Get() ? SelectObject(memory.Get(), selected.Get()) : nullptr;
        GdiBitmap made(CreateCompatibleBitmap(screen ? screen : memory.Get(), 5, 7));
        ASSERT_NE(made.Get(), nullptr);
        DIBSECTION ds{};
        const int written = GetObjectA(made.Get(), sizeof(ds), &ds);
        EXPECT_EQ(written, int(c.section ? sizeof(DIBSECTION) : sizeof(BITMAP)));
        EXPECT_EQ(ds.dsBm.bmWidth, 5);
        EXPECT_EQ(ds.dsBm.bmHeight, 7);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
        if (c.section)
        {
            DIBSECTION like{};
            GetObjectA(selected.Get(), sizeof(like), &like);
            EXPECT_EQ(ds.dsBmih.biHeight, 7); // the record gives no row order
            EXPECT_EQ(ds.dsBmih.biCompression, like.dsBmih.biCompression);
            EXPECT_EQ(ds.dsBmih.biClrUsed, like.dsBmih.biClrUsed);
            EXPECT_EQ(0, std::memcmp(ds.dsBitfields, like.dsBitfields, sizeof(ds.dsBitfields)));
        }
        if (previous)
        {
            SelectObject(memory.Get(), previous);
        }
        if (screen)
        {
            EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
        }
    }
}

TEST_F(GdiDc, ScreenDcsComeAndGoThroughGetDcAndReleaseDc)
{
    const zeb::testing::Census before = zeb::testing::TakeCensus();
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    if (ZEB_HAS_STANDIN)
    {
        EXPECT_EQ(zeb::testing::TakeCensus().deviceContexts, before.deviceContexts + 1);
    }
    GdiBitmap bm(CreateBitmap(2, 2, 1, 32, nullptr));
    EXPECT_EQ(SelectObject(screen, bm.Get()), nullptr) << "a screen takes no bitmap";
    // Wine deletes a screen DC given to DeleteDC; Windows' answer is
    // unknown, so the refusal binds on the stand-in only.
    if (ZEB_HAS_STANDIN)
    {
        EXPECT_FALSE(DeleteDC(screen)) << "a screen DC is released, not deleted";
    }
    MemoryDc memory(CreateCompatibleDC(screen));
    EXPECT_NE(memory.Get(), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, memory.Get()), 0) << "a memory DC is deleted, not released";
    // No window of the session: Wine matches a handle's low word to its
    // windows, and takes a high word of 0 for any generation, so a small
    // number can name the desktop or another real window there.
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(uintptr_t(0x5EED4242))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));

    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    SetLastError(0);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_HANDLE); // Wine: none
}

TEST_F(GdiDc, DeadAndForeignDcsAreRefused)
{
    HDC deleted = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteDC(deleted));
    GdiBitmap bm(CreateBitmap(2, 2, 1, 8, nullptr));
    const HDC bad[] = {deleted, reinterpret_cast<HDC>(bm.Get()),
                       reinterpret_cast<HDC>(uintptr_t(0xDEADBEEF))};
    DibInfo info(2, 2, 8);
    RGBQUAD colors[4];
    struct Call
    {
        const char* name;
        std::function<bool(HDC)> refused;
        // Wine's SetDIBits and CreateDIBSection of RGB colours do without
        // the DC and take any; Windows' answer is unknown, so these bind on
        // the stand-in only.
        bool wineTakes = false;
    };
    const Call calls[] = {
        {"DeleteDC", [](HDC dc) { return !DeleteDC(dc); }},
        {"CreateCompatibleDC", [](HDC dc) { return CreateCompatibleDC(dc) == nullptr; }},
        {"CreateCompatibleBitmap",
         [](HDC dc) { return CreateCompatibleBitmap(dc, 2, 2) == nullptr; }},
        {"SelectObject", [&](HDC dc) { return SelectObject(dc, bm.Get()) == nullptr; }},
        {"GetDIBColorTable", [&](HDC dc) { return GetDIBColorTable(dc, 0, 4, colors) == 0; }},
        {"SetDIBColorTable", [&](HDC dc) { return SetDIBColorTable(dc, 0, 4, colors) == 0; }},
        {"GetDIBits",
         [&](HDC dc) {
             return GetDIBits(dc, bm.Get(), 0, 2, nullptr, info.Info(), DIB_RGB_COLORS) == 0;
         }},
        {"SetDIBits",
         [&](HDC dc) {
             const BYTE pixels[8] = {};
             return SetDIBits(dc, bm.Get(), 0, 2, pixels, info.Info(), DIB_RGB_COLORS) == 0;
         },
         true},
        {"CreateDIBSection",
         [&](HDC dc) {
             return CreateDIBSection(dc, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0) ==
                    nullptr;
         },
         true},
        {"ReleaseDC", [](HDC dc) { return ReleaseDC(nullptr, dc) == 0; }},
    };
    // Wine's codes: ERROR_INVALID_HANDLE from DeleteDC and SelectObject, and
    // from the others given a bitmap; ERROR_INVALID_PARAMETER from
    // CreateCompatibleBitmap and GetDIBits (also given no DC); none from
    // CreateCompatibleDC, Get- and SetDIBColorTable and ReleaseDC given a
    // deleted or made-up DC.
    for (const Call& call : calls)
    {
        if (!ZEB_HAS_STANDIN && call.wineTakes)
        {
            continue;
        }
        for (HDC dc : bad)
        {
            SCOPED_TRACE(testing::Message() << call.name << "(" << dc << ")");
            SetLastError(0);
            EXPECT_TRUE(call.refused(dc));
            ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_HANDLE);
        }
    }
    SetLastError(0);
    EXPECT_EQ(GetDIBits(nullptr, bm.Get(), 0, 2, nullptr, info.Info(), DIB_RGB_COLORS), 0)
        << "GetDIBits needs a DC";
    ZEB_EXPECT_STANDIN_CODE(ERROR_INVALID_HANDLE);
}

TEST_F(GdiDc, CreateCompatibleDcFaultFailsOnce)
{
    ZEB_NEED_STANDIN();
    zeb::testing::FailNext(zeb::testing::Fault::CreateCompatibleDC);
    EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    MemoryDc dc;
    EXPECT_NE(dc.Get(), nullptr);
}

TEST_F(GdiDc, TheColorTableOfTheSelectedSectionReadsAndChanges)
{
    std::vector<RGBQUAD> colors;
    for (BYTE i = 0; i < 16; ++i)
    {
        colors.push_back(RGBQUAD{i, BYTE(2 * i), BYTE(3 * i), 0});
    }
    GdiBitmap section(Section(4, 2, 8, BI_RGB, colors));
    MemoryDc dc;
    HGDIOBJ stock = SelectObject(dc.Get(), section.Get());

    // Wine gives a section of 16 colours at 8 bits the whole table of its
    // depth, zeros past the 16; Windows' answer is unknown, so the table's
    // length binds on the stand-in only.
    const bool ownLength = ZEB_HAS_STANDIN;
    RGBQUAD read[256];
    std::memset(read, 0xEE, sizeof(read));
    const UINT entries = GetDIBColorTable(dc.Get(), 0, 256, read);
    EXPECT_EQ(0, std::memcmp(read, colors.data(), 16 * sizeof(RGBQUAD)));
    if (ownLength)
    {
        ASSERT_EQ(entries, 16u) << "the table has 16 entries";
        EXPECT_EQ(read[16].rgbBlue, 0xEE) << "nothing past the table";
        EXPECT_EQ(GetDIBColorTable(dc.Get(), 14, 5, read), 2u);
        EXPECT_EQ(read[0].rgbBlue, 14);
        EXPECT_EQ(GetDIBColorTable(dc.Get(), 16, 5, read), 0u);
    }

    const RGBQUAD red[2] = {{0, 0, 0xFF, 0}, {0, 0xFF, 0, 0}};
    const UINT set = SetDIBColorTable(dc.Get(), 15, 2, red);
    if (ownLength)
    {
        EXPECT_EQ(set, 1u) << "cut at the end of the table";
    }
    ASSERT_EQ(GetDIBColorTable(dc.Get(), 15, 1, read), 1u);
    EXPECT_EQ(read[0].rgbRed, 0xFF);

    // GetDIBits hands out the table as it now is, with the indices kept.
    const BYTE fifteen[8] = {15, 15, 15, 15, 15, 15, 15, 15};
    ASSERT_EQ(SetBitmapBits(section.Get(), sizeof(fifteen), fifteen), 8);
    SelectObject(dc.Get(), stock);
    MemoryDc other;
    BYTE pixels[8] = {};
    DibInfo out(4, 2, 8);
    ASSERT_EQ(GetDIBits(other.Get(), section.Get(), 0, 2, pixels, out.Info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(out.Header().biClrUsed, 0u) << "the whole table, zeros past the section's 16";
    EXPECT_EQ(out.Colors()[15].rgbRed, 0xFF);
    EXPECT_EQ(out.Colors()[16].rgbRed, 0);
    EXPECT_EQ(0, std::memcmp(pixels, fifteen, 8));

    // Only a section has a table to show.
    GdiBitmap ddb(CreateBitmap(2, 2, 1, 8, nullptr));
    SelectObject(dc.Get(), ddb.Get());
    EXPECT_EQ(GetDIBColorTable(dc.Get(), 0, 256, read), 0u);
    SelectObject(dc.Get(), stock);
    EXPECT_EQ(GetDIBColorTable(dc.Get(), 0, 256, read), 0u);
}

} // namespace
