#include "ZebSaveBmp/platform/kernel/ShareTable.h"

#include "ZebSaveBmp/platform/kernel/Errno.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zeb::platform::kernel
{
namespace
{

// Bytes of a lock file. The guard is held, exclusively, while a handle
// enters or leaves; the claims are shared by every handle that has them.
enum Slot : off_t
{
    kGuard,
    kHasRead,
    kHasWrite,
    kDeniesRead,
    kDeniesWrite,
};
constexpr off_t kFirstClaim = kHasRead;
constexpr off_t kClaims = 4;

// 0, or the errno of the failure.
int Lock(int fd, short type, off_t start, off_t length, bool wait)
{
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0)
    {
        if (errno != EINTR)
        {
            return errno;
        }
    }
    return 0;
}

// Whether a handle other than the lock file's own holds a lock in the
// range; an unanswered question counts as yes.
bool HeldByOthers(int lockFd, off_t start, off_t length = 1)
{
    struct flock fl
    {
    };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fcntl(lockFd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
}

// Where every process looks: /dev/shm, a memory file system on Linux, or
// /tmp.
const std::string& LockDirectory()
{
    static const std::string dir = [] {
        for (const char* candidate : {"/dev/shm", "/tmp"})
        {
            struct stat st
            {
            };
            if (stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) &&
                access(candidate, W_OK | X_OK) == 0)
            {
                return std::string(candidate);
            }
        }
        return std::string("/tmp");
    }();
    return dir;
}

std::string LockPath(const struct stat& file)
{
    char name[64];
    std::snprintf(name, sizeof name, "/zebsavebmp-share-%llx-%llx",
                  static_cast<unsigned long long>(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    return LockDirectory() + name;
}

bool NamesFile(const std::string& path, int fd)
{
    struct stat named
    {
    }, open{};
    return stat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// The lock file at `path`, its guard held: the one the path names once the
// guard is ours, as a handle that left may have removed the file opened
// while it held the guard. -1 and *pError on failure.
int OpenGuarded(const std::string& path, DWORD* pError)
{
    for (;;)
    {
        int fd;
        do
        {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
        {
            *pError = WinErrorFromErrno(errno);
            return -1;
        }
        // Handles of other users share the table too, whatever the umask;
        // only the file's owner can widen it, and nothing depends on it.
        [[maybe_unused]] const int widened = fchmod(fd, 0666);
        if (const int err = Lock(fd, F_WRLCK, kGuard, 1, true))
        {
            close(fd);
            *pError = WinErrorFromErrno(err);
            return -1;
        }
        if (NamesFile(path, fd))
        {
            return fd;
        }
        close(fd);
    }
}

// With the guard held: the claims end, and the lock file goes when no other
// handle has any.
void LeaveGuarded(int fd, int lockFd)
{
    struct stat file
    {
    };
    if (fstat(fd, &file) == 0)
    {
        const std::string path = LockPath(file);
        if (!HeldByOthers(lockFd, kFirstClaim, kClaims) && NamesFile(path, lockFd))
        {
            unlink(path.c_str());
        }
    }
    close(lockFd);
}

// The process that entered a table through each lock descriptor. A child
// made by fork inherits the descriptors and with them the very same locks,
// so what it closes must leave its parent's entries as they are.
class Owners
{
  public:
    void Add(int lockFd)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pids[lockFd] = getpid();
    }
    // Whether this process entered through lockFd; forgets it either way.
    bool Remove(int lockFd)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_pids.find(lockFd);
        const bool own = it != m_pids.end() && it->second == getpid();
        if (it != m_pids.end())
        {
            m_pids.erase(it);
        }
        return own;
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<int, pid_t> m_pids;
};

Owners& TheOwners()
{
    static Owners owners;
    return owners;
}

} // namespace

DWORD ShareEntry::Enter(int fd, DWORD dwAccess, DWORD dwShare)
{
    Leave();
    struct stat file
    {
    };
    if (fstat(fd, &file) != 0)
    {
        return WinErrorFromErrno(errno);
    }
    if (!S_ISREG(file.st_mode))
    {
        return 0;
    }
    DWORD error = 0;
    const int lockFd = OpenGuarded(LockPath(file), &error);
    if (lockFd < 0)
    {
        return error;
    }
    const bool reads = dwAccess & GENERIC_READ, writes = dwAccess & GENERIC_WRITE;
    const bool deniesRead = !(dwShare & FILE_SHARE_READ);
    const bool deniesWrite = !(dwShare & FILE_SHARE_WRITE);
    const bool refused = (reads && HeldByOthers(lockFd, kDeniesRead)) ||
                         (writes && HeldByOthers(lockFd, kDeniesWrite)) ||
                         (deniesRead && HeldByOthers(lockFd, kHasRead)) ||
                         (deniesWrite && HeldByOthers(lockFd, kHasWrite));
    if (refused)
    {
        LeaveGuarded(fd, lockFd);
        return ERROR_SHARING_VIOLATION;
    }
    const struct
    {
        bool held;
        Slot slot;
    } claims[] = {{reads, kHasRead},
                  {writes, kHasWrite},
                  {deniesRead, kDeniesRead},
                  {deniesWrite, kDeniesWrite}};
    for (const auto& claim : claims)
    {
        const int err = claim.held ? Lock(lockFd, F_RDLCK, claim.slot, 1, false) : 0;
        if (err)
        {
            LeaveGuarded(fd, lockFd);
            return WinErrorFromErrno(err);
        }
    }
    Lock(lockFd, F_UNLCK, kGuard, 1, false);
    TheOwners().Add(lockFd);
    m_fd = fd;
    m_lockFd = lockFd;
    return 0;
}

void ShareEntry::Leave()
{
    const int fd = m_fd;
    LeaveShareTable(fd, Release());
}

int ShareEntry::Release()
{
    const int lockFd = m_lockFd;
    m_fd = -1;
    m_lockFd = -1;
    return lockFd;
}

void LeaveShareTable(int fd, int lockFd)
{
    if (lockFd < 0)
    {
        return;
    }
    if (!TheOwners().Remove(lockFd))
    {
        close(lockFd); // inherited: the parent's entry stays
        return;
    }
    if (Lock(lockFd, F_WRLCK, kGuard, 1, true) != 0)
    {
        close(lockFd); // the claims end; the lock file stays for the next handle
        return;
    }
    LeaveGuarded(fd, lockFd);
}

} // namespace zeb::platform::kernel
