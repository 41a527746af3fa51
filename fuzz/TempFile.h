// Shared by the fuzz targets that hand their input to code that reads files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zeb::fuzz
{

// A file of its own in $TMPDIR (or /tmp), rewritten for every input and
// removed at exit.
class TempFile
{
  public:
    explicit TempFile(const char* tag)
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-" + tag + "-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0)
        {
            close(fd);
            m_path = pattern;
        }
    }
    ~TempFile()
    {
        if (!m_path.empty())
        {
            unlink(m_path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Write(const uint8_t* data, size_t size) const
    {
        const int fd = open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
        {
            return false;
        }
        size_t done = 0;
        while (done < size)
        {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0)
            {
                break;
            }
            done += size_t(n);
        }
        close(fd);
        return done == size;
    }
    const char* Path() const
    {
        return m_path.c_str();
    }
    bool Ok() const
    {
        return !m_path.empty();
    }

  private:
    std::string m_path;
};

} // namespace zeb::fuzz
