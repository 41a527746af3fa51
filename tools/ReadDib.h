// An input read into a CDibData as a user of the class reads a file: Load,
// and the system's reader with a capture of its section where Load does not
// take the file (other header versions, headers whose sizes Load distrusts),
// so that every command gives a file the verdict that LoadImageA gives it.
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
    // "" when CDibData::Load took the file, else why not (the system's
    // reader then read it, or refused it too).
    std::string loadRefusal;
};

// "" when dib holds the image afterwards, else what kept it from it, in
// words. The format the file stores goes to *pStored when given.
// A decoded block is handed to dib.
std::string ReadDib(Input& input, CDibData& dib, StoredFormat* pStored = nullptr);

// The image of the input `in` (a file or "-") read into dib; "" on success,
// else what kept it from it, in words. The watcher is told of the rows of
// an input of another format as they are decoded.
std::string ReadImage(const std::string& in, const Options& o, CDibData& dib,
                      RowWatcher* watcher = nullptr);

// The system's DIB section of the input; "" on success, else why not.
std::string LoadSection(Input& input, HBITMAP* phSection);

} // namespace zeb::tools
