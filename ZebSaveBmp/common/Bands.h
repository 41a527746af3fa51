// Work on the rows of a large image spread over a few threads. The rows are
// cut into bands by the image's size alone, so what each band holds, and so
// the result, never depends on what runs when.
#pragma once

#include <cstdint>
#include <functional>

namespace zeb
{

// How many bands `rows` rows of `pixelsPerRow` pixels are cut into: one for
// each `pixelsPerBand` pixels, at least 1 and at most `mostBands` and `rows`.
unsigned BandsFor(std::uint64_t pixelsPerRow, std::uint64_t rows, std::uint64_t pixelsPerBand,
                  unsigned mostBands);

// The first row of band i of n bands over `rows` rows; band n is past the
// last row, so band i is [BandStart(i), BandStart(i + 1)).
constexpr std::uint64_t BandStart(std::uint64_t rows, unsigned i, unsigned n)
{
    return rows / n * i + rows % n * i / n;
}

// Calls work(i) for every band i below n and returns when all have run:
// band 0 on the caller's thread, each other band on a thread of its own, or
// on the caller's when no thread can be started. work must not throw.
void RunBands(unsigned n, const std::function<void(unsigned)>& work);

} // namespace zeb
