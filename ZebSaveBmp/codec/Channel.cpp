/*
 * Works out a channel's run and fills both lookup tables at construction, after which reads and
 * writes only look up.
 */
#include "ZebSaveBmp/codec/Channel.h"

#include <cstdint>

namespace zeb::bmp
{

Replication::Replication(const Channel& c)
{
    if (c.mask == 0)
    {
        return;
    }
    const Channel run = Channel::LowestRun(c.mask);
    m_shift = run.shift;
    m_width = run.width;
    // The 64-bit shift keeps a run of 32 bits defined.
    m_mask = DWORD(((uint64_t(1) << m_width) - 1) << m_shift);
    if (m_width < 8)
    {
        for (DWORD v = 0; v < (DWORD(1) << m_width); ++v)
        {
            const unsigned top = v << (8 - m_width);
            // A 5-bit 19 gives top 152 and 152 >> 5 = 4, so 156.
            m_widen[v] = BYTE(top | (top >> m_width));
        }
    }
    for (DWORD k = 0; k < 256; ++k)
    {
        const DWORD value = m_width <= 8 ? k >> (8 - m_width) : k << (m_width - 8);
        m_narrow[k] = value << m_shift;
    }
}

} // namespace zeb::bmp
