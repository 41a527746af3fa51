#include "Os.h"
#include "Cli.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

namespace zeb::tools
{

#ifdef _WIN32

// Standard input and output carry the files' bytes unchanged.
void PrepareProcess()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// Asked of the handle itself: the C run-time's own answer follows what a
// parent started through it handed down, even when the handle has been
// redirected since, and it takes NUL for a terminal.
bool IsTerminal(int fd)
{
    DWORD dwMode = 0;
    const intptr_t handle = _get_osfhandle(fd);
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &dwMode) != 0;
}

std::string RenameOver(const std::string& from, const std::string& to)
{
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        return ErrorText(GetLastError());
    }
    return "";
}

namespace
{

// Windows flushes only what a handle may write.
constexpr int kFlushAccess = O_RDWR;

int FlushDescriptor(int fd)
{
    return _commit(fd);
}

} // namespace

std::string SystemTempDir()
{
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(DWORD(sizeof(dir)), dir);
    if (n == 0 || n >= sizeof(dir))
    {
        return ".";
    }
    while (n > 1 && (dir[n - 1] == '\\' || dir[n - 1] == '/'))
    {
        --n;
    }
    return std::string(dir, n);
}

DWORD LastSystemCode()
{
    return DWORD(_doserrno);
}

bool SpeaksWindowsCodes()
{
    return true;
}

#else

void PrepareProcess()
{
    // A closed pipe is an error to report (and temporaries to remove), not
    // a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file grown past the size limit: the write fails and the
    // old file stays.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool IsTerminal(int fd)
{
    return isatty(fd) != 0;
}

std::string RenameOver(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? "" : SystemText(errno);
}

namespace
{

constexpr int kFlushAccess = O_RDONLY;

int FlushDescriptor(int fd)
{
    return fsync(fd);
}

} // namespace

std::string SystemTempDir()
{
    return "/tmp";
}

DWORD LastSystemCode()
{
    return 0;
}

bool SpeaksWindowsCodes()
{
    return false;
}

#endif

unsigned AvailableProcessors()
{
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    {
        return unsigned(CPU_COUNT(&set));
    }
#endif
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

std::string FlushToDisk(const std::string& path)
{
    const int fd = open(path.c_str(), kFlushAccess | O_CLOEXEC);
    if (fd < 0)
    {
        return SystemText(errno);
    }
    const int ok = FlushDescriptor(fd);
    const int error = errno;
    close(fd);
    return ok == 0 ? "" : SystemText(error);
}

} // namespace zeb::tools
