// The octree's palette of an image, as the commands that make palettes ask
// for it: with a note to the user when it holds fewer entries than asked.
#pragma once

#include "Cli.h"
#include "ZebSaveBmp/dib/DibConvert.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <vector>

namespace zeb::tools
{

// At most nAsked entries telling nDepth bits per channel apart, to *pTable;
// failed with the class's code, or as "it has no pixels", when there is
// none. With bNote, a shorter palette is noted on stderr, with what --colors
// would give more where the octree's merging of eight colours at a time was
// the cause. `colors`, when given, stands for the image's GetOptimalColors
// (a palette made while it was decoded, say).
Status OptimalPalette(const CDibData& dib, UINT nAsked, UINT nDepth, bool bNote,
                      std::vector<RGBQUAD>* pTable, const zeb::OptimalColorsFn& colors = {});

// The octree's palette (OptimalPalette's, without its note) refined for the
// image: min(nAsked, the image's colours) entries. With bNote, a shorter
// palette is noted on stderr. Failed as OptimalPalette fails.
Status RefinedPalette(const CDibData& dib, UINT nAsked, UINT nDepth, bool bNote,
                      std::vector<RGBQUAD>* pTable, const zeb::OptimalColorsFn& colors = {});

} // namespace zeb::tools
