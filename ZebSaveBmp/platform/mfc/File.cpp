// CFile on POSIX descriptors, with the platform's error codes and sharing
// rules. Windows has its own (FileWin32.cpp).
#if !defined(_WIN32)
#include "ZebSaveBmp/platform/kernel/Descriptor.h"
#include "ZebSaveBmp/platform/kernel/Errno.h"
#include "ZebSaveBmp/platform/kernel/ShareTable.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/mfc/FileModes.h"
#include "ZebSaveBmp/platform/testing.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

using zeb::testing::Fault;

namespace
{

using zeb::platform::Descriptor;
using zeb::platform::kernel::ShareEntry;

// The open(2) flags for CFile's flags, or -1 for an access mode that does
// not exist. Never O_TRUNC: a file is emptied only once the sharing rules
// let the open through, as the platform leaves a file it refuses untouched.
int PosixOpenFlags(UINT nOpenFlags)
{
    int flags = O_CLOEXEC;
    switch (nOpenFlags & zeb::platform::kFileAccessMask)
    {
    case CFile::modeRead:
        flags |= O_RDONLY;
        break;
    case CFile::modeWrite:
        flags |= O_WRONLY;
        break;
    case CFile::modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        return -1;
    }
    if (nOpenFlags & CFile::modeCreate)
    {
        flags |= O_CREAT;
    }
    return flags;
}

bool Truncates(UINT nOpenFlags)
{
    return (nOpenFlags & CFile::modeCreate) && !(nOpenFlags & CFile::modeNoTruncate);
}

// Empties the file open on `fd`; a read-only descriptor cannot, so the path
// is opened for it once more.
DWORD Truncate(int fd, UINT nOpenFlags, const char* path)
{
    if ((nOpenFlags & zeb::platform::kFileAccessMask) != CFile::modeRead)
    {
        return ftruncate(fd, 0) == 0 ? 0 : zeb::platform::WinErrorFromErrno(errno);
    }
    const Descriptor writer(open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    return writer.Get() >= 0 ? 0 : zeb::platform::WinErrorFromErrno(errno, path);
}

// The Windows code of an injected fault: the one asked for, else the
// operation's usual one.
bool Injected(Fault what, DWORD dwUsual, DWORD* pCode)
{
    DWORD error = 0;
    if (!zeb::testing::ShouldFail(what, &error))
    {
        return false;
    }
    *pCode = error ? error : dwUsual;
    return true;
}

int OpenRetrying(const char* path, int flags)
{
    int fd;
    do
    {
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the file as CFile's flags ask, among its other handles by the
// sharing rules, and empties it only once they let it through: 0, or the
// Windows code of the failure.
DWORD OpenShared(const char* path, int flags, UINT nOpenFlags, DWORD dwShare, Descriptor& fd,
                 ShareEntry& share)
{
    fd.Reset(OpenRetrying(path, flags));
    if (fd.Get() < 0)
    {
        return zeb::platform::WinErrorFromErrno(errno, path);
    }
    struct stat st
    {
    };
    if (fstat(fd.Get(), &st) != 0)
    {
        return zeb::platform::WinErrorFromErrno(errno);
    }
    if (S_ISDIR(st.st_mode))
    {
        return ERROR_ACCESS_DENIED; // opens for reading on POSIX; the platform refuses it
    }
    if (const DWORD dwRefused =
            share.Enter(fd.Get(), zeb::platform::DesiredAccess(nOpenFlags), dwShare))
    {
        return dwRefused;
    }
    // Devices and pipes have nothing to empty, as O_TRUNC leaves them.
    return Truncates(nOpenFlags) && S_ISREG(st.st_mode) ? Truncate(fd.Get(), nOpenFlags, path) : 0;
}

} // namespace

CFile::CFile() : m_fd(-1), m_shareFd(-1)
{
}

CFile::~CFile()
{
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
    const int flags = PosixOpenFlags(nOpenFlags);
    const DWORD dwShare = zeb::platform::ShareMode(nOpenFlags);
    if (!lpszFileName || flags < 0 || dwShare == zeb::platform::kNoShareMode || IsOpen())
    {
        return fail(ERROR_INVALID_PARAMETER);
    }
    DWORD dwCode = 0;
    if (Injected(Fault::FileOpen, ERROR_ACCESS_DENIED, &dwCode))
    {
        return fail(dwCode);
    }
    Descriptor fd;
    ShareEntry share; // leaves before the descriptor closes
    if (const DWORD dwError = OpenShared(lpszFileName, flags, nOpenFlags, dwShare, fd, share))
    {
        return fail(dwError);
    }
    m_shareFd = share.Release();
    m_fd = fd.Release();
    m_strFileName = lpszFileName;
    zeb::testing::CountUp(zeb::testing::Counted::OpenFile);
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
    DWORD dwCode = 0;
    if (Injected(Fault::FileRead, ERROR_READ_FAULT, &dwCode))
    {
        return dwCode;
    }
    BYTE* p = static_cast<BYTE*>(lpBuf);
    while (*pnRead < nCount)
    {
        const ssize_t n = read(m_fd, p + *pnRead, nCount - *pnRead);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return zeb::platform::WinErrorFromErrno(errno);
        }
        if (n == 0)
        {
            break;
        }
        *pnRead += UINT(n);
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
    DWORD dwCode = 0;
    if (Injected(Fault::FileWrite, ERROR_WRITE_FAULT, &dwCode))
    {
        return dwCode;
    }
    const BYTE* p = static_cast<const BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nCount)
    {
        const ssize_t n = write(m_fd, p + done, nCount - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return zeb::platform::WinErrorFromErrno(errno);
        }
        if (n == 0)
        {
            // Nothing written and no error: the device takes no more.
            return ERROR_DISK_FULL;
        }
        done += UINT(n);
    }
    return 0;
}

DWORD CFile::TrySeek(LONGLONG lOff, UINT nFrom, ULONGLONG* pPos)
{
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    if (nFrom > end)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const off_t pos = lseek(m_fd, off_t(lOff), kWhence[nFrom]);
    if (pos < 0)
    {
        return errno == EINVAL ? DWORD(ERROR_NEGATIVE_SEEK)
                               : zeb::platform::WinErrorFromErrno(errno);
    }
    *pPos = ULONGLONG(pos);
    return 0;
}

DWORD CFile::TryGetPosition(ULONGLONG* pPos) const
{
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    const off_t pos = lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
    {
        return zeb::platform::WinErrorFromErrno(errno);
    }
    *pPos = ULONGLONG(pos);
    return 0;
}

DWORD CFile::TryGetLength(ULONGLONG* pcb) const
{
    if (!IsOpen())
    {
        return ERROR_INVALID_HANDLE;
    }
    struct stat st
    {
    };
    if (fstat(m_fd, &st) != 0)
    {
        return zeb::platform::WinErrorFromErrno(errno);
    }
    *pcb = ULONGLONG(st.st_size);
    return 0;
}

DWORD CFile::TryClose()
{
    if (!IsOpen())
    {
        return 0;
    }
    // The descriptor is gone after close(2) whatever it reports, so the
    // object is closed before the error is raised.
    const int fd = Release();
    DWORD dwCode = 0;
    const bool injected = Injected(Fault::FileClose, ERROR_IO_DEVICE, &dwCode);
    const int rc = close(fd);
    const int err = errno;
    if (injected)
    {
        return dwCode;
    }
    if (rc != 0 && err != EINTR)
    {
        return zeb::platform::WinErrorFromErrno(err);
    }
    return 0;
}

void CFile::Abort()
{
    if (IsOpen())
    {
        close(Release());
    }
}

BOOL CFile::IsOpen() const
{
    return m_fd >= 0 ? TRUE : FALSE;
}

LPCSTR CFile::GetFilePath() const
{
    return m_strFileName.c_str();
}

int CFile::Release()
{
    zeb::platform::kernel::LeaveShareTable(m_fd, m_shareFd);
    const int fd = m_fd;
    m_fd = -1;
    m_shareFd = -1;
    zeb::testing::CountDown(zeb::testing::Counted::OpenFile);
    return fd;
}

#endif // !_WIN32
