// CDibData::Attach on an arbitrary block, then every pixel operation at the
// corners of the image and just past them, the palette and the conversions;
// then the header is changed as a caller may change it (width, height, table
// length, compression), the row table rebuilt or not, and everything runs
// again. Nothing may reach past the block or the row table.
//
// Input: one byte of flags, then with flag 1 the new biWidth, biHeight,
// biClrUsed and biCompression (four little-endian DWORDs), then the block.
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

constexpr uint8_t kChangeHeader = 1;
constexpr uint8_t kRebuildRows = 2;
constexpr uint8_t kForceHeaderSize = 4;

// A row table is one pointer per row that the header claims, allocated and
// filled before any pixel is read (by Attach, and by the conversions for
// their targets, rows of no bytes included): beyond this many rows the
// harness would only measure the allocator.
constexpr uint64_t kMaxRows = uint64_t(1) << 20;
// Conversions and palettes walk every pixel; larger images only slow the
// search without reaching other paths.
constexpr uint64_t kMaxWalkedPixels = uint64_t(1) << 16;

DWORD Dword(const uint8_t* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

uint64_t Rows(const BITMAPINFOHEADER* p)
{
    return p->biHeight < 0 ? uint64_t(-int64_t(p->biHeight)) : uint64_t(p->biHeight);
}

uint64_t PixelCount(const BITMAPINFOHEADER* p)
{
    return uint64_t(p->biWidth < 0 ? 0 : p->biWidth) * Rows(p);
}

void ProbePixel(CDibData& dib, int x, int y)
{
    const DWORD v = dib.GetPixelValue(x, y);
    const COLORREF c = dib.GetPixel(x, y);
    dib.SetPixelValue(x, y, v);
    if (c != CLR_INVALID)
    {
        dib.SetPixel(x, y, c);
    }
}

// A coordinate near a count, kept inside the range of an int.
int Near(int64_t count, int delta)
{
    const int64_t v = count + delta;
    return int(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

void ProbeEverything(CDibData& dib)
{
    const BITMAPINFOHEADER* p = dib.m_pInfo;
    const int64_t w = p->biWidth;
    const int64_t h = int64_t(Rows(p));
    const int xs[] = {0, Near(w, -1), Near(w, 0), Near(w, 1)};
    const int ys[] = {0, Near(h, -1), Near(h, 0), Near(h, 1)};
    for (int x : xs)
    {
        for (int y : ys)
        {
            ProbePixel(dib, x, y);
        }
    }
    RGBQUAD table[256];
    dib.GetColorTable(0, 256, table);
    dib.GetColorTable(0, 1, table);
    dib.SetColorTable(0, 1, table);
    dib.GetNearestIndex(RGB(1, 2, 3));
    if (PixelCount(p) > kMaxWalkedPixels || Rows(p) > kMaxRows)
    {
        return;
    }
    dib.GetOptimalColors(table, 256, 8);
    for (WORD depth : {1, 4, 8, 16, 24, 32})
    {
        std::unique_ptr<CDibData> converted(dib.ConvertFormat(depth, depth == 4));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
    {
        return 0;
    }
    const uint8_t flags = data[0];
    const uint8_t* change = data + 1;
    const uint8_t* block = data + 1 + ((flags & kChangeHeader) ? 16 : 0);
    if (block > data + size)
    {
        return 0;
    }
    const size_t cbBlock = size_t(data + size - block);
    if (cbBlock < sizeof(BITMAPINFOHEADER))
    {
        return 0;
    }
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbBlock);
    if (!h)
    {
        std::abort(); // the harness itself is broken
    }
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    std::memcpy(p, block, cbBlock);
    BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(p);
    if (flags & kForceHeaderSize)
    {
        header->biSize = sizeof(BITMAPINFOHEADER);
    }
    const bool tooManyRows = Rows(header) > kMaxRows;
    GlobalUnlock(h);
    CDibData dib;
    if (tooManyRows || !dib.Attach(h))
    {
        GlobalFree(h);
        return 0;
    }
    ProbeEverything(dib);
    if (flags & kChangeHeader)
    {
        dib.m_pInfo->biWidth = LONG(Dword(change));
        dib.m_pInfo->biHeight = LONG(Dword(change + 4));
        dib.m_pInfo->biClrUsed = Dword(change + 8);
        dib.m_pInfo->biCompression = Dword(change + 12);
        if (flags & kRebuildRows)
        {
            dib.RebuildRowTable();
        }
        ProbeEverything(dib);
    }
    return 0;
}
