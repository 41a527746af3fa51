// The container: taking a block over, giving it up, the row table, the
// channel masks and the size helpers.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/codec/Channel.h"
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/Scoped.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

IMPLEMENT_DYNAMIC(CDibData, CObject)

namespace
{

using zeb::IsRunLength;

constexpr uint64_t kMax32 = 0xFFFFFFFFull;

// The size helpers' measure of the packed DIB, exact: their colour table
// counts biClrUsed at every depth, and rows lie the wrapped stride apart.
// GetDibSize() is this cut to 32 bits; the exact figure recognises a header
// that claims more than any block could hold.
uint64_t ExactDibSize(const BITMAPINFOHEADER* p)
{
    const WORD bits = zeb::HeaderBits(p);
    const uint64_t maxColors = bits <= 8 ? (uint64_t(1) << bits) : 0;
    const zeb::bmp::DibParts parts{
        .cbHeader = p->biSize,
        .compression = p->biCompression,
        .nColors = p->biClrUsed != 0 ? p->biClrUsed : maxColors,
        .cbStride = uint32_t(zeb::Stride32(p->biWidth, bits)),
        .rows = zeb::AbsHeight(p->biHeight),
        .sizeImage = p->biSizeImage,
    };
    return zeb::bmp::GeometryOf(parts).cbTotal;
}

// One past the last byte that pixel access reads of the rows the header
// claims: the rows lie a stride apart, as the product of planes and bit count
// gives it, while each is read at the depth that the product is raised to
// (4 bits for 3, 8 for 5...), so a row may reach past its stride. Rows of no
// pixels start where the pixel data do; no rows reach nothing. A negative
// stride puts rows before the block.
uint64_t EndOfRowsAtDepth(const BITMAPINFOHEADER* p, const DIBLAYOUT& layout, WORD wDepth)
{
    const uint64_t rows = zeb::AbsHeight(p->biHeight);
    if (rows == 0)
    {
        return 0;
    }
    if (layout.cbStride < 0)
    {
        return UINT64_MAX;
    }
    if (p->biWidth <= 0)
    {
        return layout.offBits;
    }
    const uint64_t cbPixels = (uint64_t(p->biWidth) * wDepth + 7) / 8;
    return uint64_t(layout.offBits) + (rows - 1) * uint64_t(layout.cbStride) + cbPixels;
}

// A header whose parts do not lie inside a block of cbBlock bytes, or whose
// arithmetic wraps at 32 bits, would send pixel access, the writer or the
// section bridge past the block.
bool LiesInsideBlock(const BITMAPINFOHEADER* p, const DIBLAYOUT& layout, uint64_t cbBlock)
{
    if (p->biWidth < 0)
    {
        return false;
    }
    // The exact stride: unequal to the layout's when the 32-bit one wrapped.
    const uint64_t stride = zeb::bmp::Stride(uint64_t(p->biWidth), zeb::HeaderBits(p));
    if (stride != uint64_t(layout.cbStride))
    {
        return false;
    }
    const uint64_t rows = uint64_t(zeb::AbsHeight(p->biHeight)) * stride;
    if (rows > kMax32)
    {
        return false;
    }
    if (layout.wBitCount <= 8 && p->biClrUsed > layout.nMaxColors)
    {
        return false;
    }
    const uint64_t total = uint64_t(layout.offBits) + layout.cbImage;
    if (total > kMax32 || cbBlock < total || cbBlock < ExactDibSize(p))
    {
        return false;
    }
    // Uncompressed rows are reached through the row table whatever
    // biSizeImage says. A stream is held but never read as rows.
    return zeb::IsRunLength(p->biCompression) ||
           (cbBlock >= layout.offBits + rows &&
            cbBlock >= EndOfRowsAtDepth(p, layout, layout.wBitCount));
}

} // namespace

CDibData::CDibData()
    : m_hDib(NULL), m_pInfo(NULL), m_pBits(NULL), m_pRows(NULL), m_pColors(NULL), m_wBitCount(0),
      m_nColors(0), m_dwMask{0, 0, 0}, m_wShift{0, 0, 0}, m_wLoss{0, 0, 0}, m_nRowEntries(0),
      m_nHeldRows(0), m_nHeldWidth(0)
{
}

CDibData::CDibData(const CDibData& other) : CDibData()
{
    if (!other.m_hDib)
    {
        return;
    }
    const SIZE_T n = GlobalSize(other.m_hDib);
    if (n == 0)
    {
        return;
    }
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n);
    if (!h)
    {
        return;
    }
    void* q = GlobalLock(h);
    if (!q)
    {
        GlobalFree(h);
        return;
    }
    std::memcpy(q, other.m_pInfo, n);
    {
        // A copy that succeeds leaves the caller's code as it was.
        zeb::KeepLastError keep;
        GlobalUnlock(h);
    }
    if (!Attach(h))
    {
        GlobalFree(h);
    }
}

CDibData::~CDibData()
{
    DeleteDib();
}

BOOL CDibData::Attach(HGLOBAL hDib)
{
    if (!hDib)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m_hDib)
    {
        return FALSE;
    }
    const SIZE_T cbBlock = GlobalSize(hDib);
    if (cbBlock < sizeof(BITMAPINFOHEADER))
    {
        if (GetLastError() == 0)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    BYTE* p = static_cast<BYTE*>(GlobalLock(hDib));
    if (!p)
    {
        return FALSE;
    }
    BITMAPINFOHEADER* pInfo = reinterpret_cast<BITMAPINFOHEADER*>(p);
    if (pInfo->biSize != sizeof(BITMAPINFOHEADER))
    {
        GlobalUnlock(hDib);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DIBLAYOUT layout(pInfo);
    if (!LiesInsideBlock(pInfo, layout, cbBlock))
    {
        GlobalUnlock(hDib);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t nRows = zeb::AbsHeight(pInfo->biHeight);
    BYTE** pRows = nullptr;
    if (nRows * sizeof(BYTE*) <= kMax32)
    {
        pRows = zeb::NewArrayNoThrow<BYTE*>(size_t(nRows));
    }
    if (!pRows)
    {
        GlobalUnlock(hDib);
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }

    if (layout.offMasks == 0)
    {
        SetDefaultMasks(layout.wBitCount);
    }
    else
    {
        DWORD* pMasks = reinterpret_cast<DWORD*>(p + layout.offMasks);
        std::memcpy(m_dwMask, pMasks, sizeof(m_dwMask));
        if (m_dwMask[0] == 0 && m_dwMask[1] == 0)
        {
            SetDefaultMasks(layout.wBitCount);
            std::memcpy(pMasks, m_dwMask, sizeof(m_dwMask));
        }
        else
        {
            TakeMasks(m_dwMask);
        }
    }

    m_hDib = hDib;
    m_pInfo = pInfo;
    m_pBits = p + layout.offBits;
    m_pRows = pRows;
    m_nRowEntries = DWORD(nRows);
    m_wBitCount = layout.wBitCount;
    m_nColors = layout.nColors;
    if (layout.offColors != 0)
    {
        m_pColors = reinterpret_cast<RGBQUAD*>(p + layout.offColors);
    }
    HoldRowsThatFit(layout, cbBlock);
    FillRowTable(layout);
    return TRUE;
}

void CDibData::HoldRowsThatFit(const DIBLAYOUT& layout, SIZE_T cbBlock)
{
    m_nHeldRows = 0;
    m_nHeldWidth = 0;
    if (zeb::IsRunLength(m_pInfo->biCompression) ||
        EndOfRowsAtDepth(m_pInfo, layout, m_wBitCount) > cbBlock)
    {
        return;
    }
    m_nHeldRows = std::min(zeb::AbsHeight(m_pInfo->biHeight), m_nRowEntries);
    m_nHeldWidth = std::max<LONG>(m_pInfo->biWidth, 0);
}

bool CDibData::InHeldImage(int x, int y) const
{
    if (!m_pRows)
    {
        return false;
    }
    const int64_t rows = std::min(zeb::AbsHeight(m_pInfo->biHeight), m_nHeldRows);
    const LONG width = std::min(m_pInfo->biWidth, m_nHeldWidth);
    return x >= 0 && x < width && y >= 0 && y < rows;
}

bool zeb::ReachesWholeImage(const CDibData& dib)
{
    const BITMAPINFOHEADER* p = dib.m_pInfo;
    if (zeb::IsRunLength(p->biCompression))
    {
        return false;
    }
    const DWORD rows = zeb::AbsHeight(p->biHeight);
    if (rows == 0 || p->biWidth <= 0)
    {
        return true;
    }
    return rows <= dib.m_nHeldRows && p->biWidth <= dib.m_nHeldWidth;
}

void CDibData::TakeMasks(const DWORD* pMasks)
{
    for (int c = 0; c < 3; ++c)
    {
        const DWORD mask = pMasks[c];
        m_dwMask[c] = mask;
        if (mask == 0)
        {
            continue;
        }
        const zeb::bmp::Channel channel = zeb::bmp::Channel::LowestRun(mask);
        m_wShift[c] = WORD(channel.shift);
        m_wLoss[c] = WORD(8 - channel.width);
    }
}

void CDibData::FillRowTable(const DIBLAYOUT& layout)
{
    const LONG h = m_pInfo->biHeight;
    // Only rows inside the block get an address: a stream has none, and a
    // header changed since Attach may claim rows anywhere, or more rows than
    // the table has. Rows are held all or none, so the rows are addressed
    // only when the block holds every one of them.
    const zeb::bmp::ScanRows rows =
        m_nHeldRows == 0 ? zeb::bmp::ScanRows()
                         : zeb::bmp::ScanRows::OfHeight(m_pBits, size_t(layout.cbStride), h);
    for (DWORD i = 0; i < m_nRowEntries; ++i)
    {
        m_pRows[i] = i < m_nHeldRows ? rows[i] : NULL;
    }
}

void CDibData::RebuildRowTable()
{
    const DIBLAYOUT layout(m_pInfo);
    m_pBits = reinterpret_cast<BYTE*>(m_pInfo) + layout.offBits;
    HoldRowsThatFit(layout, GlobalSize(m_hDib));
    FillRowTable(layout);
}

BOOL CDibData::SetColorsInUse(DWORD nColors)
{
    if (!m_hDib)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m_pColors || nColors > m_nColors)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m_pInfo->biClrUsed = nColors;
    RebuildRowTable();
    // 0 lays out the depth's full table again; the entries that runs may
    // reach stay those the table was found to hold.
    if (nColors != 0)
    {
        m_nColors = nColors;
    }
    return TRUE;
}

HGLOBAL CDibData::Detach()
{
    HGLOBAL h = m_hDib;
    if (h)
    {
        // The last unlock sets NO_ERROR; giving the block back is a success
        // that leaves the caller's code as it was.
        zeb::KeepLastError keep;
        GlobalUnlock(h);
        m_hDib = NULL;
        DeleteDib();
    }
    return h;
}

BOOL CDibData::DeleteDib()
{
    if (m_hDib)
    {
        // The last unlock leaves NO_ERROR as the thread's code; releasing the
        // block must not wipe the reason of a failure that came before it.
        zeb::KeepLastError keep;
        if (GlobalUnlock(m_hDib) == 0)
        {
            GlobalFree(m_hDib);
        }
    }
    delete[] m_pRows;
    m_hDib = NULL;
    m_pInfo = NULL;
    m_pBits = NULL;
    m_pRows = NULL;
    m_pColors = NULL;
    m_wBitCount = 0;
    m_nColors = 0;
    m_nRowEntries = 0;
    m_nHeldRows = 0;
    m_nHeldWidth = 0;
    for (int c = 0; c < 3; ++c)
    {
        m_dwMask[c] = 0;
        m_wShift[c] = 0;
        m_wLoss[c] = 0;
    }
    return TRUE;
}

void CDibData::SetDefaultMasks(WORD wBitCount)
{
    if (const DWORD* pMasks = zeb::bmp::DefaultMasks(wBitCount))
    {
        TakeMasks(pMasks);
    }
}

LONG CDibData::GetBytesPerLine() const
{
    return zeb::Stride32(m_pInfo->biWidth, zeb::HeaderBits(m_pInfo));
}

DWORD CDibData::GetImageSize() const
{
    return zeb::AbsHeight(m_pInfo->biHeight) * DWORD(GetBytesPerLine());
}

DWORD CDibData::GetMaxColors() const
{
    const WORD bits = zeb::HeaderBits(m_pInfo);
    return bits <= 8 ? DWORD(1) << bits : 0;
}

DWORD CDibData::GetColorTableBytes() const
{
    return 4 * (m_pInfo->biClrUsed != 0 ? m_pInfo->biClrUsed : GetMaxColors());
}

DWORD CDibData::GetDibSize() const
{
    // Wraps at 32 bits, as on the platform.
    return DWORD(ExactDibSize(m_pInfo));
}
