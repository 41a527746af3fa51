// Floyd and Steinberg's error diffusion onto a colour table: each pixel goes
// to the entry nearest its colour plus the error carried to it, as the
// mapping to a table finds the nearest entry, and what that entry misses is
// carried on to the pixels not yet done (7/16 ahead, 3/16, 5/16 and 1/16 on
// the row below). Rows run from the top, every other one from the right
// (serpentine), so the error does not drift one way. One pass over the whole
// image, on one thread: the result depends on the image and table alone.
// Onto a table of grays alone (the 1- and 2-bit tables), each pixel's
// lightness is what is diffused.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"

namespace zeb::tools
{

// Every pixel of dst, an indexed DIB of source's size, set to an entry of
// dst's table, the error diffused. A pixel of source that GetPixel cannot
// read counts as white, as the mapping takes it.
void DitherToTable(const CDibData& source, CDibData& dst);

} // namespace zeb::tools
