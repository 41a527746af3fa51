// What a caught CFileException leaves behind: its Windows code as the
// thread's last-error code (clean-up on the way out may have changed it),
// and the exception itself released.
#pragma once

#include "ZebSaveBmp/platform/mfc.h"

namespace zeb
{

inline void TakeFileError(CFileException* e)
{
    const LONG lOsError = e->m_lOsError;
    e->Delete();
    if (lOsError > 0)
    {
        SetLastError(DWORD(lOsError));
    }
}

} // namespace zeb
