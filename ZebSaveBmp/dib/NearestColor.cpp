#include "ZebSaveBmp/dib/NearestColor.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace zeb
{
namespace
{

// Tables this small are searched faster than sorted.
constexpr DWORD kLinearColors = 16;
constexpr uint64_t kCachedCalls = 4096;

DWORD SlotOf(DWORD key, unsigned nBits)
{
    return (key * 0x9E3779B1u) >> (32 - nBits);
}

int Distance(const RGBQUAD& e, BYTE r, BYTE g, BYTE b)
{
    const int dr = int(e.rgbRed) - int(r);
    const int dg = int(e.rgbGreen) - int(g);
    const int db = int(e.rgbBlue) - int(b);
    return (dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
}

} // namespace

DWORD SearchedEntries(const CDibData& dib)
{
    const DWORD n = dib.m_pInfo->biClrUsed != 0 ? dib.m_pInfo->biClrUsed : dib.m_nColors;
    return std::min(n, dib.m_nColors);
}

NearestIndexCache::NearestIndexCache(const RGBQUAD* pTable, DWORD nColors, uint64_t nExpectedCalls)
    : m_nColors(std::min<DWORD>(nColors, 256)), m_dwLastKey(0xFFFFFFFF), m_nLastIndex(-1)
{
    std::memset(m_aTable, 0, sizeof(m_aTable));
    if (m_nColors != 0)
    {
        std::memcpy(m_aTable, pTable, m_nColors * sizeof(RGBQUAD));
    }
    SortBySum();
    if (m_nColors != 0 && nExpectedCalls >= kCachedCalls)
    {
        // Without the memory every color is searched; the answers are the same.
        m_pCache.reset(zeb::NewArrayNoThrow<DWORD>(size_t(1) << kCacheBits));
        ClearCache();
    }
}

void NearestIndexCache::SortBySum()
{
    for (DWORD i = 0; i < m_nColors; ++i)
    {
        m_aOrder[i] = BYTE(i);
    }
    auto sum = [this](BYTE i) {
        return WORD(m_aTable[i].rgbRed + m_aTable[i].rgbGreen + m_aTable[i].rgbBlue);
    };
    std::stable_sort(m_aOrder, m_aOrder + m_nColors,
                     [&](BYTE a, BYTE b) { return sum(a) < sum(b); });
    for (DWORD k = 0; k < m_nColors; ++k)
    {
        m_aSum[k] = sum(m_aOrder[k]);
    }
    DWORD k = 0;
    for (DWORD s = 0; s <= kMaxSum + 1; ++s)
    {
        while (k < m_nColors && m_aSum[k] < s)
        {
            ++k;
        }
        m_aFirstAtSum[s] = WORD(k);
    }
}

// Every slot starts with a color that does not belong in it, so that no
// lookup can take an empty slot for an answer.
void NearestIndexCache::ClearCache()
{
    if (!m_pCache)
    {
        return;
    }
    DWORD other = 1;
    while (SlotOf(other, kCacheBits) == SlotOf(0, kCacheBits))
    {
        ++other;
    }
    const size_t n = size_t(1) << kCacheBits;
    for (size_t i = 0; i < n; ++i)
    {
        m_pCache[i] = 0;
    }
    m_pCache[SlotOf(0, kCacheBits)] = other << 8;
}

int NearestIndexCache::FindUncached(DWORD key)
{
    const BYTE r = BYTE(key), g = BYTE(key >> 8), b = BYTE(key >> 16);
    if (!m_pCache)
    {
        return Search(r, g, b);
    }
    DWORD& slot = m_pCache[SlotOf(key, kCacheBits)];
    if ((slot >> 8) == key)
    {
        return int(slot & 0xFF);
    }
    const int index = Search(r, g, b);
    slot = key << 8 | DWORD(index & 0xFF);
    return index;
}

// No entry whose channel sum differs from the color's by more than the best
// distance so far can be nearer: the difference of the sums is at most the
// sum of the differences. Ties go to the lower index, as in the linear search.
int NearestIndexCache::Search(BYTE r, BYTE g, BYTE b) const
{
    if (m_nColors <= kLinearColors)
    {
        return SearchNearest(m_aTable, m_nColors, r, g, b);
    }
    const int s = int(r) + int(g) + int(b);
    const DWORD start = m_aFirstAtSum[s];
    int best = INT_MAX;
    int result = -1;
    auto consider = [&](DWORD k) {
        const int i = m_aOrder[k];
        const int d = Distance(m_aTable[i], r, g, b);
        if (d < best || (d == best && i < result))
        {
            best = d;
            result = i;
        }
    };
    for (DWORD k = start; k < m_nColors && int(m_aSum[k]) - s <= best; ++k)
    {
        consider(k);
    }
    for (DWORD k = start; k-- > 0 && s - int(m_aSum[k]) <= best;)
    {
        consider(k);
    }
    return result;
}

} // namespace zeb
