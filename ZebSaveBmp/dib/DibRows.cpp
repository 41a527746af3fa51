#include "ZebSaveBmp/dib/DibRows.h"
#include "ZebSaveBmp/dib/DibChannels.h"

namespace zeb
{
namespace
{

bool IsMaskCoded(const CDibData& dib)
{
    return dib.m_wBitCount == 16 || (dib.m_wBitCount == 32 && dib.m_pInfo->biCompression != BI_RGB);
}

DWORD LoadLE32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

} // namespace

PixelReader::PixelReader(const CDibData& dib) : m_dib(dib), m_bMaskCoded(IsMaskCoded(dib))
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

void PixelReader::ReadMaskCoded(const BYTE* pRow, int x, int n, COLORREF* pColors) const
{
    const DWORD* m = m_dib.m_dwMask;
    const WORD* s = m_dib.m_wShift;
    const WORD* l = m_dib.m_wLoss;
    const bool b16 = m_dib.m_wBitCount == 16;
    for (int i = 0; i < n; ++i)
    {
        const int px = x + i;
        const DWORD v = b16 ? DWORD(pRow[2 * px]) | DWORD(pRow[2 * px + 1]) << 8
                            : LoadLE32(pRow + 4 * size_t(px));
        // A 32-bit raw value of all ones cannot be told from a failed read.
        pColors[i] = v == 0xFFFFFFFF
                         ? CLR_INVALID
                         : RGB(ReadChannel(v, m[0], s[0], l[0]), ReadChannel(v, m[1], s[1], l[1]),
                               ReadChannel(v, m[2], s[2], l[2]));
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
        ReadMaskCoded(row, x, n, pColors);
        return;
    }
    if (bits == 24)
    {
        const BYTE* p = row + 3 * size_t(x);
        for (int i = 0; i < n; ++i, p += 3)
        {
            pColors[i] = RGB(p[2], p[1], p[0]);
        }
        return;
    }
    const BYTE* p = row + 4 * size_t(x);
    for (int i = 0; i < n; ++i, p += 4)
    {
        pColors[i] = LoadLE32(p) == 0xFFFFFFFF ? CLR_INVALID : RGB(p[2], p[1], p[0]);
    }
}

PixelWriter::PixelWriter(CDibData& dib) : m_dib(dib), m_bMaskCoded(IsMaskCoded(dib))
{
}

DWORD PixelWriter::Encode(COLORREF cr) const
{
    if (!m_bMaskCoded)
    {
        return RawOfColor(cr);
    }
    const WORD* s = m_dib.m_wShift;
    const WORD* l = m_dib.m_wLoss;
    return WriteChannel(GetRValue(cr), s[0], l[0]) | WriteChannel(GetGValue(cr), s[1], l[1]) |
           WriteChannel(GetBValue(cr), s[2], l[2]);
}

void PixelWriter::WriteColors(int y, int x, int n, const COLORREF* pColors)
{
    const size_t bytes = m_dib.m_wBitCount / 8;
    BYTE* p = m_dib.m_pRows[y] + bytes * size_t(x);
    for (int i = 0; i < n; ++i, p += bytes)
    {
        if (pColors[i] == CLR_INVALID)
        {
            continue;
        }
        const DWORD v = Encode(pColors[i]);
        for (size_t b = 0; b < bytes; ++b)
        {
            p[b] = BYTE(v >> (8 * b));
        }
    }
}

void PixelWriter::WriteIndices(int y, int x, int n, const BYTE* pIndices)
{
    BYTE* row = m_dib.m_pRows[y];
    switch (m_dib.m_wBitCount)
    {
    case 1:
        for (int i = 0; i < n; ++i, ++x)
        {
            const int s = 7 - (x & 7);
            row[x >> 3] = BYTE((row[x >> 3] & ~(1 << s)) | ((pIndices[i] & 1) << s));
        }
        break;
    case 2:
        for (int i = 0; i < n; ++i, ++x)
        {
            const int s = (3 - (x & 3)) * 2;
            row[x >> 2] = BYTE((row[x >> 2] & ~(3 << s)) | ((pIndices[i] & 3) << s));
        }
        break;
    case 4:
        for (int i = 0; i < n; ++i, ++x)
        {
            BYTE& v = row[x >> 1];
            v = (x & 1) ? BYTE((v & 0xF0) | (pIndices[i] & 0x0F))
                        : BYTE((v & 0x0F) | (pIndices[i] & 0x0F) << 4);
        }
        break;
    default:
        for (int i = 0; i < n; ++i)
        {
            row[x + i] = pIndices[i];
        }
        break;
    }
}

} // namespace zeb
