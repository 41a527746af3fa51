// DecodeToBmp on arbitrary bytes taken as a WebP file, with alpha dropped and
// composited; whatever decodes must be a well-formed .bmp file.
#include "DecodedBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zeb::fuzz::DecodeBothWays(data, size, zeb::input::Format::Webp);
    return 0;
}
