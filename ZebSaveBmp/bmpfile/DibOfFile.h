// From the bytes of a .bmp file to the packed DIB that CDibData holds: the
// one way a file becomes a held image, through the codec's reading of it.
// CDibData::Load uses it after its one read of the file; a program that has
// the bytes already uses it directly.
//
// What the held DIB is:
// - A file whose 40-byte header already lays out its pixels where the file
//   has them (BI_RGB or BI_BITFIELDS, the rows right behind the header, the
//   masks and the colour table, all of them in the file) is held byte for
//   byte as stored.
// - Any other file that the codec decodes is held as the codec's image,
//   under a new 40-byte header: four-mask files as BI_BITFIELDS with the
//   file's colour masks (alpha is not held), a colour-table count above 8
//   bits that the file does not hold ignored, a gap before the pixels taken
//   as the codec takes it, a short table as the entries present, a last row
//   without its padding padded with zeros, a run-length stream as its
//   decoded rows, and every other header version the codec reads.
// - A 2-bit file, which no GDI shows and the codec does not decode, is held
//   as stored when its rows lie where its header lays them out.
// - Everything else is refused, with the codec's words.
#pragma once

#include "ZebSaveBmp/dib/Scoped.h"
#include "ZebSaveBmp/platform/win32.h"

#include <span>
#include <string>

namespace zeb
{

// What the bytes of a .bmp file became.
struct FileDib
{
    // The packed DIB (a 40-byte header first) in a movable, unlocked block,
    // for the receiver to own; empty when the file was refused.
    OwnedBlock block{NULL};
    // Why the file was refused: the last-error code to leave (0 when the
    // bytes are no bitmap file at all, which sets none; ERROR_NOT_ENOUGH_MEMORY
    // for an image no 32-bit process could hold or a block that cannot be
    // had; ERROR_INVALID_PARAMETER for every other refusal) and the words.
    DWORD dwError = 0;
    std::string why;
    // The block is the file's DIB as stored, laid out as every reader reads
    // it; otherwise it is the codec's image, which a system's own reader may
    // read otherwise (or not at all).
    bool bStored = false;

    bool Ok() const
    {
        return block.Get() != NULL;
    }
};

// Whether the packed DIB begins with a BITMAPINFOHEADER, the one header
// CDibData holds.
bool HasInfoHeader(std::span<const BYTE> dib);

// The packed DIB of a file whose first 14 bytes are `fileHeader` and whose
// remaining cbStored bytes fill the unlocked block `stored`. The block
// comes back as the result when the file is held as stored, and is freed
// otherwise. Reads no byte beyond those cbStored.
FileDib DibOfFile(const BITMAPFILEHEADER& fileHeader, OwnedBlock stored, DWORD cbStored);

// The same for a whole file held in memory; the bytes are copied.
FileDib DibOfFileBytes(std::span<const BYTE> file);

} // namespace zeb
