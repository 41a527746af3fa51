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
// result for every color: the last color asked for, then a cache of earlier
// answers, then a search that skips the entries whose channel sum alone puts
// them farther away than the best found so far.
class NearestIndexCache
{
  public:
    // The table is copied; nColors (at most 256) as SearchNearest takes it.
    // Below nExpectedCalls of 4096 no cache memory is taken.
    NearestIndexCache(const RGBQUAD* pTable, DWORD nColors, uint64_t nExpectedCalls);

    // The entry nearest the color in the low 24 bits of crColor.
    int Find(COLORREF crColor)
    {
        const DWORD key = crColor & 0x00FFFFFF;
        if (key != m_dwLastKey)
        {
            m_dwLastKey = key;
            m_nLastIndex = FindUncached(key);
        }
        return m_nLastIndex;
    }

  private:
    static constexpr unsigned kCacheBits = 16;
    static constexpr DWORD kMaxSum = 765;

    int FindUncached(DWORD key);
    int Search(BYTE r, BYTE g, BYTE b) const;
    void SortBySum();
    void ClearCache();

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
};

} // namespace zeb
