// A palette made better than the octree's first guess: Lloyd's iterations
// (k-means) over the image's colours, counted once, starting from the
// octree's entries and splitting the clusters that hold the most error until
// the palette has as many entries as asked for, or as the image has colours;
// then exchanges of the entries that cost least to lose for splits of the
// clusters of most error, while they lower the error, and a last placing of
// the entries for the nearest-entry search of the mapping.
// The result depends on the image, the seed and the count alone: threads
// share the search for nearest entries, whose answers no order changes, and
// every sum is made in integers or in a fixed order.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"

#include <vector>

namespace zeb::tools
{

// At most nWanted entries (1 to 256) for the image: exactly its colours when
// it has no more than nWanted, else nWanted entries refined from `seed` (the
// octree's palette; it may hold fewer entries, or none). The pixels are then
// to be mapped to the nearest entry, as MapRowsToTable finds it: the last
// iterations place the entries for that search. Empty for an image without
// pixels.
std::vector<RGBQUAD> RefinePalette(const CDibData& image, const std::vector<RGBQUAD>& seed,
                                   UINT nWanted);

} // namespace zeb::tools
