// A host of ZebSaveBmp.dll built the way MFC applications are: compiled for
// Microsoft's ABI (clang --target=i686-pc-windows-msvc for x86,
// x86_64-pc-windows-msvc for x64; no exceptions, no RTTI) and linked by
// lld-link against ZebSaveBmp.lib with no default library. The same source
// builds with MinGW g++ at either width against libZebSaveBmp.dll.a.
// Neither build shares a line with the DLL: the host declares the class
// library's classes with MFC's layout (SaveDIB.h gives the handle's offset),
// the system functions it calls, its own entry point, and no C run-time.
//
// It makes device-dependent bitmaps and DIB sections of every depth with the
// system's GDI, saves each through SaveDIB with and without compression, and
// checks the results, the last-error codes, the files' bytes against the
// pixels it put in, and that its objects and bitmaps are left as they were.
// The exit code is the number of failed checks.
#include "SaveDIB.h"

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned long DWORD;
typedef long LONG;
typedef unsigned int UINT;
typedef decltype(sizeof(0)) SIZE_T;
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef struct HBITMAP__* HBITMAP;
typedef struct HDC__* HDC;

struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// A header with room for 256 colors or three masks behind it.
struct BITMAPINFO256
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

#define WINAPI __stdcall
#define IMPORT extern "C" __declspec(dllimport)

extern "C" [[noreturn]] __declspec(dllimport) void WINAPI ExitProcess(UINT uExitCode);
IMPORT DWORD WINAPI GetLastError();
IMPORT void WINAPI SetLastError(DWORD dwErrCode);
IMPORT HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
IMPORT BOOL WINAPI WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nBytes, DWORD* pnWritten,
                             void* lpOverlapped);
IMPORT HANDLE WINAPI CreateFileA(const char* lpFileName, DWORD dwAccess, DWORD dwShare,
                                 void* lpSecurity, DWORD dwDisposition, DWORD dwFlags,
                                 HANDLE hTemplate);
IMPORT BOOL WINAPI ReadFile(HANDLE hFile, void* lpBuffer, DWORD nBytes, DWORD* pnRead,
                            void* lpOverlapped);
IMPORT DWORD WINAPI GetFileSize(HANDLE hFile, DWORD* lpHigh);
IMPORT BOOL WINAPI CloseHandle(HANDLE hObject);
IMPORT BOOL WINAPI DeleteFileA(const char* lpFileName);
IMPORT DWORD WINAPI GetFileAttributesA(const char* lpFileName);
IMPORT void* WINAPI VirtualAlloc(void* lpAddress, SIZE_T dwSize, DWORD dwType, DWORD dwProtect);

IMPORT HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                                   const void* lpBits);
IMPORT HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO256* pbmi, UINT usage,
                                       void** ppvBits, HANDLE hSection, DWORD offset);
IMPORT BOOL WINAPI DeleteObject(HGDIOBJ ho);
IMPORT int WINAPI GetObjectA(HANDLE h, int c, void* pv);
IMPORT int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, void* lpvBits,
                            BITMAPINFO256* lpbmi, UINT usage);
IMPORT LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, void* lpvBits);
IMPORT HDC WINAPI CreateCompatibleDC(HDC hdc);
IMPORT BOOL WINAPI DeleteDC(HDC hdc);
IMPORT BOOL WINAPI GdiFlush();

namespace
{

constexpr DWORD kStdOutput = DWORD(-11);
constexpr DWORD kGenericRead = 0x80000000;
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kNoFile = DWORD(-1);
constexpr DWORD kMemCommitReserve = 0x3000;
constexpr DWORD kPageReadWrite = 0x04;
constexpr DWORD kPageNoAccess = 0x01;

constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiRle8 = 1;
constexpr DWORD kBiRle4 = 2;
constexpr DWORD kBiBitfields = 3;

constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;

} // namespace

// What the compilers may call for block moves and clears.
extern "C" void* memset(void* p, int c, SIZE_T n)
{
    volatile BYTE* b = static_cast<BYTE*>(p);
    while (n--)
    {
        *b++ = BYTE(c);
    }
    return p;
}

extern "C" void* memcpy(void* d, const void* s, SIZE_T n)
{
    volatile BYTE* to = static_cast<BYTE*>(d);
    const BYTE* from = static_cast<const BYTE*>(s);
    while (n--)
    {
        *to++ = *from++;
    }
    return d;
}

// ---------------------------------------------------------------- the class library's layout

// MFC's classes as a host's own headers declare them: CObject's virtual
// operations in the class library's order, then m_hObject in CGdiObject.
// Every virtual operation, the destructors included, ends the run: the DLL
// must call none, and the host never destroys its wrappers (it deletes their
// bitmaps itself at the end).
struct CRuntimeClass;
class CArchive;
class CDumpContext;

[[noreturn]] void VirtualCalled(const char* which);

class CObject
{
  public:
    virtual CRuntimeClass* GetRuntimeClass() const
    {
        VirtualCalled("CObject::GetRuntimeClass");
    }
    virtual ~CObject()
    {
        VirtualCalled("CObject::~CObject");
    }
    virtual void Serialize(CArchive&)
    {
        VirtualCalled("CObject::Serialize");
    }
    virtual void AssertValid() const
    {
        VirtualCalled("CObject::AssertValid");
    }
    virtual void Dump(CDumpContext&) const
    {
        VirtualCalled("CObject::Dump");
    }

  protected:
    CObject()
    {
    }
};

class CGdiObject : public CObject
{
  public:
    HGDIOBJ m_hObject;

    CGdiObject() : m_hObject(0)
    {
    }
    ~CGdiObject() override
    {
        VirtualCalled("CGdiObject::~CGdiObject");
    }
};

class CBitmap : public CGdiObject
{
  public:
    ~CBitmap() override
    {
        VirtualCalled("CBitmap::~CBitmap");
    }
};

static_assert(sizeof(CBitmap) == zeb::kSaveDibHandleOffset + sizeof(HGDIOBJ),
              "MFC's CBitmap: the vtable pointer and m_hObject");

inline void* operator new(SIZE_T, void* p) noexcept
{
    return p;
}
void operator delete(void*) noexcept
{
    VirtualCalled("operator delete");
}
void operator delete(void*, SIZE_T) noexcept
{
    VirtualCalled("operator delete");
}

namespace
{

// ---------------------------------------------------------------- output and memory

HANDLE g_out;
int g_failures;
int g_checks;

SIZE_T Length(const char* s)
{
    SIZE_T n = 0;
    while (s[n])
    {
        ++n;
    }
    return n;
}

void Print(const char* s)
{
    DWORD written = 0;
    WriteFile(g_out, s, DWORD(Length(s)), &written, 0);
}

void PrintNumber(DWORD n)
{
    char digits[12];
    int i = 11;
    digits[i] = 0;
    do
    {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n);
    Print(digits + i);
}

bool Equal(const void* a, const void* b, SIZE_T n)
{
    const BYTE* x = static_cast<const BYTE*>(a);
    const BYTE* y = static_cast<const BYTE*>(b);
    for (SIZE_T i = 0; i < n; ++i)
    {
        if (x[i] != y[i])
        {
            return false;
        }
    }
    return true;
}

// The case that the checks report under.
const char* g_case = "";
DWORD g_bits;

void Check(bool ok, const char* what)
{
    ++g_checks;
    if (ok)
    {
        return;
    }
    ++g_failures;
    Print("FAIL ");
    Print(g_case);
    Print(" ");
    PrintNumber(g_bits);
    Print(" bits: ");
    Print(what);
    Print("\n");
}

void CheckNumber(DWORD got, DWORD want, const char* what)
{
    Check(got == want, what);
    if (got != want)
    {
        Print("     got ");
        PrintNumber(got);
        Print(", want ");
        PrintNumber(want);
        Print("\n");
    }
}

// One arena for every buffer: no heap, no large stack frames.
BYTE* g_arena;
SIZE_T g_used;
constexpr SIZE_T kArenaSize = 8 << 20;

void* Allocate(SIZE_T n)
{
    n = (n + 15) & ~SIZE_T(15);
    if (g_used + n > kArenaSize)
    {
        Print("FAIL the host's arena is exhausted\n");
        ExitProcess(1000);
    }
    void* p = g_arena + g_used;
    g_used += n;
    memset(p, 0, n);
    return p;
}

// The whole file, or NULL when it cannot be opened.
const BYTE* ReadWholeFile(const char* path, DWORD* pcb)
{
    HANDLE h = CreateFileA(path, kGenericRead, 0, 0, kOpenExisting, 0, 0);
    if (h == reinterpret_cast<HANDLE>(-1)) // INVALID_HANDLE_VALUE
    {
        return 0;
    }
    const DWORD cb = GetFileSize(h, 0);
    BYTE* p = static_cast<BYTE*>(Allocate(cb + 1));
    DWORD read = 0;
    const BOOL ok = ReadFile(h, p, cb, &read, 0);
    CloseHandle(h);
    if (!ok || read != cb)
    {
        return 0;
    }
    *pcb = cb;
    return p;
}

bool FileExists(const char* path)
{
    return GetFileAttributesA(path) != kNoFile;
}

DWORD Le16(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8;
}

DWORD Le32(const BYTE* p)
{
    return Le16(p) | Le16(p + 2) << 16;
}

} // namespace

[[noreturn]] void VirtualCalled(const char* which)
{
    Print("FAIL SaveDIB called a virtual operation of the caller's object: ");
    Print(which);
    Print("\n");
    ExitProcess(2000);
}

namespace
{

// ---------------------------------------------------------------- pixels

constexpr int kWidth = 45; // odd: rows end inside a byte at 1 and 4 bits, padding differs
constexpr int kHeight = 11;

DWORD DwordStride(int width, DWORD bits)
{
    return ((DWORD(width) * bits + 31) / 32) * 4;
}

DWORD WordStride(int width, DWORD bits)
{
    return ((DWORD(width) * bits + 15) / 16) * 2;
}

DWORD ColorCount(DWORD bits)
{
    return bits <= 8 ? DWORD(1) << bits : 0;
}

// Pixel (x, y), y from the top: a palette index in runs at 8 bits or fewer
// (so that run-length encoding pays), else a raw value that differs in every
// channel (5-5-5 at 16 bits, 0x00RRGGBB above).
DWORD Value(int x, int y, DWORD bits)
{
    if (bits <= 8)
    {
        return DWORD(x / 6 + 3 * y) % ColorCount(bits);
    }
    if (bits == 16)
    {
        return (DWORD(x) & 0x1F) << 10 | (DWORD(y) & 0x1F) << 5 | DWORD(x + y) % 32;
    }
    return DWORD(x * 5) << 16 | DWORD(y * 20) << 8 | DWORD((x * y) & 0xFF);
}

DWORD ReadRaw(const BYTE* row, int x, DWORD bits)
{
    switch (bits)
    {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8:
        return row[x];
    case 16:
        return Le16(row + 2 * x);
    case 24:
        return DWORD(row[3 * x]) | DWORD(row[3 * x + 1]) << 8 | DWORD(row[3 * x + 2]) << 16;
    default:
        return Le32(row + 4 * x);
    }
}

void WriteRaw(BYTE* row, int x, DWORD bits, DWORD v)
{
    switch (bits)
    {
    case 1:
        row[x / 8] = BYTE(row[x / 8] | v << (7 - x % 8));
        break;
    case 4:
        row[x / 2] = BYTE(row[x / 2] | v << (x % 2 ? 0 : 4));
        break;
    case 8:
        row[x] = BYTE(v);
        break;
    case 16:
        row[2 * x] = BYTE(v);
        row[2 * x + 1] = BYTE(v >> 8);
        break;
    case 24:
        row[3 * x] = BYTE(v);
        row[3 * x + 1] = BYTE(v >> 8);
        row[3 * x + 2] = BYTE(v >> 16);
        break;
    default:
        row[4 * x] = BYTE(v);
        row[4 * x + 1] = BYTE(v >> 8);
        row[4 * x + 2] = BYTE(v >> 16);
        row[4 * x + 3] = BYTE(v >> 24);
        break;
    }
}

// A bottom-up header of the test's size with room for a full table behind
// it, in the arena.
BITMAPINFO256* NewInfo(DWORD bits, DWORD compression)
{
    BITMAPINFO256* info = static_cast<BITMAPINFO256*>(Allocate(sizeof(BITMAPINFO256)));
    info->bmiHeader.biSize = kInfoHeaderSize;
    info->bmiHeader.biWidth = kWidth;
    info->bmiHeader.biHeight = kHeight;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = WORD(bits);
    info->bmiHeader.biCompression = compression;
    return info;
}

// The section's color table: distinct, none of them GDI's defaults.
RGBQUAD TableColor(DWORD i)
{
    RGBQUAD c;
    c.rgbBlue = BYTE(i * 7 + 3);
    c.rgbGreen = BYTE(255 - i);
    c.rgbRed = BYTE(i * 13 + 1);
    c.rgbReserved = 0;
    return c;
}

// A BI_RLE8 or BI_RLE4 stream decoded into one index per pixel, rows from
// the bottom as stored; false when it is malformed or has no end mark.
bool DecodeRle(const BYTE* s, DWORD cb, DWORD compression, BYTE* indices)
{
    const bool four = compression == kBiRle4;
    int x = 0;
    int y = 0;
    DWORD i = 0;
    auto put = [&](DWORD v) {
        if (x < kWidth && y < kHeight)
        {
            indices[y * kWidth + x] = BYTE(v);
        }
        ++x;
    };
    while (i + 1 < cb)
    {
        const DWORD n = s[i];
        const DWORD v = s[i + 1];
        i += 2;
        if (n != 0)
        {
            for (DWORD k = 0; k < n; ++k)
            {
                put(four ? (k % 2 ? v & 0xF : v >> 4) : v);
            }
            continue;
        }
        if (v == 0)
        {
            x = 0;
            ++y;
        }
        else if (v == 1)
        {
            return true;
        }
        else if (v == 2)
        {
            if (i + 1 >= cb)
            {
                return false;
            }
            x += s[i];
            y += s[i + 1];
            i += 2;
        }
        else
        {
            const DWORD cbRun = four ? (v + 1) / 2 : v;
            if (i + cbRun > cb)
            {
                return false;
            }
            for (DWORD k = 0; k < v; ++k)
            {
                put(four ? (k % 2 ? s[i + k / 2] & 0xF : s[i + k / 2] >> 4) : s[i + k]);
            }
            i += (cbRun + 1) & ~DWORD(1);
        }
    }
    return false;
}

// ---------------------------------------------------------------- the caller's objects

// A wrapper as the host hands it over, with guard bytes behind it. Made once
// in the arena and never destroyed (its destructor is a trap).
struct Guarded
{
    CBitmap bitmap;
    BYTE guard[16];
};

Guarded* Wrap(HBITMAP hBitmap)
{
    Guarded* g = static_cast<Guarded*>(Allocate(sizeof(Guarded)));
    new (&g->bitmap) CBitmap;
    g->bitmap.m_hObject = hBitmap;
    memset(g->guard, 0xA5, sizeof(g->guard));
    return g;
}

// What GDI gives back of a bitmap: a section's memory, a device-dependent
// bitmap's bits.
const BYTE* PixelsOf(HBITMAP hBitmap, DWORD* pcb)
{
    BITMAP bm;
    if (!GetObjectA(hBitmap, int(sizeof(bm)), &bm))
    {
        return 0;
    }
    *pcb = DWORD(bm.bmWidthBytes) * DWORD(bm.bmHeight);
    BYTE* p = static_cast<BYTE*>(Allocate(*pcb));
    if (bm.bmBits)
    {
        memcpy(p, bm.bmBits, *pcb);
    }
    else if (GetBitmapBits(hBitmap, LONG(*pcb), p) != LONG(*pcb))
    {
        return 0;
    }
    return p;
}

const char kPath[] = "host.bmp";

// SaveDIB on the wrapper, checking that the call leaves the object, its
// guard bytes, the handle and the bitmap's pixels as they were. The
// last-error code is SaveDIB's on return.
int Save(const char* path, Guarded* g, int bCompress)
{
    BYTE before[sizeof(Guarded)];
    memcpy(before, static_cast<const void*>(g), sizeof(Guarded));
    HBITMAP hBitmap = static_cast<HBITMAP>(g->bitmap.m_hObject);
    DWORD cbPixels = 0;
    const BYTE* pixels = hBitmap ? PixelsOf(hBitmap, &cbPixels) : 0;
    DeleteFileA(kPath);

    SetLastError(0);
    const int result = SaveDIB(path, &g->bitmap, bCompress);
    const DWORD error = GetLastError();

    Check(Equal(before, g, sizeof(Guarded)), "the caller's object or the bytes behind it changed");
    if (hBitmap)
    {
        DWORD cbAfter = 0;
        const BYTE* after = PixelsOf(hBitmap, &cbAfter);
        Check(after != 0, "the caller's bitmap is gone");
        Check(after && cbAfter == cbPixels && Equal(after, pixels, cbPixels),
              "the caller's pixels changed");
    }
    SetLastError(error);
    return result;
}

// ---------------------------------------------------------------- the files

struct Expected
{
    DWORD bits;
    DWORD compression; // of the plain form
    DWORD nColors;     // entries of the table in the file
    bool masks;        // three masks behind the header
    // A 16-bit BI_RGB section may come back as BI_BITFIELDS with 5-5-5
    // masks, the same pixels (Wine's GDI hands out that form).
    bool bitfieldsToo;
    // The raw value of pixel (x, y), y from the top, that the file holds.
    DWORD (*value)(int x, int y, DWORD bits);
    const RGBQUAD* colors; // the table the file must hold, or NULL
};

// The bytes of a saved file, checked field by field: the file header, the
// info header, the masks, the table, the pixels.
void CheckFile(const BYTE* f, DWORD cb, const Expected& e, bool compressed)
{
    if (cb < kFileHeaderSize + kInfoHeaderSize)
    {
        Check(false, "the file is shorter than its headers");
        return;
    }
    const BYTE* bi = f + kFileHeaderSize;
    const DWORD compression = Le32(bi + 16);
    const bool masks = e.masks || (e.bitfieldsToo && compression == kBiBitfields);
    const DWORD offBits = kFileHeaderSize + kInfoHeaderSize + (masks ? 12 : 0) + 4 * e.nColors;
    const DWORD cbPlain = DwordStride(kWidth, e.bits) * kHeight;
    if (cb < offBits)
    {
        Check(false, "the file is shorter than its color table");
        return;
    }
    Check(f[0] == 'B' && f[1] == 'M', "bfType is not BM");
    CheckNumber(Le32(f + 2), cb, "bfSize is not the file's size");
    CheckNumber(Le32(f + 6), 0, "bfReserved1/2 are not 0");
    CheckNumber(Le32(f + 10), offBits, "bfOffBits");
    CheckNumber(Le32(bi), kInfoHeaderSize, "biSize");
    CheckNumber(Le32(bi + 4), DWORD(kWidth), "biWidth");
    CheckNumber(Le32(bi + 8), DWORD(kHeight), "biHeight");
    CheckNumber(Le16(bi + 12), 1, "biPlanes");
    CheckNumber(Le16(bi + 14), e.bits, "biBitCount");
    const DWORD cbImage = Le32(bi + 20);
    CheckNumber(cb - offBits, cbImage, "biSizeImage is not the length of the pixel data");
    if (masks)
    {
        const BYTE* m = bi + kInfoHeaderSize;
        const bool is555 = Le32(m) == 0x7C00 && Le32(m + 4) == 0x3E0 && Le32(m + 8) == 0x1F;
        const bool is888 = Le32(m) == 0xFF0000 && Le32(m + 4) == 0xFF00 && Le32(m + 8) == 0xFF;
        Check(e.bits == 16 ? is555 : is888, "the channel masks");
    }
    if (e.colors)
    {
        Check(Equal(bi + kInfoHeaderSize, e.colors, 4 * e.nColors), "the color table");
    }
    const BYTE* pixels = f + offBits;
    if (compressed && (e.bits == 4 || e.bits == 8) && compression != e.compression)
    {
        CheckNumber(compression, e.bits == 4 ? kBiRle4 : kBiRle8, "biCompression");
        Check(cbImage <= cbPlain, "a run-length form larger than the plain rows was kept");
        BYTE* indices = static_cast<BYTE*>(Allocate(kWidth * kHeight));
        Check(DecodeRle(pixels, cbImage, compression, indices), "the run-length stream");
        bool same = true;
        for (int y = 0; y < kHeight; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
            {
                same = same && indices[(kHeight - 1 - y) * kWidth + x] == e.value(x, y, e.bits);
            }
        }
        Check(same, "the decoded pixels are not the ones put in");
        return;
    }
    CheckNumber(masks && !e.masks ? e.compression : compression, e.compression, "biCompression");
    CheckNumber(cbImage, cbPlain, "biSizeImage of the plain rows");
    if (cbImage != cbPlain)
    {
        return;
    }
    bool same = true;
    for (int y = 0; y < kHeight; ++y)
    {
        const BYTE* row = pixels + DWORD(kHeight - 1 - y) * DwordStride(kWidth, e.bits);
        for (int x = 0; x < kWidth; ++x)
        {
            same = same && ReadRaw(row, x, e.bits) == e.value(x, y, e.bits);
        }
    }
    Check(same, "the pixels are not the ones put in");
}

// Saves the bitmap plain and compressed, and checks each file. A compressed
// save succeeds on every GDI, also on one that sizes run-length pixels and
// then refuses them (the DLL encodes the rows itself); at depths other than
// 4 and 8 it writes the plain file's bytes.
void SaveAndCheck(Guarded* g, const Expected& e)
{
    DWORD cbPlain = 0;
    const BYTE* plain = 0;
    if (Save(kPath, g, 0))
    {
        plain = ReadWholeFile(kPath, &cbPlain);
        Check(plain != 0, "the saved file cannot be read");
        if (plain)
        {
            CheckFile(plain, cbPlain, e, false);
        }
    }
    else
    {
        Check(false, "SaveDIB failed, last error:");
        PrintNumber(GetLastError());
        Print("\n");
    }

    if (!Save(kPath, g, 1))
    {
        Check(false, "SaveDIB failed with compression, last error:");
        PrintNumber(GetLastError());
        Print("\n");
        Check(!FileExists(kPath), "a failed capture left a file");
        return;
    }
    DWORD cb = 0;
    const BYTE* f = ReadWholeFile(kPath, &cb);
    Check(f != 0, "the compressed file cannot be read");
    if (!f)
    {
        return;
    }
    CheckFile(f, cb, e, true);
    if (e.bits != 4 && e.bits != 8)
    {
        Check(plain && cb == cbPlain && Equal(f, plain, cb),
              "compression asked at this depth changed the file");
    }
}

// ---------------------------------------------------------------- the cases

DWORD Identity(int x, int y, DWORD bits)
{
    return Value(x, y, bits);
}

// A DIB section of the depth, bottom-up, BI_RGB, with its own color table.
void Section(DWORD bits)
{
    g_case = "DIB section";
    g_bits = bits;
    BITMAPINFO256* info = NewInfo(bits, kBiRgb);
    for (DWORD i = 0; i < ColorCount(bits); ++i)
    {
        info->bmiColors[i] = TableColor(i);
    }
    void* pvBits = 0;
    HBITMAP hSection = CreateDIBSection(0, info, 0, &pvBits, 0, 0);
    Check(hSection && pvBits, "CreateDIBSection");
    if (!hSection || !pvBits)
    {
        return;
    }
    for (int y = 0; y < kHeight; ++y)
    {
        BYTE* row = static_cast<BYTE*>(pvBits) + DWORD(kHeight - 1 - y) * DwordStride(kWidth, bits);
        for (int x = 0; x < kWidth; ++x)
        {
            WriteRaw(row, x, bits, Value(x, y, bits));
        }
    }
    GdiFlush();
    const Expected e = {bits,       kBiRgb,   ColorCount(bits), false,
                        bits == 16, Identity, info->bmiColors};
    SaveAndCheck(Wrap(hSection), e);
    DeleteObject(hSection);
}

// The pixels of a device-dependent bitmap of 4 or 8 bits, in GDI's palette:
// read back with GetDIBits in the plain form, which the file must equal.
BYTE* g_ddbIndices;
RGBQUAD* g_ddbColors;

DWORD DdbIndex(int x, int y, DWORD)
{
    return g_ddbIndices[y * kWidth + x];
}

// GDI's own plain rows of the bitmap, as indices, and its table.
bool ReadDdbIndices(HBITMAP hBitmap, DWORD bits)
{
    HDC hdc = CreateCompatibleDC(0);
    BITMAPINFO256* info = NewInfo(bits, kBiRgb);
    BYTE* rows = static_cast<BYTE*>(Allocate(DwordStride(kWidth, bits) * kHeight));
    const bool ok = GetDIBits(hdc, hBitmap, 0, kHeight, rows, info, 0) == kHeight;
    DeleteDC(hdc);
    g_ddbIndices = static_cast<BYTE*>(Allocate(kWidth * kHeight));
    g_ddbColors = info->bmiColors;
    for (int y = 0; y < kHeight; ++y)
    {
        const BYTE* row = rows + DWORD(kHeight - 1 - y) * DwordStride(kWidth, bits);
        for (int x = 0; x < kWidth; ++x)
        {
            g_ddbIndices[y * kWidth + x] = BYTE(ReadRaw(row, x, bits));
        }
    }
    return ok;
}

// The 32-bit file holds the pixels as they were put in, with 8-8-8 masks.
DWORD DdbRgb(int x, int y, DWORD bits)
{
    return Value(x, y, bits) & 0xFFFFFF;
}

// A device-dependent bitmap of the depth, made from bits in its own format
// (rows top-down, WORD-aligned).
void DeviceBitmap(DWORD bits)
{
    g_case = "device-dependent bitmap";
    g_bits = bits;
    BYTE* ddb = static_cast<BYTE*>(Allocate(WordStride(kWidth, bits) * kHeight));
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            WriteRaw(ddb + DWORD(y) * WordStride(kWidth, bits), x, bits, Value(x, y, bits));
        }
    }
    HBITMAP hBitmap = CreateBitmap(kWidth, kHeight, 1, bits, ddb);
    Check(hBitmap != 0, "CreateBitmap");
    if (!hBitmap)
    {
        return;
    }
    static const RGBQUAD kMonochrome[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const bool masks = bits == 16 || bits == 32;
    Expected e = {bits, masks ? kBiBitfields : kBiRgb, ColorCount(bits), masks, false, Identity, 0};
    if (bits == 1)
    {
        e.colors = kMonochrome;
    }
    else if (bits == 4 || bits == 8)
    {
        // The indices of the device's palette are GDI's affair: the file
        // must hold what GDI itself gives for these rows.
        Check(ReadDdbIndices(hBitmap, bits), "GetDIBits of the host's own");
        e.value = DdbIndex;
        e.colors = g_ddbColors;
    }
    else if (bits == 32)
    {
        e.value = DdbRgb;
    }
    SaveAndCheck(Wrap(hBitmap), e);
    DeleteObject(hBitmap);
}

// The refusals, in the order they are tested: the bitmap before the path.
void Refusals()
{
    g_case = "refusals";
    g_bits = 24;
    DeleteFileA(kPath);
    SetLastError(0);
    CheckNumber(DWORD(SaveDIB(kPath, 0, 0)), 0, "a NULL bitmap saved");
    CheckNumber(GetLastError(), kErrorInvalidParameter, "the code of a NULL bitmap");
    SetLastError(0);
    CheckNumber(DWORD(SaveDIB(0, 0, 1)), 0, "a NULL bitmap and path saved");
    CheckNumber(GetLastError(), kErrorInvalidParameter, "the code of a NULL bitmap and path");

    Guarded* empty = Wrap(0);
    CheckNumber(DWORD(Save(kPath, empty, 0)), 0, "an empty wrapper saved");
    CheckNumber(GetLastError(), kErrorInvalidHandle, "the code of an empty wrapper");

    HBITMAP hBitmap = CreateBitmap(3, 2, 1, 24, 0);
    Guarded* g = Wrap(hBitmap);
    CheckNumber(DWORD(Save(0, g, 0)), 0, "a NULL path saved");
    CheckNumber(GetLastError(), kErrorInvalidParameter, "the code of a NULL path");
    // The file system's code comes through as it is.
    CheckNumber(DWORD(Save("no such directory\\host.bmp", g, 0)), 0,
                "a file in no directory saved");
    CheckNumber(GetLastError(), kErrorPathNotFound, "the code of a missing directory");
    Check(!FileExists(kPath), "a refused call left a file");
    DeleteObject(hBitmap);
}

// The object's vtable pointer aimed at a page that cannot be read: the call
// succeeds only if the DLL never looks through it.
void PoisonedVtable()
{
    g_case = "poisoned vtable";
    g_bits = 24;
    void* page = VirtualAlloc(0, 4096, kMemCommitReserve, kPageNoAccess);
    HBITMAP hBitmap = CreateBitmap(5, 4, 1, 24, 0);
    Check(page && hBitmap, "VirtualAlloc and CreateBitmap");
    Guarded* g = Wrap(hBitmap);
    memcpy(static_cast<void*>(&g->bitmap), &page, sizeof(page));
    Check(Save(kPath, g, 1) != 0, "SaveDIB of an object whose vtable cannot be read");
    DWORD cb = 0;
    const BYTE* f = ReadWholeFile(kPath, &cb);
    Check(f && cb == kFileHeaderSize + kInfoHeaderSize + 16 * 4, "the file of a 5 x 4 bitmap");
    DeleteObject(hBitmap);
}

} // namespace

extern "C" void mainCRTStartup()
{
    g_out = GetStdHandle(kStdOutput);
    g_arena = static_cast<BYTE*>(VirtualAlloc(0, kArenaSize, kMemCommitReserve, kPageReadWrite));
    if (!g_arena)
    {
        ExitProcess(1000);
    }
    static const DWORD kDepths[] = {1, 4, 8, 16, 24, 32};
    Refusals();
    PoisonedVtable();
    for (DWORD bits : kDepths)
    {
        const SIZE_T mark = g_used;
        Section(bits);
        DeviceBitmap(bits);
        g_used = mark;
    }
    DeleteFileA(kPath);
    PrintNumber(DWORD(g_checks));
    Print(" checks, ");
    PrintNumber(DWORD(g_failures));
    Print(" failed\n");
    ExitProcess(UINT(g_failures));
}
