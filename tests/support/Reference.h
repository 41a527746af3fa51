// The straightforward per-pixel forms of the conversion and the optimal
// palette, one public pixel call after the other. The library's row-wise,
// cached forms must give exactly what these give.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/quantize/Quantizer.h"

#include <string>
#include <vector>

namespace zeb::test
{

// The quantizer with its tree opened up for tests.
class OpenQuantizer : public CQuantizer
{
  public:
    using CQuantizer::CQuantizer;

    // One color as the limit rule wants it: InsertColor, then merges while
    // the tree has more leaves than the limit.
    void Insert(BYTE r, BYTE g, BYTE b);
    // The row-wise form of the same, a run at a time.
    bool AddRun(const std::vector<COLORREF>& colors, CColorWalk* pWalk);
    void Merge();

    std::vector<RGBQUAD> Palette() const;
    // Nodes in tree order with their counts and sums, then every reducible
    // list from its head: equal strings mean equal trees.
    std::string Shape() const;
    // "" when the tree keeps every invariant, else what is broken.
    std::string Broken() const;
    UINT NodeCount() const;
    BOOL Failed() const
    {
        return HasFailed();
    }
    using CQuantizer::GetMaskLoss;
    using CQuantizer::GetMaskShift;
    using CQuantizer::m_apReducible;
    using CQuantizer::m_pRoot;
};

// GetOptimalColors through GetPixel and Insert, pixel by pixel.
UINT ReferenceOptimalColors(const CDibData& dib, RGBQUAD* pColors, UINT nColorLimit, UINT nDepth);

// ConvertFormat through GetPixel, SetPixel, GetPixelValue, SetPixelValue and
// GetNearestIndex, pixel by pixel, with ReferenceOptimalColors.
CDibData* ReferenceConvert(const CDibData& src, WORD wBitCount, BOOL bOptimal);

} // namespace zeb::test
