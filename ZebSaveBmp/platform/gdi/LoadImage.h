// Internal to the stand-in: the last-error code LoadImageA leaves for a file
// that the .bmp reader refuses.
#pragma once

#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/platform/win32.h"

namespace zeb::platform::gdi
{

// ERROR_NOT_ENOUGH_MEMORY for TooLarge, ERROR_NOT_SUPPORTED for Unsupported,
// ERROR_INVALID_DATA otherwise.
constexpr DWORD LastErrorOf(zeb::bmp::Refusal why)
{
    switch (why)
    {
    case zeb::bmp::Refusal::TooLarge:
        return ERROR_NOT_ENOUGH_MEMORY;
    case zeb::bmp::Refusal::Unsupported:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_INVALID_DATA;
    }
}

} // namespace zeb::platform::gdi
