// A camera's EXIF orientation, and where a pixel of the upright image lies in
// the rows as stored. Shared by every JPEG reader of the program, whichever
// library decodes the pixels.
#pragma once

#include <cstdint>
#include <span>

namespace zeb::input
{

// The Orientation tag (0x0112) of IFD0 in the body of an APP1 "Exif" marker
// (from "Exif\0\0" on): 1 to 8, or 1 when there is none or it makes no sense.
unsigned ExifOrientation(std::span<const std::uint8_t> app1);

// Orientations 5 to 8 turn the image a quarter: its sides swap.
constexpr bool SwapsSides(unsigned orientation)
{
    return orientation >= 5;
}

// Row y of the upright image, `width` pixels of `channels` bytes, gathered
// into out from the stored image of w x h such pixels.
void TurnedRow(unsigned orientation, const std::uint8_t* stored, std::uint32_t w, std::uint32_t h,
               unsigned channels, std::uint32_t y, std::uint32_t width, std::uint8_t* out);

} // namespace zeb::input
