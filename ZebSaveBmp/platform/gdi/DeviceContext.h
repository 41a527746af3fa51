// Internal to the GDI stand-in: the object behind an HDC.
//
// Two kinds: memory DCs (CreateCompatibleDC, DeleteDC), which hold one
// selected bitmap, the stock 1 x 1 monochrome one at first; and screen DCs
// (GetDC(NULL), ReleaseDC), which stand for the 32-bit display and take no
// bitmap.
#pragma once

#include "ZebSaveBmp/platform/gdi/Bitmap.h"
#include "ZebSaveBmp/platform/win32.h"

#include <memory>
#include <mutex>

namespace zeb::platform::gdi
{

enum class DcKind
{
    Memory,
    Screen,
};

struct DeviceContext
{
    DcKind kind = DcKind::Memory;
    std::mutex lock; // everything below
    bool deleted = false;
    uintptr_t selected = 0; // memory DCs: the selected bitmap's handle
    std::shared_ptr<BitmapObject> selectedObject;
};

// True for a live DC; false with ERROR_INVALID_HANDLE otherwise. NULL passes
// when allowNull (the calls whose DC matters only for palette colours).
bool CheckDc(HDC hdc, bool allowNull);

// The bitmap selected into a live memory DC (*pSelected), or NULL for a
// screen DC. False with ERROR_INVALID_HANDLE for a handle that is no DC.
bool SelectedBitmap(HDC hdc, std::shared_ptr<BitmapObject>* pSelected);

} // namespace zeb::platform::gdi
