// Bitmap objects and their handles: creation, deletion, the records of
// GetObjectA and the raw rows of GetBitmapBits and SetBitmapBits.
#include "ZebSaveBmp/platform/gdi/Bitmap.h"
#include "ZebSaveBmp/platform/convert/CoreHeader.h"
#include "ZebSaveBmp/platform/convert/DibHeader.h"
#include "ZebSaveBmp/platform/gdi/DeviceContext.h"
#include "ZebSaveBmp/platform/gdi/Failure.h"
#include "ZebSaveBmp/platform/testing.h"

#include <algorithm>
#include <cstring>

namespace zeb::platform::gdi
{
namespace
{

constexpr unsigned kBitmapTag = 0x42; // 'B'

// Gives a finished bitmap its handle and counts it as a live GDI object; DeleteObject makes the
// matching CountDown. The bitmap should be complete by now, because other threads can reach it
// once it is in the table.
HBITMAP Publish(std::shared_ptr<BitmapObject> bitmap)
{
    zeb::testing::CountUp(zeb::testing::Counted::GdiObject);
    return MakeHandle<HBITMAP>(Bitmaps().Insert(std::move(bitmap)));
}

// The caller must have set b.height. The size is worked out and checked in 64 bits before it is
// narrowed to size_t. The memory starts zeroed, and both ways to fail report
// ERROR_NOT_ENOUGH_MEMORY.
bool AllocatePixels(BitmapObject& b, uint64_t stride)
{
    const uint64_t bytes = stride * uint64_t(b.height);
    if (bytes > kMaxImageBytes)
    {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
    }
    b.stride = size_t(stride);
    b.pixels = PixelMemory(size_t(bytes));
    return b.pixels.Data() ? true : Fail(ERROR_NOT_ENOUGH_MEMORY, false);
}

// Leaves topDown at its default of true, so memory holds WORD-aligned rows with the top one first,
// the layout CreateBitmap relies on to copy the caller's bits in one go.
std::shared_ptr<BitmapObject> NewDeviceBitmap(LONG width, LONG height, WORD bits)
{
    auto b = std::make_shared<BitmapObject>();
    b->kind = BitmapKind::Device;
    b->width = width;
    b->height = height;
    b->format = DeviceFormat(bits);
    return AllocatePixels(*b, WordAlignedStride(width, bits)) ? b : nullptr;
}

// header: the 40-byte header GetObjectA will report; format: the section's
// masks or colour table.
std::shared_ptr<BitmapObject> NewSection(const BITMAPINFOHEADER& header, PixelFormat format)
{
    auto b = std::make_shared<BitmapObject>();
    b->kind = BitmapKind::Section;
    b->width = header.biWidth;
    b->height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // The sign of the height is kept here, since the reported header loses it below; SectionLike
    // reads the row order back from topDown.
    b->topDown = header.biHeight < 0;
    b->format = std::move(format);
    const uint64_t stride = bmp::Stride(b->width, b->format.bits);
    if (!AllocatePixels(*b, stride))
    {
        return nullptr;
    }
    b->sectionHeader = header;
    b->sectionHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The record gives the row count, never the row order: a top-down
    // section reads as bottom-up to GetObjectA's callers.
    b->sectionHeader.biHeight = b->height;
    // ImageBytes needs the stride that AllocatePixels has set, so this cannot move above that
    // call.
    b->sectionHeader.biSizeImage = DWORD(b->ImageBytes());
    std::copy(std::begin(b->format.masks), std::end(b->format.masks), b->sectionMasks);
    return b;
}

// A section's own header from the caller's: the fields the record reports.
BITMAPINFOHEADER SectionHeaderFrom(const BITMAPINFOHEADER& given, const DibHeader& parsed)
{
    // The height keeps its sign for NewSection to read. A colour count of 0 stays 0 although the
    // section still gets a full table; 300 at 8 bits is reported as 256, and above 8 bits the
    // count is 0.
    BITMAPINFOHEADER h =
        bmp::MakeInfoHeader(given.biWidth, given.biHeight, given.biBitCount, given.biCompression,
                            parsed.bits <= 8 && given.biClrUsed != 0 ? parsed.colorRoom : 0);
    h.biXPelsPerMeter = given.biXPelsPerMeter;
    h.biYPelsPerMeter = given.biYPelsPerMeter;
    // Keeps the important colours from outnumbering the reported ones.
    h.biClrImportant = std::min(given.biClrImportant, h.biClrUsed);
    return h;
}

// A section in the format of `like`, of another size.
std::shared_ptr<BitmapObject> SectionLike(BitmapObject& like, LONG width, LONG height)
{
    BITMAPINFOHEADER header = like.sectionHeader;
    header.biWidth = width;
    // A top-down section of 5 rows records 5, so a compatible one of 7 rows must be asked for with
    // -7 or it would turn out bottom-up.
    header.biHeight = like.topDown ? -height : height; // the record's height is positive
    // The colour table may change under another thread. It is copied into NewSection's by-value
    // parameter while this lock is held.
    std::shared_lock<std::shared_mutex> lock(like.pixelLock);
    return NewSection(header, like.format);
}

HBITMAP MakeCompatible(const std::shared_ptr<BitmapObject>& selected, LONG width, LONG height)
{
    std::shared_ptr<BitmapObject> made;
    // No selected bitmap means the screen's depth. A selected section yields another section with
    // its masks or colours, and any other bitmap, the stock one included, yields a device bitmap
    // of the same depth.
    if (!selected)
    {
        made = NewDeviceBitmap(width, height, kScreenDepth);
    }
    else if (selected->kind == BitmapKind::Section)
    {
        made = SectionLike(*selected, width, height);
    }
    else
    {
        made = NewDeviceBitmap(width, height, selected->format.bits);
    }
    return made ? Publish(std::move(made)) : nullptr;
}

// The depth a device-dependent bitmap asked for with `bits` has: the next
// depth of the device's formats up (15 bits are 16), 0 for none.
WORD DeviceDepthFor(UINT bits)
{
    // Depth 2 climbs to 4 and 17 to 24. Values of 0 or above 32 never enter the loop and give 0.
    for (UINT depth = bits; depth != 0 && depth <= 32; ++depth)
    {
        if (IsSupportedDepth(depth))
        {
            return WORD(depth);
        }
    }
    return 0;
}

BITMAP RecordOf(const BitmapObject& b)
{
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = b.width;
    bm.bmHeight = b.height;
    bm.bmWidthBytes = LONG(b.stride);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = b.format.bits;
    // Only sections expose their memory; device and stock bitmaps report a null pointer.
    bm.bmBits = b.kind == BitmapKind::Section ? b.pixels.Data() : nullptr;
    return bm;
}

// Needs c to be at least sizeof(BITMAP), which GetObjectA checks. A section with room for a
// DIBSECTION gets the full record; with less room it gets the plain BITMAP, as other bitmaps do.
// Neither pixel bytes nor colours are read, and the call is made without pixelLock.
int WriteRecord(const BitmapObject& b, UINT c, LPVOID pv)
{
    const BITMAP bm = RecordOf(b);
    if (b.kind == BitmapKind::Section && c >= sizeof(DIBSECTION))
    {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b.sectionHeader;
        std::copy(std::begin(b.sectionMasks), std::end(b.sectionMasks), ds.dsBitfields);
        std::memcpy(pv, &ds, sizeof(ds));
        return int(sizeof(DIBSECTION));
    }
    std::memcpy(pv, &bm, sizeof(bm));
    return int(sizeof(BITMAP));
}

// GetBitmapBits and SetBitmapBits see WORD-aligned rows, top row first,
// whatever the bitmap keeps in memory.
template <class CopyRow> LONG WalkRawRows(const BitmapObject& b, uint64_t cb, CopyRow copyRow)
{
    // The raw stride can be shorter than the one in memory: a 24-bit section 3 pixels wide keeps
    // 12 bytes a row but shows 10 here. Stepping by Row(y) skips the extra padding and hides the
    // row order.
    const uint64_t rawStride = WordAlignedStride(b.width, b.format.bits);
    // Stops at the smaller of the caller's count and the image. With 10-byte rows, 3 of them and
    // cb 25, the copies are 10, 10 and 5 bytes, and 25 is returned.
    const uint64_t total = std::min<uint64_t>(cb, rawStride * uint64_t(b.height));
    uint64_t done = 0;
    for (LONG y = 0; done < total; ++y)
    {
        const size_t n = size_t(std::min(rawStride, total - done));
        copyRow(b.Row(y), size_t(done), n);
        done += n;
    }
    return LONG(total);
}

} // namespace

HandleTable<BitmapObject>& Bitmaps()
{
    static HandleTable<BitmapObject> table(kBitmapTag);
    return table;
}

std::shared_ptr<BitmapObject> LookUpBitmap(HGDIOBJ handle)
{
    // The shared pointer keeps the object alive for the caller even if another thread deletes the
    // handle meanwhile.
    std::shared_ptr<BitmapObject> b = Bitmaps().Get(HandleValue(handle));
    return b ? b : Fail<std::shared_ptr<BitmapObject>>(ERROR_INVALID_HANDLE);
}

uintptr_t StockBitmap()
{
    // Inserted directly and not through Publish, so it is never counted as a live object;
    // DeleteObject likewise returns before its CountDown for this kind.
    static const uintptr_t handle = [] {
        auto b = std::make_shared<BitmapObject>();
        b->kind = BitmapKind::Stock;
        b->width = b->height = 1;
        b->format = DeviceFormat(1);
        AllocatePixels(*b, WordAlignedStride(1, 1));
        return Bitmaps().Insert(std::move(b));
    }();
    return handle;
}

} // namespace zeb::platform::gdi

using namespace zeb::platform::gdi;
using zeb::platform::HandleValue;
using zeb::platform::MakeHandle;

extern "C"
{

    HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                                const void* lpBits)
    {
        const WORD wDepth = DeviceDepthFor(nBitCount);
        if (nWidth < 0 || nHeight < 0 || nPlanes != 1 || wDepth == 0)
        {
            return Fail<HBITMAP>(ERROR_INVALID_PARAMETER);
        }
        // Comes after the argument checks, so an empty size with bad planes or depth still fails.
        // Every empty bitmap shares the one stock handle.
        if (nWidth == 0 || nHeight == 0)
        {
            return MakeHandle<HBITMAP>(StockBitmap());
        }
        std::shared_ptr<BitmapObject> b = NewDeviceBitmap(nWidth, nHeight, wDepth);
        if (!b)
        {
            return nullptr;
        }
        // No lock is needed, as the bitmap has no handle yet. The caller must supply ImageBytes()
        // bytes in WORD-aligned rows: 3 x 2 pixels at 24 bits are 20 bytes.
        if (lpBits)
        {
            std::memcpy(b->pixels.Data(), lpBits, b->ImageBytes());
        }
        return Publish(std::move(b));
    }

    HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy)
    {
        std::shared_ptr<BitmapObject> selected;
        // The DC is checked before the size, so a bad one fails even for an empty bitmap.
        if (!SelectedBitmap(hdc, &selected))
        {
            return nullptr;
        }
        if (cx < 0 || cy < 0)
        {
            return Fail<HBITMAP>(ERROR_INVALID_PARAMETER);
        }
        if (cx == 0 || cy == 0)
        {
            return MakeHandle<HBITMAP>(StockBitmap());
        }
        return MakeCompatible(selected, cx, cy);
    }

    HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                    HANDLE hSection, DWORD offset)
    {
        if (IsCoreInfo(pbmi))
        {
            return CreateCoreDIBSection(hdc, pbmi, usage, ppvBits, hSection, offset);
        }
        // Cleared before the checks below, so a failure there leaves the caller with a null
        // pointer and not a stale one.
        if (ppvBits)
        {
            *ppvBits = nullptr;
        }
        if (Injected(zeb::testing::Fault::CreateDIBSection, ERROR_NOT_ENOUGH_MEMORY))
        {
            return nullptr;
        }
        if (!CheckDc(hdc, true))
        {
            return nullptr;
        }
        DibHeader parsed;
        PixelFormat format;
        // The order matters: pbmi is tested before it is read, and RunLength and SourceFormat need
        // the header that ParseDibHeader has filled in. Run-length data is refused because a
        // section's pixels are directly addressable rows.
        if (!pbmi || usage != DIB_RGB_COLORS || hSection ||
            !ParseDibHeader(pbmi->bmiHeader, &parsed) || parsed.RunLength() ||
            !SourceFormat(pbmi, parsed, &format))
        {
            return Fail<HBITMAP>(ERROR_INVALID_PARAMETER);
        }
        std::shared_ptr<BitmapObject> b =
            NewSection(SectionHeaderFrom(pbmi->bmiHeader, parsed), format);
        if (!b)
        {
            return nullptr;
        }
        // The pointer refers to the section's own memory and holds only as long as the bitmap
        // object does.
        if (ppvBits)
        {
            *ppvBits = b->pixels.Data();
        }
        return Publish(std::move(b));
    }

    BOOL WINAPI DeleteObject(HGDIOBJ ho)
    {
        std::shared_ptr<BitmapObject> b = LookUpBitmap(ho);
        if (!b)
        {
            return FALSE;
        }
        if (b->kind == BitmapKind::Stock)
        {
            return TRUE; // deleting a stock object does nothing
        }
        {
            // Two threads can both find the bitmap before either removes it. Testing and setting
            // the flag under one lock lets a single one go on to Remove and CountDown, and the
            // selection cannot change between its test and the deletion.
            std::lock_guard<std::mutex> lock(b->stateLock);
            if (b->deleted)
            {
                return Fail<BOOL>(ERROR_INVALID_HANDLE);
            }
            if (b->selectedInto)
            {
                return Fail<BOOL>(ERROR_BUSY); // still selected into a DC
            }
            b->deleted = true;
        }
        // Removes only the handle's entry; calls that already hold the object finish with it, and
        // its memory goes with the last reference.
        Bitmaps().Remove(HandleValue(ho));
        zeb::testing::CountDown(zeb::testing::Counted::GdiObject);
        return TRUE;
    }

    int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv)
    {
        if (Injected(zeb::testing::Fault::GetObjectA, 0))
        {
            return 0;
        }
        std::shared_ptr<BitmapObject> b = LookUpBitmap(h);
        if (!b)
        {
            return 0;
        }
        // The size asked about is the BITMAP's, sections too; a count is
        // taken unsigned, and one too small for a BITMAP gets nothing.
        if (!pv)
        {
            return int(sizeof(BITMAP));
        }
        if (UINT(c) < sizeof(BITMAP))
        {
            return 0;
        }
        // The unsigned count means that a c of -1 passes as a very large buffer.
        return WriteRecord(*b, UINT(c), pv);
    }

    LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits)
    {
        std::shared_ptr<BitmapObject> b = LookUpBitmap(hbit);
        if (!b)
        {
            return 0;
        }
        // Without a buffer the call sizes the rows; a count of 0 or less
        // copies nothing.
        if (!lpvBits)
        {
            return LONG(WordAlignedStride(b->width, b->format.bits) * uint64_t(b->height));
        }
        // Must precede the conversion to uint64_t: a cb of -1 would become a huge count and copy
        // the whole image.
        if (cb <= 0)
        {
            return 0;
        }
        BYTE* out = static_cast<BYTE*>(lpvBits);
        // Shared, so several readers can copy at once while SetBitmapBits waits for them.
        std::shared_lock<std::shared_mutex> lock(b->pixelLock);
        return WalkRawRows(*b, uint64_t(cb), [&](const BYTE* row, size_t at, size_t n) {
            std::memcpy(out + at, row, n);
        });
    }

    LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits)
    {
        std::shared_ptr<BitmapObject> b = LookUpBitmap(hbm);
        if (!b)
        {
            return 0;
        }
        if (cb == 0)
        {
            return 0;
        }
        // Tested after the zero count, which returns 0 without setting an error. The stock bitmap
        // is refused because its one object stands behind every empty bitmap.
        if (b->kind == BitmapKind::Stock || !pvBits)
        {
            return Fail<LONG>(ERROR_INVALID_PARAMETER);
        }
        const BYTE* in = static_cast<const BYTE*>(pvBits);
        // Exclusive, so no reader sees half-written rows. Rows that cb does not reach keep their
        // contents.
        std::unique_lock<std::shared_mutex> lock(b->pixelLock);
        return WalkRawRows(*b, cb,
                           [&](BYTE* row, size_t at, size_t n) { std::memcpy(row, in + at, n); });
    }

} // extern "C"
