// CDibQuantizer: the octree quantizer fed with the pixels of a CDibData.
#pragma once

#include "ZebSaveBmp/quantize/Quantizer.h"

class CDibData;

class CDibQuantizer : public CQuantizer
{
  public:
    CDibQuantizer(UINT nColorLimit, UINT nDepth);
    virtual ~CDibQuantizer() override;

    // Adds every pixel as GetPixel reads it, rows from the top, each from the
    // left (a pixel that GetPixel cannot read enters as white). FALSE with
    // ERROR_INVALID_PARAMETER for NULL, ERROR_INVALID_HANDLE for an object
    // without a DIB, ERROR_OUTOFMEMORY when a node cannot be allocated.
    BOOL ProcessDib(const CDibData* pDib);
};
