/*
 * Translates errno values into Windows error codes through one switch and returns the code,
 * leaving the last error untouched. ENOENT alone looks past the number: it asks the file system
 * whether the directory is there. Values without a case of their own become ERROR_GEN_FAILURE.
 */
#include "ZebSaveBmp/platform/kernel/Errno.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace zeb::platform
{
namespace
{

bool ParentDirectoryExists(const char* path)
{
    std::string p(path);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
    {
        return true; // the current directory
    }
    // "/a.bmp" has its only slash at 0, where substr would give an empty path, so "/" is checked;
    // "out/a.bmp" checks "out".
    const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    struct stat st
    {
    };
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

DWORD WinErrorFromErrno(int err, const char* path)
{
    switch (err)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        // Without a path there is nothing to check, and ENOENT is ERROR_FILE_NOT_FOUND.
        return path && !ParentDirectoryExists(path) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return err == EROFS ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EIO:
        return ERROR_IO_DEVICE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace zeb::platform
