// The information header in all its versions, for the .bmp reader; GDI's
// DIB headers take the Windows versions from here.
#pragma once

#include "ZebSaveBmp/codec/BmpByteReader.h"
#include "ZebSaveBmp/records/Records.h"

namespace zeb::bmp
{

// The fields of every header version, those a version lacks left as below.
struct InfoHeader
{
    DWORD size = 0;
    LONG width = 0;
    LONG height = 0; // negative: top-down (never for the 12-byte header)
    WORD planes = 0;
    WORD bitCount = 0;
    DWORD compression = BI_RGB;
    DWORD sizeImage = 0;
    LONG xPelsPerMeter = 0;
    LONG yPelsPerMeter = 0;
    DWORD clrUsed = 0;
    DWORD clrImportant = 0;
    DWORD masks[4] = {};    // red, green, blue, alpha, as far as the header holds them
    unsigned masksHeld = 0; // how many of masks[] the header holds: 0, 3 or 4
    DWORD csType = 0;
    DWORD intent = 0;
    DWORD profileData = 0; // from the start of the header
    DWORD profileSize = 0;
    bool os2 = false;              // an OS/2 header (12, 16 or 64 bytes): OS/2's compression codes
    unsigned paletteEntrySize = 4; // 3 (RGBTRIPLE) for the 12-byte header
};

// Whether `size` is the size of a header version this reader knows: the
// Windows ones, which GDI takes in a BITMAPINFO as well (40, 52, 56, 108 and
// 124 bytes), and OS/2's (12, 16 and 64 bytes), which only files have.
bool IsWindowsHeaderSize(DWORD size);
bool IsKnownHeaderSize(DWORD size);
// The name users know a header version by, "BITMAPV5HEADER" and so on.
const char* HeaderVersionName(DWORD size);

// Reads a header of a known size from a reader over exactly its bytes.
// Each version reads the one before it and then its own fields.
void ReadCoreHeader(ByteReader& r, InfoHeader& h);  // 12 bytes: OS/2 1.x, BITMAPCOREHEADER
void ReadShortHeader(ByteReader& r, InfoHeader& h); // 16 bytes: OS/2 2.x cut to its first fields
void ReadInfoHeader(ByteReader& r, InfoHeader& h);  // 40 bytes: BITMAPINFOHEADER
void ReadOs2Header(ByteReader& r, InfoHeader& h);   // 64 bytes: OS/2 2.x in full
void ReadV2Header(ByteReader& r, InfoHeader& h);    // 52 bytes: + red, green, blue masks
void ReadV3Header(ByteReader& r, InfoHeader& h);    // 56 bytes: + alpha mask
void ReadV4Header(ByteReader& r, InfoHeader& h);    // 108 bytes: BITMAPV4HEADER
void ReadV5Header(ByteReader& r, InfoHeader& h);    // 124 bytes: BITMAPV5HEADER

// Dispatches on the size of the reader's bytes, the header's own size, which must be
// known.
void ReadAnyHeader(ByteReader& r, InfoHeader& h);

} // namespace zeb::bmp
