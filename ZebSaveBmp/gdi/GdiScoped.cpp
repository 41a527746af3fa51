/*
 * Reads a section's color table, which GDI gives out only through a device context that has the
 * section selected.
 */
#include "ZebSaveBmp/gdi/GdiScoped.h"

namespace zeb
{

UINT ReadSectionColors(HBITMAP hSection, RGBQUAD* pColors, UINT nColors)
{
    MemoryDC dc;
    if (!dc.Get())
    {
        return 0;
    }
    HGDIOBJ hPrevious = SelectObject(dc.Get(), hSection);
    if (!hPrevious)
    {
        return 0;
    }
    const UINT n = GetDIBColorTable(dc.Get(), 0, nColors, pColors);
    // The section must leave the DC before its owner can delete it.
    SelectObject(dc.Get(), hPrevious);
    return n;
}

} // namespace zeb
