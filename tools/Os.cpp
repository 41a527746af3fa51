#ifdef _WIN32
// rand_s, the C run-time's door to the system's random source.
#define _CRT_RAND_S
#endif
#include "Os.h"
#include "Cli.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#include <cstring>
#include <shellapi.h>
#else
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#endif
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

std::vector<std::string> ArgumentsOf(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
    {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
    {
        const int cb = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        std::string utf8(size_t(cb > 0 ? cb : 1), '\0');
        if (cb > 0)
        {
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), cb, NULL, NULL);
        }
        utf8.resize(utf8.size() - 1);
        arguments.push_back(std::move(utf8));
    }
    LocalFree(wide);
    return arguments;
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

bool RandomBytes(void* p, size_t n)
{
    BYTE* bytes = static_cast<BYTE*>(p);
    for (size_t i = 0; i < n; i += sizeof(unsigned int))
    {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
        {
            return false;
        }
        std::memcpy(bytes + i, &value, std::min(n - i, sizeof(value)));
    }
    return true;
}

bool HoldAgainstCleaners(int)
{
    return false;
}

void EndAsAClosedPipe()
{
    std::fflush(stderr);
    _exit(1);
}

bool RemoveUnusedFile(const std::string& path)
{
    // A file another process has open is not deleted; links are not files
    // FindFirstFile gives this far.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    {
        return false;
    }
    return DeleteFileA(path.c_str()) != 0;
}

DWORD LastSystemCode()
{
    return DWORD(_doserrno);
}

bool SpeaksWindowsCodes()
{
    return true;
}

// The C run-time's stat finds no "dir\\" and leaves no system code for
// what it does not find.
std::string NotADirectory(const std::string& path)
{
    const DWORD dwAttributes = GetFileAttributesA(path.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
    {
        return PlatformText(GetLastError());
    }
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "" : SystemText(ENOTDIR);
}

// The C run-time's stat numbers no files on Windows: the volume and the
// file's index there do.
std::string FileIdentity(const std::string& path)
{
    const HANDLE hFile =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        return "";
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL bKnown = GetFileInformationByHandle(hFile, &info);
    CloseHandle(hFile);
    if (!bKnown)
    {
        return "";
    }
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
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

std::vector<std::string> ArgumentsOf(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void EndAsAClosedPipe()
{
    std::fflush(stderr);
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);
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

bool RandomBytes(void* p, size_t n)
{
    BYTE* bytes = static_cast<BYTE*>(p);
    while (n > 0)
    {
        const ssize_t got = getrandom(bytes, n, 0);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            return false;
        }
        bytes += got;
        n -= size_t(got);
    }
    return true;
}

// An advisory lock, which the library's own opening of the file to write
// it does not notice, and which the kernel drops when the run dies.
bool HoldAgainstCleaners(int fd)
{
    return flock(fd, LOCK_SH | LOCK_NB) == 0;
}

bool RemoveUnusedFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        return false;
    }
    struct stat held;
    struct stat named;
    // The name must still be the file that was opened and locked: a run
    // that replaced it meanwhile keeps its own.
    const bool removable = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                           held.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
                           named.st_dev == held.st_dev && unlink(path.c_str()) == 0;
    close(fd);
    return removable;
}

DWORD LastSystemCode()
{
    return 0;
}

bool SpeaksWindowsCodes()
{
    return false;
}

std::string NotADirectory(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
    {
        return SystemText(errno);
    }
    return S_ISDIR(st.st_mode) ? "" : SystemText(ENOTDIR);
}

std::string FileIdentity(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
    {
        return "";
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

#endif

namespace
{

std::atomic<unsigned> g_jobsAtOnce{1};

} // namespace

unsigned AvailableProcessors()
{
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    {
        return unsigned(CPU_COUNT(&set));
    }
#elif defined(_WIN32)
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    {
        unsigned n = 0;
        for (; process != 0; process &= process - 1)
        {
            ++n;
        }
        return n;
    }
#endif
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

unsigned WorkProcessors()
{
    const unsigned jobs = g_jobsAtOnce.load();
    return std::max(1u, AvailableProcessors() / (jobs > 0 ? jobs : 1));
}

void ShareProcessors(unsigned jobs)
{
    g_jobsAtOnce.store(jobs);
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
