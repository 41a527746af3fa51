// Stand-ins for the GDI and USER operations while their implementation is
// being merged: weak, so that the real definitions replace them, and each
// fails as an operation this system does not support.
#include "ZebSaveBmp/platform/win32.h"

#define ZEB_PENDING __attribute__((weak))

namespace
{

template <class T> T NotYet(T value)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return value;
}

} // namespace

extern "C"
{

    ZEB_PENDING HBITMAP WINAPI CreateBitmap(int, int, UINT, UINT, const void*)
    {
        return NotYet<HBITMAP>(nullptr);
    }
    ZEB_PENDING HBITMAP WINAPI CreateCompatibleBitmap(HDC, int, int)
    {
        return NotYet<HBITMAP>(nullptr);
    }
    ZEB_PENDING HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD)
    {
        return NotYet<HBITMAP>(nullptr);
    }
    ZEB_PENDING BOOL WINAPI DeleteObject(HGDIOBJ)
    {
        return NotYet<BOOL>(FALSE);
    }
    ZEB_PENDING int WINAPI GetObjectA(HANDLE, int, LPVOID)
    {
        return NotYet<int>(0);
    }
    ZEB_PENDING LONG WINAPI GetBitmapBits(HBITMAP, LONG, LPVOID)
{
    return NotYet<LONG>(0);
}
ZEB_PENDING LONG WINAPI SetBitmapBits(HBITMAP, DWORD, const void*)
    {
        return NotYet<LONG>(0);
    }
    ZEB_PENDING HDC WINAPI CreateCompatibleDC(HDC)
    {
        return NotYet<HDC>(nullptr);
    }
    ZEB_PENDING BOOL WINAPI DeleteDC(HDC)
    {
        return NotYet<BOOL>(FALSE);
    }
    ZEB_PENDING HGDIOBJ WINAPI SelectObject(HDC, HGDIOBJ)
    {
        return NotYet<HGDIOBJ>(nullptr);
    }
    ZEB_PENDING UINT WINAPI GetDIBColorTable(HDC, UINT, UINT, RGBQUAD*)
    {
        return NotYet<UINT>(0);
    }
    ZEB_PENDING int WINAPI GetDIBits(HDC, HBITMAP, UINT, UINT, LPVOID, LPBITMAPINFO, UINT)
    {
        return NotYet<int>(0);
    }
    ZEB_PENDING int WINAPI SetDIBits(HDC, HBITMAP, UINT, UINT, const void*, const BITMAPINFO*, UINT)
    {
        return NotYet<int>(0);
    }
    ZEB_PENDING HDC WINAPI GetDC(HWND)
{
    return NotYet<HDC>(nullptr);
}
ZEB_PENDING int WINAPI ReleaseDC(HWND, HDC)
{
    return NotYet<int>(0);
}
ZEB_PENDING HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR, UINT, int, int, UINT)
    {
        return NotYet<HANDLE>(nullptr);
    }

} // extern "C"
