// Internal to the stand-in: the platform's sharing rule for open files,
// enforced among the threads and processes of the machine. An open with
// access A and share mode S succeeds only if, for every open handle of the
// same file with access A' and share mode S', S' allows A and S allows A'.
//
// POSIX knows no such rule, so each file's table lives in a lock file of its
// own (named by the file's device and inode, in /dev/shm, else /tmp) as
// open-file-description locks on four bytes, "has read", "has write",
// "denies read" and "denies write": the kernel keeps them, they belong to
// the handle that took them, and they vanish with it, however its process
// ends. The lock file goes when its last handle leaves; one left by a crash
// holds no locks and is taken over by the next handle. A child made by fork
// shares its parent's entries, as a child process inherits handles; closing
// them there ends none.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

namespace zeb::platform::kernel
{

// One handle's place in the share table of its file; it leaves the table
// when destroyed.
class ShareEntry
{
  public:
    ShareEntry() = default;
    ~ShareEntry()
    {
        Leave();
    }
    ShareEntry(const ShareEntry&) = delete;
    ShareEntry& operator=(const ShareEntry&) = delete;

    // Enters the table of the file open on `fd` (which must stay open while
    // the entry lives) with dwAccess (GENERIC_READ, GENERIC_WRITE) and
    // dwShare (FILE_SHARE_READ, FILE_SHARE_WRITE). 0 on success;
    // ERROR_SHARING_VIOLATION when a handle of the file forbids this one or
    // is forbidden by it; another code when the table cannot be reached.
    // Files that are not regular files (pipes, devices) are not shared out:
    // any open of them succeeds.
    DWORD Enter(int fd, DWORD dwAccess, DWORD dwShare);
    // Leaves the table (nothing when not in one).
    void Leave();
    // Hands the entry to an owner that keeps plain descriptors (CFile,
    // whose layout is public): the lock file's descriptor, -1 when none,
    // for LeaveShareTable.
    int Release();

  private:
    int m_fd = -1;
    int m_lockFd = -1;
};

// Leaves the table of the file open on `fd` that `lockFd` (from
// ShareEntry::Release) holds a place in; nothing for -1.
void LeaveShareTable(int fd, int lockFd);

} // namespace zeb::platform::kernel
