// The nearest color-table entry: the entry with the smallest sum of absolute
// channel differences, the lowest index winning a tie.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <cstdint>
#include <memory>

class CDibData;

namespace zeb
{

// The entries that the search of a held DIB covers: biClrUsed of the header
// as it is now when non-zero (a conversion shortens it after attaching),
// else m_nColors; never more than the table holds.
DWORD SearchedEntries(const CDibData& dib);

// The linear search, stopping at the first exact match; -1 when n is 0.
inline int SearchNearest(const RGBQUAD* pTable, DWORD n, BYTE r, BYTE g, BYTE b)
{
    DWORD best = 0xFFFFFFFF;
    int result = -1;
    for (DWORD i = 0; i < n && best != 0; ++i)
    {
        const int dr = int(pTable[i].rgbRed) - int(r);
        const int dg = int(pTable[i].rgbGreen) - int(g);
        const int db = int(pTable[i].rgbBlue) - int(b);
        const DWORD d = DWORD((dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db));
        if (d < best)
        {
            best = d;
            result = int(i);
        }
    }
    return result;
}

// Answers SearchNearest for many colors against one table, with the same
// result for every color.
//
// For many colors the color cube is cut into cells 8 values wide in each
// channel. A cell where one entry is the nearest for every color gets that
// entry; any other cell gets a block of 512 answers, one for each of its
// colors, worked out when the cell is first met. A color then costs two
// lookups and no branch. Without that memory, or once the blocks are used
// up: the last color asked for, a cache of earlier answers, and a search that
// skips the entries whose channel sum alone puts them farther away than the
// best found so far.
class NearestIndexCache
{
  public:
    // The table is copied; nColors (at most 256) as SearchNearest takes it.
    // With few expected calls no memory is taken for cells and cache.
    NearestIndexCache(const RGBQUAD* pTable, DWORD nColors, uint64_t nExpectedCalls);

    // The entry nearest the color in the low 24 bits of crColor.
    int Find(COLORREF crColor)
    {
        const DWORD key = crColor & 0x00FFFFFF;
        if (m_pCellBlock)
        {
            const DWORD code = MortonOf(key);
            WORD block = m_pCellBlock[code >> kInCellBits];
            if (block == kCellUnknown)
            {
                block = m_pCellBlock[code >> kInCellBits] = MakeBlock(code >> kInCellBits);
            }
            if (block != kNoBlock)
            {
                return m_pBlocks[size_t(block) * kCellColors + (code & (kCellColors - 1))];
            }
        }
        if (key != m_dwLastKey)
        {
            m_dwLastKey = key;
            m_nLastIndex = FindUncached(key);
        }
        return m_nLastIndex;
    }

    // Find for each of n colors, the low byte of each answer into pIndices.
    void FindRun(const COLORREF* pColors, int n, BYTE* pIndices);
    // The same for n pixels stored as blue, green, red, each cbPixel (3 or
    // 4) bytes from the one before.
    void FindRunOfBytes(const BYTE* pPixels, size_t cbPixel, int n, BYTE* pIndices);

  private:
    static constexpr unsigned kCacheBits = 16;
    static constexpr DWORD kMaxSum = 765;
    // A cell is numbered by the top 5 bits of each channel, a color in it by
    // the low 3 bits.
    static constexpr unsigned kCellBits = 5;
    static constexpr unsigned kInCellBits = 3 * (8 - kCellBits);
    static constexpr DWORD kCells = DWORD(1) << (3 * kCellBits);
    static constexpr DWORD kCellColors = DWORD(1) << kInCellBits;
    // Blocks 0 to 255 answer entry i everywhere; the others are made for
    // cells with more than one answer.
    static constexpr DWORD kBlocks = 256 + 2048;
    static constexpr WORD kNoBlock = 0xFFFE;
    static constexpr WORD kCellUnknown = 0xFFFF;

    // The bits of red, green and blue interleaved (red lowest): the top bits
    // number the cell, so that the cells of nearby colors lie close together
    // in memory, the low bits the color within the cell.
    DWORD MortonOf(DWORD key) const
    {
        return m_aSpread[key & 0xFF] | m_aSpread[key >> 8 & 0xFF] << 1 | m_aSpread[key >> 16] << 2;
    }
    WORD MakeBlock(DWORD cell);
    int FindUncached(DWORD key);
    int Search(BYTE r, BYTE g, BYTE b) const;
    void SortBySum();
    void ClearCache();
    void MakeCells();

    RGBQUAD m_aTable[256];
    DWORD m_nColors;
    DWORD m_dwLastKey;
    int m_nLastIndex;
    // Entries ordered by channel sum (ties by index), and for every sum the
    // first position whose sum is not below it.
    BYTE m_aOrder[256];
    WORD m_aSum[256];
    WORD m_aFirstAtSum[kMaxSum + 2];
    // Slot by hash of the color: (color << 8) | index.
    std::unique_ptr<DWORD[]> m_pCache;
    // Per cell its block, kNoBlock or kCellUnknown; the blocks' answers.
    std::unique_ptr<WORD[]> m_pCellBlock;
    std::unique_ptr<BYTE[]> m_pBlocks;
    DWORD m_nBlocks;      // blocks in use
    DWORD m_aSpread[256]; // bit k of v at bit 3k
};

} // namespace zeb
