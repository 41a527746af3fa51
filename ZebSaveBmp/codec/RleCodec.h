// The BI_RLE8 and BI_RLE4 encodings of the BMP format: one encoder whose
// streams every reader decodes to exactly the source pixels, close to the
// smallest stream the format allows, and one decoder that never writes
// outside the image and says why it stopped.
//
// The stream is a sequence of byte pairs. A first byte n > 0 is an encoded
// run: n pixels of the second byte (Rle8), or n pixels alternating the high
// and the low nibble of the second byte, high first (Rle4). A first byte 0 is
// an escape whose second byte says what follows: 0 end of line, 1 end of
// bitmap, 2 a delta (two more bytes: right, up), 3..255 an absolute run of
// that many pixels, one byte (Rle8) or one nibble (Rle4) each, padded with
// zeroes to an even number of bytes.
#pragma once

#include "ZebSaveBmp/records/Records.h"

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
// (high nibble first; the low nibble behind an odd width is not read). The
// stream ends with end-of-line markers between rows and one end-of-bitmap
// marker; it is appended to `out`.
//
// The stream holds encoded and absolute runs only, every row spelled out
// pixel by pixel and ended by its marker: no delta, and no end of line before
// the row is complete, since readers disagree on what skipped pixels show.
// Rle4 absolute runs have even lengths only, as some readers misread a run
// that ends inside a byte; the decoder still takes odd ones.
// Its size stays within 1% of the smallest stream of that kind: a dynamic
// program over the runs of each row finds the optimum, but for a few bytes
// where an absolute stretch exceeds the 255 pixels of one run. A negative
// width or height counts as 0; a height of 0 gives the end-of-bitmap marker
// alone.
void Encode(Format format, const BYTE* rows, ptrdiff_t stride, LONG width, LONG height,
            std::vector<BYTE>& out);

// Encodes a band of an image's rows as Encode does, every row its own: the
// bands of an image, encoded apart and joined in order, are Encode's stream
// of the whole. Each row ends with an end of line but the band's last when
// `endsImage`, which ends with the end-of-bitmap marker. A band of no rows
// adds nothing.
void EncodeBand(Format format, const BYTE* rows, ptrdiff_t stride, LONG width, LONG height,
                bool endsImage, std::vector<BYTE>& out);

enum class DecodeStatus
{
    Complete,    // the end-of-bitmap marker was reached and nothing went past the image
    EndedEarly,  // the stream ran out before its end-of-bitmap marker
    RanOffImage, // a run, an absolute run, a line or a delta went past the image
};

struct DecodeResult
{
    DecodeStatus status = DecodeStatus::Complete;
    size_t cbConsumed = 0; // bytes of the stream read
    // RanOffImage for a move or a pixel past the image, which stopped
    // decoding, and not only for runs clipped at the end of their rows.
    bool stopped = false;
};

// Decodes a stream into `height` rows of `width` pixels, row i (the i-th
// line of the stream) at rows + i * stride, in the layout Encode reads. Every
// pixel the stream skips or never reaches is index 0 when Decode returns (the
// rows need no clearing beforehand). Nothing is written outside the rows'
// `width` pixels: with Rle4 and an odd width, the low nibble of a row's last
// byte keeps its value. While Decode runs, the pixels to the right of the
// one being decoded may briefly hold other values: the rows are not for
// other threads to read until it returns.
//
// How damage is handled, so that every input ends in bounded time with a
// defined image:
// - An encoded or absolute run that goes past the end of its row is clipped:
//   the pixels inside the row are written, the rest are dropped (nothing
//   wraps to the next row), and decoding goes on.
// - An end of line moves to the start of the next line; a delta moves right
//   and up. Either may land just above the last row (line `height`), where
//   only the end-of-bitmap marker may follow. A delta that moves past the end
//   of the row, a move above that line, or any pixel there stops decoding.
// - The status is RanOffImage if anything was clipped or refused as above,
//   whatever came later; else EndedEarly if the stream ran out before its
//   end-of-bitmap marker (a marker, a delta or an absolute run cut short:
//   the pixels that are there are written); else Complete.
// - cbConsumed is the number of bytes read, up to and including the marker
//   or run that ended decoding (the whole stream when it ran out). The
//   decoder never reads beyond `cbStream` bytes.
// A negative width or height counts as 0.
DecodeResult Decode(Format format, const BYTE* stream, size_t cbStream, BYTE* rows,
                    ptrdiff_t stride, LONG width, LONG height);

// Decodes as Decode does, onto rows that hold an image already: the pixels
// the stream skips or never reaches keep their values, and no pixel is
// written but those the stream gives, not even for a moment.
DecodeResult DecodeOnto(Format format, const BYTE* stream, size_t cbStream, BYTE* rows,
                        ptrdiff_t stride, LONG width, LONG height);

// The bytes of a stream up to and including its end-of-bitmap marker: all
// that a reader takes of it, whatever follows. The whole stream when it has
// no such marker or ends inside an escape. Reads only the escapes' lengths,
// never more than `cbStream` bytes.
size_t StreamLength(Format format, const BYTE* stream, size_t cbStream);

} // namespace zeb::rle
