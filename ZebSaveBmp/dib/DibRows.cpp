/*
 * Moves runs of pixels between a DIB's rows and either COLORREFs or color-table indices. Both
 * classes do their per-image work once, in the constructor: the reader tabulates the palette and
 * the channel scalings, the writer tabulates the coded bits of each channel value. The run methods
 * then pick a path by pixel format or hand the row to the storage's primitives. Both keep a
 * reference to the DIB, which must outlive them, and a table or mask changed after construction
 * goes unnoticed.
 */
#include "ZebSaveBmp/dib/DibRows.h"
#include "ZebSaveBmp/dib/DibChannels.h"

#include <cstring>

namespace zeb
{
namespace
{

DWORD LoadLE32(const BYTE* p)
{
    // Each byte is widened before its shift, since a promoted int would overflow at p[3] << 24
    // from 0x80 up.
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

} // namespace

PixelReader::PixelReader(const CDibData& dib)
    : m_dib(dib),
      m_storage(StorageOf(dib)), m_aChannel{ChannelScaling(dib, 0), ChannelScaling(dib, 1),
                                            ChannelScaling(dib, 2)}
{
    // All 256 entries are filled, so an index byte needs no range check later.
    for (DWORD i = 0; i < 256; ++i)
    {
        m_aPalette[i] =
            (dib.m_pColors && i < dib.m_nColors) ? ColorOfQuad(dib.m_pColors[i]) : CLR_INVALID;
    }
}

void PixelReader::ReadIndices(int y, int x, int n, BYTE* pIndices) const
{
    m_storage.ops->unpackIndices(m_dib.m_pRows[y], size_t(x), size_t(n), pIndices);
}

void PixelReader::ReadMaskCoded(const BYTE* pRow, int x, int n, COLORREF* pColors) const
{
    // Stores through pColors cannot alter these local copies.
    const bmp::PlainShift r = m_aChannel[0], g = m_aChannel[1], b = m_aChannel[2];
    DWORD values[kPixelRun];
    // A run of 2500 goes through the buffer as 1024, 1024 and 452 pixels.
    for (int done = 0; done < n; done += kPixelRun)
    {
        const int k = n - done < kPixelRun ? n - done : kPixelRun;
        m_storage.ops->readRun(pRow, size_t(x + done), size_t(k), values);
        for (int i = 0; i < k; ++i)
        {
            const DWORD v = values[i];
            pColors[done + i] = RGB(r.Read(v), g.Read(v), b.Read(v));
        }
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
    if (!m_storage.colorBytes)
    {
        ReadMaskCoded(row, x, n, pColors);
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
            // Bytes 10 20 30 (hex) load as xx302010, shift to 30201000, which drops the next
            // pixel's byte, and swap to 00102030, the COLORREF.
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

PixelWriter::PixelWriter(CDibData& dib) : m_dib(dib), m_storage(StorageOf(dib))
{
    const bool maskCoded = m_storage.maskCoded;
    for (int c = 0; c < 3; ++c)
    {
        const bmp::PlainShift channel = ChannelScaling(dib, c);
        // Unmasked, red 0xC8 becomes 0xC80000; Encode can then simply OR the three entries.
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
    const bmp::StoragePrimitives& ops = *m_storage.ops;
    DWORD values[kPixelRun];
    for (int done = 0; done < n; done += kPixelRun)
    {
        const int k = n - done < kPixelRun ? n - done : kPixelRun;
        const size_t first = size_t(x + done);
        for (int i = 0; i < k; ++i)
        {
            const COLORREF c = pColors[done + i];
            // writeRun stores the whole run, so a skipped pixel must be given its present value,
            // read before the row is overwritten.
            values[i] = c != CLR_INVALID ? Encode(c) : ops.read(row, first + size_t(i));
        }
        ops.writeRun(row, first, size_t(k), values);
    }
}

void PixelWriter::WriteColorsOfBytes(int y, int x, int n, const BYTE* pPixels, size_t cbPixel)
{
    m_storage.ops->writeCodedColors(m_dib.m_pRows[y], size_t(x), size_t(n), pPixels, cbPixel,
                                    m_aEncode);
}

void PixelWriter::WriteIndices(int y, int x, int n, const BYTE* pIndices)
{
    m_storage.ops->packIndices(m_dib.m_pRows[y], size_t(x), size_t(n), pIndices);
}

} // namespace zeb
