// The quantizer fed from a held DIB, and the optimal palette of a CDibData.
#include "ZebSaveBmp/quantize/DibQuantizer.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/DibRows.h"

CDibQuantizer::CDibQuantizer(UINT nColorLimit, UINT nDepth) : CQuantizer(nColorLimit, nDepth)
{
}

CDibQuantizer::~CDibQuantizer()
{
}

BOOL CDibQuantizer::ProcessDib(const CDibData* pDib)
{
    if (!pDib)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!pDib->m_hDib)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A run-length stream, or a header that claims more than the block was
    // found to hold, has no pixels to walk: its palette would be garbage.
    if (!zeb::ReachesWholeImage(*pDib))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int width = pDib->m_pInfo->biWidth;
    const LONG height = pDib->m_pInfo->biHeight;
    const int64_t rows = zeb::AbsHeight(height);
    // Whole runs through the tree give the colors that GetPixel gives, one
    // pixel after the other in the same order.
    const zeb::PixelReader reader(*pDib);
    COLORREF colors[zeb::kPixelRun];
    CColorWalk walk(uint64_t(width < 0 ? 0 : width) * uint64_t(rows));
    for (int64_t y = 0; y < rows; ++y)
    {
        for (int64_t x = 0; x < width; x += zeb::kPixelRun)
        {
            const int n = int(width - x < zeb::kPixelRun ? width - x : zeb::kPixelRun);
            BOOL added;
            if (reader.HoldsColorBytes())
            {
                added = AddColorBytes(reader.RowBytes(int(y), int(x)), reader.BytesPerPixel(),
                                      UINT(n), &walk);
            }
            else
            {
                reader.ReadColors(int(y), int(x), n, colors);
                added = AddColors(colors, UINT(n), &walk);
            }
            if (!added)
            {
                return FALSE;
            }
        }
    }
    return TRUE;
}

UINT CDibData::GetOptimalColors(RGBQUAD* pColors, UINT nColorLimit, UINT nDepth) const
{
    if (!m_hDib)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!pColors || nColorLimit == 0 || nDepth == 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CDibQuantizer quantizer(nColorLimit, nDepth);
    if (!quantizer.ProcessDib(this))
    {
        return 0;
    }
    const UINT n = quantizer.GetLeafCount();
    if (n > nColorLimit)
    {
        return 0;
    }
    quantizer.FillPalette(pColors);
    return n;
}
