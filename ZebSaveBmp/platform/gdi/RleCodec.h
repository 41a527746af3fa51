// The BI_RLE8 and BI_RLE4 encodings of the BMP format: one encoder whose
// streams every reader decodes to exactly the source pixels, close to the
// smallest stream the format allows, and one decoder that never writes
// outside the image and says why it stopped.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <cstddef>
#include <vector>

namespace zeb::rle
{

enum class Format
{
    Rle8, // one byte per pixel
    Rle4, // two pixels per byte, the left one in the high nibble
};

// Encodes `height` rows of `width` palette indices. Row i of the stream (the
// i-th line it describes, which is the bottom row of a bottom-up image for
// i = 0) starts at rows + i * stride: pass a negative stride to walk memory
// backwards. Rle8 rows hold one byte per pixel, Rle4 rows two pixels per byte
// (high nibble first). The stream ends with end-of-line markers between rows
// and one end-of-bitmap marker; it is appended to `out`.
void Encode(Format format, const BYTE* rows, ptrdiff_t stride, LONG width, LONG height,
            std::vector<BYTE>& out);

enum class DecodeStatus
{
    Complete,    // the end-of-bitmap marker was reached inside the image
    EndedEarly,  // the stream ran out before its end-of-bitmap marker
    RanOffImage, // a run, an absolute run or a delta went past the image
};

struct DecodeResult
{
    DecodeStatus status = DecodeStatus::Complete;
    size_t cbConsumed = 0; // bytes of the stream read
};

// Decodes a stream into `height` rows of `width` pixels, row i (the i-th
// line of the stream) at rows + i * stride, in the layout Encode reads. The
// rows are zeroed first, so pixels the stream skips or never reaches are
// index 0. Nothing is written outside the rows' `width` pixels.
DecodeResult Decode(Format format, const BYTE* stream, size_t cbStream, BYTE* rows,
                    ptrdiff_t stride, LONG width, LONG height);

} // namespace zeb::rle
