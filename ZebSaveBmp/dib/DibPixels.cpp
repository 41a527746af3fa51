// Single pixels and runs of color-table entries of the held DIB.
#include "ZebSaveBmp/codec/PixelStorage.h"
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
    const zeb::bmp::StoragePrimitives* ops = zeb::bmp::PrimitivesOf(wBitCount);
    if (!ops)
    {
        return false;
    }
    *pValue = ops->read(pRow, size_t(x));
    return true;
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
    // Values wider than a pixel are cut to its width so that they never
    // reach the neighbours in the same byte.
    const zeb::bmp::StoragePrimitives* ops = zeb::bmp::PrimitivesOf(m_wBitCount);
    if (!ops)
    {
        return FALSE;
    }
    ops->write(m_pRows[y], size_t(x), dwValue);
    return TRUE;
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
