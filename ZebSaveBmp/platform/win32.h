// The Windows kernel, GDI and USER as the library reaches them.
//
// On Windows this is the system's own headers. Elsewhere it declares the same
// types, records, constants and functions with the platform's published names
// and layouts, implemented by the stand-in library (zebplatform).
#pragma once

// The integer types, the records of the .bmp format and its compression
// codes, shared with the codec; on Windows, the system's <windows.h>.
#include "ZebSaveBmp/records/Records.h"

#ifdef _WIN32

// The system's own kernel, GDI and USER: no census, no fault injection.
#define ZEB_HAS_STANDIN 0

#else // the stand-in

#define ZEB_HAS_STANDIN 1

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(ZEB_PLATFORM_BUILD)
#define ZEB_PLATFORM_API __attribute__((visibility("default")))
#else
#define ZEB_PLATFORM_API
#endif

#define WINAPI
#define CALLBACK
#define CONST const

// ---------------------------------------------------------------- pointer types
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef WORD* LPWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const char* LPCTSTR;
typedef char* LPTSTR;
typedef char TCHAR;

// ---------------------------------------------------------------- handles
// Opaque: the stand-in never hands out a pointer to real memory as a handle.
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HGDIOBJ;
#define DECLARE_HANDLE(name)                                                                       \
    struct name##__                                                                                \
    {                                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    typedef struct name##__* name
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;

typedef ULONG_PTR DWORD_PTR;
typedef DWORD COLORREF;
#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

// ---------------------------------------------------------------- GDI's records
typedef struct tagBITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

typedef struct tagBITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION
{
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

// ---------------------------------------------------------------- constants
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

#define OBJ_BITMAP 7

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GMEM_DISCARDED 0x4000
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_CREATEDIBSECTION 0x00002000

// What a handle of a file may do, and what it lets other handles do.
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_SHARE_READ 0x00000001UL
#define FILE_SHARE_WRITE 0x00000002UL

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define NO_ERROR 0L
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_ACCESS 12L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_BAD_DRIVER_LEVEL 119L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_DISCARDED 157L
#define ERROR_NOT_LOCKED 158L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_DIRECTORY 267L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_NOACCESS 998L
#define ERROR_IO_DEVICE 1117L
#define ERROR_USER_MAPPED_FILE 1224L
#define ERROR_ALREADY_INITIALIZED 1247L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_BITMAP 1418L

// ---------------------------------------------------------------- kernel
extern "C"
{
    // Every caller in the process shares the thread's last-error code. Ours
    // reach it under link names of the stand-in's own: another library loaded
    // ahead of us that defines GetLastError or SetLastError would otherwise
    // take the codes, symbol version or not, since the dynamic linker lets an
    // unversioned definition satisfy a versioned reference. The plain names
    // are exported too, for hosts that declare the functions themselves.
    ZEB_PLATFORM_API DWORD WINAPI GetLastError(void) __asm__("zebplatform_GetLastError");
    ZEB_PLATFORM_API void WINAPI SetLastError(DWORD dwErrCode) __asm__("zebplatform_SetLastError");

    ZEB_PLATFORM_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
    ZEB_PLATFORM_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
    ZEB_PLATFORM_API LPVOID WINAPI GlobalLock(HGLOBAL hMem);
    ZEB_PLATFORM_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
    ZEB_PLATFORM_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
    ZEB_PLATFORM_API SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
    ZEB_PLATFORM_API UINT WINAPI GlobalFlags(HGLOBAL hMem);

    ZEB_PLATFORM_API HANDLE WINAPI GetProcessHeap(void);
    ZEB_PLATFORM_API LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
    ZEB_PLATFORM_API BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);

    ZEB_PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename,
                                                     DWORD nSize);
    // The system's text for an error code (FORMAT_MESSAGE_FROM_SYSTEM only).
    ZEB_PLATFORM_API DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                                 DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                                                 va_list* Arguments);

    // ---------------------------------------------------------------- GDI
    ZEB_PLATFORM_API HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes,
                                                 UINT nBitCount, const void* lpBits);
    ZEB_PLATFORM_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
    ZEB_PLATFORM_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage,
                                                     void** ppvBits, HANDLE hSection, DWORD offset);
    ZEB_PLATFORM_API BOOL WINAPI DeleteObject(HGDIOBJ ho);
    ZEB_PLATFORM_API int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
    ZEB_PLATFORM_API LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
    ZEB_PLATFORM_API LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits);

    ZEB_PLATFORM_API HDC WINAPI CreateCompatibleDC(HDC hdc);
    ZEB_PLATFORM_API BOOL WINAPI DeleteDC(HDC hdc);
    ZEB_PLATFORM_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
    ZEB_PLATFORM_API HDC WINAPI GetDC(HWND hWnd);
    ZEB_PLATFORM_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
    ZEB_PLATFORM_API UINT WINAPI GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries,
                                                  RGBQUAD* prgbq);
    ZEB_PLATFORM_API UINT WINAPI SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries,
                                                  const RGBQUAD* prgbq);

    ZEB_PLATFORM_API int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines,
                                          LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);
    ZEB_PLATFORM_API int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines,
                                          const void* lpBits, const BITMAPINFO* lpbmi,
                                          UINT ColorUse);

    // ---------------------------------------------------------------- USER
    ZEB_PLATFORM_API HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx,
                                              int cy, UINT fuLoad);
} // extern "C"

#endif // _WIN32
