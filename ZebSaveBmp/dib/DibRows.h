// Runs of pixels of a held DIB read and written at once, with exactly the
// values of the per-pixel operations (GetPixel, GetPixelValue, SetPixel,
// SetPixelValue) but without their per-call tests and dispatch. The callers
// keep every run inside the image.
#pragma once

#include "ZebSaveBmp/codec/Channel.h"
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/dib/DibData.h"

namespace zeb
{

// Pixels are handed over in runs of at most this many, through buffers on
// the caller's stack.
constexpr int kPixelRun = 1024;

class PixelReader
{
  public:
    explicit PixelReader(const CDibData& dib);

    // Whether the pixels are stored as blue, green, red in 3 or 4 bytes (24
    // bits, 32 bits BI_RGB), so that a run can be taken from RowBytes.
    bool HoldsColorBytes() const
    {
        return m_storage.colorBytes;
    }
    size_t BytesPerPixel() const
    {
        return m_storage.BytesPerPixel();
    }
    const BYTE* RowBytes(int y, int x) const
    {
        return m_dib.m_pRows[y] + BytesPerPixel() * size_t(x);
    }
    // Pixels x to x + n - 1 of row y as GetPixel gives them, CLR_INVALID
    // included (an index past the table).
    void ReadColors(int y, int x, int n, COLORREF* pColors) const;
    // The same pixels as GetPixelValue gives them, for depths of 8 bits or fewer.
    void ReadIndices(int y, int x, int n, BYTE* pIndices) const;

  private:
    void ReadMaskCoded(const BYTE* pRow, int x, int n, COLORREF* pColors) const;

    const CDibData& m_dib;
    bmp::PixelStorage m_storage;
    bmp::PlainShift m_aChannel[3];
    // Entry i's color, CLR_INVALID from m_nColors on, as GetPixel reads an index.
    COLORREF m_aPalette[256];
};

class PixelWriter
{
  public:
    explicit PixelWriter(CDibData& dib);

    // As SetPixel for each color at 16, 24 and 32 bits: CLR_INVALID leaves
    // its pixel as it was.
    void WriteColors(int y, int x, int n, const COLORREF* pColors);
    // The same for n pixels stored as blue, green, red, each cbPixel bytes
    // from the one before: 3, or 4 for 32-bit BI_RGB pixels, whose fourth
    // byte plays no part.
    void WriteColorsOfBytes(int y, int x, int n, const BYTE* pPixels, size_t cbPixel);
    // As SetPixelValue for each index at 8 bits or fewer.
    void WriteIndices(int y, int x, int n, const BYTE* pIndices);

  private:
    DWORD Encode(COLORREF cr) const
    {
        return m_aEncode[0][GetRValue(cr)] | m_aEncode[1][GetGValue(cr)] |
               m_aEncode[2][GetBValue(cr)];
    }

    CDibData& m_dib;
    bmp::PixelStorage m_storage;
    // The bits that each value of each channel (red, green, blue)
    // contributes to a pixel, as SetPixel codes it.
    DWORD m_aEncode[3][256];
};

} // namespace zeb
