// Exceptions of the class library, and what a file error code stands for.
#include "ZebSaveBmp/platform/mfc.h"

#include <cstdio>
#include <cstring>

// Turns Windows error codes into exception causes and into text for the user. OsErrorToException
// reduces a code to m_cause, while the code itself stays in m_lOsError. GetErrorMessage builds its
// sentence from that code and the file name, so the detail lost in the cause still reaches the
// user.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CFileException, CException)

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete)
{
}

void CException::Delete()
{
    // With TRUE the object must have come from new, and the catcher may not touch it after this
    // call.
    if (m_bAutoDelete)
    {
        delete this;
    }
}

BOOL CException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
    {
        *pnHelpContext = 0;
    }
    if (lpszError && nMaxError > 0)
    {
        *lpszError = '\0';
    }
    return FALSE;
}

CFileException::CFileException(int cause, LONG lOsError, LPCSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName ? lpszFileName : "")
{
}

CFileException::~CFileException() = default;

int CFileException::OsErrorToException(LONG lOsError)
{
    // Several codes share a cause, so it cannot be turned back into the code: read and write
    // faults both give hardIO. Unlisted codes, -1 among them, give genericException.
    switch (lOsError)
    {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

BOOL CFileException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    CException::GetErrorMessage(lpszError, nMaxError, pnHelpContext);
    if (!lpszError || nMaxError == 0)
    {
        return FALSE;
    }
    char text[512];
    // Inserts are ignored because no arguments are passed for them. A code without system text is
    // shown as its number, such as "error -1".
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       NULL, DWORD(m_lOsError), 0, text, DWORD(sizeof(text)), NULL) == 0)
    {
        std::snprintf(text, sizeof(text), "error %ld", long(m_lOsError));
    }
    if (m_strFileName.empty())
    {
        std::snprintf(lpszError, nMaxError, "%s", text);
    }
    else
    {
        // Cut to fit, terminator included: with nMaxError 8, "a.bmp" leaves only "a.bmp: ".
        std::snprintf(lpszError, nMaxError, "%s: %s", m_strFileName.c_str(), text);
    }
    return TRUE;
}
