// The coding of 16- and 32-bit bit-field pixels and of colors, shared by the
// per-pixel operations and the row-wise ones so that both give the same
// values.
#pragma once

#include "ZebSaveBmp/codec/Channel.h"
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/win32.h"

namespace zeb
{

// 16-bit pixels, and 32-bit pixels of a header other than BI_RGB, code their
// channels by the masks; the others hold color bytes or indices.
inline bool IsMaskCoded(const CDibData& dib)
{
    return bmp::IsMaskCoded(dib.m_wBitCount, dib.m_pInfo->biCompression);
}

// How the held pixels are stored: the table of the depth, coded by the
// container's own masks when IsMaskCoded.
inline bmp::PixelStorage StorageOf(const CDibData& dib)
{
    return bmp::DescribePixels(dib.m_wBitCount, IsMaskCoded(dib) ? BI_BITFIELDS : BI_RGB,
                               dib.m_dwMask);
}

// Channel c (0 red, 1 green, 2 blue) of a mask-coded pixel as the container
// codes it: by its fields, scaled by a plain shift (a 5-bit 31 reads as 248).
// A channel wider than 8 bits has a negative loss, stored as a large WORD,
// which gives the width back; it reads as its top 8 bits.
inline bmp::PlainShift ChannelScaling(const CDibData& dib, int c)
{
    const bmp::Channel channel{dib.m_dwMask[c], dib.m_wShift[c], WORD(8 - dib.m_wLoss[c])};
    return bmp::PlainShift(channel);
}

inline COLORREF ColorOfQuad(const RGBQUAD& q)
{
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

inline RGBQUAD QuadOfColor(COLORREF cr)
{
    RGBQUAD q;
    q.rgbBlue = GetBValue(cr);
    q.rgbGreen = GetGValue(cr);
    q.rgbRed = GetRValue(cr);
    q.rgbReserved = 0;
    return q;
}

// Three color bytes blue, green, red as a 24-bit raw value.
inline DWORD RawOfColor(COLORREF cr)
{
    return DWORD(GetBValue(cr)) | DWORD(GetGValue(cr)) << 8 | DWORD(GetRValue(cr)) << 16;
}

inline COLORREF ColorOfRaw(DWORD v)
{
    return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
}

} // namespace zeb
