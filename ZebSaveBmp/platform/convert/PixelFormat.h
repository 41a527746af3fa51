// Internal to the GDI stand-in's pixel formats and conversions: how a pixel is stored and which
// colour it stands for, the fixed formats of device-dependent bitmaps and the default palettes.
//
// Device-dependent bitmaps have one fixed format per depth:
//   1, 4, 8 bits  indices into the default palette of the depth (below)
//   16 bits       5-6-5: red 0xF800, green 0x07E0, blue 0x001F
//   24 bits       blue, green, red bytes
//   32 bits       8-8-8 in the low three bytes (0x00FF0000, 0x0000FF00,
//                 0x000000FF), the top byte unused
// The screen is a 32-bit device.
//
// Default palettes, as the platform gives them: 2 entries (black, white);
// the 16 VGA colours in the platform's order, dark gray (7) before light gray
// (8); 256 entries holding the system palette's 20 static colours at 0-9 and
// 246-255, and between them entry i with red (i & 7) << 5, green
// (i & 0x38) << 2 and blue i & 0xC0.
#pragma once

#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb::platform::gdi
{

using bmp::kMaxImageBytes;

struct PixelFormat
{
    WORD bits = 0;               // 1, 4, 8, 16, 24 or 32
    DWORD masks[3] = {};         // red, green, blue at 16 and 32 bits, else 0
    std::vector<RGBQUAD> colors; // the colour table at 8 bits or fewer, else empty

    bool Indexed() const
    {
        return bits <= 8;
    }
    // Same bytes mean the same colours: rows can be copied unchanged.
    bool SameEncoding(const PixelFormat& other) const;
};

// 1, 4, 8, 16, 24 or 32.
bool IsSupportedDepth(unsigned bits);

// Bytes of a device-dependent row, a 64-bit count so that absurd widths
// cannot wrap. DIB rows are bmp::Stride.
uint64_t WordAlignedStride(LONG width, WORD bits);

// The masks that BI_RGB means at 16 bits (5-5-5) and 32 bits (8-8-8).
void DefaultDibMasks(WORD bits, DWORD masks[3]);
// The masks of a device-dependent bitmap at 16 bits (5-6-5) and 32 bits.
void DeviceMasks(WORD bits, DWORD masks[3]);
// Masks that GDI takes at a depth of 16 or 32 bits: any bits, overlapping,
// with gaps or past the depth, as long as not all three are 0. A channel is
// read from the lowest run of its mask (Convert.h); a mask of 0 is a channel
// that reads 0, as the .bmp reader takes it.
bool ValidMasks(WORD bits, const DWORD masks[3]);

// The default palette of a depth of 8 bits or fewer (2, 16 or 256 entries).
const std::vector<RGBQUAD>& DefaultPalette(WORD bits);

// The format of a device-dependent bitmap of the depth.
PixelFormat DeviceFormat(WORD bits);

// Colour-table entries equal in blue, green and red (the reserved byte is
// not a colour).
bool SameColors(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b);

} // namespace zeb::platform::gdi
