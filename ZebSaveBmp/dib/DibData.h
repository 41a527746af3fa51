// CDibData: a packed device-independent bitmap held in a movable global
// memory block, with pixel access at every depth, conversion between depths,
// the bridge to GDI bitmaps and the .bmp file format.
#pragma once

#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

class CBitmap;

// Offsets and sizes of the parts of a packed DIB, as its header lays them
// out: header, masks (BI_BITFIELDS), color table (8 bits or fewer), pixels.
// An offset of 0 means that the part is absent. dib/DibLayout.cpp.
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

// Conventions of every member below.
//
// Coordinates: x from the left, y from the top, from 0; row 0 is the top row
// whatever the order of the rows in memory.
//
// Results: BOOL (non-zero for success), a pointer or handle (NULL on
// failure), a count (0 on failure), -1 for a failed index search, 0xFFFFFFFF
// or CLR_INVALID for a failed pixel read. A failure leaves its reason in the
// thread's last-error code (GetLastError) where the member's comment names
// one: 6 ERROR_INVALID_HANDLE, 14 ERROR_OUTOFMEMORY (the class's own row
// table, object or octree node), 87 ERROR_INVALID_PARAMETER, 119
// ERROR_BAD_DRIVER_LEVEL, 1247 ERROR_ALREADY_INITIALIZED; "the platform's
// code" is what the failed kernel, GDI or file call left (8
// ERROR_NOT_ENOUGH_MEMORY for a block that cannot be had, 2, 3, 5, 32, 112
// ... for files). A failure that names no code leaves the code as it
// was, and so does every success (a platform call that failed and was
// recovered from on the way may have left its code).
//
// Ownership: the object owns its block from a successful Attach (or capture,
// load, copy) until Detach or destruction. What a member returns is the
// caller's where its comment says so: a CDibData* to delete, an HBITMAP to
// DeleteObject, an HGLOBAL to GlobalFree. Bitmaps passed in (CBitmap*,
// HBITMAP) stay the caller's and are never deleted or kept.
//
// Threads: an object is used by one thread at a time; different objects
// share nothing. No member starts a thread or throws an exception of its
// own; an allocation that throws passes through.
class CDibData : public CObject
{
    DECLARE_DYNAMIC(CDibData)

  public:
    // ------------------------------------------------------------ container
    // dib/DibData.cpp
    CDibData();
    // A copy of other's whole block in a block of its own; an empty object
    // when other is empty or the copy cannot be made (the failed call's code
    // is left). other is not changed.
    CDibData(const CDibData& other);
    // Frees the block, as DeleteDib.
    virtual ~CDibData() override;

    // Takes over hDib, a movable block holding a packed DIB with a 40-byte
    // header, whose masks, table and rows all lie inside the block. The
    // object owns it from then on and keeps it locked. A BI_BITFIELDS header
    // whose red and green masks are 0 gets the depth's default masks, in the
    // object and in the block. FALSE on failure, the block still the
    // caller's and not locked: 6 for NULL; no code when this object already
    // holds a block; 87 for a block under 40 bytes (unless the platform left
    // a code), for a header of another size, or one whose parts would lie
    // outside the block or wrap at 32 bits (a negative width among them); the
    // platform's code when the block cannot be locked; 14 when the row table
    // cannot be allocated.
    BOOL Attach(HGLOBAL hDib);
    // Gives the block back, unlocked, and empties the object: the block is
    // the caller's (GlobalFree, or Attach to another object). NULL when the
    // object is empty. Leaves the last-error code as it was.
    HGLOBAL Detach();
    // Frees the block (unless someone else still holds a lock on it, when it
    // is merely forgotten) and the row table, and empties the object. Always
    // TRUE, also on an empty object; the last-error code is kept.
    BOOL DeleteDib();
    // Recomputes m_pBits and the row table from the current header, after
    // the header moved the pixels (a changed biClrUsed). The object must hold
    // a DIB and |biHeight| must not have grown; rows that no longer lie in
    // the block get no address, and pixel access fails there.
    void RebuildRowTable();
    // The masks, shifts and losses of a depth whose header carries no masks:
    // 5-5-5 at 16 bits, 8-8-8 at 24 and 32 bits; other depths change nothing.
    // The block is not written.
    void SetDefaultMasks(WORD wBitCount);
    // Makes the color table nColors entries long (biClrUsed; 0 lays out the
    // depth's full table) and moves the rows to start right behind it. The
    // pixel bytes themselves stay where they are, so this is done before the
    // pixels are written. FALSE with 6 when empty, 87 when the DIB has no
    // color table or nColors exceeds the entries it holds (m_nColors).
    BOOL SetColorsInUse(DWORD nColors);

    // ------------------------------------------------------------ size helpers
    // dib/DibData.cpp. These read the header behind m_pInfo only and test
    // nothing: the object must hold a DIB. The product biPlanes * biBitCount
    // counts, not the normalised depth, and biClrUsed counts at every depth.
    LONG GetBytesPerLine() const;     // row stride, a multiple of 4
    DWORD GetImageSize() const;       // |biHeight| * stride, whatever biSizeImage says
    DWORD GetMaxColors() const;       // 2^bits up to 8 bits, else 0
    DWORD GetColorTableBytes() const; // 4 * (biClrUsed, else GetMaxColors())
    // Header, masks, color table and pixels (biSizeImage when non-zero):
    // what Save writes behind the file header. Wraps at 32 bits.
    DWORD GetDibSize() const;

    // ------------------------------------------------------------ pixels
    // dib/DibPixels.cpp, with the nearest-entry search of dib/NearestColor.cpp.
    // Every depth (1, 2, 4, 8, 16, 24, 32 bits), both row orders. A pixel
    // outside the image, outside the rows that the block was found to hold
    // (a header changed since Attach) or of a run-length stream cannot be
    // read or written. None of these leaves a last-error code, except the
    // color-table runs.
    //
    // The raw value as stored: a table index at 8 bits or fewer, the packed
    // word at 16 and 32 bits, blue + green * 256 + red * 65536 at 24 bits.
    // 0xFFFFFFFF on failure, which a 32-bit pixel of all ones also reads as.
    DWORD GetPixelValue(int x, int y) const;
    // Stores a raw value; at 1, 2 and 4 bits it is cut to the pixel's width,
    // so the other pixels of the byte keep theirs. FALSE, nothing written,
    // when the pixel cannot be written.
    BOOL SetPixelValue(int x, int y, DWORD dwValue);
    // The pixel's color: its table entry at 8 bits or fewer (CLR_INVALID for
    // an index past the table), the bytes at 24 and 32-bit BI_RGB (the fourth
    // byte ignored), the channel masks otherwise, each channel moved to the
    // top of 8 bits with its low bits 0 (5-bit 31 reads 248; a channel wider
    // than 8 bits gives its top 8). CLR_INVALID on failure.
    COLORREF GetPixel(int x, int y) const;
    // Stores a color: the nearest table entry at 8 bits or fewer, the bytes
    // (fourth byte 0) at 24 and 32-bit BI_RGB, the channels through the
    // masks otherwise. FALSE, nothing written, for CLR_INVALID, a palette
    // image without entries, or a pixel that cannot be written.
    BOOL SetPixel(int x, int y, COLORREF crColor);
    // The entry nearest the color by the sum of the channels' differences,
    // the lowest index on a tie, among the first biClrUsed entries (all the
    // table holds when biClrUsed is 0), read at each call. -1 without a color
    // table or with no entries to search. CLR_INVALID is searched as white.
    // (biClrUsed counts up to m_nColors: the entries the table was found to
    // hold.)
    int GetNearestIndex(COLORREF crColor) const;
    int GetNearestIndex(const RGBQUAD* pColor) const; // pColor must not be NULL
    // Copy entries nFirst to nFirst + nCount - 1 out of or into the color
    // table. FALSE with 6 when the object is empty (tested first), 87 for
    // nCount 0 or pColors NULL, no code when the DIB has no table or the run
    // passes its m_nColors entries; a failure copies nothing.
    BOOL GetColorTable(UINT nFirst, UINT nCount, RGBQUAD* pColors) const;
    BOOL SetColorTable(UINT nFirst, UINT nCount, const RGBQUAD* pColors);

    // ------------------------------------------------------------ conversion
    // dib/DibConvert.cpp; GetOptimalColors in quantize/DibQuantizer.cpp,
    // beside the walk that feeds the octree (dib/ includes nothing of
    // quantize/: only this member's definition lives there).
    // A new object holding the image at another depth, the same size, row
    // order and resolution; this object is not changed. The caller owns the
    // result and deletes it. wBitCount is raised to 1, 2, 4, 8, 16, 24 or 32.
    //   - a palette to more bits of palette (1 -> 2, 4, 8 ...): the table and
    //     the indices are copied;
    //   - anything to 16, 24 or 32 bits: each pixel's color, 16 bits as 5-5-5
    //     and 32 bits as 8-8-8 BI_BITFIELDS (a pixel GetPixel cannot read
    //     stays 0);
    //   - to 1 or 2 bits, and to 4 from 8 or more: black and white, four
    //     grays, or the sixteen standard colors, each pixel mapped to the
    //     nearest entry (one GetPixel cannot read, to the entry nearest
    //     white);
    //   - to 8 bits from 16, 24 or 32: an optimal palette of up to 256
    //     colors (GetOptimalColors at depth 8), the 256-gray ramp when the
    //     image holds grays alone; biClrUsed is the palette's length.
    // bOptimal matters at 4 bits from 8 or more alone: up to 16 colors of the
    // image's own (GetOptimalColors at depth 4) replace the standard sixteen,
    // which stay when none can be had. An 8-bit target is optimal from 16 or
    // more bits and keeps the table from fewer, whatever bOptimal says.
    // NULL with no code for an empty object, a run-length source, or the
    // source's own depth (but a BI_BITFIELDS 16 or 32-bit source, which is
    // coded anew with the default masks); 87 when the header
    // claims rows, columns or entries the block was not found to hold; else
    // CreateEmptyCopy's codes.
    CDibData* ConvertFormat(WORD wBitCount, BOOL bOptimal) const;
    // A new object holding a zero-filled DIB of this one's size, row order and
    // resolution at the raised depth: BI_BITFIELDS with the default masks at
    // 16 and 32 bits, a full table of black at 8 bits or fewer. The caller
    // owns it. NULL with 6 for an empty object, 87 for a size that wraps, the
    // platform's code when the block cannot be allocated or locked, 14 when
    // the object cannot be, Attach's codes.
    CDibData* CreateEmptyCopy(WORD wBitCount) const;
    // Writes a palette of at most nColorLimit colors for the image into
    // pColors (room for nColorLimit) and returns how many; entries from there
    // on are left as they were. nDepth (1 to 8) is the bits per channel the
    // octree tells apart. The count can be far below the limit. 0 with 6 for
    // an empty object (tested first), 87 for pColors NULL, nColorLimit 0,
    // nDepth 0 or a run-length image or one whose header claims more than its
    // block holds, 14 when the tree runs out of memory.
    UINT GetOptimalColors(RGBQUAD* pColors, UINT nColorLimit, UINT nDepth) const;

    // ------------------------------------------------------------ capture
    // gdi/DibCapture.cpp. The bitmap, a device-dependent bitmap or a DIB
    // section, stays the caller's and is not changed.
    //
    // A new block, unlocked and the caller's (GlobalFree), with the header
    // for pBitmap's pixels, its masks and (for a DIB section) its color
    // table, and room for the rows. Sets this object's masks to the header's
    // (they mean nothing until a block is attached).
    // *pbHasBits (may be NULL) says whether the pixels are in the block
    // already (a run-length section's stream). NULL with 87 for NULL, 6 for
    // a CBitmap without a handle, 1247 when this object holds a DIB, the
    // platform's code (else 87) when GetObjectA refuses the handle, the
    // platform's code when the block cannot be had.
    HGLOBAL AllocInfoFromBitmap(CBitmap* pBitmap, BOOL* pbHasBits);
    // Captures the bitmap into this empty object through GetDIBits. bCompress
    // asks for BI_RLE4 at 4 bits and BI_RLE8 at 8 bits; the plain form is
    // taken when the encoded one would be larger or is refused (no failure).
    // Other depths ignore it. FALSE, the object as it was, with
    // AllocInfoFromBitmap's codes, the platform's code when no memory DC can
    // be made or GetDIBits fails, 119 when GDI cannot size the image (unless
    // it left a code) or sizes it larger than the block, Attach's codes.
    BOOL CreateFromBitmap(CBitmap* pBitmap, BOOL bCompress);
    // The same for a bare handle (6 for NULL).
    BOOL CreateFromHandle(HBITMAP hBitmap, BOOL bCompress);

    // ------------------------------------------------------------ DIB sections
    // gdi/DibSection.cpp.
    //
    // A new DIB section in the held DIB's format (size, row order, depth,
    // masks, table) holding its pixels; the caller owns it (DeleteObject).
    // It has pixel memory of its own: the object and the section live on
    // without each other. A 2-bit DIB, which GDI cannot show, is converted to
    // 4 bits first and the object holds the conversion afterwards (empty if
    // it cannot take it over). The section is returned even when the pixel
    // copy fails. NULL with no code for an empty object, else the code of
    // the conversion or of CreateDIBSection.
    HBITMAP CreateSection();
    // Copies the held pixels into the caller's bitmap through SetDIBits,
    // converting to its format; as many rows as both have, from the bottom
    // of a bottom-up DIB. FALSE with 87 for NULL, 6 for a CBitmap without a
    // handle, no code for an empty object, GetObjectA's code for a handle it
    // refuses, 87 when the rows would lie past the block (a table counted
    // above 8 bits), the platform's code when SetDIBits fails.
    BOOL CopyToBitmap(CBitmap* pBitmap) const;
    // The same for a bare handle (6 for NULL).
    BOOL CopyToHandle(HBITMAP hBitmap) const;

    // ------------------------------------------------------------ files
    // bmpfile/DibSave.cpp (Save), bmpfile/DibLoad.cpp (Load).
    //
    // Writes a .bmp file: the 14-byte file header and the packed DIB byte
    // for byte. The path is created, or emptied when it exists. With pBitmap
    // NULL the held DIB is written, and bCompress asks for it run-length
    // encoded at 4 and 8 bits, through a compressed copy: the object keeps
    // its DIB, and a DIB that cannot be encoded or does not get smaller is
    // written plain. With pBitmap given, that bitmap is captured (as
    // CreateFromBitmap, bCompress included) and written, and this object is
    // neither read nor changed. FALSE with 87 for a NULL path; the capture's
    // codes; no code for an empty object; 87 for a header that claims more
    // bytes than its block holds; the file system's code when the file cannot
    // be created, written or closed (32 while another handle has it open), a
    // failed write leaving it incomplete.
    BOOL Save(LPCSTR lpszPathName, CBitmap* pBitmap = NULL, BOOL bCompress = FALSE);
    // Reads a .bmp file with a BITMAPINFOHEADER into this empty object and
    // returns the same image as a new DIB section, the caller's
    // (DeleteObject), with pixel memory of its own. The file is read once;
    // the held DIB is the reader's image of it (bmpfile/DibOfFile.h): the
    // file's packed DIB byte for byte when its header already lays the
    // pixels out where they are, else the decoded image under a new header
    // (four masks as BI_BITFIELDS, a gap before the rows or a table count
    // above 8 bits as the reader takes them, a run-length stream as its
    // decoded rows). The section is the system's reading of the file
    // (LoadImageA) or, when the system cannot read it, made from the held
    // DIB (a 2-bit DIB is then held as its 4-bit conversion, see
    // CreateSection). The file is opened exclusively and closed on every way
    // out. NULL on failure, the object empty: 87 for a NULL path; 1247 when
    // the object holds a DIB (which stays); the file system's code when the
    // file cannot be opened or read (32 while another handle has it open);
    // no code when it does not begin with "BM"; ERROR_FILE_TOO_LARGE (223)
    // at 4 GiB or more; the platform's code when no block can be had (a
    // file shorter than 14 bytes among them); 87 for another header version
    // and for every file the reader refuses (cut short, of no pixels, bad
    // masks or table, a stream that cannot justify its image...), 8 for an
    // image no 32-bit process could hold; Attach's codes; the section's
    // codes when no section can be had.
    HBITMAP Load(LPCSTR lpszPathName);

    // ------------------------------------------------------------ state
    // Read by pixel access, the conversion, the quantizer and the callers;
    // only the object's own members change them.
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
