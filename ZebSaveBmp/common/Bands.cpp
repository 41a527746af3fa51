/*
 * Splits an image into bands by pixel count, then runs a callback per band, the caller taking band
 * 0 and joining the rest.
 */
#include "ZebSaveBmp/common/Bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace zeb
{

unsigned BandsFor(std::uint64_t pixelsPerRow, std::uint64_t rows, std::uint64_t pixelsPerBand,
                  unsigned mostBands)
{
    const std::uint64_t perBand = pixelsPerBand == 0 ? 1 : pixelsPerBand;
    // A count past 64 bits saturates: it only has to be large.
    const std::uint64_t pixels =
        pixelsPerRow > UINT64_MAX / (rows == 0 ? 1 : rows) ? UINT64_MAX : pixelsPerRow * rows;
    // Rounds down: 10 rows of 1000 pixels at 4000 per band give 2.
    const std::uint64_t bands = std::min<std::uint64_t>(pixels / perBand, rows);
    // The upper bound is at least 1, since std::clamp needs ordered bounds; an empty image still
    // gets one band.
    return unsigned(std::clamp<std::uint64_t>(bands, 1, mostBands < 1 ? 1 : mostBands));
}

void RunBands(unsigned n, const std::function<void(unsigned)>& work)
{
    std::vector<std::thread> workers;
    // Reserved before any thread starts: a throw from growth would destroy joinable threads, which
    // terminates the process.
    workers.reserve(n > 1 ? n - 1 : 0);
    for (unsigned i = 1; i < n; ++i)
    {
        try
        {
            workers.emplace_back(work, i);
        }
        catch (const std::system_error&)
        {
            work(i);
        }
    }
    if (n > 0)
    {
        work(0);
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
}

} // namespace zeb
