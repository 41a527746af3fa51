// Internal to the GDI stand-in's pixel formats and conversions: a DIB as the BITMAPINFO that a
// caller hands to CreateDIBSection, GetDIBits or SetDIBits describes it.
//
// Accepted headers: BITMAPINFOHEADER (40 bytes) and every longer form, of
// whatever size (52, 56, 108 and 124 bytes are the known ones), planes 1, a
// positive width and a non-zero height. The 12-byte core header comes through
// its 40-byte form (CoreHeader.h).
// The channel masks of BI_BITFIELDS sit at byte 40 of the BITMAPINFO in
// every form (behind a 40-byte header, inside a longer one); the colour table
// follows the header, and the masks of a 40-byte header.
#pragma once

#include "ZebSaveBmp/platform/convert/PixelFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstddef>
#include <cstdint>

namespace zeb::platform::gdi
{

struct DibHeader
{
    LONG width = 0;
    LONG height = 0; // rows, positive
    bool topDown = false;
    WORD bits = 0;
    DWORD compression = BI_RGB;
    size_t offColors = 0;    // colour table, from the start of the BITMAPINFO
    DWORD colorRoom = 0;     // entries the header declares at 8 bits or fewer
    uint64_t stride = 0;     // bytes a row of uncompressed pixels
    uint64_t imageBytes = 0; // stride * height

    bool RunLength() const
    {
        return bmp::IsRunLength(compression);
    }
};

// What the header asks for. `bits` of 0 is the caller's business (GetDIBits
// treats it apart) and is refused here. Failure: ERROR_INVALID_PARAMETER.
bool ParseDibHeader(const BITMAPINFOHEADER& header, DibHeader* pOut);

// The channel masks at byte 40 of the BITMAPINFO.
const BYTE* MasksOf(const BITMAPINFO* pInfo);

// The format that the header and the tables behind it give a source of
// pixels: its colour table, or its masks (BI_BITFIELDS) or the BI_RGB
// defaults. False for masks that no pixel format has.
bool SourceFormat(const BITMAPINFO* pInfo, const DibHeader& header, PixelFormat* pOut);

} // namespace zeb::platform::gdi
