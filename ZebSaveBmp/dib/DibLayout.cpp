// The arithmetic of a packed DIB's header. Everything wraps at 32 bits, as
// it does on the 32-bit platform; Attach decides which results it can trust.
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/DibData.h"

WORD NormaliseBitCount(UINT nBits)
{
    if (nBits <= 1)
    {
        return 1;
    }
    if (nBits == 2)
    {
        return 2;
    }
    if (nBits <= 4)
    {
        return 4;
    }
    if (nBits <= 8)
    {
        return 8;
    }
    if (nBits <= 16)
    {
        return 16;
    }
    if (nBits <= 24)
    {
        return 24;
    }
    return 32;
}

namespace zeb
{

WORD HeaderBits(const BITMAPINFOHEADER* pHeader)
{
    return WORD(UINT(pHeader->biPlanes) * UINT(pHeader->biBitCount));
}

LONG StrideOf(WORD wBits, LONG lWidth)
{
    // Signed 32-bit arithmetic with wrap-around and an arithmetic shift.
    int32_t v = int32_t(uint32_t(int64_t(wBits) * int64_t(lWidth) + 31));
    return (v >> 3) & ~int32_t(3);
}

DWORD AbsHeight(LONG lHeight)
{
    return lHeight < 0 ? DWORD(0) - DWORD(lHeight) : DWORD(lHeight);
}

} // namespace zeb

DIBLAYOUT::DIBLAYOUT()
    : dwCompression(0), wBitCount(0), cbStride(0), cbImage(0), cbTotal(0), cbMasks(0), nColors(0),
      cbColors(0), offBits(0), offMasks(0), offColors(0), cbAlloc(0), nMaxColors(0)
{
}

DIBLAYOUT::DIBLAYOUT(const BITMAPINFOHEADER* pHeader) : DIBLAYOUT()
{
    ComputeDibLayout(pHeader);
}

void DIBLAYOUT::ComputeDibLayout(const BITMAPINFOHEADER* pHeader)
{
    dwCompression = pHeader->biCompression;
    const WORD bits = zeb::HeaderBits(pHeader);
    cbStride = zeb::StrideOf(bits, pHeader->biWidth);
    cbImage = zeb::AbsHeight(pHeader->biHeight) * DWORD(cbStride);
    cbAlloc = pHeader->biSize + cbImage;
    DWORD offset = pHeader->biSize;
    cbMasks = nMaxColors = nColors = cbColors = offBits = offMasks = offColors = 0;
    wBitCount = NormaliseBitCount(bits);
    if (pHeader->biSizeImage != 0)
    {
        cbImage = pHeader->biSizeImage;
    }
    if (dwCompression == BI_BITFIELDS)
    {
        offMasks = offset;
        cbMasks = zeb::bmp::kMaskBytes;
        cbAlloc += cbMasks;
        offset += cbMasks;
    }
    if (wBitCount <= 8)
    {
        nMaxColors = DWORD(1) << wBitCount;
        nColors = pHeader->biClrUsed != 0 ? pHeader->biClrUsed : nMaxColors;
        cbColors = nColors * 4;
        offColors = offset;
        offset += cbColors;
        cbAlloc += nMaxColors * 4;
    }
    offBits = offset;
    cbTotal = offBits + cbImage;
}
