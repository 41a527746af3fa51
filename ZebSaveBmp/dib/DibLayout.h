// Header arithmetic shared by the layout and the size helpers.
#pragma once

#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/win32.h"

namespace zeb
{

// biPlanes * biBitCount, truncated to 16 bits.
WORD HeaderBits(const BITMAPINFOHEADER* pHeader);
// ((bits * width + 31) >> 3) & ~3 in signed 32-bit arithmetic.
LONG StrideOf(WORD wBits, LONG lWidth);
// |height| as an unsigned count (2^31 for the most negative height).
DWORD AbsHeight(LONG lHeight);
using bmp::IsRunLength;

} // namespace zeb
