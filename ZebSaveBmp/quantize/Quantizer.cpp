// The octree: insertion, the limit rule, merging, palette output and the
// walk of a GDI DIB section.
#include "ZebSaveBmp/quantize/Quantizer.h"
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/Scoped.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <bit>
#include <cstring>
#include <memory>

namespace
{

constexpr UINT kMaxDepth = 8;
// Pixels are handed to the tree in runs of this many.
constexpr UINT kRun = 1024;

UINT ClampDepth(UINT nDepth)
{
    return nDepth < 1 ? 1 : (nDepth > kMaxDepth ? kMaxDepth : nDepth);
}

// The child that a color takes below a node of the level: bit 7 - level of
// red, green and blue.
UINT ChildIndex(BYTE r, BYTE g, BYTE b, UINT nLevel)
{
    const UINT shift = 7 - nLevel;
    return ((r >> shift) & 1) << 2 | ((g >> shift) & 1) << 1 | ((b >> shift) & 1);
}

void Gather(OCTREENODE* pLeaf, COLORREF c)
{
    pLeaf->dwPixels += 1;
    pLeaf->dwRed += GetRValue(c);
    pLeaf->dwGreen += GetGValue(c);
    pLeaf->dwBlue += GetBValue(c);
}

BYTE Average(ULONGLONG sum, ULONGLONG n)
{
    return n == 0 ? 0 : BYTE(sum / n);
}

constexpr UINT kMemoBits = 14;
constexpr ULONGLONG kMemoColors = 4096;

UINT MemoSlot(COLORREF key)
{
    return (key * 0x9E3779B1u) >> (32 - kMemoBits);
}

} // namespace

CColorWalk::CColorWalk(ULONGLONG nExpectedColors)
    : m_crLast(0), m_pLast(NULL), m_dwEpoch(1), m_bScattered(FALSE)
{
    if (nExpectedColors >= kMemoColors)
    {
        m_pMemo.reset(zeb::NewArrayNoThrow<LEAFMEMO>(size_t(1) << kMemoBits));
    }
    if (m_pMemo)
    {
        std::memset(m_pMemo.get(), 0, sizeof(LEAFMEMO) << kMemoBits);
    }
}

CColorWalk::~CColorWalk()
{
}

inline OCTREENODE* CColorWalk::Recall(COLORREF key) const
{
    if (!m_pMemo)
    {
        return NULL;
    }
    const LEAFMEMO& m = m_pMemo[MemoSlot(key)];
    return m.dwEpoch == m_dwEpoch && m.dwKey == key ? m.pLeaf : NULL;
}

void CColorWalk::Remember(COLORREF key, OCTREENODE* pLeaf)
{
    if (m_pMemo)
    {
        m_pMemo[MemoSlot(key)] = {key, m_dwEpoch, pLeaf};
    }
    m_crLast = key;
    m_pLast = pLeaf;
}

void CColorWalk::Forget()
{
    m_pLast = NULL;
    if (++m_dwEpoch == 0 && m_pMemo)
    {
        // After 2^32 merges the old epochs come round again.
        std::memset(m_pMemo.get(), 0, sizeof(LEAFMEMO) << kMemoBits);
        m_dwEpoch = 1;
    }
}

CQuantizer::CQuantizer(UINT nColorLimit, UINT nDepth)
    : m_pRoot(NULL), m_nLeaves(0), m_nColorLimit(nColorLimit), m_nDepth(ClampDepth(nDepth)),
      m_bAllocFailed(FALSE)
{
    for (OCTREENODE*& head : m_apReducible)
    {
        head = NULL;
    }
}

CQuantizer::~CQuantizer()
{
    if (m_pRoot)
    {
        FreeSubtree(&m_pRoot);
    }
}

UINT CQuantizer::GetLeafCount() const
{
    return m_nLeaves;
}

BOOL CQuantizer::HasFailed() const
{
    return m_bAllocFailed;
}

OCTREENODE* CQuantizer::AllocNode(UINT nLevel, UINT nDepth, UINT* pnLeaves,
                                  OCTREENODE** apReducible)
{
    OCTREENODE* node =
        static_cast<OCTREENODE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(OCTREENODE)));
    if (!node)
    {
        return NULL;
    }
    if (nLevel == nDepth)
    {
        node->bLeaf = TRUE;
        *pnLeaves += 1;
    }
    else
    {
        node->pNextReducible = apReducible[nLevel];
        apReducible[nLevel] = node;
    }
    return node;
}

// The leaf that the color reaches, creating the nodes on its way. When one
// cannot be allocated, the nodes made for this color are taken back (each is
// still the head of its level's list) and NULL is returned.
OCTREENODE* CQuantizer::FindLeaf(OCTREENODE** ppNode, BYTE r, BYTE g, BYTE b, UINT nDepth,
                                 UINT nLevel, UINT* pnLeaves, OCTREENODE** apReducible)
{
    OCTREENODE** made[kMaxDepth + 1];
    UINT madeLevel[kMaxDepth + 1];
    UINT nMade = 0;
    for (UINT level = nLevel; level <= kMaxDepth; ++level)
    {
        OCTREENODE* node = *ppNode;
        if (!node)
        {
            node = AllocNode(level, nDepth, pnLeaves, apReducible);
            if (!node)
            {
                break;
            }
            *ppNode = node;
            made[nMade] = ppNode;
            madeLevel[nMade++] = level;
        }
        if (node->bLeaf)
        {
            return node;
        }
        if (level == kMaxDepth)
        {
            break;
        }
        ppNode = &node->apChildren[ChildIndex(r, g, b, level)];
    }
    while (nMade > 0)
    {
        --nMade;
        OCTREENODE* node = *made[nMade];
        apReducible[madeLevel[nMade]] = node->pNextReducible; // never a leaf: that ends the walk
        HeapFree(GetProcessHeap(), 0, node);
        *made[nMade] = NULL;
    }
    return NULL;
}

void CQuantizer::InsertColor(OCTREENODE** ppNode, BYTE r, BYTE g, BYTE b, UINT nDepth, UINT nLevel,
                             UINT* pnLeaves, OCTREENODE** apReducible)
{
    OCTREENODE* leaf = FindLeaf(ppNode, r, g, b, nDepth, nLevel, pnLeaves, apReducible);
    if (!leaf)
    {
        m_bAllocFailed = TRUE;
        return;
    }
    Gather(leaf, RGB(r, g, b));
}

void CQuantizer::MergeDeepestNode(UINT nDepth, UINT* pnLeaves, OCTREENODE** apReducible)
{
    if (nDepth == 0)
    {
        return;
    }
    UINT level = nDepth - 1;
    while (level > 0 && !apReducible[level])
    {
        --level;
    }
    OCTREENODE* node = apReducible[level];
    if (!node)
    {
        return; // the tree is one leaf, or empty: nothing is left to merge
    }
    apReducible[level] = node->pNextReducible;
    node->pNextReducible = NULL;
    ULONGLONG red = 0, green = 0, blue = 0;
    UINT nMerged = 0;
    for (OCTREENODE*& child : node->apChildren)
    {
        if (!child)
        {
            continue;
        }
        node->dwPixels += child->dwPixels;
        red += child->dwRed;
        green += child->dwGreen;
        blue += child->dwBlue;
        HeapFree(GetProcessHeap(), 0, child);
        child = NULL;
        ++nMerged;
    }
    node->dwRed = red;
    node->dwGreen = green;
    node->dwBlue = blue;
    node->bLeaf = TRUE;
    *pnLeaves += 1 - nMerged;
}

UINT CQuantizer::ApplyColorLimit()
{
    UINT nMerges = 0;
    // Only the limit of a tree merged down to its root cannot be met (a limit of 0).
    while (m_nLeaves > m_nColorLimit && m_apReducible[0])
    {
        MergeDeepestNode(m_nDepth, &m_nLeaves, m_apReducible);
        ++nMerges;
    }
    return nMerges;
}

namespace
{

// Colors bound for one leaf, summed in registers and added to the leaf at
// once: before the tree changes, and at the end of a run of colors.
//
// That pays where runs are long, as in drawings. In a photo the next color
// reaches another leaf than the one before every few pixels, and the test
// for it guesses wrong about as often, which costs more than adding each
// color to its leaf at once. A walk takes the way that suits the colors of
// its last call: it adds them at once when at least one remembered color
// in this many went to another leaf than the one before it. Sums are the
// same either way: both add the same colors to the same leaves before the
// tree changes.
constexpr ULONGLONG kScatteredShare = 6;

struct PENDING
{
    OCTREENODE* pLeaf = NULL;
    ULONGLONG nPixels = 0, nRed = 0, nGreen = 0, nBlue = 0;

    void Add(COLORREF c)
    {
        nPixels += 1;
        nRed += GetRValue(c);
        nGreen += GetGValue(c);
        nBlue += GetBValue(c);
    }
    void Flush()
    {
        if (pLeaf)
        {
            pLeaf->dwPixels += nPixels;
            pLeaf->dwRed += nRed;
            pLeaf->dwGreen += nGreen;
            pLeaf->dwBlue += nBlue;
        }
        *this = PENDING();
    }
};

} // namespace

// The walk of AddColors over any source of colors: color(i) gives the i-th.
template <class Colors> BOOL CQuantizer::AddEach(Colors color, UINT n, CColorWalk* pWalk)
{
    CColorWalk& walk = *pWalk;
    PENDING pending;
    const BOOL bScattered = walk.m_bScattered;
    const OCTREENODE* pPrevious = NULL;
    ULONGLONG nHits = 0;
    ULONGLONG nChanges = 0;
    for (UINT i = 0; i < n; ++i)
    {
        const COLORREF c = color(i) & 0x00FFFFFF;
        // With a table, the color before is looked up like any other: a test
        // for it would often guess wrong and cost more than it saves.
        OCTREENODE* leaf =
            walk.m_pMemo ? walk.Recall(c) : (c == walk.m_crLast ? walk.m_pLast : NULL);
        if (leaf)
        {
            // A remembered color makes no node, so the limit still holds.
            ++nHits;
            nChanges += leaf != pPrevious ? 1 : 0;
            pPrevious = leaf;
            if (bScattered)
            {
                Gather(leaf, c);
                continue;
            }
            if (leaf != pending.pLeaf)
            {
                pending.Flush();
                pending.pLeaf = leaf;
            }
            pending.Add(c);
            continue;
        }
        pending.Flush();
        leaf = FindLeaf(&m_pRoot, GetRValue(c), GetGValue(c), GetBValue(c), m_nDepth, 0, &m_nLeaves,
                        m_apReducible);
        if (!leaf)
        {
            m_bAllocFailed = TRUE;
            SetLastError(ERROR_OUTOFMEMORY);
            return FALSE;
        }
        Gather(leaf, c);
        if (m_nLeaves > m_nColorLimit && ApplyColorLimit() != 0)
        {
            walk.Forget(); // merges free leaves
            pPrevious = NULL;
            continue;
        }
        walk.Remember(c, leaf);
    }
    pending.Flush();
    walk.m_bScattered = nHits != 0 && nChanges * kScatteredShare >= nHits ? TRUE : FALSE;
    return TRUE;
}

BOOL CQuantizer::AddColors(const COLORREF* pColors, UINT n, CColorWalk* pWalk)
{
    return AddEach([pColors](UINT i) { return pColors[i]; }, n, pWalk);
}

BOOL CQuantizer::AddColorBytes(const BYTE* pPixels, size_t cbPixel, UINT n, CColorWalk* pWalk)
{
    return AddEach(
        [pPixels, cbPixel](UINT i) {
            const BYTE* p = pPixels + cbPixel * i;
            return RGB(p[2], p[1], p[0]);
        },
        n, pWalk);
}

void CQuantizer::FreeSubtree(OCTREENODE** ppNode)
{
    OCTREENODE* node = *ppNode;
    for (OCTREENODE*& child : node->apChildren)
    {
        if (child)
        {
            FreeSubtree(&child);
        }
    }
    HeapFree(GetProcessHeap(), 0, node);
    *ppNode = NULL;
}

void CQuantizer::CollectLeafColors(OCTREENODE* pNode, RGBQUAD* pColors, UINT* pnIndex) const
{
    if (pNode->bLeaf)
    {
        RGBQUAD& e = pColors[*pnIndex];
        e.rgbRed = Average(pNode->dwRed, pNode->dwPixels);
        e.rgbGreen = Average(pNode->dwGreen, pNode->dwPixels);
        e.rgbBlue = Average(pNode->dwBlue, pNode->dwPixels);
        e.rgbReserved = 0;
        *pnIndex += 1;
        return;
    }
    for (OCTREENODE* child : pNode->apChildren)
    {
        if (child)
        {
            CollectLeafColors(child, pColors, pnIndex);
        }
    }
}

void CQuantizer::FillPalette(RGBQUAD* pColors) const
{
    if (!m_pRoot)
    {
        return;
    }
    UINT index = 0;
    CollectLeafColors(m_pRoot, pColors, &index);
}

int CQuantizer::GetMaskShift(DWORD dwMask) const
{
    return dwMask == 0 ? -1 : std::countr_zero(dwMask);
}

int CQuantizer::GetMaskLoss(DWORD dwMask) const
{
    return 8 - std::popcount(dwMask);
}

// ------------------------------------------------------------ DIB sections

namespace
{

// A mask of the quantizer's measures; a mask of 0 (shift -1) is no channel.
// A channel wider than 8 bits gives its top 8 bits at either depth, as
// CDibData reads it.
SECTIONCHANNEL SectionChannel(DWORD dwMask, int nShift, int nLoss)
{
    const zeb::bmp::Channel c =
        nShift < 0 ? zeb::bmp::Channel{}
                   : zeb::bmp::Channel{dwMask, unsigned(nShift), unsigned(8 - nLoss)};
    return SECTIONCHANNEL{zeb::bmp::PlainShift(c), zeb::bmp::LowByte(c)};
}

} // namespace

BOOL CQuantizer::ProcessDibSection(HBITMAP hBitmap)
{
    DIBSECTION ds;
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(hBitmap, sizeof(DIBSECTION), &ds) == 0)
    {
        return FALSE;
    }
    // A device-dependent bitmap fills only the BITMAP part, without bits.
    if (!ds.dsBm.bmBits)
    {
        return FALSE;
    }
    if (!zeb::bmp::IsSystemDepth(ds.dsBmih.biBitCount))
    {
        return FALSE;
    }
    return AddSectionRows(hBitmap, ds);
}

namespace
{

// Pixels stored as blue, green, red bytes, cbPixel bytes apart.
void DecodeColorBytes(const BYTE* p, size_t cbPixel, UINT n, COLORREF* pOut)
{
    for (UINT i = 0; i < n; ++i, p += cbPixel)
    {
        pOut[i] = RGB(p[2], p[1], p[0]);
    }
}

template <class Scaling>
void DecodeValues(const DWORD* pValues, const Scaling& r, const Scaling& g, const Scaling& b,
                  UINT n, COLORREF* pOut)
{
    for (UINT i = 0; i < n; ++i)
    {
        const DWORD v = pValues[i];
        pOut[i] = RGB(r.Read(v), g.Read(v), b.Read(v));
    }
}

// 16-bit channels are widened by their loss, wider pixels' channels are not.
void DecodeSectionRun(const zeb::bmp::PixelStorage& storage, const BYTE* pRow,
                      const SECTIONCHANNEL* ch, UINT x, UINT n, COLORREF* pOut)
{
    if (storage.colorBytes)
    {
        const size_t cbPixel = storage.BytesPerPixel();
        DecodeColorBytes(pRow + cbPixel * x, cbPixel, n, pOut);
        return;
    }
    DWORD values[kRun];
    storage.ops->readRun(pRow, x, n, values);
    if (storage.bitCount <= 16)
    {
        DecodeValues(values, ch[0].sixteen, ch[1].sixteen, ch[2].sixteen, n, pOut);
    }
    else
    {
        DecodeValues(values, ch[0].thirtyTwo, ch[1].thirtyTwo, ch[2].thirtyTwo, n, pOut);
    }
}

// Whether two rows of a section's format hold the same colours.
bool SameRowColors(const zeb::bmp::PixelStorage& storage, const SECTIONCHANNEL* ch, const BYTE* a,
                   const BYTE* b, UINT width)
{
    COLORREF ca[kRun];
    COLORREF cb[kRun];
    for (UINT x = 0; x < width; x += kRun)
    {
        const UINT n = width - x < kRun ? width - x : kRun;
        DecodeSectionRun(storage, a, ch, x, n, ca);
        DecodeSectionRun(storage, b, ch, x, n, cb);
        if (std::memcmp(ca, cb, n * sizeof(COLORREF)) != 0)
        {
            return false;
        }
    }
    return true;
}

// Where a section's memory holds its bottom row. GDI's record gives the row
// count and never the row order (a top-down section reads as bottom-up), so
// the first row that differs from its mirror row is asked of GDI as a scan
// line, which GDI counts from the image's bottom, in the section's own
// format, and looked for at both ends of the memory. A section whose every
// row equals its mirror walks the same colours either way; where GDI cannot
// say, the record's word stands. FALSE (ERROR_OUTOFMEMORY) when the row
// cannot be had.
BOOL FindBottomRow(HBITMAP hBitmap, const DIBSECTION& ds, const zeb::bmp::PixelStorage& storage,
                   const SECTIONCHANNEL* ch, DWORD nRows, bool* pBottomFirst)
{
    *pBottomFirst = true;
    const UINT width = UINT(ds.dsBmih.biWidth);
    const BYTE* bits = static_cast<const BYTE*>(ds.dsBm.bmBits);
    const size_t stride = size_t(ds.dsBm.bmWidthBytes);
    auto stored = [&](DWORD r) { return bits + size_t(r) * stride; };
    DWORD r = 0;
    while (r < nRows / 2 && SameRowColors(storage, ch, stored(r), stored(nRows - 1 - r), width))
    {
        ++r;
    }
    if (r == nRows / 2)
    {
        return TRUE;
    }
    std::unique_ptr<BYTE[]> line(zeb::NewArrayNoThrow<BYTE>(stride));
    if (!line)
    {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    struct
    {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } own;
    std::memset(&own, 0, sizeof(own));
    own.header = zeb::bmp::MakeInfoHeader(LONG(width), LONG(nRows), ds.dsBmih.biBitCount,
                                          ds.dsBmih.biCompression);
    std::memcpy(own.masks, ds.dsBitfields, sizeof(own.masks));
    zeb::ScreenDC dc;
    if (dc.Get() && GetDIBits(dc.Get(), hBitmap, r, 1, line.get(),
                              reinterpret_cast<BITMAPINFO*>(&own), DIB_RGB_COLORS) == 1)
    {
        *pBottomFirst = !SameRowColors(storage, ch, line.get(), stored(nRows - 1 - r), width);
    }
    return TRUE;
}

} // namespace

BOOL CQuantizer::AddSectionRows(HBITMAP hBitmap, const DIBSECTION& ds)
{
    const LONG width = ds.dsBmih.biWidth;
    const DWORD nRows = zeb::AbsHeight(ds.dsBmih.biHeight);
    if (width <= 0 || nRows == 0)
    {
        return TRUE;
    }
    if (ds.dsBmih.biBitCount <= 8)
    {
        return AddRowsThroughGdi(hBitmap, ds, nRows);
    }
    const zeb::bmp::PixelStorage storage =
        zeb::bmp::DescribePixels(ds.dsBmih.biBitCount, ds.dsBmih.biCompression, ds.dsBitfields);
    const DWORD* masks = storage.masks;
    const auto channel = [&](int c) {
        return SectionChannel(masks[c], GetMaskShift(masks[c]), GetMaskLoss(masks[c]));
    };
    const SECTIONCHANNEL ch[3] = {channel(0), channel(1), channel(2)};
    bool bBottomFirst = true;
    if (!FindBottomRow(hBitmap, ds, storage, ch, nRows, &bBottomFirst))
    {
        return FALSE;
    }
    const zeb::bmp::ConstScanRows rows(static_cast<const BYTE*>(ds.dsBm.bmBits),
                                       size_t(ds.dsBm.bmWidthBytes), nRows, !bBottomFirst);
    CColorWalk walk(ULONGLONG(width) * nRows);
    for (DWORD r = 0; r < nRows; ++r)
    {
        if (!AddSectionRow(ds, storage, rows.FromBottom(r), ch, &walk))
        {
            return FALSE;
        }
    }
    return TRUE;
}

// Palette sections come a row at a time through GetDIBits, as 24-bit rows
// counted from the bottom whatever the section's own order.
BOOL CQuantizer::AddRowsThroughGdi(HBITMAP hBitmap, const DIBSECTION& ds, DWORD nRows)
{
    zeb::ScreenDC dc;
    if (!dc.Get())
    {
        return FALSE;
    }
    const LONG width = ds.dsBmih.biWidth;
    std::unique_ptr<BYTE[]> buffer(
        zeb::NewArrayNoThrow<BYTE>(size_t(zeb::bmp::Stride(uint64_t(width), 24))));
    if (!buffer)
    {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader = zeb::bmp::MakeInfoHeader(width, LONG(nRows), 24);
    const zeb::bmp::PixelStorage rgb = zeb::bmp::DescribePixels(24, BI_RGB, NULL);
    CColorWalk walk(ULONGLONG(width) * nRows);
    for (DWORD r = 0; r < nRows; ++r)
    {
        if (GetDIBits(dc.Get(), hBitmap, r, 1, buffer.get(), &bmi, DIB_RGB_COLORS) == 0)
        {
            return FALSE;
        }
        if (!AddSectionRow(ds, rgb, buffer.get(), NULL, &walk))
        {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CQuantizer::AddSectionRow(const DIBSECTION& ds, const zeb::bmp::PixelStorage& storage,
                               const BYTE* pRow, const SECTIONCHANNEL* pChannels, CColorWalk* pWalk)
{
    const UINT width = UINT(ds.dsBmih.biWidth);
    COLORREF colors[kRun];
    for (UINT x = 0; x < width; x += kRun)
    {
        const UINT n = width - x < kRun ? width - x : kRun;
        DecodeSectionRun(storage, pRow, pChannels, x, n, colors);
        if (!AddColors(colors, n, pWalk))
        {
            return FALSE;
        }
    }
    return TRUE;
}
