#include "ZebSaveBmp/dib/DibRows.h"
#include "ZebSaveBmp/dib/DibChannels.h"

#include <cstring>

namespace zeb
{
namespace
{

DWORD LoadLE32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void StoreLE16(BYTE* p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

} // namespace

PixelReader::PixelReader(const CDibData& dib)
    : m_dib(dib),
      m_bMaskCoded(IsMaskCoded(dib)), m_aChannel{ChannelScaling(dib, 0), ChannelScaling(dib, 1),
                                                 ChannelScaling(dib, 2)}
{
    for (DWORD i = 0; i < 256; ++i)
    {
        m_aPalette[i] =
            (dib.m_pColors && i < dib.m_nColors) ? ColorOfQuad(dib.m_pColors[i]) : CLR_INVALID;
    }
}

void PixelReader::ReadIndices(int y, int x, int n, BYTE* pIndices) const
{
    const BYTE* row = m_dib.m_pRows[y];
    switch (m_dib.m_wBitCount)
    {
    case 1:
        for (int i = 0; i < n; ++i, ++x)
        {
            pIndices[i] = BYTE((row[x >> 3] >> (7 - (x & 7))) & 1);
        }
        break;
    case 2:
        for (int i = 0; i < n; ++i, ++x)
        {
            pIndices[i] = BYTE((row[x >> 2] >> ((3 - (x & 3)) * 2)) & 3);
        }
        break;
    case 4:
        for (int i = 0; i < n; ++i, ++x)
        {
            const BYTE v = row[x >> 1];
            pIndices[i] = (x & 1) ? BYTE(v & 0x0F) : BYTE(v >> 4);
        }
        break;
    default:
        for (int i = 0; i < n; ++i)
        {
            pIndices[i] = row[x + i];
        }
        break;
    }
}

void PixelReader::ReadMaskCoded16(const BYTE* pRow, int x, int n, COLORREF* pColors) const
{
    const bmp::PlainShift r = m_aChannel[0], g = m_aChannel[1], b = m_aChannel[2];
    const BYTE* p = pRow + 2 * size_t(x);
    for (int i = 0; i < n; ++i, p += 2)
    {
        const DWORD v = DWORD(p[0]) | DWORD(p[1]) << 8;
        pColors[i] = RGB(r.Read(v), g.Read(v), b.Read(v));
    }
}

void PixelReader::ReadMaskCoded32(const BYTE* pRow, int x, int n, COLORREF* pColors) const
{
    const bmp::PlainShift r = m_aChannel[0], g = m_aChannel[1], b = m_aChannel[2];
    const BYTE* p = pRow + 4 * size_t(x);
    for (int i = 0; i < n; ++i, p += 4)
    {
        const DWORD v = LoadLE32(p);
        pColors[i] = RGB(r.Read(v), g.Read(v), b.Read(v));
    }
}

void PixelReader::ReadColors(int y, int x, int n, COLORREF* pColors) const
{
    const BYTE* row = m_dib.m_pRows[y];
    const WORD bits = m_dib.m_wBitCount;
    if (bits <= 8)
    {
        BYTE indices[kPixelRun];
        for (int done = 0; done < n; done += kPixelRun)
        {
            const int k = n - done < kPixelRun ? n - done : kPixelRun;
            ReadIndices(y, x + done, k, indices);
            for (int i = 0; i < k; ++i)
            {
                pColors[done + i] = m_aPalette[indices[i]];
            }
        }
        return;
    }
    if (m_bMaskCoded)
    {
        if (bits == 16)
        {
            ReadMaskCoded16(row, x, n, pColors);
        }
        else
        {
            ReadMaskCoded32(row, x, n, pColors);
        }
        return;
    }
    if (bits == 24)
    {
        const BYTE* p = row + 3 * size_t(x);
        // Four bytes at a time, blue in the low byte; the last pixel of the
        // run alone, since its fourth byte may lie past the block.
        int i = 0;
        for (; i + 1 < n; ++i, p += 3)
        {
            pColors[i] = __builtin_bswap32(LoadLE32(p) << 8);
        }
        for (; i < n; ++i, p += 3)
        {
            pColors[i] = RGB(p[2], p[1], p[0]);
        }
        return;
    }
    const BYTE* p = row + 4 * size_t(x);
    for (int i = 0; i < n; ++i, p += 4)
    {
        pColors[i] = RGB(p[2], p[1], p[0]);
    }
}

PixelWriter::PixelWriter(CDibData& dib) : m_dib(dib)
{
    const bool maskCoded = IsMaskCoded(dib);
    for (int c = 0; c < 3; ++c)
    {
        const bmp::PlainShift channel = ChannelScaling(dib, c);
        for (DWORD k = 0; k < 256; ++k)
        {
            // Raw pixels hold blue, green, red from the low byte up.
            m_aEncode[c][k] = maskCoded ? channel.Write(BYTE(k)) : k << (16 - 8 * c);
        }
    }
}

void PixelWriter::WriteColors(int y, int x, int n, const COLORREF* pColors)
{
    BYTE* row = m_dib.m_pRows[y];
    switch (m_dib.m_wBitCount)
    {
    case 16: {
        BYTE* p = row + 2 * size_t(x);
        for (int i = 0; i < n; ++i, p += 2)
        {
            if (pColors[i] != CLR_INVALID)
            {
                StoreLE16(p, Encode(pColors[i]));
            }
        }
        break;
    }
    case 24: {
        BYTE* p = row + 3 * size_t(x);
        for (int i = 0; i < n; ++i, p += 3)
        {
            if (pColors[i] != CLR_INVALID)
            {
                const DWORD v = Encode(pColors[i]);
                p[0] = BYTE(v);
                p[1] = BYTE(v >> 8);
                p[2] = BYTE(v >> 16);
            }
        }
        break;
    }
    default: {
        BYTE* p = row + 4 * size_t(x);
        for (int i = 0; i < n; ++i, p += 4)
        {
            if (pColors[i] != CLR_INVALID)
            {
                const DWORD v = Encode(pColors[i]);
                p[0] = BYTE(v);
                p[1] = BYTE(v >> 8);
                p[2] = BYTE(v >> 16);
                p[3] = BYTE(v >> 24);
            }
        }
        break;
    }
    }
}

namespace
{

template <size_t kIn, size_t kOut>
void EncodeBytes(const DWORD (*encode)[256], const BYTE* p, int n, BYTE* out)
{
    for (int i = 0; i < n; ++i, p += kIn, out += kOut)
    {
        const DWORD v = encode[0][p[2]] | encode[1][p[1]] | encode[2][p[0]];
        for (size_t b = 0; b < kOut; ++b)
        {
            out[b] = BYTE(v >> (8 * b));
        }
    }
}

template <size_t kIn>
void EncodeBytesInto(const DWORD (*encode)[256], const BYTE* p, int n, BYTE* out, size_t cbOut)
{
    switch (cbOut)
    {
    case 2:
        EncodeBytes<kIn, 2>(encode, p, n, out);
        break;
    case 3:
        EncodeBytes<kIn, 3>(encode, p, n, out);
        break;
    default:
        EncodeBytes<kIn, 4>(encode, p, n, out);
        break;
    }
}

} // namespace

void PixelWriter::WriteColorsOfBytes(int y, int x, int n, const BYTE* pPixels, size_t cbPixel)
{
    const size_t cbOut = m_dib.m_wBitCount / 8;
    BYTE* out = m_dib.m_pRows[y] + cbOut * size_t(x);
    if (cbPixel == 3)
    {
        EncodeBytesInto<3>(m_aEncode, pPixels, n, out, cbOut);
    }
    else
    {
        EncodeBytesInto<4>(m_aEncode, pPixels, n, out, cbOut);
    }
}

namespace
{

// Pixels of `bits` (1, 2 or 4) bits, one at a time: the field of pixel x,
// the leftmost pixel in the high bits.
void PutField(BYTE* pRow, int x, unsigned bits, BYTE v)
{
    const unsigned perByte = 8 / bits;
    const unsigned s = (perByte - 1 - unsigned(x) % perByte) * bits;
    const BYTE field = BYTE(((1u << bits) - 1) << s);
    BYTE& b = pRow[unsigned(x) / perByte];
    b = BYTE((b & ~field) | ((v << s) & field));
}

// Whole bytes of such pixels from index values, each cut to its field.
template <unsigned kBits> BYTE PackByte(const BYTE* p)
{
    constexpr unsigned kPerByte = 8 / kBits;
    constexpr unsigned kMask = (1u << kBits) - 1;
    unsigned v = 0;
    for (unsigned i = 0; i < kPerByte; ++i)
    {
        v = v << kBits | (p[i] & kMask);
    }
    return BYTE(v);
}

// Eight 1-bit pixels at once: each byte's low bit is multiplied into its own
// place of the top byte (bit 63 - i for byte i), with no carry between them.
template <> BYTE PackByte<1>(const BYTE* p)
{
    uint64_t x = 0;
    for (unsigned i = 0; i < 8; ++i)
    {
        x |= uint64_t(p[i]) << (8 * i);
    }
    return BYTE(((x & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

template <unsigned kBits> void PutFields(BYTE* pRow, int x, int n, const BYTE* pIndices)
{
    constexpr int kPerByte = 8 / kBits;
    int i = 0;
    for (; i < n && (x + i) % kPerByte != 0; ++i)
    {
        PutField(pRow, x + i, kBits, pIndices[i]);
    }
    for (; i + kPerByte <= n; i += kPerByte)
    {
        pRow[(x + i) / kPerByte] = PackByte<kBits>(pIndices + i);
    }
    for (; i < n; ++i)
    {
        PutField(pRow, x + i, kBits, pIndices[i]);
    }
}

} // namespace

void PixelWriter::WriteIndices(int y, int x, int n, const BYTE* pIndices)
{
    BYTE* row = m_dib.m_pRows[y];
    switch (m_dib.m_wBitCount)
    {
    case 1:
        PutFields<1>(row, x, n, pIndices);
        break;
    case 2:
        PutFields<2>(row, x, n, pIndices);
        break;
    case 4:
        PutFields<4>(row, x, n, pIndices);
        break;
    default:
        std::memcpy(row + x, pIndices, size_t(n));
        break;
    }
}

} // namespace zeb
