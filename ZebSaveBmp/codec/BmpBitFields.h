// Internal to the .bmp reader: channel masks of 16- and 32-bit pixels.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <string>

namespace zeb::bmp
{

// One channel of a pixel: its mask, the position of its lowest bit and its
// width in bits (0 for an absent channel).
struct Channel
{
    DWORD mask = 0;
    unsigned shift = 0;
    unsigned width = 0;

    // The channel of `pixel` scaled to 0..255 with rounding.
    BYTE Scale(DWORD pixel) const;
};

Channel ChannelOf(DWORD mask);

// "" when red, green, blue and alpha masks suit a pixel of `bitCount` bits:
// each mask one run of bits inside the pixel, no two overlapping, and not
// all three colour masks 0. Otherwise what is wrong.
std::string CheckMasks(const DWORD masks[4], WORD bitCount);

} // namespace zeb::bmp
