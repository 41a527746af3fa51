// PNG decoding into a .bmp in memory: the 4096 x 4096 photo that
// bench/figures/input.py saves as photo4096.png in the work directory
// (ZEB_BENCH_WORK), decoded from its bytes as the program decodes it.
#include "BenchFiles.h"
#include "tools/input/ImageInput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

const std::vector<std::uint8_t>& PhotoPng()
{
    static const std::vector<std::uint8_t> bytes = [] {
        const std::string path = zeb::bench::WorkFile("photo4096.png");
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
        if (b.empty())
        {
            std::fprintf(stderr, "%s is missing: bench/compare makes it\n", path.c_str());
            std::exit(1);
        }
        return b;
    }();
    return bytes;
}

// The peer's figure is its best run on a shared machine, so the fastest
// iteration is reported beside the mean, as the counter best_s.
void BM_DecodePng(benchmark::State& state)
{
    const std::vector<std::uint8_t>& png = PhotoPng();
    double best = 1e9;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        zeb::input::Decoded decoded = zeb::input::DecodeToBmp(png, {});
        benchmark::DoNotOptimize(decoded.bmp.data());
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!decoded.error.empty())
        {
            state.SkipWithError(decoded.error.c_str());
            break;
        }
    }
    state.counters["best_s"] = best;
}

BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
