// Internal to the GDI stand-in: how its calls fail.
#pragma once

#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/platform/win32.h"

namespace zeb::platform::gdi
{

// Leaves the code and gives the failure value.
template <class T> T Fail(DWORD error, T result = T())
{
    SetLastError(error);
    return result;
}

// True when a test injected a failure of this call. It leaves the code the
// test asked for, else `ownError`; 0 leaves the thread's code alone, as GDI's
// conversions do when they fail.
inline bool Injected(zeb::testing::Fault what, DWORD ownError)
{
    DWORD error = 0;
    if (!zeb::testing::ShouldFail(what, &error))
    {
        return false;
    }
    if (error || ownError)
    {
        SetLastError(error ? error : ownError);
    }
    return true;
}

} // namespace zeb::platform::gdi
