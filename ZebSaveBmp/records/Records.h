// The records of the .bmp format and the integer types they are made of,
// with the platform's published names and layouts: what the codec reads and
// writes, and what win32.h builds its calls on. It sits below the codec and
// includes nothing of ours.
//
// On Windows these are the system's own headers; elsewhere they are declared
// here, in the layouts the file format fixes.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// A published compression code that older MinGW headers lack.
#ifndef BI_ALPHABITFIELDS
#define BI_ALPHABITFIELDS 6L
#endif

#else // declared here

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- integer types
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// A fixed 32-bit type rather than unsigned long, which is 64 bits wide on 64-bit Linux and would
// stretch the headers below past the sizes asserted at the end.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
// wchar_t is 4 bytes wide on Linux, unlike the 2 bytes of Windows, so a WCHAR must not go into a
// file record as it stands.
typedef wchar_t WCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---------------------------------------------------------------- records
#pragma pack(push, 1)
typedef struct tagRGBTRIPLE
{
    // Blue comes first in memory: pure red is stored as the bytes 00 00 FF.
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
} RGBTRIPLE;
#pragma pack(pop)

typedef struct tagRGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER
{
    // The size of the header itself, which tells the variants apart: 12, 40, 108 or 124 for the
    // structs here.
    DWORD biSize;
    LONG biWidth;
    // Signed, because the sign carries the row order: positive for bottom-up rows, negative for
    // top-down ones. Take the absolute value before computing sizes.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagBITMAPCOREHEADER
{
    DWORD bcSize;
    // 16 bits here against the 32 of biWidth, so the fields after bcSize lie at other offsets and
    // the two headers cannot be read through one another.
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
} BITMAPCOREHEADER;

// Fixed point with 30 fraction bits: 1.0 is stored as 0x40000000.
typedef LONG FXPT2DOT30;
typedef struct tagCIEXYZ
{
    FXPT2DOT30 ciexyzX;
    FXPT2DOT30 ciexyzY;
    FXPT2DOT30 ciexyzZ;
} CIEXYZ;
typedef struct tagCIEXYZTRIPLE
{
    CIEXYZ ciexyzRed;
    CIEXYZ ciexyzGreen;
    CIEXYZ ciexyzBlue;
} CIEXYZTRIPLE;

typedef struct
{
    DWORD bV4Size;
    LONG bV4Width;
    LONG bV4Height;
    WORD bV4Planes;
    WORD bV4BitCount;
    DWORD bV4V4Compression;
    DWORD bV4SizeImage;
    LONG bV4XPelsPerMeter;
    LONG bV4YPelsPerMeter;
    DWORD bV4ClrUsed;
    DWORD bV4ClrImportant;
    // Offset 40, directly after the fields shared with BITMAPINFOHEADER.
    DWORD bV4RedMask;
    DWORD bV4GreenMask;
    DWORD bV4BlueMask;
    DWORD bV4AlphaMask;
    DWORD bV4CSType;
    // Nine 4-byte values, offsets 60 to 95; the three gammas then fill the header up to 108.
    CIEXYZTRIPLE bV4Endpoints;
    DWORD bV4GammaRed;
    DWORD bV4GammaGreen;
    DWORD bV4GammaBlue;
} BITMAPV4HEADER;

typedef struct
{
    DWORD bV5Size;
    LONG bV5Width;
    LONG bV5Height;
    WORD bV5Planes;
    WORD bV5BitCount;
    DWORD bV5Compression;
    DWORD bV5SizeImage;
    LONG bV5XPelsPerMeter;
    LONG bV5YPelsPerMeter;
    DWORD bV5ClrUsed;
    DWORD bV5ClrImportant;
    DWORD bV5RedMask;
    DWORD bV5GreenMask;
    DWORD bV5BlueMask;
    DWORD bV5AlphaMask;
    DWORD bV5CSType;
    CIEXYZTRIPLE bV5Endpoints;
    DWORD bV5GammaRed;
    DWORD bV5GammaGreen;
    DWORD bV5GammaBlue;
    // The first 108 bytes match BITMAPV4HEADER in layout; these last four fields bring the size to
    // 124.
    DWORD bV5Intent;
    // Counted in bytes from the start of this header, not from the start of the file.
    DWORD bV5ProfileData;
    DWORD bV5ProfileSize;
    DWORD bV5Reserved;
} BITMAPV5HEADER;

#pragma pack(push, 2)
// The packing of 2 puts bfSize at offset 2. With natural alignment it would move to 4 and the
// struct would grow from 14 bytes to 16.
typedef struct tagBITMAPFILEHEADER
{
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)

// These stop the build when a type or packing change moves a layout, since code that copies whole
// structs to or from a file would otherwise shift every later field.
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes in files");
static_assert(sizeof(RGBTRIPLE) == 3, "RGBTRIPLE is 3 bytes in files");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes in files");
static_assert(sizeof(BITMAPCOREHEADER) == 12, "BITMAPCOREHEADER is 12 bytes in files");
static_assert(sizeof(BITMAPV4HEADER) == 108, "BITMAPV4HEADER is 108 bytes in files");
static_assert(sizeof(BITMAPV5HEADER) == 124, "BITMAPV5HEADER is 124 bytes in files");
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes in files");
static_assert(offsetof(BITMAPFILEHEADER, bfOffBits) == 10, "bfOffBits at byte 10");

// ---------------------------------------------------------------- compression codes
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L
#define BI_ALPHABITFIELDS 6L

#endif // _WIN32
