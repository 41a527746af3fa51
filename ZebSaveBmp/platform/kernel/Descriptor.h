// Internal to the stand-in: a POSIX file descriptor that closes itself.
#pragma once

#include <unistd.h>

namespace zeb::platform
{

class Descriptor
{
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        Reset(-1);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // Closes the descriptor held, if any, and holds `fd` (-1: none).
    void Reset(int fd)
    {
        if (m_fd >= 0)
        {
            close(m_fd);
        }
        m_fd = fd;
    }
    int Get() const
    {
        return m_fd;
    }
    // Gives the descriptor up to the caller, who closes it.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd = -1;
};

} // namespace zeb::platform
