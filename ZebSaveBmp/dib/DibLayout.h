// Header arithmetic shared by the layout and the size helpers.
#pragma once

#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/win32.h"

namespace zeb
{

// biPlanes * biBitCount, truncated to 16 bits.
WORD HeaderBits(const BITMAPINFOHEADER* pHeader);
// The row stride as the 32-bit platform computes it: ((bits * width + 31)
// >> 3) & ~3 in signed 32-bit arithmetic, the product wrapping before the
// shift. It is bmp::Stride while bits * width + 31 fits in a LONG and the
// width is not negative; past that it is neither exact nor a truncation of
// the exact stride, and the class keeps it because its sizes are defined by it.
LONG Stride32(LONG lWidth, WORD wBits);
// |height| as an unsigned count (2^31 for the most negative height).
DWORD AbsHeight(LONG lHeight);
using bmp::IsRunLength;

} // namespace zeb
