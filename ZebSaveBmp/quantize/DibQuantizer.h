// CDibQuantizer: the octree quantizer fed with the pixels of a CDibData.
// CDibData::GetOptimalColors makes one for a call; a caller may make its own
// to gather the colors of several images into one palette.
#pragma once

#include "ZebSaveBmp/quantize/Quantizer.h"

class CDibData;

class CDibQuantizer : public CQuantizer
{
  public:
    CDibQuantizer(UINT nColorLimit, UINT nDepth);
    virtual ~CDibQuantizer() override;

    // Adds every pixel as GetPixel reads it, rows from the top, each from the
    // left (a pixel that GetPixel cannot read enters as white), to the tree
    // that earlier calls built. pDib is read, not changed or kept. FALSE with
    // ERROR_INVALID_PARAMETER (87) for NULL or for a run-length DIB or one
    // whose header claims more rows or columns than its block holds,
    // ERROR_INVALID_HANDLE (6) for an object without a DIB, ERROR_OUTOFMEMORY
    // (14) when a node cannot be allocated (the pixels before it added).
    BOOL ProcessDib(const CDibData* pDib);
};
