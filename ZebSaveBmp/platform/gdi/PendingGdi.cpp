// A stand-in for USER's LoadImageA while its implementation is being merged:
// weak, so that the real definition replaces it, and failing as an operation
// this system does not support.
#include "ZebSaveBmp/platform/win32.h"

extern "C" {

__attribute__((weak)) HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR, UINT, int, int, UINT)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}

} // extern "C"
