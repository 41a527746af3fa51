// Internal to the stand-in: POSIX errors as the Windows error codes that the
// platform would leave for the same failure.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

namespace zeb::platform
{

// For a failed open of `path` (may be NULL): ENOENT becomes
// ERROR_PATH_NOT_FOUND when a directory on the way is missing, else
// ERROR_FILE_NOT_FOUND.
ZEB_PLATFORM_API DWORD WinErrorFromErrno(int err, const char* path = nullptr);

} // namespace zeb::platform
