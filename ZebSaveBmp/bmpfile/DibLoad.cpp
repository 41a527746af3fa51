// The .bmp loader: the file's packed DIB read into a block that the object
// then holds, and the same image as a DIB section for the caller, read by
// the system or, when it cannot, made from the held DIB. A run-length file
// ends up holding the section's decoded rows, so that every later operation
// sees plain rows.
#include "ZebSaveBmp/bmpfile/FileErrors.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/Scoped.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

using zeb::bmp::kFileHeaderSize;
// Lengths are 32-bit counts; a longer file would be read cut to its low
// 32 bits, which may well look like a valid, different image.
constexpr ULONGLONG kMaxFileLength = 0xFFFFFFFFull;

// The bytes of pixel data that a file must hold from where they start: every
// row, or the stream that biSizeImage counts (any byte at all when it counts
// none).
uint64_t PixelBytesOf(const BITMAPINFOHEADER* pbi, const DIBLAYOUT& layout)
{
    if (zeb::IsRunLength(pbi->biCompression))
    {
        return pbi->biSizeImage != 0 ? pbi->biSizeImage : 1;
    }
    const uint64_t rows =
        uint64_t(zeb::AbsHeight(pbi->biHeight)) * uint64_t(uint32_t(layout.cbStride));
    return std::max<uint64_t>(rows, pbi->biSizeImage);
}

// Where the file's pixels start, counted from its DIB header. Above 8 bits
// the layout has no color table, yet the format lets a header count one
// (biClrUsed) in front of the rows, a mere display hint that is skipped.
// bfOffBits is taken when it leaves a gap behind the header, masks and table
// and the pixels fit from there, as the system's reader takes it; otherwise
// the pixels follow the table.
uint64_t FilePixelOffset(const BITMAPINFOHEADER* pbi, const DIBLAYOUT& layout, DWORD cb,
                         DWORD bfOffBits)
{
    uint64_t offTableEnd = layout.offBits;
    if (layout.wBitCount > 8)
    {
        offTableEnd += uint64_t(pbi->biClrUsed) * sizeof(RGBQUAD);
    }
    if (bfOffBits < kFileHeaderSize)
    {
        return offTableEnd;
    }
    const uint64_t offGap = bfOffBits - kFileHeaderSize;
    const bool fits = offGap <= cb && cb - offGap >= PixelBytesOf(pbi, layout);
    return offGap > offTableEnd && fits ? offGap : offTableEnd;
}

// Moves the file's pixels to where the layout, and so the row table, expects
// them, right behind the header, masks and table, dropping a table above 8
// bits and a gap that bfOffBits leaves. Pixels that the block cannot hold
// are left for Attach to refuse.
void PutPixelsWhereTheLayoutHasThem(BYTE* p, DWORD cb, DWORD bfOffBits)
{
    if (cb < sizeof(BITMAPINFOHEADER))
    {
        return;
    }
    BITMAPINFOHEADER* pbi = reinterpret_cast<BITMAPINFOHEADER*>(p);
    if (pbi->biSize != sizeof(BITMAPINFOHEADER))
    {
        return;
    }
    const DIBLAYOUT layout(pbi);
    const uint64_t offFile = FilePixelOffset(pbi, layout, cb, bfOffBits);
    if (offFile == layout.offBits || offFile > cb)
    {
        return;
    }
    const DWORD cbMoved = DWORD(cb - offFile);
    std::memmove(p + layout.offBits, p + offFile, cbMoved);
    std::memset(p + layout.offBits + cbMoved, 0, size_t(offFile - layout.offBits));
    if (layout.wBitCount > 8)
    {
        pbi->biClrUsed = 0;
    }
}

// What the loader needs to know of a header before the container lays it
// out. Other headers than the 40-byte one count as plain: Attach refuses
// them.
struct HeaderFacts
{
    DWORD dwCompression = BI_RGB;
    // Rows of no bytes (a width or depth of 0) that the header still counts:
    // any number of them fits any block, and no section can show them.
    bool bRowsWithoutBytes = false;
};

HeaderFacts FactsOf(const BYTE* p, DWORD cb)
{
    HeaderFacts facts;
    const BITMAPINFOHEADER* pbi = reinterpret_cast<const BITMAPINFOHEADER*>(p);
    if (cb < sizeof(BITMAPINFOHEADER) || pbi->biSize != sizeof(BITMAPINFOHEADER))
    {
        return facts;
    }
    facts.dwCompression = pbi->biCompression;
    facts.bRowsWithoutBytes = DIBLAYOUT(pbi).cbStride == 0 && pbi->biHeight != 0;
    return facts;
}

// Bytes 14 onward of the file in a new, unlocked block, and what its header
// says; NULL when the file is not a bitmap (no code set), cannot be read
// (the file layer's code) or no block can be had (the memory's code).
HGLOBAL ReadDibBlock(LPCSTR lpszPathName, HeaderFacts* pFacts)
{
    try
    {
        CFile file(lpszPathName, CFile::modeRead);
        // Zeroed, so that a file shorter than its header shows no stale bytes.
        BITMAPFILEHEADER bfh;
        std::memset(&bfh, 0, sizeof(bfh));
        file.Read(&bfh, kFileHeaderSize);
        if (bfh.bfType != zeb::bmp::kFileType)
        {
            file.Close();
            return NULL;
        }
        const ULONGLONG length = file.GetLength();
        if (length > kMaxFileLength)
        {
            file.Close();
            SetLastError(ERROR_FILE_TOO_LARGE);
            return NULL;
        }
        // A file shorter than its header wraps to a size no block can have.
        const DWORD cbDib = DWORD(length) - kFileHeaderSize;
        zeb::OwnedBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbDib));
        BYTE* p = block.Get() ? block.Lock() : NULL;
        if (p)
        {
            file.Read(p, cbDib);
            PutPixelsWhereTheLayoutHasThem(p, cbDib, bfh.bfOffBits);
            *pFacts = FactsOf(p, cbDib);
        }
        file.Close();
        return p ? block.Release() : NULL;
    }
    catch (CFileException* e)
    {
        zeb::TakeFileError(e);
        return NULL;
    }
}

// The header that describes the section's rows, keeping what the file says
// of the image's resolution.
void TakeSectionHeader(BITMAPINFOHEADER* pbi, const DIBSECTION& ds, const DIBLAYOUT& layout)
{
    const LONG xPels = pbi->biXPelsPerMeter;
    const LONG yPels = pbi->biYPelsPerMeter;
    *pbi = ds.dsBmih;
    pbi->biSize = sizeof(BITMAPINFOHEADER);
    pbi->biSizeImage = layout.cbImage;
    pbi->biXPelsPerMeter = xPels;
    pbi->biYPelsPerMeter = yPels;
}

// The section's color table in front of its rows. Entries that the file's
// table did not have are zeroed first: the bytes there were the stream's.
void TakeSectionColors(BYTE* p, HBITMAP hSection, const DIBLAYOUT& layout, DWORD nFileColors)
{
    if (layout.offColors == 0)
    {
        return;
    }
    RGBQUAD* pColors = reinterpret_cast<RGBQUAD*>(p + layout.offColors);
    if (nFileColors < layout.nColors)
    {
        std::memset(pColors + nFileColors, 0, (layout.nColors - nFileColors) * sizeof(RGBQUAD));
    }
    zeb::ReadSectionColors(hSection, pColors, layout.nColors);
}

// Writes the section's header, masks, color table and decoded rows into a
// block of its layout. The header comes first, so that Attach lays out the
// decoded rows and not the stream, which may be longer than they are.
void FillDecodedBlock(BYTE* p, HBITMAP hSection, const DIBSECTION& ds, const DIBLAYOUT& layout,
                      DWORD nFileColors)
{
    TakeSectionHeader(reinterpret_cast<BITMAPINFOHEADER*>(p), ds, layout);
    if (layout.offMasks != 0)
    {
        std::memcpy(p + layout.offMasks, ds.dsBitfields, sizeof(ds.dsBitfields));
    }
    TakeSectionColors(p, hSection, layout, nFileColors);
    std::memcpy(p + layout.offBits, ds.dsBm.bmBits, layout.cbImage);
}

// Replaces the held run-length DIB with the section's decoded rows, in a
// block resized to the section's layout and described by its header, so
// that the object holds plain rows. Returns the section, or NULL (the
// section deleted, the object empty) when the block cannot be resized or
// attached again. A section that GDI does not describe leaves the file's
// DIB as it is.
HBITMAP TakeDecodedRows(CDibData& dib, HBITMAP hSection)
{
    DIBSECTION ds;
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(hSection, int(sizeof(ds)), &ds) == 0 || !ds.dsBm.bmBits)
    {
        return hSection;
    }
    zeb::OwnedBitmap section(hSection);
    const DIBLAYOUT layout(&ds.dsBmih);
    const DWORD nFileColors = dib.m_nColors;
    // Unlocked while it may move.
    HGLOBAL hFile = dib.Detach();
    HGLOBAL hDecoded = GlobalReAlloc(hFile, layout.cbTotal, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!hDecoded)
    {
        zeb::OwnedBlock unchanged(hFile);
        return NULL;
    }
    zeb::OwnedBlock block(hDecoded);
    BYTE* p = block.Lock();
    if (!p)
    {
        return NULL;
    }
    FillDecodedBlock(p, hSection, ds, layout, nFileColors);
    block.Unlock();
    if (!dib.Attach(block.Get()))
    {
        return NULL;
    }
    block.Release();
    return section.Release();
}

// The section made from the held DIB when the system cannot read the file.
// One that the pixels did not reach would show no image: it counts as none.
HBITMAP SectionFromHeldDib(CDibData& dib)
{
    BOOL bCopied = FALSE;
    zeb::OwnedBitmap section(zeb::CreateSectionOf(dib, &bCopied));
    return bCopied ? section.Release() : NULL;
}

HBITMAP LoadImageFromFile(LPCSTR lpszPathName)
{
    return static_cast<HBITMAP>(
        LoadImageA(NULL, lpszPathName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// A file of plain rows: the block held as read, the section the system's
// reading of the file or, failing that, made from the held DIB.
HBITMAP LoadPlain(CDibData& dib, zeb::OwnedBlock& block, LPCSTR lpszPathName)
{
    if (!dib.Attach(block.Get()))
    {
        return NULL;
    }
    block.Release();
    HBITMAP hSection = LoadImageFromFile(lpszPathName);
    if (!hSection)
    {
        hSection = SectionFromHeldDib(dib);
    }
    if (!hSection)
    {
        zeb::KeepLastError keep;
        dib.DeleteDib();
    }
    return hSection;
}

// A run-length file can only be held as the system decodes it, since GDI
// makes no run-length sections: the system reads it first. Its refusal
// ends the load before the container lays out an image that a short stream
// claims (a row table for a height the file cannot justify).
HBITMAP LoadRunLength(CDibData& dib, zeb::OwnedBlock& block, LPCSTR lpszPathName)
{
    zeb::OwnedBitmap section(LoadImageFromFile(lpszPathName));
    if (!section.Get() || !dib.Attach(block.Get()))
    {
        return NULL;
    }
    block.Release();
    return TakeDecodedRows(dib, section.Release());
}

} // namespace

HBITMAP CDibData::Load(LPCSTR lpszPathName)
{
    if (!lpszPathName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (m_pInfo)
    {
        SetLastError(ERROR_ALREADY_INITIALIZED);
        return NULL;
    }
    HeaderFacts facts;
    zeb::OwnedBlock block(ReadDibBlock(lpszPathName, &facts));
    if (!block.Get())
    {
        return NULL;
    }
    if (facts.bRowsWithoutBytes)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    return zeb::IsRunLength(facts.dwCompression) ? LoadRunLength(*this, block, lpszPathName)
                                                 : LoadPlain(*this, block, lpszPathName);
}
