// A .bmp file read into a CDibData as a user of the class reads one: Load
// where the file has the 40-byte header that CDibData holds, the system's
// reader and a capture of its section for the other header versions.
#pragma once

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
};

// "" when dib holds the image afterwards, else what kept it from it, in
// words. The format the file stores goes to *pStored when given.
std::string ReadDib(const std::string& path, CDibData& dib, StoredFormat* pStored = nullptr);

} // namespace zeb::tools
