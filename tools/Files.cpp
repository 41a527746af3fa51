#include "Files.h"
#include "Cli.h"
#include "Input.h"
#include "Os.h"
#include "ZebSaveBmp/codec/BmpReader.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zeb::tools
{
namespace
{

// Leaves room in a file name of 255 bytes for the temporary's own part.
constexpr size_t kStemMax = 200;

// Paths a signal handler may remove: fixed storage, no allocation, with
// room for the output of every job that runs at once. They are taken under
// the lock, and given back by the file's owner alone; whether a slot is in
// use is an atomic that a handler may read as well.
constexpr size_t kSlots = 64;
std::mutex g_slotsLock;
char g_pending[kSlots][PATH_MAX];
std::atomic<int> g_used[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RemovePendingAndDie(int sig)
{
    for (size_t i = 0; i < kSlots; ++i)
    {
        if (g_used[i])
        {
            unlink(g_pending[i]);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void WatchSignals()
{
    static std::once_flag watched;
    std::call_once(watched, [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
        {
            std::signal(sig, RemovePendingAndDie);
        }
    });
}

int Remember(const std::string& path)
{
    WatchSignals();
    const std::lock_guard<std::mutex> lock(g_slotsLock);
    for (size_t i = 0; i < kSlots; ++i)
    {
        if (!g_used[i] && path.size() < PATH_MAX)
        {
            std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
            g_used[i] = 1;
            return int(i);
        }
    }
    return -1;
}

// What every temporary's name carries after its stem, then a random part:
// a temporary that a killed run left is known by it.
constexpr char kTempMark[] = ".zebsavebmp-";
constexpr int kNameAttempts = 100;
constexpr size_t kRandomChars = 12;
// A temporary no run has touched for this long is one a killed run left.
constexpr auto kStaleAge = std::chrono::hours(24);

bool RandomSuffix(std::string* pSuffix)
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    BYTE bytes[kRandomChars];
    if (!RandomBytes(bytes, sizeof(bytes)))
    {
        return false;
    }
    pSuffix->clear();
    for (BYTE b : bytes)
    {
        pSuffix->push_back(kChars[b % (sizeof(kChars) - 1)]);
    }
    return true;
}

// ".NAME.zebsavebmp-" and a random part of its length.
bool IsTemporaryName(const std::string& name)
{
    const size_t mark = name.rfind(kTempMark);
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 0 &&
           name.size() == mark + sizeof(kTempMark) - 1 + kRandomChars;
}

// Temporaries that killed runs left in `dir`: older than a day and held by
// no run. What cannot be looked at is left alone.
void RemoveStaleTemporaries(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error)
    {
        return;
    }
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : entries)
    {
        const std::string name = entry.path().filename().string();
        if (!IsTemporaryName(name) || !entry.is_regular_file(error) || entry.is_symlink(error))
        {
            continue;
        }
        const auto written = entry.last_write_time(error);
        if (!error && now - written > kStaleAge)
        {
            RemoveUnusedFile(dir + "/" + name);
        }
    }
}

std::string TempDir()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : SystemTempDir();
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos)
    {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes every byte, or the system's words for why not.
std::string WriteAll(int fd, const BYTE* p, size_t n)
{
    while (n > 0)
    {
        const ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
        {
            continue;
        }
        if (done <= 0)
        {
            return SystemText(done < 0 ? errno : EIO);
        }
        p += done;
        n -= size_t(done);
    }
    return "";
}

// Standard output under the name the system gives it.
constexpr char kStdoutDevice[] = "/dev/stdout";

// Names of an open stream rather than of a file: "-", /dev/stdout, and the
// descriptors under /dev/fd and /proc/self/fd.
bool IsStreamName(const std::string& path)
{
    return path == kStdStream || path == kStdoutDevice || path.rfind("/dev/fd/", 0) == 0 ||
           path.rfind("/proc/self/fd/", 0) == 0;
}

// The mask is read once: reading it sets it, which jobs running side by
// side must not see.
mode_t NewFileMode()
{
    static const mode_t kMask = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
    }();
    return 0666 & ~kMask;
}

// A temporary is stale only after a day, so one sweep of a directory serves a
// whole run, however many outputs its jobs write there.
bool FirstSweepOf(const std::string& dir)
{
    static std::mutex lock;
    static std::set<std::string> swept;
    const std::lock_guard<std::mutex> held(lock);
    return swept.insert(dir).second;
}

} // namespace

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lowered(std::string text)
{
    for (char& ch : text)
    {
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    }
    return text;
}

TempFile::~TempFile()
{
    Remove();
}

void TempFile::Remove()
{
    if (!m_path.empty())
    {
        unlink(m_path.c_str());
    }
    Kept();
}

void TempFile::Kept()
{
    if (m_slot >= 0)
    {
        g_used[m_slot] = 0;
    }
    if (m_fd >= 0)
    {
        close(m_fd);
    }
    m_fd = -1;
    m_slot = -1;
    m_path.clear();
}

std::string TempFile::Create(const std::string& dir, const std::string& stem)
{
    if (FirstSweepOf(dir))
    {
        RemoveStaleTemporaries(dir);
    }
    // Named after the file it stands in for, as far as a name may be long.
    const std::string prefix = dir + "/." + stem.substr(0, kStemMax) + kTempMark;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        std::string suffix;
        if (!RandomSuffix(&suffix))
        {
            return "the system gives no random numbers for a temporary's name";
        }
        const std::string path = prefix + suffix;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
        {
            continue;
        }
        if (fd < 0)
        {
            return SystemText(errno);
        }
        if (HoldAgainstCleaners(fd))
        {
            m_fd = fd;
        }
        else
        {
            close(fd);
        }
        m_path = path;
        m_slot = Remember(m_path);
        return "";
    }
    return SystemText(EEXIST);
}

std::string Output::Prepare(const std::string& path)
{
    m_path = path;
    m_target = path;
    m_mode = NewFileMode();
    struct stat st;
    if (IsStreamName(path))
    {
        m_copy = true; // a file behind it is the shell's to have opened
    }
    else if (stat(path.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
        {
            return "it is a directory";
        }
        m_copy = !S_ISREG(st.st_mode);
        m_mode = st.st_mode & 07777;
        m_owner = st.st_uid;
        m_group = st.st_gid;
        m_replaces = true;
        char resolved[PATH_MAX];
        if (!m_copy && realpath(path.c_str(), resolved))
        {
            m_target = resolved; // a link stays a link to the new file
        }
    }
    else if (errno != ENOENT)
    {
        return SystemText(errno);
    }
    if (m_copy)
    {
        return m_temp.Create(TempDir(), "zebsavebmp-out");
    }
    return m_temp.Create(DirectoryOf(m_target), NameOf(m_target));
}

std::string Output::Describe() const
{
    std::vector<BYTE> head;
    if (!ReadAll(m_temp.Path(), &head).IsOk())
    {
        return Shown(m_path, true);
    }
    const auto h = zeb::bmp::ParseHeaders(head);
    if (!h.Ok())
    {
        return Shown(m_path, true) + ": " + std::to_string(head.size()) + " bytes";
    }
    const auto& i = h.Value().info;
    return Shown(m_path, true) + ": " + std::to_string(head.size()) + " bytes, " +
           std::to_string(i.width) + " x " +
           std::to_string(i.height < 0 ? -std::int64_t(i.height) : i.height) + ", " +
           std::to_string(i.bitCount) + " bits, " + CompressionName(i.compression);
}

void Output::Discard()
{
    m_temp.Remove();
}

std::string Output::Commit()
{
    return m_copy ? CommitCopy() : CommitRename();
}

std::string Output::CommitRename()
{
    // The replaced file's owner where we may give it (as root); otherwise
    // the new file is ours, as any file we write.
    if (m_replaces && chown(m_temp.Path().c_str(), m_owner, m_group) != 0 && errno != EPERM)
    {
        return SystemText(errno);
    }
    if (chmod(m_temp.Path().c_str(), m_mode) != 0)
    {
        return SystemText(errno);
    }
    const std::string unflushed = FlushToDisk(m_temp.Path());
    if (!unflushed.empty())
    {
        return unflushed;
    }
    const std::string unmoved = RenameOver(m_temp.Path(), m_target);
    if (!unmoved.empty())
    {
        return unmoved;
    }
    m_temp.Kept();
    return "";
}

std::string Output::CommitCopy()
{
    std::vector<BYTE> bytes;
    if (const Status read = ReadAll(m_temp.Path(), &bytes); !read.IsOk())
    {
        return read.Message();
    }
    const bool stdoutput = m_path == kStdStream || m_path == kStdoutDevice;
    const int fd = stdoutput ? STDOUT_FILENO : open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return SystemText(errno);
    }
    const std::string unwritten = WriteAll(fd, bytes.data(), bytes.size());
    m_readerGone = !unwritten.empty() && errno == EPIPE;
    if (!stdoutput && close(fd) != 0 && unwritten.empty())
    {
        return SystemText(errno);
    }
    return unwritten;
}

} // namespace zeb::tools
