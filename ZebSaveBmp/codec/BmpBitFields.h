// The check of the channel masks of 16- and 32-bit pixels, for the .bmp
// reader and GDI's DIB headers.
#pragma once

#include "ZebSaveBmp/records/Records.h"

#include <string>

namespace zeb::bmp
{

// "" when red, green, blue and alpha masks suit a pixel of `bitCount` bits:
// each mask one run of bits inside the pixel, no two overlapping, and not
// all three colour masks 0. Otherwise what is wrong.
std::string CheckMasks(const DWORD masks[4], WORD bitCount);

} // namespace zeb::bmp
