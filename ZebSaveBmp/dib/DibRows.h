// Runs of pixels of a held DIB read and written at once, with exactly the
// values of the per-pixel operations (GetPixel, GetPixelValue, SetPixel,
// SetPixelValue) but without their per-call tests and dispatch. The callers
// keep every run inside the image.
#pragma once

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

    // Pixels x to x + n - 1 of row y as GetPixel gives them, CLR_INVALID included.
    void ReadColors(int y, int x, int n, COLORREF* pColors) const;
    // The same pixels as GetPixelValue gives them, for depths of 8 bits or fewer.
    void ReadIndices(int y, int x, int n, BYTE* pIndices) const;

  private:
    void ReadMaskCoded(const BYTE* pRow, int x, int n, COLORREF* pColors) const;

    const CDibData& m_dib;
    bool m_bMaskCoded;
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
    // As SetPixelValue for each index at 8 bits or fewer.
    void WriteIndices(int y, int x, int n, const BYTE* pIndices);

  private:
    DWORD Encode(COLORREF cr) const;

    CDibData& m_dib;
    bool m_bMaskCoded;
};

} // namespace zeb
