/*
 * Each call made with a core header builds a 40-byte copy on the stack and enters the ordinary GDI
 * call with it. That copy no longer passes IsCoreInfo, so the second entry does the real work.
 * Only the get call copies results back to the caller. IsCoreInfo must have accepted the pointer
 * first, since the other functions read through it unchecked.
 */
#include "ZebSaveBmp/platform/convert/CoreHeader.h"
#include "ZebSaveBmp/codec/BmpFormat.h"

#include <cstring>

namespace zeb::platform::gdi
{
namespace
{

const BITMAPCOREHEADER& CoreOf(const BITMAPINFO* pInfo)
{
    return *reinterpret_cast<const BITMAPCOREHEADER*>(pInfo);
}

RGBTRIPLE* TriplesOf(BITMAPINFO* pCore)
{
    // The triples start 12 bytes in, where a 40-byte header still has fields, so bmiColors would
    // point too far.
    return reinterpret_cast<RGBTRIPLE*>(reinterpret_cast<BYTE*>(pCore) + sizeof(BITMAPCOREHEADER));
}

// Entries of a core colour table: the whole table of the depth.
unsigned CoreColors(WORD bits)
{
    // 4 bits give 16 entries and 8 give 256, the most m_info.colors holds; 24 gives none.
    return bits != 0 && bits <= 8 ? 1u << bits : 0;
}

} // namespace

bool IsCoreInfo(const BITMAPINFO* pInfo)
{
    // Both header kinds begin with their size, so this field can be read before the kind is known.
    return pInfo && pInfo->bmiHeader.biSize == sizeof(BITMAPCOREHEADER);
}

InfoOfCore::InfoOfCore(const BITMAPINFO* pCore)
{
    const BITMAPCOREHEADER& core = CoreOf(pCore);
    m_info.header = bmp::MakeInfoHeader(core.bcWidth, core.bcHeight, core.bcBitCount, BI_RGB);
    m_info.header.biPlanes = core.bcPlanes;
    const RGBTRIPLE* triples = TriplesOf(const_cast<BITMAPINFO*>(pCore));
    for (unsigned i = 0; i < CoreColors(core.bcBitCount); ++i)
    {
        m_info.colors[i] = {triples[i].rgbtBlue, triples[i].rgbtGreen, triples[i].rgbtRed, 0};
    }
}

void InfoOfCore::WriteBack(BITMAPINFO* pCore, bool withColors) const
{
    const BITMAPINFOHEADER& h = m_info.header;
    // Starting from the caller's header keeps its bcSize.
    BITMAPCOREHEADER core = CoreOf(pCore);
    core.bcWidth = WORD(h.biWidth);
    core.bcHeight = WORD(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    core.bcPlanes = h.biPlanes;
    core.bcBitCount = h.biBitCount;
    std::memcpy(pCore, &core, sizeof(core));
    RGBTRIPLE* triples = TriplesOf(pCore);
    for (unsigned i = 0; withColors && i < CoreColors(h.biBitCount); ++i)
    {
        const RGBQUAD& q = m_info.colors[i];
        triples[i] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
    }
}

int GetCoreDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* pCore,
                  UINT usage)
{
    InfoOfCore info(pCore);
    // The format query writes the header alone.
    const bool withColors = info.Info()->bmiHeader.biBitCount != 0;
    // withColors is taken before this call, which replaces a depth of 0 with the bitmap's own;
    // tested afterwards, an 8-bit bitmap would put 768 bytes of triples behind a bare header.
    const int n = GetDIBits(hdc, hbm, start, cLines, lpvBits, info.Info(), usage);
    // On failure the caller's header and table stay untouched, even if the copy was partly filled.
    if (n != 0)
    {
        info.WriteBack(pCore, withColors);
    }
    return n;
}

int SetCoreDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                  const BITMAPINFO* pCore, UINT usage)
{
    InfoOfCore info(pCore);
    return SetDIBits(hdc, hbm, start, cLines, lpBits, info.Info(), usage);
}

HBITMAP CreateCoreDIBSection(HDC hdc, const BITMAPINFO* pCore, UINT usage, void** ppvBits,
                             HANDLE hSection, DWORD offset)
{
    InfoOfCore info(pCore);
    return CreateDIBSection(hdc, info.Info(), usage, ppvBits, hSection, offset);
}

} // namespace zeb::platform::gdi
