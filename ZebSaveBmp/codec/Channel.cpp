#include "ZebSaveBmp/codec/Channel.h"

namespace zeb::bmp
{
namespace
{

// `value` of `from` bits repeated into `to` bits, most significant first.
DWORD Replicate(DWORD value, unsigned from, unsigned to)
{
    DWORD result = 0;
    int remaining = int(to);
    while (remaining > 0)
    {
        if (remaining >= int(from))
        {
            result |= value << (remaining - int(from));
            remaining -= int(from);
        }
        else
        {
            result |= value >> (int(from) - remaining);
            remaining = 0;
        }
    }
    return result;
}

} // namespace

Replication::Replication(const Channel& c) : m_mask(c.mask), m_shift(c.shift), m_width(c.width)
{
    if (c.mask == 0)
    {
        return;
    }
    if (m_width < 8)
    {
        for (DWORD v = 0; v < (DWORD(1) << m_width); ++v)
        {
            m_widen[v] = BYTE(Replicate(v, m_width, 8));
        }
    }
    for (DWORD k = 0; k < 256; ++k)
    {
        const DWORD value = m_width <= 8 ? k >> (8 - m_width) : Replicate(k, 8, m_width);
        m_narrow[k] = value << m_shift;
    }
}

} // namespace zeb::bmp
