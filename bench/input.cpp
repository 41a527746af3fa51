// PNG decoding into a .bmp in memory: the 4096 x 4096 photo that
// bench/figures/input.py saves as photo4096.png in the work directory
// (ZEB_BENCH_WORK), decoded from its bytes as the program decodes it.
#include "BenchFiles.h"
#include "BestRun.h"
#include "tools/input/ImageInput.h"

#include <benchmark/benchmark.h>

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

void BM_DecodePng(benchmark::State& state)
{
    const std::vector<std::uint8_t>& png = PhotoPng();
    zeb::bench::BestRun best(state);
    for (auto _ : state)
    {
        best.Start();
        zeb::input::Decoded decoded = zeb::input::DecodeToBmp(png, {});
        benchmark::DoNotOptimize(decoded.bmp.data());
        best.Stop();
        if (!decoded.error.empty())
        {
            state.SkipWithError(decoded.error.c_str());
            break;
        }
    }
}

BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
