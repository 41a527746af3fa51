// The colours of an image counted once, as the points that the refinement
// of its palette iterates over: each colour on its own where the image has
// few (up to a few ten thousand), else cells of colours with their sums.
// Counted in bands of rows on a few threads; every count and sum is an
// integer, so the result never depends on the bands.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"

#include <cstdint>
#include <vector>

namespace zeb::tools
{

// A colour, or the colours of a cell, with their count and sums.
struct ColorPoint
{
    std::uint64_t sum[3]; // red, green, blue
    std::uint64_t count;
    double c[3];      // the centroid
    COLORREF rounded; // the centroid to the nearest colour
};

// The point of `count` pixels (not 0) whose channels add up to `sum`.
ColorPoint PointOf(std::uint64_t count, const std::uint64_t sum[3]);

// The image's colours as points, ordered by colour where `exact` comes back
// true: each colour on its own, so that the points are the image's colours.
// A pixel that GetPixel cannot read counts as white.
std::vector<ColorPoint> CountColors(const CDibData& image, bool* pExact);

} // namespace zeb::tools
