// CFile's open flags in the system's terms: what a handle may do, and what
// it lets other handles of the file do.
#pragma once

#include "ZebSaveBmp/platform/mfc.h"

namespace zeb::platform
{

constexpr UINT kFileAccessMask = 0x0003;
constexpr UINT kFileShareMask = 0x0070;
constexpr DWORD kNoShareMode = ~DWORD(0);

// GENERIC_* for CFile's access mode, 0 for one that does not exist.
inline DWORD DesiredAccess(UINT nOpenFlags)
{
    switch (nOpenFlags & kFileAccessMask)
    {
    case CFile::modeRead:
        return GENERIC_READ;
    case CFile::modeWrite:
        return GENERIC_WRITE;
    case CFile::modeReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    default:
        return 0;
    }
}

// FILE_SHARE_* for CFile's share mode, or kNoShareMode for one that does not
// exist. Compatibility mode shares nothing, as exclusive does.
inline DWORD ShareMode(UINT nOpenFlags)
{
    switch (nOpenFlags & kFileShareMask)
    {
    case CFile::shareCompat:
    case CFile::shareExclusive:
        return 0;
    case CFile::shareDenyWrite:
        return FILE_SHARE_READ;
    case CFile::shareDenyRead:
        return FILE_SHARE_WRITE;
    case CFile::shareDenyNone:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
        return kNoShareMode;
    }
}

} // namespace zeb::platform
