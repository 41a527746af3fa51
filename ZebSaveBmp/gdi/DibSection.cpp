// The held DIB going out to GDI: a new DIB section in the DIB's own format,
// or the pixels copied into an existing bitmap. GDI has no 2-bit sections,
// so a 2-bit DIB becomes 4-bit first and the object keeps the conversion.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/Scoped.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <cstdint>
#include <memory>

namespace
{

HBITMAP NewSectionLike(const BITMAPINFOHEADER* pHeader)
{
    void* pBits = NULL;
    return CreateDIBSection(NULL, reinterpret_cast<const BITMAPINFO*>(pHeader), DIB_RGB_COLORS,
                            &pBits, NULL, 0);
}

// GDI counts scan lines from the bottom of the DIB in either row order and
// lines up the tops of the DIB and the bitmap, passing over the lines the
// bitmap has not. Every line of the DIB is passed, so that a shorter target
// gets the DIB's top rows: the target's height of lines from the bottom
// would all fall below a target half the DIB's height. Never more than the
// DIB's lines, or GDI would read past the pixel data.
UINT LinesToCopy(const BITMAPINFOHEADER* pInfo)
{
    return UINT(zeb::AbsHeight(pInfo->biHeight));
}

// Whether the rows that SetDIBits will read lie inside the block. A header
// that counts a color table above 8 bits puts them behind that table, past
// the end that the layout (and so Attach) vouched for.
bool RowsInsideBlock(const CDibData& dib, const BYTE* pBits, UINT nLines)
{
    if (zeb::IsRunLength(dib.m_pInfo->biCompression))
    {
        return true; // a stream of biSizeImage bytes, which Attach measured
    }
    const uint64_t offBits = uint64_t(pBits - reinterpret_cast<const BYTE*>(dib.m_pInfo));
    const uint64_t cbRows = uint64_t(nLines) * uint64_t(uint32_t(dib.GetBytesPerLine()));
    return offBits + cbRows <= GlobalSize(dib.m_hDib);
}

// The 2-bit DIB's 4-bit conversion, taken over by the object once a section
// of it exists; NULL when either cannot be had. A take-over that fails
// leaves the object empty and deletes the section.
HBITMAP WidenIntoSection(CDibData& dib)
{
    std::unique_ptr<CDibData> pWide(dib.ConvertFormat(4, FALSE));
    if (!pWide)
    {
        return NULL;
    }
    zeb::OwnedBitmap section(NewSectionLike(pWide->m_pInfo));
    if (!section.Get())
    {
        return NULL;
    }
    dib.DeleteDib();
    zeb::OwnedBlock block(pWide->Detach());
    if (!dib.Attach(block.Get()))
    {
        return NULL;
    }
    block.Release();
    return section.Release();
}

} // namespace

namespace zeb
{

HBITMAP CreateSectionOf(CDibData& dib, BOOL* pbCopied)
{
    if (pbCopied)
    {
        *pbCopied = FALSE;
    }
    if (!dib.m_pInfo)
    {
        return NULL;
    }
    HBITMAP hSection = dib.m_wBitCount == 2 ? WidenIntoSection(dib) : NewSectionLike(dib.m_pInfo);
    if (!hSection)
    {
        return NULL;
    }
    const BOOL bCopied = dib.CopyToHandle(hSection);
    if (pbCopied)
    {
        *pbCopied = bCopied;
    }
    return hSection;
}

} // namespace zeb

// The section is the caller's even when the pixels do not reach it.
HBITMAP CDibData::CreateSection()
{
    return zeb::CreateSectionOf(*this, NULL);
}

BOOL CDibData::CopyToBitmap(CBitmap* pBitmap) const
{
    if (!pBitmap)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HBITMAP hBitmap = static_cast<HBITMAP>(pBitmap->GetSafeHandle());
    if (!hBitmap)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BITMAP bm;
    if (!m_pInfo || GetObjectA(hBitmap, int(sizeof(BITMAP)), &bm) == 0)
    {
        return FALSE;
    }
    // Behind the header, masks and color table as the size helpers count
    // them, which is where the writer and GDI look for the pixels.
    const BYTE* pBits = reinterpret_cast<const BYTE*>(m_pInfo) + m_pInfo->biSize +
                        (m_pInfo->biCompression == BI_BITFIELDS ? 12 : 0) + GetColorTableBytes();
    const UINT nLines = LinesToCopy(m_pInfo);
    if (!RowsInsideBlock(*this, pBits, nLines))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int n = SetDIBits(NULL, hBitmap, 0, nLines, pBits,
                            reinterpret_cast<const BITMAPINFO*>(m_pInfo), DIB_RGB_COLORS);
    return n != 0 ? TRUE : FALSE;
}

BOOL CDibData::CopyToHandle(HBITMAP hBitmap) const
{
    zeb::BorrowedBitmap temporary(hBitmap);
    return CopyToBitmap(temporary.Get()) ? TRUE : FALSE;
}
