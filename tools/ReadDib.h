// An input read into a CDibData: a .bmp file through the library's one way
// from a file's bytes to a DIB (the same that CDibData::Load takes, for every
// header version the reader decodes), a decoding of another format as the
// block it was decoded into. Every command, on every system, gives a file
// the same verdict.
#pragma once

#include "Input.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <string>

namespace zeb::tools
{

// What the file stores, from its headers.
struct StoredFormat
{
    DWORD headerSize = 0;
    WORD bitCount = 0;
    DWORD compression = BI_RGB;
    // "" when CDibData::Load takes the file, else why not (the commands may
    // still read it: Load holds 40-byte headers only).
    std::string loadRefusal;
};

// Done when dib holds the image afterwards, else what kept it from it. The
// format the file stores goes to *pStored when given. A decoded block is
// handed to dib.
Status ReadDib(Input& input, CDibData& dib, StoredFormat* pStored = nullptr);

// A DIB section of the input's image.
Status LoadSection(Input& input, HBITMAP* phSection);

} // namespace zeb::tools
