// The demo's test card: color bars, gradients, lettering, fine detail and
// flat areas, which exercise every depth's palette and both run-length
// encodings.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <string>
#include <vector>

namespace zeb::tools
{

// width x height pixels, top row first, each 0x00RRGGBB (the bytes of a
// 32-bit BI_RGB DIB row).
std::vector<DWORD> DrawTestCard(int width, int height, const std::string& caption);

// A 32-bit top-down BI_RGB header of width x height: the form the card's
// pixels travel in to and from bitmaps.
BITMAPINFO TrueColorHeader(int width, int height);

} // namespace zeb::tools
