#include "ZebSaveBmp/dib/NearestColor.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zeb
{
namespace
{

// Tables this small are searched faster than sorted.
constexpr DWORD kLinearColors = 16;
constexpr uint64_t kCachedCalls = 4096;
// The cells' memory (1.2 MB) pays for itself from a quarter million colors.
constexpr uint64_t kCellCalls = uint64_t(1) << 18;

DWORD SlotOf(DWORD key, unsigned nBits)
{
    return (key * 0x9E3779B1u) >> (32 - nBits);
}

int Distance(const RGBQUAD& e, int r, int g, int b)
{
    return std::abs(int(e.rgbRed) - r) + std::abs(int(e.rgbGreen) - g) +
           std::abs(int(e.rgbBlue) - b);
}

// The least value over q in [lo, hi] of |q - b| - |q - a|: the function is
// linear between its bends at a and b, so the least value lies at an end of
// the range or at a bend inside it.
int LeastGap(int lo, int hi, int a, int b)
{
    auto gap = [&](int q) { return std::abs(q - b) - std::abs(q - a); };
    int least = std::min(gap(lo), gap(hi));
    if (a > lo && a < hi)
    {
        least = std::min(least, gap(a));
    }
    if (b > lo && b < hi)
    {
        least = std::min(least, gap(b));
    }
    return least;
}

} // namespace

DWORD SearchedEntries(const CDibData& dib)
{
    const DWORD n = dib.m_pInfo->biClrUsed != 0 ? dib.m_pInfo->biClrUsed : dib.m_nColors;
    return std::min(n, dib.m_nColors);
}

NearestIndexCache::NearestIndexCache(const RGBQUAD* pTable, DWORD nColors, uint64_t nExpectedCalls)
    : m_nColors(std::min<DWORD>(nColors, 256)), m_dwLastKey(0xFFFFFFFF), m_nLastIndex(-1),
      m_nBlocks(256)
{
    std::memset(m_aTable, 0, sizeof(m_aTable));
    if (m_nColors != 0)
    {
        std::memcpy(m_aTable, pTable, m_nColors * sizeof(RGBQUAD));
    }
    SortBySum();
    if (m_nColors == 0)
    {
        return;
    }
    // Without the memory every color is searched; the answers are the same.
    if (nExpectedCalls >= kCachedCalls)
    {
        m_pCache.reset(zeb::NewArrayNoThrow<DWORD>(size_t(1) << kCacheBits));
        ClearCache();
    }
    if (nExpectedCalls >= kCellCalls)
    {
        MakeCells();
    }
}

void NearestIndexCache::MakeCells()
{
    m_pCellBlock.reset(zeb::NewArrayNoThrow<WORD>(kCells));
    m_pBlocks.reset(zeb::NewArrayNoThrow<BYTE>(size_t(kBlocks) * kCellColors));
    if (!m_pCellBlock || !m_pBlocks)
    {
        m_pCellBlock.reset();
        m_pBlocks.reset();
        return;
    }
    std::fill(m_pCellBlock.get(), m_pCellBlock.get() + kCells, kCellUnknown);
    for (DWORD i = 0; i < m_nColors; ++i)
    {
        std::memset(m_pBlocks.get() + size_t(i) * kCellColors, int(i), kCellColors);
    }
    for (DWORD v = 0; v < 256; ++v)
    {
        m_aSpread[v] = 0;
        for (unsigned k = 0; k < 8; ++k)
        {
            m_aSpread[v] |= (v >> k & 1) << (3 * k);
        }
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

// Against the entry nearest the cell's first color, s, another entry can
// only win somewhere in the cell when its distance difference to s falls to
// 0 there (below 0 for a higher index, which loses a tie). The difference is
// a sum over the channels, so its least value over the cell is the sum of
// the least values per channel. s and the entries not beaten by it
// everywhere include the nearest entry of every color of the cell; taken in
// the order of their indices, the first of the smallest distance wins, as
// in the linear search.
WORD NearestIndexCache::MakeBlock(DWORD cell)
{
    // Bits of the channel that begins at bit `first` of interleaved bits.
    auto gather = [](DWORD bits, unsigned first, unsigned n) {
        int v = 0;
        for (unsigned k = 0; k < n; ++k)
        {
            v |= int(bits >> (3 * k + first) & 1) << k;
        }
        return v;
    };
    constexpr unsigned kLowBits = 8 - kCellBits;
    constexpr int kWidth = 1 << kLowBits;
    const int lo[3] = {gather(cell, 0, kCellBits) << kLowBits,
                       gather(cell, 1, kCellBits) << kLowBits,
                       gather(cell, 2, kCellBits) << kLowBits};
    const int hi[3] = {lo[0] + kWidth - 1, lo[1] + kWidth - 1, lo[2] + kWidth - 1};
    const int s = SearchNearest(m_aTable, m_nColors, BYTE(lo[0]), BYTE(lo[1]), BYTE(lo[2]));
    const RGBQUAD& e = m_aTable[s];
    BYTE candidates[256];
    int nCandidates = 0;
    for (int j = 0; j < int(m_nColors); ++j)
    {
        const RGBQUAD& o = m_aTable[j];
        const int least = LeastGap(lo[0], hi[0], e.rgbRed, o.rgbRed) +
                          LeastGap(lo[1], hi[1], e.rgbGreen, o.rgbGreen) +
                          LeastGap(lo[2], hi[2], e.rgbBlue, o.rgbBlue);
        if (j == s || (j < s ? least <= 0 : least < 0))
        {
            candidates[nCandidates++] = BYTE(j);
        }
    }
    if (nCandidates == 1)
    {
        return WORD(s);
    }
    if (m_nBlocks == kBlocks)
    {
        return kNoBlock;
    }
    BYTE* answers = m_pBlocks.get() + size_t(m_nBlocks) * kCellColors;
    for (DWORD c = 0; c < kCellColors; ++c)
    {
        const int r = lo[0] + gather(c, 0, kLowBits);
        const int g = lo[1] + gather(c, 1, kLowBits);
        const int b = lo[2] + gather(c, 2, kLowBits);
        int best = INT_MAX;
        for (int k = 0; k < nCandidates; ++k)
        {
            const int d = Distance(m_aTable[candidates[k]], r, g, b);
            if (d < best)
            {
                best = d;
                answers[c] = candidates[k];
            }
        }
    }
    return WORD(m_nBlocks++);
}

void NearestIndexCache::FindRun(const COLORREF* pColors, int n, BYTE* pIndices)
{
    // The tables in locals: the byte stores below could otherwise be the
    // members' and have them read anew for every color.
    const WORD* cellBlock = m_pCellBlock.get();
    const BYTE* blocks = m_pBlocks.get();
    if (!cellBlock)
    {
        for (int i = 0; i < n; ++i)
        {
            pIndices[i] = BYTE(Find(pColors[i]));
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const DWORD key = pColors[i] & 0x00FFFFFF;
        const DWORD code = MortonOf(key);
        const WORD block = cellBlock[code >> kInCellBits];
        pIndices[i] = block < kNoBlock
                          ? blocks[size_t(block) * kCellColors + (code & (kCellColors - 1))]
                          : BYTE(Find(key));
    }
}

void NearestIndexCache::FindRunOfBytes(const BYTE* pPixels, size_t cbPixel, int n, BYTE* pIndices)
{
    const WORD* cellBlock = m_pCellBlock.get();
    const BYTE* blocks = m_pBlocks.get();
    const BYTE* p = pPixels;
    if (!cellBlock)
    {
        for (int i = 0; i < n; ++i, p += cbPixel)
        {
            pIndices[i] = BYTE(Find(RGB(p[2], p[1], p[0])));
        }
        return;
    }
    for (int i = 0; i < n; ++i, p += cbPixel)
    {
        const DWORD code = m_aSpread[p[2]] | m_aSpread[p[1]] << 1 | m_aSpread[p[0]] << 2;
        const WORD block = cellBlock[code >> kInCellBits];
        pIndices[i] = block < kNoBlock
                          ? blocks[size_t(block) * kCellColors + (code & (kCellColors - 1))]
                          : BYTE(Find(RGB(p[2], p[1], p[0])));
    }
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
