// This test program run again as a child process, with one environment
// variable set for it: how tests reach code that must run in another
// process (an exit handler, a second writer of a file).
#pragma once

#include <string>

namespace zeb::test
{

class ChildProcess
{
  public:
    // Starts the child with `variable` set to `value` and the one argument
    // `arg` (a --gtest_filter naming the test that plays the child's part);
    // its output is discarded.
    ChildProcess(const char* variable, const std::string& value, const std::string& arg);
    // Waits for a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // Its exit code; -1 when it did not start or did not exit by itself.
    int Wait();

  private:
#if defined(_WIN32)
    void* m_hProcess = nullptr;
#else
    int m_pid = -1;
#endif
    int m_exitCode = -1;
};

// Runs the child to its end: its exit code, -1 when it did not run.
int RunSelf(const char* variable, const std::string& value, const std::string& arg);

} // namespace zeb::test
