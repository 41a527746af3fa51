/*
 * Starts the running executable again with one extra environment variable and collects its exit
 * code, through CreateProcess on Windows and posix_spawn elsewhere. The constructor stores a
 * process handle or id only on success; Started reports it, and Wait uses it up and keeps the exit
 * code. A child that never started therefore yields -1 from Wait.
 */
#include "support/ChildProcess.h"

#include "ZebSaveBmp/platform/win32.h"

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace zeb::test
{

#if defined(_WIN32)

ChildProcess::ChildProcess(const char* variable, const std::string& value, const std::string& arg)
{
    char self[MAX_PATH];
    if (GetModuleFileNameA(NULL, self, MAX_PATH) == 0 ||
        !SetEnvironmentVariableA(variable, value.c_str()))
    {
        return;
    }
    std::string command = "\"" + std::string(self) + "\" " + arg;
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // The child inherits this process's environment, so the variable is set just before the call
    // and removed right after it, whether or not the start succeeded.
    const BOOL started =
        CreateProcessA(NULL, command.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    SetEnvironmentVariableA(variable, NULL);
    if (started)
    {
        // Only the process handle is needed for waiting; Wait closes that one.
        CloseHandle(pi.hThread);
        m_hProcess = pi.hProcess;
    }
}

bool ChildProcess::Started() const
{
    return m_hProcess != nullptr;
}

int ChildProcess::Wait()
{
    if (m_hProcess)
    {
        WaitForSingleObject(m_hProcess, INFINITE);
        DWORD code = DWORD(-1);
        GetExitCodeProcess(m_hProcess, &code);
        CloseHandle(m_hProcess);
        m_hProcess = nullptr;
        m_exitCode = int(code);
    }
    return m_exitCode;
}

#else

ChildProcess::ChildProcess(const char* variable, const std::string& value, const std::string& arg)
{
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
    {
        return;
    }
    // The environment and the arguments are made before the child exists:
    // between fork and exec only a few calls are safe.
    const std::string assignment = std::string(variable) + "=" + value;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
    {
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(assignment.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(arg.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added: output goes to /dev/null first, then the error stream
    // becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno; 0 means that the child was
    // started.
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()) == 0)
    {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

bool ChildProcess::Started() const
{
    return m_pid > 0;
}

int ChildProcess::Wait()
{
    if (m_pid > 0)
    {
        int status = 0;
        // A signal handled in this process can interrupt the wait, which then has to be repeated.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        // Once collected, the id may be given to another process. Clearing it makes a second Wait
        // return the stored code.
        m_pid = -1;
        // A child ended by a signal has no exit code and counts as -1.
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return m_exitCode;
}

#endif

ChildProcess::~ChildProcess()
{
    // Does nothing after an earlier Wait; otherwise it blocks until the child ends, so no child
    // outlives its object.
    Wait();
}

int RunSelf(const char* variable, const std::string& value, const std::string& arg)
{
    return ChildProcess(variable, value, arg).Wait();
}

} // namespace zeb::test
