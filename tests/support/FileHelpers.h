// Files and file exceptions for tests.
#pragma once

#include "ZebSaveBmp/platform/mfc.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zeb::test
{

struct ExceptionDeleter
{
    void operator()(CException* e) const
    {
        e->Delete();
    }
};
using FileExceptionPtr = std::unique_ptr<CFileException, ExceptionDeleter>;

// Runs f and returns the CFileException it threw, or null when it threw none.
template <class F> FileExceptionPtr CatchFileException(F&& f)
{
    try
    {
        f();
    }
    catch (CFileException* e)
    {
        return FileExceptionPtr(e);
    }
    return nullptr;
}

// Whether the last-error code survives a C++ exception thrown and caught on
// this platform. Some run-times touch thread-local storage while unwinding,
// and TlsGetValue clears the code when it succeeds.
inline bool ThrowKeepsLastError()
{
    bool kept = false;
    try
    {
        CFileException* e = new CFileException(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND);
        SetLastError(ERROR_FILE_NOT_FOUND);
        throw e;
    }
    catch (CFileException* e)
    {
        kept = GetLastError() == ERROR_FILE_NOT_FOUND;
        e->Delete();
    }
    return kept;
}

// "file: " and the platform's text for a system error code, as
// FormatMessageA gives it on one line.
inline std::string SystemMessage(DWORD code)
{
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                       FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   NULL, code, 0, text, DWORD(sizeof(text)), NULL);
    return std::string(text, n);
}

inline bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A directory in which nothing can be created, even by root (who ignores
// permission bits): made immutable with chattr when running as root. Empty
// Path() when the system cannot make one, as on Windows, whose permissions
// Wine does not enforce.
class ReadOnlyDir
{
  public:
#if defined(_WIN32)
    explicit ReadOnlyDir(const std::string&)
    {
    }
#else
    explicit ReadOnlyDir(const std::string& path) : m_path(path)
    {
        if (mkdir(path.c_str(), 0555) != 0)
        {
            m_path.clear();
            return;
        }
        if (geteuid() == 0)
        {
            const std::string cmd = "chattr +i '" + path + "' 2>/dev/null";
            m_immutable = std::system(cmd.c_str()) == 0;
            if (!m_immutable)
            {
                rmdir(path.c_str());
                m_path.clear();
            }
        }
    }
#endif
    ~ReadOnlyDir()
    {
#if !defined(_WIN32)
        if (m_immutable)
        {
            const std::string cmd = "chattr -i '" + m_path + "' 2>/dev/null";
            (void)!std::system(cmd.c_str());
        }
        if (!m_path.empty())
        {
            rmdir(m_path.c_str());
        }
#endif
    }
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;
    const std::string& Path() const
    {
        return m_path;
    }

  private:
    std::string m_path;
    bool m_immutable = false;
};

} // namespace zeb::test
