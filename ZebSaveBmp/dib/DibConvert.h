// CDibData::ConvertFormat with help from its caller: the octree's palette
// worked out beforehand (while the image was being decoded, say), and the
// mapping of pixels to a table spread over the caller's threads. The class
// itself starts no thread; what it is given changes the time a conversion
// takes, never its result.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"

#include <cstdint>
#include <functional>

namespace zeb
{

// work(first, last) maps rows [first, last) from the top.
using RowWork = std::function<void(int64_t first, int64_t last)>;

// What GetOptimalColors(pColors, nLimit, nDepth) gives and writes.
using OptimalColorsFn = std::function<UINT(RGBQUAD* pColors, UINT nLimit, UINT nDepth)>;

struct ConversionAids
{
    // What source.GetOptimalColors(pColors, nLimit, nDepth) would give and
    // write for the source, pColors holding on entry what it holds for that
    // call. Empty: that call is made.
    OptimalColorsFn optimalColors;
    // Calls work for bands of rows that together cover rows [0, rows) once
    // each, on any threads, and returns when all have run. Empty: one band,
    // on the caller's thread.
    std::function<void(int64_t rows, const RowWork& work)> runBands;
};

// What source.ConvertFormat(wBitCount, bOptimal) gives, codes included.
CDibData* ConvertFormatWith(const CDibData& source, WORD wBitCount, BOOL bOptimal,
                            const ConversionAids& aids);

// Rows [first, last) from the top of dst, an indexed DIB of source's size,
// set to the entries of dst's table nearest to source's pixels, as a
// reduction maps them (a pixel that GetPixel cannot read is taken as white).
void MapRowsToTable(const CDibData& source, CDibData& dst, int64_t first, int64_t last);

} // namespace zeb
