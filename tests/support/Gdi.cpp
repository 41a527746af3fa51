#include "support/Gdi.h"

#include <cstring>

namespace zeb::test
{
namespace
{

unsigned LowestBit(DWORD mask)
{
    unsigned n = 0;
    while (mask && !(mask & 1))
    {
        mask >>= 1;
        ++n;
    }
    return n;
}

unsigned BitCount(DWORD mask)
{
    unsigned n = 0;
    for (; mask; mask &= mask - 1)
    {
        ++n;
    }
    return n;
}

// A channel of `length` bits as 8: the bits repeated from the top down.
BYTE Widen(DWORD value, unsigned length)
{
    if (length == 0)
    {
        return 0;
    }
    if (length >= 8)
    {
        return BYTE(value >> (length - 8));
    }
    unsigned out = 0;
    for (int bit = 7, from = int(length) - 1; bit >= 0; --bit)
    {
        out |= ((value >> from) & 1u) << bit;
        from = from == 0 ? int(length) - 1 : from - 1;
    }
    return BYTE(out);
}

// 8 bits as a channel of `length` bits.
DWORD Narrow(BYTE value, unsigned length)
{
    if (length <= 8)
    {
        return length ? DWORD(value) >> (8 - length) : 0;
    }
    DWORD out = 0;
    for (int bit = int(length) - 1, from = 7; bit >= 0; --bit)
    {
        out |= DWORD((value >> from) & 1u) << bit;
        from = from == 0 ? 7 : from - 1;
    }
    return out;
}

BYTE Channel(uint32_t rgb, int i)
{
    return BYTE(rgb >> (16 - 8 * i));
}

} // namespace

DibInfo::DibInfo(LONG width, LONG height, WORD bits, DWORD compression)
{
    BITMAPINFOHEADER& h = Header();
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
}

RGBQUAD* DibInfo::Colors()
{
    const size_t extra = Header().biCompression == BI_BITFIELDS ? 12 : 0;
    return reinterpret_cast<RGBQUAD*>(m_bytes.data() + sizeof(BITMAPINFOHEADER) + extra);
}

void DibInfo::SetMasks(DWORD r, DWORD g, DWORD b)
{
    Masks()[0] = r;
    Masks()[1] = g;
    Masks()[2] = b;
}

void DibInfo::SetColors(const std::vector<RGBQUAD>& colors)
{
    std::memcpy(Colors(), colors.data(), colors.size() * sizeof(RGBQUAD));
}

size_t WordStride(LONG width, WORD bits)
{
    return (size_t(width) * bits + 15) / 16 * 2;
}

size_t DwordStride(LONG width, WORD bits)
{
    return (size_t(width) * bits + 31) / 32 * 4;
}

uint32_t ReadRaw(const BYTE* row, LONG x, WORD bits)
{
    if (bits < 8)
    {
        const size_t bit = size_t(x) * bits;
        const unsigned shift = 8 - bits - unsigned(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < bits / 8u; ++i)
    {
        v |= uint32_t(row[size_t(x) * (bits / 8) + i]) << (8 * i);
    }
    return v;
}

void WriteRaw(BYTE* row, LONG x, WORD bits, uint32_t value)
{
    if (bits < 8)
    {
        const size_t bit = size_t(x) * bits;
        const unsigned shift = 8 - bits - unsigned(bit % 8);
        const unsigned mask = ((1u << bits) - 1) << shift;
        row[bit / 8] = BYTE((row[bit / 8] & ~mask) | ((value << shift) & mask));
        return;
    }
    for (unsigned i = 0; i < bits / 8u; ++i)
    {
        row[size_t(x) * (bits / 8) + i] = BYTE(value >> (8 * i));
    }
}

uint32_t Rgb(BYTE r, BYTE g, BYTE b)
{
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

uint32_t ColorOf(const Format& f, uint32_t raw)
{
    if (f.Indexed())
    {
        if (raw >= f.colors.size())
        {
            return 0;
        }
        const RGBQUAD& q = f.colors[raw];
        return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (f.bits == 24)
    {
        return raw & 0xFFFFFF;
    }
    BYTE c[3];
    for (int i = 0; i < 3; ++i)
    {
        c[i] = Widen((raw & f.masks[i]) >> LowestBit(f.masks[i]), BitCount(f.masks[i]));
    }
    return Rgb(c[0], c[1], c[2]);
}

uint32_t RawFor(const Format& f, uint32_t rgb)
{
    if (f.Indexed())
    {
        uint32_t best = 0;
        long bestDistance = -1;
        for (uint32_t i = 0; i < f.colors.size(); ++i)
        {
            const long dr = long(Channel(rgb, 0)) - f.colors[i].rgbRed;
            const long dg = long(Channel(rgb, 1)) - f.colors[i].rgbGreen;
            const long db = long(Channel(rgb, 2)) - f.colors[i].rgbBlue;
            const long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    if (f.bits == 24)
    {
        return rgb;
    }
    uint32_t raw = 0;
    for (int i = 0; i < 3; ++i)
    {
        raw |= Narrow(Channel(rgb, i), BitCount(f.masks[i])) << LowestBit(f.masks[i]);
    }
    return raw;
}

} // namespace zeb::test
