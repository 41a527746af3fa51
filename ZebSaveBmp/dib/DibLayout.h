// Header arithmetic shared by the layout and the size helpers.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

namespace zeb
{

// biPlanes * biBitCount, truncated to 16 bits.
WORD HeaderBits(const BITMAPINFOHEADER* pHeader);
// ((bits * width + 31) >> 3) & ~3 in signed 32-bit arithmetic.
LONG StrideOf(WORD wBits, LONG lWidth);
// |height| as an unsigned count (2^31 for the most negative height).
DWORD AbsHeight(LONG lHeight);
// BI_RLE8 or BI_RLE4: pixel data that is a stream, not rows.
inline bool IsRunLength(DWORD dwCompression)
{
    return dwCompression == BI_RLE8 || dwCompression == BI_RLE4;
}

} // namespace zeb
