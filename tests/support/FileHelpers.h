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
