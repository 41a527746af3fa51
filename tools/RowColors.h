// The colours of an image's rows as the mapping to a table reads them: a
// pixel that GetPixel cannot read (an index past the table) counts as white,
// as GetNearestIndex takes CLR_INVALID.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibRows.h"

#include <algorithm>
#include <cstdint>

namespace zeb::tools
{

constexpr COLORREF kUnreadAsWhite = 0x00FFFFFF;

// Calls f(pColors, x, n) for runs of at most kPixelRun colours of row y
// (from the top), each colour in the low 24 bits of a COLORREF.
template <class F> void ForEachColorRun(const zeb::PixelReader& reader, int y, int width, F f)
{
    COLORREF colors[zeb::kPixelRun];
    for (int x = 0; x < width; x += zeb::kPixelRun)
    {
        const int n = std::min(width - x, zeb::kPixelRun);
        if (reader.HoldsColorBytes())
        {
            const BYTE* p = reader.RowBytes(y, x);
            const size_t cb = reader.BytesPerPixel();
            for (int i = 0; i < n; ++i, p += cb)
            {
                colors[i] = RGB(p[2], p[1], p[0]);
            }
        }
        else
        {
            reader.ReadColors(y, x, n, colors);
            for (int i = 0; i < n; ++i)
            {
                colors[i] = colors[i] == CLR_INVALID ? kUnreadAsWhite : colors[i] & 0x00FFFFFF;
            }
        }
        f(colors, x, n);
    }
}

} // namespace zeb::tools
