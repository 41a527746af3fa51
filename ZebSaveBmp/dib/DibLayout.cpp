// The arithmetic of a packed DIB's header: the codec's exact geometry seen
// in 32 bits. Everything wraps at 32 bits, as it does on the 32-bit platform;
// Attach decides which results it can trust.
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

LONG Stride32(LONG lWidth, WORD wBits)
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
    wBitCount = NormaliseBitCount(bits);
    cbStride = zeb::Stride32(pHeader->biWidth, bits);
    cbMasks = zeb::bmp::MaskBytes(dwCompression);
    // A table at 8 bits or fewer, whatever biClrUsed says above them.
    nMaxColors = wBitCount <= 8 ? DWORD(1) << wBitCount : 0;
    nColors = nMaxColors != 0 && pHeader->biClrUsed != 0 ? pHeader->biClrUsed : nMaxColors;
    cbColors = nColors * 4;
    // The rows lie the wrapped stride apart; every other figure is the exact
    // one cut to 32 bits, which is what wrapping arithmetic gives.
    const zeb::bmp::DibGeometry g = zeb::bmp::GeometryOf({
        .cbHeader = pHeader->biSize,
        .compression = dwCompression,
        .nColors = nColors,
        .nColorRoom = nMaxColors,
        .cbStride = DWORD(cbStride),
        .rows = zeb::AbsHeight(pHeader->biHeight),
        .sizeImage = pHeader->biSizeImage,
    });
    offMasks = DWORD(g.offMasks);
    offColors = DWORD(g.offColors);
    offBits = DWORD(g.offBits);
    cbImage = DWORD(g.cbImage);
    cbTotal = DWORD(g.cbTotal);
    cbAlloc = DWORD(g.cbAlloc);
}
