// CFile on the system's file handles, as the class library has it: the
// system's own error codes, and its sharing rules enforced.
#if defined(_WIN32)

#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/mfc/FileModes.h"

// Runs CFile on a Win32 file handle. Open translates the flags and stores the handle only once the
// system has granted it; from then on m_hFile alone decides whether the object is open. The Try
// operations test that first and return an error code, which the inline members of the class turn
// into exceptions. Closing empties the object before the handle is given up, so the same object
// can be opened again.
IMPLEMENT_DYNAMIC(CFile, CObject)

namespace
{

using zeb::platform::DesiredAccess;
using zeb::platform::ShareMode;

// modeCreate alone empties an existing file; with modeNoTruncate its contents stay. Without
// modeCreate the file must exist, and modeNoTruncate changes nothing.
DWORD CreationDisposition(UINT nOpenFlags)
{
    if (!(nOpenFlags & CFile::modeCreate))
    {
        return OPEN_EXISTING;
    }
    return (nOpenFlags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
}

} // namespace

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE)
{
}

CFile::~CFile()
{
    // Within a destructor this runs CFile's own Abort, even when a derived class overrides it.
    Abort();
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    auto fail = [&](DWORD dwCode) {
        SetLastError(dwCode);
        if (pError)
        {
            pError->m_cause = CFileException::OsErrorToException(LONG(dwCode));
            pError->m_lOsError = LONG(dwCode);
            pError->m_strFileName = lpszFileName ? lpszFileName : "";
        }
        return FALSE;
    };
    const DWORD dwAccess = DesiredAccess(nOpenFlags);
    const DWORD dwShare = ShareMode(nOpenFlags);
    // An access of 0 has to be stopped here, since CreateFileA accepts it and gives a handle that
    // cannot read or write. An object already open is refused, as a second handle would overwrite
    // the first and leak it.
    if (!lpszFileName || dwAccess == 0 || dwShare == zeb::platform::kNoShareMode || IsOpen())
    {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Child processes can inherit the handle unless modeNoInherit is given.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), NULL, (nOpenFlags & modeNoInherit) ? FALSE : TRUE};
    const HANDLE h = CreateFileA(lpszFileName, dwAccess, dwShare, &sa,
                                 CreationDisposition(nOpenFlags), FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
    {
        return fail(GetLastError());
    }
    m_hFile = h;
    m_strFileName = lpszFileName;
    return TRUE;
}

DWORD CFile::TryRead(void* lpBuf, UINT nCount, UINT* pnRead)
{
    *pnRead = 0;
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    if (nCount == 0)
    {
        return 0;
    }
    if (!lpBuf)
    {
        return ERROR_INVALID_PARAMETER;
    }
    BYTE* p = static_cast<BYTE*>(lpBuf);
    // A successful ReadFile may deliver less than asked, from a pipe for instance: of 100 bytes,
    // 60 may come first, then 40 at offset 60. The end of the file leaves *pnRead short and still
    // counts as success.
    while (*pnRead < nCount)
    {
        DWORD n = 0;
        if (!ReadFile(m_hFile, p + *pnRead, nCount - *pnRead, &n, NULL))
        {
            return GetLastError();
        }
        if (n == 0)
        {
            break;
        }
        *pnRead += n;
    }
    return 0;
}

DWORD CFile::TryWrite(const void* lpBuf, UINT nCount)
{
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    if (nCount == 0)
    {
        return 0;
    }
    if (!lpBuf)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const BYTE* p = static_cast<const BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nCount)
    {
        DWORD n = 0;
        if (!WriteFile(m_hFile, p + done, nCount - done, &n, NULL))
        {
            return GetLastError();
        }
        if (n == 0)
        {
            // Nothing written and no error: the device takes no more.
            return ERROR_DISK_FULL;
        }
        done += n;
    }
    return 0;
}

DWORD CFile::TrySeek(LONGLONG lOff, UINT nFrom, ULONGLONG* pPos)
{
    static const DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    // Keeps the index within kMethod, whose order must match SeekPosition: begin 0, current 1, end
    // 2.
    if (nFrom > end)
    {
        return ERROR_INVALID_PARAMETER;
    }
    LARGE_INTEGER off;
    off.QuadPart = lOff;
    LARGE_INTEGER pos;
    if (!SetFilePointerEx(m_hFile, off, &pos, kMethod[nFrom]))
    {
        return GetLastError();
    }
    *pPos = ULONGLONG(pos.QuadPart);
    return 0;
}

DWORD CFile::TryGetPosition(ULONGLONG* pPos) const
{
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER pos;
    // A move of zero bytes from the current position reports it without changing it.
    if (!SetFilePointerEx(m_hFile, zero, &pos, FILE_CURRENT))
    {
        return GetLastError();
    }
    *pPos = ULONGLONG(pos.QuadPart);
    return 0;
}

DWORD CFile::TryGetLength(ULONGLONG* pcb) const
{
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size))
    {
        return GetLastError();
    }
    *pcb = ULONGLONG(size.QuadPart);
    return 0;
}

DWORD CFile::TryClose()
{
    if (!IsOpen())
    {
        return 0;
    }
    // Copied first because Release forgets the handle without closing it. As the object is already
    // empty when CloseHandle fails, the destructor does not close the handle a second time.
    const HANDLE h = m_hFile;
    Release();
    return CloseHandle(h) ? 0 : GetLastError();
}

void CFile::Abort()
{
    if (IsOpen())
    {
        const HANDLE h = m_hFile;
        Release();
        CloseHandle(h);
    }
}

BOOL CFile::IsOpen() const
{
    return m_hFile != INVALID_HANDLE_VALUE ? TRUE : FALSE;
}

LPCSTR CFile::GetFilePath() const
{
    return m_strFileName.c_str();
}

void CFile::Release()
{
    // The file name is kept, so that an error from closing can still name the file through
    // GetFilePath.
    m_hFile = INVALID_HANDLE_VALUE;
}

#endif // _WIN32
