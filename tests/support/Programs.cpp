/*
 * Starts a program directly from an argument list and collects its exit status and both output
 * streams. RunProgram points the child's streams at two temporary files, waits for the child to
 * end and then reads the files back. Since nothing is read while the child runs, the order in
 * which it writes to the two streams cannot block it.
 */
#include "support/Programs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zeb::test
{
namespace
{

// An unlinked temporary file: a place for a child's output that never fills
// up the way a pipe does while the other stream is being read.
class Capture
{
  public:
    Capture() : m_fd(-1)
    {
        std::string path = (std::filesystem::temp_directory_path() / "zebrun-XXXXXX").string();
        m_fd = mkstemp(path.data());
        if (m_fd >= 0)
        {
            // The name goes at once, but the data remains until the last descriptor is closed, so
            // nothing is left behind even if the test dies.
            unlink(path.c_str());
        }
    }
    ~Capture()
    {
        if (m_fd >= 0)
        {
            close(m_fd);
        }
    }
    // A copy would close the same descriptor twice.
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    int Fd() const
    {
        return m_fd;
    }
    std::string Contents() const
    {
        std::string text;
        // The child's duplicated descriptor shares its file offset with this one, which therefore
        // stands behind the written text and must be rewound.
        if (m_fd < 0 || lseek(m_fd, 0, SEEK_SET) != 0)
        {
            return text;
        }
        char buffer[65536];
        ssize_t n;
        while ((n = read(m_fd, buffer, sizeof(buffer))) > 0)
        {
            text.append(buffer, size_t(n));
        }
        return text;
    }

  private:
    int m_fd;
};

// Ties the destroy call to scope, so that the early return after a failed start also releases the
// actions.
class FileActions
{
  public:
    FileActions()
    {
        posix_spawn_file_actions_init(&m_actions);
    }
    ~FileActions()
    {
        posix_spawn_file_actions_destroy(&m_actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get()
    {
        return &m_actions;
    }

  private:
    posix_spawn_file_actions_t m_actions;
};

} // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv)
{
    ProgramRun run;
    Capture out;
    Capture err;
    if (argv.empty() || out.Fd() < 0 || err.Fd() < 0)
    {
        return run;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
    {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    // The array must end in a null pointer. The other entries point into argv, which outlives the
    // call.
    args.push_back(nullptr);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), out.Fd(), 1);
    posix_spawn_file_actions_adddup2(actions.Get(), err.Fd(), 2);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ) != 0)
    {
        run.err = "cannot start " + argv[0];
        return run;
    }
    int status = 0;
    pid_t waited;
    do
    {
        // A signal can interrupt the wait before the child has ended, so EINTR means waiting
        // again.
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
    {
        return run;
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = out.Contents();
    run.err = err.Contents();
    return run;
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
    {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st
        {
        };
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
        {
            return candidate;
        }
    }
    return "";
}

} // namespace zeb::test
