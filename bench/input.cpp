// PNG and JPEG decoding into a .bmp in memory: the 4096 x 4096 photos that
// bench/figures/input.py saves as photo4096.png and wood4096-q90.jpg in the
// work directory (ZEB_BENCH_WORK), decoded from their bytes as the program
// decodes them.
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

std::vector<std::uint8_t> WorkBytes(const char* name)
{
    const std::string path = zeb::bench::WorkFile(name);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    if (b.empty())
    {
        std::fprintf(stderr, "%s is missing: bench/compare makes it\n", path.c_str());
        std::exit(1);
    }
    return b;
}

void Decode(benchmark::State& state, const std::vector<std::uint8_t>& bytes)
{
    zeb::bench::BestRun best(state);
    for (auto _ : state)
    {
        best.Start();
        zeb::input::Decoded decoded = zeb::input::DecodeToBmp(bytes, {});
        benchmark::DoNotOptimize(decoded.bmp.data());
        best.Stop();
        if (!decoded.error.empty())
        {
            state.SkipWithError(decoded.error.c_str());
            break;
        }
    }
}

void BM_DecodePng(benchmark::State& state)
{
    static const std::vector<std::uint8_t> png = WorkBytes("photo4096.png");
    Decode(state, png);
}

void BM_DecodeJpeg(benchmark::State& state)
{
    static const std::vector<std::uint8_t> jpeg = WorkBytes("wood4096-q90.jpg");
    Decode(state, jpeg);
}

BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
