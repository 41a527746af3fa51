// One channel of a 16- or 32-bit bit-field pixel, and the ways this system
// scales a channel to and from 8 bits. They differ on purpose, and every
// place that reads a channel names the one it uses:
//
//   PlainShift   the class's pixel access, and the quantizer at 16 bits: the
//                value moved up to the top of 8 bits, low bits left 0 (a 5-bit
//                31 reads 248); a channel wider than 8 bits gives its top 8
//                bits, and is written with its low bits 0.
//   LowByte      the quantizer at 32 bits: a channel of 8 bits or fewer as
//                it is, not widened (a 5-bit 31 reads 31); a wider one gives
//                its top 8 bits, as PlainShift reads it.
//   Replication  GDI's conversions, which read a channel as the lowest run
//                of its mask (the bits above a gap in the mask play no part):
//                a narrower run is widened by following it with one copy of
//                its top bits (a 5-bit 31 reads 255, a 2-bit 3 reads 0xF0), a
//                wider one keeps its top 8 bits; writing puts the top bits of
//                the 8 into a narrower run, and the 8 at the top of a wider
//                one, its low bits 0.
//   Rounding     the .bmp reader's RGBA: value * 255 / max, rounded.
//
// A scaling is made once per image from its channel, so that the loops over
// pixels need no tests. They are values: nothing here allocates, fails or
// sets a last-error code.
#pragma once

#include "ZebSaveBmp/records/Records.h"

#include <array>
#include <bit>
#include <cstdint>

namespace zeb::bmp
{

struct Channel
{
    DWORD mask = 0;
    unsigned shift = 0; // bits below the channel's lowest bit
    unsigned width = 0; // bits of the channel, 0 for an absent one

    // Shift and width from the mask: the zero bits below it and all its set
    // bits. Both 0 for a mask of 0.
    static constexpr Channel OfMask(DWORD mask)
    {
        if (mask == 0)
        {
            return Channel{};
        }
        return Channel{mask, unsigned(std::countr_zero(mask)), unsigned(std::popcount(mask))};
    }

    // Shift and width of the run of set bits that begins at the mask's
    // lowest set bit, the bits above a gap not counted. Both 0 for a mask
    // of 0.
    static constexpr Channel LowestRun(DWORD mask)
    {
        if (mask == 0)
        {
            return Channel{};
        }
        const unsigned shift = unsigned(std::countr_zero(mask));
        return Channel{mask, shift, unsigned(std::countr_one(mask >> shift))};
    }

    // The channel's value in `pixel`: its bits moved down to bit 0.
    constexpr DWORD Value(DWORD pixel) const
    {
        return shift < 32 ? (pixel & mask) >> shift : 0;
    }
};

class PlainShift
{
  public:
    // A channel shifted out of the pixel reads as 0 and writes no bits.
    constexpr explicit PlainShift(const Channel& c)
        : m_readable(c.shift < 32 && c.width <= 32), m_mask(m_readable ? c.mask : 0),
          m_shift(m_readable ? c.shift : 0), m_up(m_readable && c.width < 8 ? 8 - c.width : 0),
          m_down(m_readable && c.width > 8 ? c.width - 8 : 0)
    {
    }

    constexpr BYTE Read(DWORD pixel) const
    {
        return BYTE((((pixel & m_mask) >> m_shift) >> m_down) << m_up);
    }
    // The bits that channel value k gives a pixel, not masked: a mask of 0
    // with a shift of 0 and a width of 8 passes k through.
    constexpr DWORD Write(BYTE k) const
    {
        return m_readable ? ((DWORD(k) >> m_up) << m_down) << m_shift : 0;
    }

  private:
    bool m_readable;
    DWORD m_mask;
    unsigned m_shift;
    unsigned m_up;   // a narrower channel moves up to the top of 8 bits
    unsigned m_down; // a wider one gives its top 8 bits
};

class LowByte
{
  public:
    constexpr explicit LowByte(const Channel& c)
        : m_mask(c.shift < 32 ? c.mask : 0), m_shift(c.shift < 32 ? c.shift : 0),
          m_down(c.shift < 32 && c.width > 8 ? c.width - 8 : 0)
    {
    }

    constexpr BYTE Read(DWORD pixel) const
    {
        return BYTE(((pixel & m_mask) >> m_shift) >> m_down);
    }

  private:
    DWORD m_mask;
    unsigned m_shift;
    unsigned m_down; // a channel wider than 8 bits gives its top 8 bits
};

class Replication
{
  public:
    Replication() = default; // an absent channel
    // The lowest run of the channel's mask; a mask of 0 is absent.
    explicit Replication(const Channel& c);

    BYTE Read(DWORD pixel) const
    {
        const DWORD v = (pixel & m_mask) >> m_shift;
        return m_width >= 8 ? BYTE(v >> (m_width - 8)) : m_widen[v];
    }
    // The channel's bits for k, in place.
    DWORD Write(BYTE k) const
    {
        return m_narrow[k];
    }

  private:
    DWORD m_mask = 0; // the run's bits in place
    unsigned m_shift = 0;
    unsigned m_width = 0;
    std::array<BYTE, 256> m_widen{};   // value of fewer than 8 bits -> 8 bits
    std::array<DWORD, 256> m_narrow{}; // 8 bits -> the channel's bits in place
};

class Rounding
{
  public:
    constexpr explicit Rounding(const Channel& c) : m_channel(c)
    {
    }

    constexpr BYTE Read(DWORD pixel) const
    {
        const uint64_t width = m_channel.width;
        if (width == 0)
        {
            return 0;
        }
        const uint64_t value = m_channel.Value(pixel);
        if (width == 8)
        {
            return BYTE(value);
        }
        const uint64_t max = (uint64_t(1) << width) - 1;
        return BYTE((value * 255 + max / 2) / max);
    }

  private:
    Channel m_channel;
};

} // namespace zeb::bmp
