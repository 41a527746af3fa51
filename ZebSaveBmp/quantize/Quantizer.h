// CQuantizer: an octree that picks a palette of at most N colors for a set of
// 24-bit colors. Each added color descends to a leaf; after each color the
// deepest interior nodes are merged until the tree has at most N leaves; each
// leaf gives one palette entry, the average of the colors it gathered.
#pragma once

#include "ZebSaveBmp/codec/Channel.h"
#include "ZebSaveBmp/platform/win32.h"

#include <memory>

namespace zeb::bmp
{
struct PixelStorage;
}

// One node of the tree, allocated zero-filled from the process heap. Only
// leaves carry counts and sums. The sums are 64 bits wide: a leaf of 32-bit
// sums overflows after some 16.8 million white pixels.
struct OCTREENODE
{
    BOOL bLeaf;
    ULONGLONG dwPixels; // colors gathered
    ULONGLONG dwRed;    // sums of the channels gathered
    ULONGLONG dwGreen;
    ULONGLONG dwBlue;
    OCTREENODE* apChildren[8];  // by index 4r + 2g + b of the bit of the level
    OCTREENODE* pNextReducible; // next interior node of the same level
};

// What one walk over many colors remembers between them, so that a color
// met before goes straight to its leaf instead of down the tree: a table of
// the leaves that earlier colors reached or, without one, the color before
// and its leaf. New nodes only fill empty places, so the leaf of a
// remembered color stays its leaf until a merge; each merge makes the walk
// forget everything. The walk is for AddColors alone: nothing else may
// change the tree meanwhile.
class CColorWalk
{
  public:
    // Below nExpectedColors of 4096 no table is taken, nor when its memory
    // is refused. The results are the same.
    explicit CColorWalk(ULONGLONG nExpectedColors);
    ~CColorWalk();
    CColorWalk(const CColorWalk&) = delete;
    CColorWalk& operator=(const CColorWalk&) = delete;

  private:
    friend class CQuantizer;

    struct LEAFMEMO
    {
        DWORD dwKey;
        DWORD dwEpoch; // valid while equal to the walk's
        OCTREENODE* pLeaf;
    };

    OCTREENODE* Recall(COLORREF key) const;
    void Remember(COLORREF key, OCTREENODE* pLeaf);
    void Forget();

    COLORREF m_crLast;
    OCTREENODE* m_pLast;                 // NULL: no color before
    std::unique_ptr<LEAFMEMO[]> m_pMemo; // NULL: no table
    DWORD m_dwEpoch;
    // The colors of the last call went to another leaf than the color
    // before them often enough that the next call adds each to its leaf at
    // once, rather than summing runs of one leaf first.
    BOOL m_bScattered;
};

// A channel of a 16- or 32-bit DIB section, measured by GetMaskShift and
// GetMaskLoss, as the quantizer reads it: 16-bit pixels moved up by the loss,
// 32-bit pixels as they are; a channel wider than 8 bits gives its top 8.
struct SECTIONCHANNEL
{
    zeb::bmp::PlainShift sixteen;
    zeb::bmp::LowByte thirtyTwo;
};

// Colors are added (ProcessDibSection, or a derived class's walk such as
// CDibQuantizer::ProcessDib), then the palette is read; a new palette takes a
// new object. The quantizer owns its tree, which its destructor frees; it
// takes no lock and is used by one thread at a time. Only the failures below
// that name a code set one.
class CQuantizer
{
  public:
    // nDepth is the number of significant bits per channel (1 to 8; others
    // are brought into that range); nColorLimit is at least 1.
    CQuantizer(UINT nColorLimit, UINT nDepth);
    virtual ~CQuantizer();

    // Adds every pixel of a DIB section of 1, 4, 8, 16, 24 or 32 bits, the
    // bottom row first; the section stays the caller's. FALSE, adding
    // nothing, for another depth, for a handle that is no DIB section, or
    // when GetObjectA or GetDC fails (no code of its own); FALSE with
    // ERROR_OUTOFMEMORY (14) when a node or the row buffer cannot be
    // allocated, and FALSE when GetDIBits fails on a row (GDI's code), the
    // pixels before it being added.
    BOOL ProcessDibSection(HBITMAP hBitmap);

    // The number of entries that FillPalette writes, at most the color limit.
    UINT GetLeafCount() const;
    // Writes GetLeafCount() entries into pColors, which has room for them:
    // each leaf's average color (truncated), rgbReserved 0, in the order of
    // the tree (by red bit, then green, then blue, at each level); nothing
    // when no color was added. The tree is not changed.
    void FillPalette(RGBQUAD* pColors) const;

  protected:
    // For derived classes that feed the tree from pixels of their own.
    //
    // Adds one color below *ppNode, a node (or the place of one) of level
    // nLevel. When a node cannot be allocated the tree is left as it was and
    // the quantizer records the failure (HasFailed).
    void InsertColor(OCTREENODE** ppNode, BYTE r, BYTE g, BYTE b, UINT nDepth, UINT nLevel,
                     UINT* pnLeaves, OCTREENODE** apReducible);
    // A new node for level nLevel, a leaf at nDepth, else pushed on its
    // level's reducible list; NULL when the heap has no memory.
    OCTREENODE* AllocNode(UINT nLevel, UINT nDepth, UINT* pnLeaves, OCTREENODE** apReducible);
    // Merges the newest interior node of the deepest level that has one.
    void MergeDeepestNode(UINT nDepth, UINT* pnLeaves, OCTREENODE** apReducible);
    // Frees *ppNode (not NULL) and everything below it; *ppNode becomes NULL.
    void FreeSubtree(OCTREENODE** ppNode);
    void CollectLeafColors(OCTREENODE* pNode, RGBQUAD* pColors, UINT* pnIndex) const;
    // The lowest set bit's position, -1 for 0.
    int GetMaskShift(DWORD dwMask) const;
    // 8 minus the number of set bits.
    int GetMaskLoss(DWORD dwMask) const;

    // Adds the colors in the low 24 bits of pColors[0..n-1], each as
    // InsertColor followed by the limit rule, with the same tree as the
    // result; a color that the walk remembers goes straight to its leaf.
    // FALSE, with ERROR_OUTOFMEMORY, the walk ended, when a node cannot be
    // allocated.
    BOOL AddColors(const COLORREF* pColors, UINT n, CColorWalk* pWalk);
    // The same for n pixels stored as blue, green, red, each cbPixel bytes
    // from the one before.
    BOOL AddColorBytes(const BYTE* pPixels, size_t cbPixel, UINT n, CColorWalk* pWalk);
    // Merges until the tree has at most m_nColorLimit leaves; the number of merges.
    UINT ApplyColorLimit();
    // Whether a node could not be allocated while a color was added.
    BOOL HasFailed() const;

    OCTREENODE* m_pRoot;
    UINT m_nLeaves;
    OCTREENODE* m_apReducible[9];
    UINT m_nColorLimit;
    UINT m_nDepth;
    BOOL m_bAllocFailed; // a color could not be added for want of a node

  private:
    CQuantizer(const CQuantizer&) = delete;
    CQuantizer& operator=(const CQuantizer&) = delete;

    template <class Colors> BOOL AddEach(Colors color, UINT n, CColorWalk* pWalk);
    OCTREENODE* FindLeaf(OCTREENODE** ppNode, BYTE r, BYTE g, BYTE b, UINT nDepth, UINT nLevel,
                         UINT* pnLeaves, OCTREENODE** apReducible);
    BOOL AddSectionRows(HBITMAP hBitmap, const DIBSECTION& ds);
    BOOL AddRowsThroughGdi(HBITMAP hBitmap, const DIBSECTION& ds, DWORD nRows);
    BOOL AddSectionRow(const DIBSECTION& ds, const zeb::bmp::PixelStorage& storage,
                       const BYTE* pRow, const SECTIONCHANNEL* pChannels, CColorWalk* pWalk);
};
