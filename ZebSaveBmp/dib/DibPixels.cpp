// Single pixels and runs of color-table entries of the held DIB.
#include "ZebSaveBmp/dib/DibChannels.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/NearestColor.h"

#include <cstring>

namespace
{

constexpr DWORD kNoValue = 0xFFFFFFFF;

// A run of entries that lies inside the color table; the sum cannot wrap.
bool RunInsideTable(const CDibData& dib, UINT nFirst, UINT nCount)
{
    return dib.m_pColors && uint64_t(nFirst) + nCount <= dib.m_nColors;
}

// The raw value of pixel x of a row at a depth; false for a depth that
// pixel access does not know.
bool ReadRaw(const BYTE* pRow, int x, WORD wBitCount, DWORD* pValue)
{
    const BYTE* p = pRow + (size_t(x) * wBitCount >> 3);
    switch (wBitCount)
    {
    case 1:
        *pValue = (*p >> (7 - (x & 7))) & 1;
        return true;
    case 2:
        *pValue = (*p >> ((3 - (x & 3)) * 2)) & 3;
        return true;
    case 4:
        *pValue = (x & 1) ? (*p & 0x0F) : (*p >> 4);
        return true;
    case 8:
        *pValue = *p;
        return true;
    case 16:
        *pValue = DWORD(p[0]) | DWORD(p[1]) << 8;
        return true;
    case 24:
        *pValue = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16;
        return true;
    case 32:
        *pValue = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
        return true;
    default:
        return false;
    }
}

} // namespace

DWORD CDibData::GetPixelValue(int x, int y) const
{
    DWORD v;
    if (!InHeldImage(x, y) || !ReadRaw(m_pRows[y], x, m_wBitCount, &v))
    {
        return kNoValue;
    }
    return v;
}

BOOL CDibData::SetPixelValue(int x, int y, DWORD dwValue)
{
    if (!InHeldImage(x, y))
    {
        return FALSE;
    }
    BYTE* p = m_pRows[y] + (size_t(x) * m_wBitCount >> 3);
    // Values wider than a 1-, 2- or 4-bit pixel are cut to its width so that
    // they never reach the neighbours in the same byte.
    switch (m_wBitCount)
    {
    case 1: {
        const int s = 7 - (x & 7);
        *p = BYTE((*p & ~(1 << s)) | ((dwValue & 1) << s));
        return TRUE;
    }
    case 2: {
        const int s = (3 - (x & 3)) * 2;
        *p = BYTE((*p & ~(3 << s)) | ((dwValue & 3) << s));
        return TRUE;
    }
    case 4:
        *p = (x & 1) ? BYTE((*p & 0xF0) | (dwValue & 0x0F))
                     : BYTE((*p & 0x0F) | (dwValue & 0x0F) << 4);
        return TRUE;
    case 8:
        p[0] = BYTE(dwValue);
        return TRUE;
    case 16:
        p[0] = BYTE(dwValue);
        p[1] = BYTE(dwValue >> 8);
        return TRUE;
    case 24:
        p[0] = BYTE(dwValue);
        p[1] = BYTE(dwValue >> 8);
        p[2] = BYTE(dwValue >> 16);
        return TRUE;
    case 32:
        p[0] = BYTE(dwValue);
        p[1] = BYTE(dwValue >> 8);
        p[2] = BYTE(dwValue >> 16);
        p[3] = BYTE(dwValue >> 24);
        return TRUE;
    default:
        return FALSE;
    }
}

// A failed read is told from the pixel's value before the value is looked
// at: a 32-bit pixel of all ones is white with its fourth byte set, as many
// writers store opaque pixels, and its color comes from its channels alone.
COLORREF CDibData::GetPixel(int x, int y) const
{
    DWORD v;
    if (!InHeldImage(x, y) || !ReadRaw(m_pRows[y], x, m_wBitCount, &v))
    {
        return CLR_INVALID;
    }
    if (m_wBitCount <= 8)
    {
        RGBQUAD entry;
        if (!GetColorTable(v, 1, &entry))
        {
            return CLR_INVALID;
        }
        return zeb::ColorOfQuad(entry);
    }
    if (!zeb::IsMaskCoded(*this))
    {
        return zeb::ColorOfRaw(v);
    }
    return RGB(zeb::ChannelScaling(*this, 0).Read(v), zeb::ChannelScaling(*this, 1).Read(v),
               zeb::ChannelScaling(*this, 2).Read(v));
}

BOOL CDibData::SetPixel(int x, int y, COLORREF crColor)
{
    if (crColor == CLR_INVALID)
    {
        return FALSE;
    }
    DWORD v;
    if (m_wBitCount <= 8)
    {
        const RGBQUAD entry = zeb::QuadOfColor(crColor);
        const int index = GetNearestIndex(&entry);
        if (index == -1)
        {
            return FALSE;
        }
        v = DWORD(index);
    }
    else if (!zeb::IsMaskCoded(*this))
    {
        v = zeb::RawOfColor(crColor);
    }
    else
    {
        v = zeb::ChannelScaling(*this, 0).Write(GetRValue(crColor)) |
            zeb::ChannelScaling(*this, 1).Write(GetGValue(crColor)) |
            zeb::ChannelScaling(*this, 2).Write(GetBValue(crColor));
    }
    return SetPixelValue(x, y, v);
}

int CDibData::GetNearestIndex(COLORREF crColor) const
{
    const RGBQUAD entry = zeb::QuadOfColor(crColor);
    return GetNearestIndex(&entry);
}

int CDibData::GetNearestIndex(const RGBQUAD* pColor) const
{
    if (!m_pColors)
    {
        return -1;
    }
    return zeb::SearchNearest(m_pColors, zeb::SearchedEntries(*this), pColor->rgbRed,
                              pColor->rgbGreen, pColor->rgbBlue);
}

BOOL CDibData::GetColorTable(UINT nFirst, UINT nCount, RGBQUAD* pColors) const
{
    if (!m_hDib)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (nCount == 0 || !pColors)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!RunInsideTable(*this, nFirst, nCount))
    {
        return FALSE;
    }
    std::memcpy(pColors, m_pColors + nFirst, size_t(nCount) * sizeof(RGBQUAD));
    return TRUE;
}

BOOL CDibData::SetColorTable(UINT nFirst, UINT nCount, const RGBQUAD* pColors)
{
    if (!m_hDib)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (nCount == 0 || !pColors)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!RunInsideTable(*this, nFirst, nCount))
    {
        return FALSE;
    }
    std::memmove(m_pColors + nFirst, pColors, size_t(nCount) * sizeof(RGBQUAD));
    return TRUE;
}
