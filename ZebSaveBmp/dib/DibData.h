// CDibData: a packed device-independent bitmap held in a movable global
// memory block, with pixel access at every depth, conversion between depths,
// the bridge to GDI bitmaps and the .bmp file format.
#pragma once

#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

class CBitmap;

// Offsets and sizes of the parts of a packed DIB, as its header lays them
// out: header, masks (BI_BITFIELDS), color table (8 bits or fewer), pixels.
// An offset of 0 means that the part is absent.
struct DIBLAYOUT
{
    DWORD dwCompression; // biCompression, unchanged
    WORD wBitCount;      // normalised depth: 1, 2, 4, 8, 16, 24 or 32
    LONG cbStride;       // bytes per row, a multiple of 4 (negative for a negative width)
    DWORD cbImage;       // biSizeImage when non-zero, else |biHeight| * cbStride
    DWORD cbTotal;       // offBits + cbImage: the packed DIB as laid out
    DWORD cbMasks;       // 12 with BI_BITFIELDS, else 0
    DWORD nColors;       // color-table entries in use (0 above 8 bits)
    DWORD cbColors;      // nColors * 4
    DWORD offBits;       // offset of the pixel data from the header
    DWORD offMasks;      // offset of the masks (biSize) with BI_BITFIELDS, else 0
    DWORD offColors;     // offset of the color table, 0 when there is none
    DWORD cbAlloc;       // bytes to allocate: full color table and uncompressed pixels
    DWORD nMaxColors;    // 2^wBitCount at 8 bits or fewer, else 0

    DIBLAYOUT();
    explicit DIBLAYOUT(const BITMAPINFOHEADER* pHeader);

    // Fills every field from the header; never fails.
    void ComputeDibLayout(const BITMAPINFOHEADER* pHeader);
};

// The depth that a bits-per-pixel product is raised to: 1, 2, 4, 8, 16, 24 or 32.
WORD NormaliseBitCount(UINT nBits);

class CDibData;

namespace zeb
{
// Whether the rows that pixel access may reach cover the whole image that
// the header claims now, so that a walk over every pixel reads pixels and
// nothing else: false for a run-length stream, and for a header that claims
// more rows or columns than the block was found to hold.
bool ReachesWholeImage(const CDibData& dib);
} // namespace zeb

class CDibData : public CObject
{
    DECLARE_DYNAMIC(CDibData)

  public:
    // ------------------------------------------------------------ container
    CDibData();
    CDibData(const CDibData& other); // empty when the copy cannot be made
    virtual ~CDibData() override;

    // Takes over a block holding a packed DIB with a 40-byte header; the
    // block stays locked while held. On failure the block stays the caller's.
    BOOL Attach(HGLOBAL hDib);
    // Gives the block back unlocked and empties the object; NULL when empty.
    HGLOBAL Detach();
    // Frees the block (once no other lock remains) and the row table; TRUE.
    BOOL DeleteDib();
    // Recomputes m_pBits and the row table after the header moved the pixels.
    void RebuildRowTable();
    // The masks, shifts and losses of a depth whose header carries no masks.
    void SetDefaultMasks(WORD wBitCount);

    // ------------------------------------------------------------ size helpers
    // These read the header behind m_pInfo only; the object must hold a DIB.
    LONG GetBytesPerLine() const;
    DWORD GetImageSize() const;
    DWORD GetMaxColors() const;
    DWORD GetColorTableBytes() const;
    DWORD GetDibSize() const;

    // ------------------------------------------------------------ pixels
    // x from the left, y from the top, whatever the row order.
    DWORD GetPixelValue(int x, int y) const; // 0xFFFFFFFF on failure
    BOOL SetPixelValue(int x, int y, DWORD dwValue);
    COLORREF GetPixel(int x, int y) const; // CLR_INVALID on failure
    BOOL SetPixel(int x, int y, COLORREF crColor);
    int GetNearestIndex(COLORREF crColor) const; // -1 on failure
    int GetNearestIndex(const RGBQUAD* pColor) const;
    BOOL GetColorTable(UINT nFirst, UINT nCount, RGBQUAD* pColors) const;
    BOOL SetColorTable(UINT nFirst, UINT nCount, const RGBQUAD* pColors);

    // ------------------------------------------------------------ conversion
    // A new object (the caller's, to delete) holding the image at another
    // depth, or NULL.
    CDibData* ConvertFormat(WORD wBitCount, BOOL bOptimal) const;
    CDibData* CreateEmptyCopy(WORD wBitCount) const;
    // A palette of at most nColorLimit colors for the image; the count written.
    UINT GetOptimalColors(RGBQUAD* pColors, UINT nColorLimit, UINT nDepth) const;

    // ------------------------------------------------------------ capture
    HGLOBAL AllocInfoFromBitmap(CBitmap* pBitmap, BOOL* pbHasBits);
    BOOL CreateFromBitmap(CBitmap* pBitmap, BOOL bCompress);
    BOOL CreateFromHandle(HBITMAP hBitmap, BOOL bCompress);

    // ------------------------------------------------------------ DIB sections
    HBITMAP CreateSection();
    BOOL CopyToBitmap(CBitmap* pBitmap) const;
    BOOL CopyToHandle(HBITMAP hBitmap) const;

    // ------------------------------------------------------------ files
    BOOL Save(LPCSTR lpszPathName, CBitmap* pBitmap = NULL, BOOL bCompress = FALSE);
    HBITMAP Load(LPCSTR lpszPathName);

    // ------------------------------------------------------------ state
    // Read by pixel access and the quantizer; change them only through the
    // operations above.
    HGLOBAL m_hDib;            // the block; NULL while empty
    BITMAPINFOHEADER* m_pInfo; // the block's header under the object's lock
    BYTE* m_pBits;             // first byte of the pixel data
    BYTE** m_pRows;            // |biHeight| row starts, entry 0 the top row; NULL outside the block
    RGBQUAD* m_pColors;        // the color table in the block, NULL when none
    WORD m_wBitCount;          // normalised depth
    DWORD m_nColors;           // color-table entries in use
    DWORD m_dwMask[3];         // red, green, blue channel masks
    WORD m_wShift[3];          // zero bits below each mask
    WORD m_wLoss[3];           // 8 minus the width of each mask

  private:
    friend bool zeb::ReachesWholeImage(const CDibData& dib);

    CDibData& operator=(const CDibData&) = delete;

    void FillRowTable(const DIBLAYOUT& layout);
    void TakeMasks(const DWORD* pMasks);
    // Records which rows pixel access may reach under the current header.
    void HoldRowsThatFit(const DIBLAYOUT& layout, SIZE_T cbBlock);
    // Whether (x, y) lies both in the image the header claims now and in the
    // rows that were found inside the block.
    bool InHeldImage(int x, int y) const;

    // What Attach, or the last RebuildRowTable, found inside the block; the
    // header may claim more afterwards, pixel access never reaches further.
    DWORD m_nRowEntries; // entries of m_pRows: |biHeight| as of Attach
    DWORD m_nHeldRows;   // rows that lie inside the block; 0 for a run-length stream
    LONG m_nHeldWidth;   // pixels of each of those rows
};
