// Internal to the .bmp reader: little-endian reads that cannot step past the
// bytes they were given.
#pragma once

#include "ZebSaveBmp/records/Records.h"

#include <cstddef>
#include <span>

namespace zeb::bmp
{

// A cursor over a span. A read that does not fit returns 0, moves to the
// end and marks the reader overrun; every later read returns 0 as well, so a
// caller may read a whole record and check Overrun() once.
class ByteReader
{
  public:
    explicit ByteReader(std::span<const BYTE> bytes) : m_bytes(bytes)
    {
    }

    size_t Size() const
    {
        return m_bytes.size();
    }
    size_t Position() const
    {
        return m_pos;
    }
    size_t Remaining() const
    {
        return m_bytes.size() - m_pos;
    }
    bool Overrun() const
    {
        return m_overrun;
    }

    BYTE U8()
    {
        const BYTE* p = Take(1);
        return p ? p[0] : 0;
    }
    WORD U16()
    {
        const BYTE* p = Take(2);
        return p ? WORD(p[0] | p[1] << 8) : 0;
    }
    DWORD U32()
    {
        const BYTE* p = Take(4);
        return p ? DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24 : 0;
    }
    LONG I32()
    {
        return static_cast<LONG>(U32());
    }
    void Skip(size_t n)
    {
        Take(n);
    }

    // The next n bytes as a span (empty, and overrun, when they do not fit).
    std::span<const BYTE> Bytes(size_t n)
    {
        const BYTE* p = Take(n);
        return p ? std::span<const BYTE>(p, n) : std::span<const BYTE>();
    }

  private:
    const BYTE* Take(size_t n)
    {
        if (m_overrun || n > Remaining())
        {
            m_overrun = true;
            m_pos = m_bytes.size();
            return nullptr;
        }
        const BYTE* p = m_bytes.data() + m_pos;
        m_pos += n;
        return p;
    }

    std::span<const BYTE> m_bytes;
    size_t m_pos = 0;
    bool m_overrun = false;
};

} // namespace zeb::bmp
