// GDI helpers for tests: owners of bitmaps and DCs, a BITMAPINFO with room
// for masks and a full colour table, and an independent model of what a
// pixel format stores and shows, to check conversions against.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zeb::test
{

// The screen's DC, released at the end.
class ScreenDc
{
  public:
    ScreenDc() : m_h(GetDC(nullptr))
    {
    }
    ~ScreenDc()
    {
        if (m_h)
        {
            ReleaseDC(nullptr, m_h);
        }
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC Get() const
    {
        return m_h;
    }

  private:
    HDC m_h;
};

// Deletes the bitmap it still holds.
class GdiBitmap
{
  public:
    explicit GdiBitmap(HBITMAP h = nullptr) : m_h(h)
    {
    }
    ~GdiBitmap()
    {
        if (m_h)
        {
            DeleteObject(m_h);
        }
    }
    GdiBitmap(GdiBitmap&& other) noexcept : m_h(other.Release())
    {
    }
    GdiBitmap& operator=(GdiBitmap&& other) noexcept
    {
        if (this != &other)
        {
            if (m_h)
            {
                DeleteObject(m_h);
            }
            m_h = other.Release();
        }
        return *this;
    }
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;
    HBITMAP Get() const
    {
        return m_h;
    }
    HBITMAP Release()
    {
        HBITMAP h = m_h;
        m_h = nullptr;
        return h;
    }

  private:
    HBITMAP m_h;
};

// Deletes the memory DC it holds (selecting nothing back: DeleteDC lets the
// selected bitmap go).
class MemoryDc
{
  public:
    explicit MemoryDc(HDC h = CreateCompatibleDC(nullptr)) : m_h(h)
    {
    }
    ~MemoryDc()
    {
        if (m_h)
        {
            DeleteDC(m_h);
        }
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC Get() const
    {
        return m_h;
    }

  private:
    HDC m_h;
};

// A BITMAPINFO with a 40-byte header and room for three masks and 256
// colours behind it.
class DibInfo
{
  public:
    DibInfo(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB);

    BITMAPINFO* Info()
    {
        return reinterpret_cast<BITMAPINFO*>(m_bytes.data());
    }
    BITMAPINFOHEADER& Header()
    {
        return Info()->bmiHeader;
    }
    DWORD* Masks()
    {
        return reinterpret_cast<DWORD*>(m_bytes.data() + sizeof(BITMAPINFOHEADER));
    }
    // Where the colour table is for the header's compression.
    RGBQUAD* Colors();
    void SetMasks(DWORD r, DWORD g, DWORD b);
    void SetColors(const std::vector<RGBQUAD>& colors);

  private:
    alignas(8) std::array<BYTE, sizeof(BITMAPINFOHEADER) + 12 + 256 * sizeof(RGBQUAD)> m_bytes{};
};

// What a format stores, modelled pixel by pixel.
struct Format
{
    WORD bits = 0;
    DWORD masks[3] = {};         // 16 and 32 bits
    std::vector<RGBQUAD> colors; // 8 bits or fewer

    bool Indexed() const
    {
        return bits <= 8;
    }
};

// Row bytes.
size_t WordStride(LONG width, WORD bits);
size_t DwordStride(LONG width, WORD bits);

// The raw value of pixel x of a row, and its replacement.
uint32_t ReadRaw(const BYTE* row, LONG x, WORD bits);
void WriteRaw(BYTE* row, LONG x, WORD bits, uint32_t value);

// Colours as 0x00RRGGBB.
uint32_t Rgb(BYTE r, BYTE g, BYTE b);
// The colour a raw value shows in the format (black past the colour table).
uint32_t ColorOf(const Format& f, uint32_t raw);
// The raw value the format stores for a colour: the nearest entry (lowest
// index among equals) or each channel's top bits.
uint32_t RawFor(const Format& f, uint32_t rgb);
// Whether the same raw values show the same colours in both.
bool SameEncoding(const Format& a, const Format& b);

// The default palettes as the platform gives them: black and white; the 16
// VGA colours, dark gray before light gray; the system palette's 20 static
// colours, ten first and ten last, with entry i between them spreading its
// bits 3-3-2 over red, green and blue.
std::vector<RGBQUAD> ExpectedDefaultPalette(WORD bits);

// A bitmap to make for a test.
struct BitmapRecipe
{
    const char* name;
    bool section;
    WORD bits;
    DWORD compression = BI_RGB;
    DWORD masks[3] = {}; // with BI_BITFIELDS
    bool topDown = false;
    DWORD clrUsed = 0; // sections at 8 bits or fewer: entries of their own table (0: all)
};

// A bitmap made to a kind: its handle, the model of its format and the raw
// rows it was filled with (WORD-aligned, top row first, as GetBitmapBits
// sees them).
struct TestBitmap
{
    GdiBitmap handle;
    Format format;
    LONG width = 0;
    LONG height = 0;
    std::vector<BYTE> raw;

    uint32_t Raw(LONG x, LONG y) const
    {
        return ReadRaw(raw.data() + size_t(y) * WordStride(width, format.bits), x, format.bits);
    }
    uint32_t Color(LONG x, LONG y) const
    {
        return ColorOf(format, Raw(x, y));
    }
};

// Sections get a colour table of their own from the seed. With `fill`, the
// pixels run through every index of an indexed format in turn (every entry
// appears once width * height reaches the table's size) and are random bits
// otherwise; without, they stay as made.
TestBitmap MakeBitmap(const BitmapRecipe& kind, LONG width, LONG height, uint32_t seed,
                      bool fill = true);

// The raw rows of a bitmap as GetBitmapBits gives them.
std::vector<BYTE> RawRows(HBITMAP bitmap, LONG width, LONG height, WORD bits);

// Whether GDI hands out run-length pixels of a device-dependent bitmap.
// Some GDIs size a BI_RLE8 request and then refuse its pixel call, where a
// compressed capture fails as its algorithm says; tests check that instead.
bool GdiGivesRunLengthPixels();

} // namespace zeb::test
