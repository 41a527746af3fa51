// The quantizer fed from a held DIB, and the optimal palette of a CDibData.
#include "ZebSaveBmp/quantize/DibQuantizer.h"
#include "ZebSaveBmp/dib/DibData.h"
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
    const int width = pDib->m_pInfo->biWidth;
    const LONG height = pDib->m_pInfo->biHeight;
    const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
    // Whole runs through the tree give the colors that GetPixel gives, one
    // pixel after the other in the same order.
    const zeb::PixelReader reader(*pDib);
    COLORREF colors[zeb::kPixelRun];
    COLORRUN run = {0, NULL};
    for (int64_t y = 0; y < rows; ++y)
    {
        for (int64_t x = 0; x < width; x += zeb::kPixelRun)
        {
            const int n = int(width - x < zeb::kPixelRun ? width - x : zeb::kPixelRun);
            reader.ReadColors(int(y), int(x), n, colors);
            if (!AddColors(colors, UINT(n), &run))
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
