// Capture of a GDI bitmap, device-dependent or DIB section, into the packed
// DIB that the object then holds. GDI converts and encodes the pixels through
// GetDIBits; this side picks the format to ask for, sizes the block and
// falls back to the plain form when a run-length request is refused or does
// not pay.
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/Scoped.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// The header that GetDIBits is asked to fill for a device-dependent bitmap:
// bottom-up, channel masks at 16 and 32 bits, a full color table at 8 bits
// or fewer.
BITMAPINFOHEADER HeaderOfDeviceBitmap(const BITMAP& bm)
{
    const UINT nBits = UINT(bm.bmPlanes) * UINT(bm.bmBitsPixel);
    const WORD wDepth = NormaliseBitCount(nBits);
    BITMAPINFOHEADER bi = zeb::bmp::MakeInfoHeader(
        bm.bmWidth, bm.bmHeight, bm.bmBitsPixel,
        zeb::bmp::TakesMasks(wDepth) ? BI_BITFIELDS : BI_RGB, nBits <= 8 ? DWORD(1) << nBits : 0);
    // The device's own plane count: the layout multiplies it into the depth.
    bi.biPlanes = bm.bmPlanes;
    return bi;
}

// A run-length section's stream is copied whole, so its block must hold the
// stream even where GDI reports one larger than the plain rows would be.
SIZE_T BlockSizeFor(const DIBLAYOUT& layout, bool bCopiesStream)
{
    const uint64_t cbStream = uint64_t(layout.offBits) + layout.cbImage;
    if (bCopiesStream && cbStream > layout.cbAlloc)
    {
        return SIZE_T(cbStream);
    }
    return layout.cbAlloc;
}

// Asks GDI for the size of the pixel data in the header's format, falling
// back to the plain form when a run-length form is larger than the plain
// rows (layout.cbImage) or cannot be had. FALSE when GDI cannot size even
// that, with GDI's code or ERROR_BAD_DRIVER_LEVEL.
BOOL SizeImage(HDC hdc, HBITMAP hBitmap, BITMAPINFOHEADER* pbi, const DIBLAYOUT& layout,
               BOOL bCompress)
{
    const UINT nLines = zeb::AbsHeight(pbi->biHeight);
    for (;;)
    {
        const int n = GetDIBits(hdc, hBitmap, 0, nLines, NULL, reinterpret_cast<LPBITMAPINFO>(pbi),
                                DIB_RGB_COLORS);
        if (n != 0 && pbi->biSizeImage != 0)
        {
            if (!zeb::IsRunLength(pbi->biCompression) || pbi->biSizeImage <= layout.cbImage)
            {
                return TRUE;
            }
        }
        else if (!bCompress)
        {
            if (GetLastError() == 0)
            {
                SetLastError(ERROR_BAD_DRIVER_LEVEL);
            }
            return FALSE;
        }
        else
        {
            bCompress = FALSE;
        }
        pbi->biSizeImage = layout.cbImage;
        pbi->biCompression = BI_RGB;
        pbi->biClrUsed = layout.nColors;
    }
}

// The run-length stream of the plain bottom-up rows at pRows, kept in their
// place with the header saying so when it is not larger than they are.
void EncodeInPlace(BYTE* pRows, BITMAPINFOHEADER* pbi, const DIBLAYOUT& plain, DWORD dwRunLength)
{
    if (pbi->biHeight <= 0)
    {
        return; // a stream has no top-down form
    }
    const zeb::rle::Format format =
        dwRunLength == BI_RLE8 ? zeb::rle::Format::Rle8 : zeb::rle::Format::Rle4;
    std::vector<BYTE> stream;
    zeb::rle::Encode(format, pRows, plain.cbStride, pbi->biWidth, pbi->biHeight, stream);
    if (stream.size() > plain.cbImage)
    {
        return;
    }
    std::memcpy(pRows, stream.data(), stream.size());
    std::memset(pRows + stream.size(), 0, plain.cbImage - stream.size());
    pbi->biCompression = dwRunLength;
    pbi->biSizeImage = DWORD(stream.size());
}

// A GDI that sizes a run-length form and then refuses its pixels (Wine's
// does) still gives the plain rows: they are captured and encoded here,
// within the same rule as GDI's own stream (kept only when not larger).
// FALSE, with GDI's code, when the plain rows cannot be had either.
BOOL CaptureAndEncode(HDC hdc, HBITMAP hBitmap, BYTE* p, BITMAPINFOHEADER* pbi,
                      const DIBLAYOUT& plain)
{
    const DWORD dwRunLength = pbi->biCompression;
    pbi->biCompression = BI_RGB;
    pbi->biSizeImage = plain.cbImage;
    pbi->biClrUsed = plain.nColors;
    BYTE* pRows = p + DIBLAYOUT(pbi).offBits;
    if (GetDIBits(hdc, hBitmap, 0, zeb::AbsHeight(pbi->biHeight), pRows,
                  reinterpret_cast<LPBITMAPINFO>(pbi), DIB_RGB_COLORS) == 0)
    {
        return FALSE;
    }
    EncodeInPlace(pRows, pbi, plain, dwRunLength);
    return TRUE;
}

} // namespace

HGLOBAL CDibData::AllocInfoFromBitmap(CBitmap* pBitmap, BOOL* pbHasBits)
{
    if (pbHasBits)
    {
        *pbHasBits = FALSE;
    }
    if (!pBitmap)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    HBITMAP hBitmap = static_cast<HBITMAP>(pBitmap->GetSafeHandle());
    if (!hBitmap)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return NULL;
    }
    if (m_pInfo)
    {
        SetLastError(ERROR_ALREADY_INITIALIZED);
        return NULL;
    }

    DIBSECTION ds;
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(hBitmap, int(sizeof(DIBSECTION)), &ds) == 0)
    {
        if (GetLastError() == 0)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return NULL;
    }
    const bool bSection = ds.dsBm.bmBits != NULL;
    const BITMAPINFOHEADER bi = bSection ? ds.dsBmih : HeaderOfDeviceBitmap(ds.dsBm);
    const DIBLAYOUT layout(&bi);

    if (bSection && bi.biCompression == BI_BITFIELDS)
    {
        TakeMasks(ds.dsBitfields);
    }
    else
    {
        SetDefaultMasks(layout.wBitCount);
    }

    const bool bCopiesStream = pbHasBits && bSection && zeb::IsRunLength(bi.biCompression);
    HGLOBAL hBlock =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, BlockSizeFor(layout, bCopiesStream));
    if (!hBlock)
    {
        return NULL;
    }
    zeb::OwnedBlock block(hBlock);
    BYTE* p = block.Lock();
    if (!p)
    {
        return NULL;
    }
    std::memcpy(p, &bi, sizeof(bi));
    if (layout.offMasks != 0)
    {
        std::memcpy(p + layout.offMasks, m_dwMask, sizeof(m_dwMask));
    }
    if (layout.offColors != 0 && bSection)
    {
        zeb::ReadSectionColors(hBitmap, reinterpret_cast<RGBQUAD*>(p + layout.offColors),
                               layout.nColors);
    }
    if (bCopiesStream)
    {
        std::memcpy(p + layout.offBits, ds.dsBm.bmBits, layout.cbImage);
        *pbHasBits = TRUE;
    }
    return block.Release();
}

BOOL CDibData::CreateFromBitmap(CBitmap* pBitmap, BOOL bCompress)
{
    BOOL bHasBits = FALSE;
    HGLOBAL hBlock = AllocInfoFromBitmap(pBitmap, &bHasBits);
    if (!hBlock)
    {
        return FALSE;
    }
    zeb::OwnedBlock block(hBlock);
    if (bHasBits)
    {
        if (!Attach(hBlock))
        {
            return FALSE;
        }
        block.Release();
        return TRUE;
    }

    BYTE* p = block.Lock();
    if (!p)
    {
        return FALSE;
    }
    BITMAPINFOHEADER* pbi = reinterpret_cast<BITMAPINFOHEADER*>(p);
    // The plain form as the header was built: the limit that a run-length
    // form must not exceed, and the form to fall back to.
    const DIBLAYOUT plain(pbi);
    if (bCompress && plain.wBitCount == 4)
    {
        pbi->biCompression = BI_RLE4;
    }
    else if (bCompress && plain.wBitCount == 8)
    {
        pbi->biCompression = BI_RLE8;
    }

    zeb::MemoryDC dc;
    if (!dc.Get())
    {
        return FALSE;
    }
    HBITMAP hBitmap = static_cast<HBITMAP>(pBitmap->GetSafeHandle());
    if (!SizeImage(dc.Get(), hBitmap, pbi, plain, bCompress))
    {
        return FALSE;
    }

    const DIBLAYOUT sized(pbi);
    // GDI's header must still describe pixels inside the block it was sized for.
    if (uint64_t(sized.offBits) + pbi->biSizeImage > GlobalSize(hBlock))
    {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    if (GetDIBits(dc.Get(), hBitmap, 0, zeb::AbsHeight(pbi->biHeight), p + sized.offBits,
                  reinterpret_cast<LPBITMAPINFO>(pbi), DIB_RGB_COLORS) == 0 &&
        !(zeb::IsRunLength(pbi->biCompression) &&
          CaptureAndEncode(dc.Get(), hBitmap, p, pbi, plain)))
    {
        return FALSE;
    }
    dc.Delete();
    block.Unlock();

    if (!Attach(hBlock))
    {
        return FALSE;
    }
    block.Release();
    return TRUE;
}

BOOL CDibData::CreateFromHandle(HBITMAP hBitmap, BOOL bCompress)
{
    zeb::BorrowedBitmap temporary(hBitmap);
    return CreateFromBitmap(temporary.Get(), bCompress);
}
