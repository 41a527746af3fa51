// Device contexts: memory DCs with their selected bitmap, screen DCs, and the
// colour table of the DIB section selected into a DC.
#include "ZebSaveBmp/platform/gdi/DeviceContext.h"
#include "ZebSaveBmp/platform/gdi/Failure.h"
#include "ZebSaveBmp/platform/testing.h"

#include <algorithm>
#include <cstring>

namespace zeb::platform::gdi
{
namespace
{

constexpr unsigned kDcTag = 0x44; // 'D'

HandleTable<DeviceContext>& DeviceContexts()
{
    static HandleTable<DeviceContext> table(kDcTag);
    return table;
}

std::shared_ptr<DeviceContext> LookUpDc(HDC hdc)
{
    std::shared_ptr<DeviceContext> dc = DeviceContexts().Get(HandleValue(hdc));
    return dc ? dc : Fail<std::shared_ptr<DeviceContext>>(ERROR_INVALID_HANDLE);
}

HDC Publish(DcKind kind)
{
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = kind;
    if (kind == DcKind::Memory)
    {
        dc->selected = StockBitmap();
        dc->selectedObject = Bitmaps().Get(dc->selected);
    }
    zeb::testing::CountUp(zeb::testing::Counted::DeviceContext);
    return MakeHandle<HDC>(DeviceContexts().Insert(std::move(dc)));
}

// A memory DC is the screen's kind of device: it takes DIB sections of every
// depth, and of device-dependent bitmaps the monochrome ones and those of
// the screen's depth.
bool FitsMemoryDc(const BitmapObject& b)
{
    return b.kind != BitmapKind::Device || b.format.bits == 1 || b.format.bits == kScreenDepth;
}

// Marks the bitmap as selected into `dc`. Stock bitmaps may sit in any number
// of DCs; any other bitmap in one at a time.
DWORD Claim(BitmapObject& b, uintptr_t dc)
{
    std::lock_guard<std::mutex> lock(b.stateLock);
    if (b.deleted)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (b.kind == BitmapKind::Stock)
    {
        return 0;
    }
    if (b.selectedInto && b.selectedInto != dc)
    {
        return ERROR_BUSY;
    }
    b.selectedInto = dc;
    return 0;
}

void Unclaim(const std::shared_ptr<BitmapObject>& b, uintptr_t dc)
{
    if (!b)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(b->stateLock);
    if (b->selectedInto == dc)
    {
        b->selectedInto = 0;
    }
}

// Takes a DC out of the table once `kind` matches; ERROR_INVALID_HANDLE when
// it is no live DC, `wrongKind` when it is of the other kind.
bool Retire(HDC hdc, DcKind kind, DWORD wrongKind)
{
    std::shared_ptr<DeviceContext> dc = LookUpDc(hdc);
    if (!dc)
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(dc->lock);
        if (dc->deleted)
        {
            return Fail(ERROR_INVALID_HANDLE, false);
        }
        if (dc->kind != kind)
        {
            return Fail(wrongKind, false);
        }
        dc->deleted = true;
        Unclaim(dc->selectedObject, HandleValue(hdc));
        dc->selectedObject.reset();
    }
    DeviceContexts().Remove(HandleValue(hdc));
    zeb::testing::CountDown(zeb::testing::Counted::DeviceContext);
    return true;
}

// The DIB section selected into a DC, or NULL (with a code).
std::shared_ptr<BitmapObject> SelectedSection(HDC hdc)
{
    std::shared_ptr<BitmapObject> selected;
    if (!SelectedBitmap(hdc, &selected))
    {
        return nullptr;
    }
    if (!selected || selected->kind != BitmapKind::Section || !selected->format.Indexed())
    {
        return Fail<std::shared_ptr<BitmapObject>>(ERROR_INVALID_PARAMETER);
    }
    return selected;
}

// The entries [iStart, iStart + cEntries) that a table of `size` has.
UINT EntriesWithin(size_t size, UINT iStart, UINT cEntries)
{
    return iStart < size ? UINT(std::min<size_t>(cEntries, size - iStart)) : 0;
}

} // namespace

bool CheckDc(HDC hdc, bool allowNull)
{
    if (!hdc && allowNull)
    {
        return true;
    }
    std::shared_ptr<DeviceContext> dc = LookUpDc(hdc);
    return dc != nullptr;
}

bool SelectedBitmap(HDC hdc, std::shared_ptr<BitmapObject>* pSelected)
{
    std::shared_ptr<DeviceContext> dc = LookUpDc(hdc);
    if (!dc)
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(dc->lock);
    if (dc->deleted)
    {
        return Fail(ERROR_INVALID_HANDLE, false);
    }
    *pSelected = dc->selectedObject;
    return true;
}

} // namespace zeb::platform::gdi

using namespace zeb::platform::gdi;
using zeb::platform::HandleValue;
using zeb::platform::MakeHandle;

extern "C"
{

    HDC WINAPI CreateCompatibleDC(HDC hdc)
    {
        DWORD error = 0;
        if (zeb::testing::ShouldFail(zeb::testing::Fault::CreateCompatibleDC, &error))
        {
            return Fail<HDC>(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        }
        if (!CheckDc(hdc, true))
        {
            return nullptr;
        }
        return Publish(DcKind::Memory);
    }

    BOOL WINAPI DeleteDC(HDC hdc)
    {
        // A screen DC goes back through ReleaseDC.
        return Retire(hdc, DcKind::Memory, ERROR_INVALID_PARAMETER) ? TRUE : FALSE;
    }

    HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
    {
        std::shared_ptr<DeviceContext> dc = LookUpDc(hdc);
        std::shared_ptr<BitmapObject> b = dc ? LookUpBitmap(h) : nullptr;
        if (!b)
        {
            return nullptr;
        }
        const uintptr_t dcValue = HandleValue(hdc);
        std::shared_ptr<BitmapObject> previousObject;
        uintptr_t previous = 0;
        {
            std::lock_guard<std::mutex> lock(dc->lock);
            if (dc->deleted)
            {
                return Fail<HGDIOBJ>(ERROR_INVALID_HANDLE);
            }
            if (dc->kind != DcKind::Memory)
            {
                return Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER); // the screen takes no bitmap
            }
            if (dc->selected == HandleValue(h))
            {
                return h;
            }
            if (!FitsMemoryDc(*b))
            {
                return Fail<HGDIOBJ>(ERROR_INVALID_HANDLE);
            }
            if (const DWORD error = Claim(*b, dcValue))
            {
                return Fail<HGDIOBJ>(error);
            }
            previous = dc->selected;
            previousObject = std::move(dc->selectedObject);
            dc->selected = HandleValue(h);
            dc->selectedObject = std::move(b);
            Unclaim(previousObject, dcValue);
        }
        return MakeHandle<HGDIOBJ>(previous);
    }

    HDC WINAPI GetDC(HWND hWnd)
    {
        if (hWnd)
        {
            return Fail<HDC>(ERROR_INVALID_WINDOW_HANDLE); // this system has no windows
        }
        return Publish(DcKind::Screen);
    }

    int WINAPI ReleaseDC(HWND hWnd, HDC hDC)
    {
        if (hWnd)
        {
            return Fail<int>(ERROR_INVALID_WINDOW_HANDLE);
        }
        return Retire(hDC, DcKind::Screen, ERROR_INVALID_PARAMETER) ? 1 : 0;
    }

    UINT WINAPI GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq)
    {
        std::shared_ptr<BitmapObject> section = SelectedSection(hdc);
        if (!section)
        {
            return 0;
        }
        if (!prgbq)
        {
            return Fail<UINT>(ERROR_INVALID_PARAMETER);
        }
        std::shared_lock<std::shared_mutex> lock(section->pixelLock);
        const std::vector<RGBQUAD>& colors = section->format.colors;
        const UINT n = EntriesWithin(colors.size(), iStart, cEntries);
        if (n == 0)
        {
            return Fail<UINT>(ERROR_INVALID_PARAMETER);
        }
        std::copy_n(colors.begin() + iStart, n, prgbq);
        return n;
    }

    UINT WINAPI SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq)
    {
        std::shared_ptr<BitmapObject> section = SelectedSection(hdc);
        if (!section)
        {
            return 0;
        }
        if (!prgbq)
        {
            return Fail<UINT>(ERROR_INVALID_PARAMETER);
        }
        std::unique_lock<std::shared_mutex> lock(section->pixelLock);
        std::vector<RGBQUAD>& colors = section->format.colors;
        const UINT n = EntriesWithin(colors.size(), iStart, cEntries);
        if (n == 0)
        {
            return Fail<UINT>(ERROR_INVALID_PARAMETER);
        }
        std::copy_n(prgbq, n, colors.begin() + iStart);
        return n;
    }

} // extern "C"
