/*
 * Turns the bytes of a DIB header, in any of eight sizes, into one InfoHeader. The longer layouts
 * extend the shorter ones, so most readers call the one for the next shorter layout and read on
 * from where it left the cursor. The order of the reads is therefore the layout itself. Fields
 * that a version lacks keep the value the caller's InfoHeader came with.
 */
#include "ZebSaveBmp/codec/BmpHeaders.h"

namespace zeb::bmp
{

bool IsWindowsHeaderSize(DWORD size)
{
    switch (size)
    {
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

bool IsKnownHeaderSize(DWORD size)
{
    // These are the sizes that ReadAnyHeader has a case for; a size added to one belongs in the
    // other.
    return IsWindowsHeaderSize(size) || size == 12 || size == 16 || size == 64;
}

void ReadCoreHeader(ByteReader& r, InfoHeader& h)
{
    h.size = r.U32();
    // Both dimensions are unsigned 16-bit here, so a height from this header is never negative.
    h.width = r.U16();
    h.height = r.U16();
    h.planes = r.U16();
    h.bitCount = r.U16();
    h.os2 = true;
    h.paletteEntrySize = 3;
}

void ReadShortHeader(ByteReader& r, InfoHeader& h)
{
    h.size = r.U32();
    h.width = r.I32();
    h.height = r.I32();
    h.planes = r.U16();
    h.bitCount = r.U16();
    h.os2 = true;
}

void ReadInfoHeader(ByteReader& r, InfoHeader& h)
{
    ReadShortHeader(r, h);
    // ReadShortHeader has just set this to true; the 40-byte header and those built on it need it
    // cleared.
    h.os2 = false;
    h.compression = r.U32();
    h.sizeImage = r.U32();
    h.xPelsPerMeter = r.I32();
    h.yPelsPerMeter = r.I32();
    h.clrUsed = r.U32();
    h.clrImportant = r.U32();
}

void ReadOs2Header(ByteReader& r, InfoHeader& h)
{
    ReadInfoHeader(r, h);
    // Set after ReadInfoHeader, which clears it.
    h.os2 = true;
    // Units, reserved, recording, rendering, size1, size2, colour encoding
    // and identifier: nothing a reader of the pixels needs.
    r.Skip(24);
}

void ReadV2Header(ByteReader& r, InfoHeader& h)
{
    ReadInfoHeader(r, h);
    h.masks[0] = r.U32();
    h.masks[1] = r.U32();
    h.masks[2] = r.U32();
    h.masksHeld = 3;
}

void ReadV3Header(ByteReader& r, InfoHeader& h)
{
    ReadV2Header(r, h);
    h.masks[3] = r.U32();
    h.masksHeld = 4;
}

void ReadV4Header(ByteReader& r, InfoHeader& h)
{
    ReadV3Header(r, h);
    h.csType = r.U32();
    // 36 + 12 bytes, which bring the 60 read so far to 108.
    r.Skip(sizeof(CIEXYZTRIPLE) + 3 * sizeof(DWORD)); // endpoints and gamma: colour management only
}

void ReadV5Header(ByteReader& r, InfoHeader& h)
{
    ReadV4Header(r, h);
    h.intent = r.U32();
    h.profileData = r.U32();
    h.profileSize = r.U32();
    r.Skip(4); // reserved
}

void ReadAnyHeader(ByteReader& r, InfoHeader& h)
{
    // The choice rests on the length of the reader's span, not on the size field inside it, so the
    // span must cover exactly the header.
    switch (r.Size())
    {
    case 12:
        return ReadCoreHeader(r, h);
    case 16:
        return ReadShortHeader(r, h);
    case 40:
        return ReadInfoHeader(r, h);
    case 52:
        return ReadV2Header(r, h);
    case 56:
        return ReadV3Header(r, h);
    case 64:
        return ReadOs2Header(r, h);
    case 108:
        return ReadV4Header(r, h);
    case 124:
        return ReadV5Header(r, h);
    default:
        // Nothing is read, and the reader is not marked overrun.
        return;
    }
}

const char* HeaderVersionName(DWORD dwSize)
{
    switch (dwSize)
    {
    case 12:
        return "BITMAPCOREHEADER, OS/2 1.x";
    case 16:
    case 64:
        return "OS/2 2.x";
    case 40:
        return "BITMAPINFOHEADER";
    case 52:
        return "BITMAPV2INFOHEADER";
    case 56:
        return "BITMAPV3INFOHEADER";
    case 108:
        return "BITMAPV4HEADER";
    case 124:
        return "BITMAPV5HEADER";
    default:
        return "no version of the format";
    }
}

} // namespace zeb::bmp
