// LoadImageA on arbitrary bytes: written to a temporary file, loaded, the
// section deleted. The same bytes also go through the reader's RGBA path.
#include "TempFile.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zeb::fuzz::TempFile file("loadimage");
    if (!file.Write(data, size))
    {
        std::abort(); // the harness itself is broken
    }
    HANDLE section =
        LoadImageA(nullptr, file.Path(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (section != nullptr)
    {
        DeleteObject(section);
    }
    const auto image = zeb::bmp::Decode(std::span<const BYTE>(data, size));
    // The RGBA path is the same for every size; large images only slow the search.
    if (image.Ok() && uint64_t(image.Value().layout.width) * image.Value().layout.height <= 1 << 20)
    {
        (void)zeb::bmp::ToRgba(image.Value());
    }
    return 0;
}
