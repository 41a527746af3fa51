// What the program needs of the operating system where POSIX and Windows
// part ways; the rest of the program is written against the POSIX names.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

// Descriptors the program opens are neither inherited nor translated: every
// file it reads or writes is bytes, never text.
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
// Ctrl+Break is what a console sends in place of a hangup.
#define SIGHUP SIGBREAK

using uid_t = int;
using gid_t = int;

// A Windows file has no POSIX owner to hand on: the replacement takes the
// access its directory gives, as any new file there does.
inline int chown(const char*, uid_t, gid_t)
{
    return 0;
}
inline char* realpath(const char* path, char* resolved)
{
    return _fullpath(resolved, path, PATH_MAX);
}
#endif

namespace zeb::tools
{

// What may end a directory's part of a path.
#ifdef _WIN32
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPathSeparators[] = "/";
#endif

// Before anything else: what the system does to a process by default that
// the program must not suffer.
void PrepareProcess();

// Ends the program as a filter ends whose reader has gone: by SIGPIPE where
// there is one, without a message.
[[noreturn]] void EndAsAClosedPipe();

// The program's arguments as UTF-8: on Windows from the UTF-16 command line,
// whatever the ANSI code page, elsewhere as given.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

// Whether the descriptor is a terminal (on Windows, a console).
bool IsTerminal(int fd);

// Puts `from` in the place of `to`, replacing a file there; "" when done,
// else the system's words.
std::string RenameOver(const std::string& from, const std::string& to);

// Waits until the file's bytes are on the disk; "" when they are, else the
// system's words.
std::string FlushToDisk(const std::string& path);

// The processors this process may run on (at least 1): those of its
// affinity where the system says, else all the machine has.
unsigned AvailableProcessors();

// The processors that the work of one job may spread over (at least 1):
// all that the process may run on, or while jobs run side by side
// (ShareProcessors), their share.
unsigned WorkProcessors();
// From now on `jobs` jobs run at once (1: one alone).
void ShareProcessors(unsigned jobs);

// What tells the file at `path` apart from every other on the system
// (the same for two names of one file); "" when there is none there.
std::string FileIdentity(const std::string& path);

// "" when `path` is a directory, else the system's words for why not.
std::string NotADirectory(const std::string& path);

// Where temporaries go when TMPDIR does not say.
std::string SystemTempDir();

// Fills `p` with n bytes of the system's random source (never a seeded
// sequence that another process could draw as well); false when it fails.
bool RandomBytes(void* p, size_t n);

// Marks an open temporary as in use, for as long as fd stays open, against
// another run's clean-up of stale temporaries (RemoveUnusedFile); whether fd
// must stay open for that. Windows refuses to delete a file that is open,
// and the library opens its file for itself alone there: false.
bool HoldAgainstCleaners(int fd);

// Removes the regular file at `path` if it is this user's and no run holds
// it (HoldAgainstCleaners); never follows a link. Whether it was removed.
bool RemoveUnusedFile(const std::string& path);

// The operating system's code behind the C library's last failure, 0 where
// errno is the system's own.
DWORD LastSystemCode();

// Whether a code that the library left is the system's own words' to tell;
// otherwise its counterpart in errno tells it.
bool SpeaksWindowsCodes();

} // namespace zeb::tools
