// Placeholders until the GDI stand-in lands: every call fails. This file
// goes away with that merge.
#include "ZebSaveBmp/platform/win32.h"

extern "C" {

ZEB_PLATFORM_API int WINAPI GetObjectA(HANDLE, int, LPVOID)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

ZEB_PLATFORM_API int WINAPI GetDIBits(HDC, HBITMAP, UINT, UINT, LPVOID, LPBITMAPINFO, UINT)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

ZEB_PLATFORM_API HDC WINAPI GetDC(HWND)
{
    return NULL;
}

ZEB_PLATFORM_API int WINAPI ReleaseDC(HWND, HDC)
{
    return 0;
}

} // extern "C"
