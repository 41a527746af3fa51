// Depth conversion of a 4096 x 4096 24-bit photo, against one plain read of
// its pixels. The photo is the BMP that bench/figures/convert.py makes in the
// work directory (ZEB_BENCH_WORK).
#include "ZebSaveBmp/dib/DibData.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

uint32_t Le32(const std::vector<char>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The packed DIB behind the 14-byte file header, as the writer of the photo
// (Pillow) lays it out: a 40-byte header and 24-bit rows.
std::unique_ptr<CDibData> LoadPhoto()
{
    const char* work = std::getenv("ZEB_BENCH_WORK");
    const std::string path = std::string(work ? work : ".") + "/photo4096.bmp";
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || Le32(file, 14) != 40)
    {
        std::fprintf(stderr, "%s is not a BMP with a 40-byte header\n", path.c_str());
        std::exit(1);
    }
    const size_t cbDib = file.size() - 14;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbDib);
    std::memcpy(GlobalLock(h), file.data() + 14, cbDib);
    GlobalUnlock(h);
    auto dib = std::make_unique<CDibData>();
    if (!dib->Attach(h) || dib->m_wBitCount != 24)
    {
        std::fprintf(stderr, "%s is not a 24-bit image that CDibData holds\n", path.c_str());
        std::exit(1);
    }
    return dib;
}

const CDibData& Photo()
{
    static const std::unique_ptr<CDibData> photo = LoadPhoto();
    return *photo;
}

// The baseline: one read of every source pixel byte.
void BM_SumBytes(benchmark::State& state)
{
    const CDibData& dib = Photo();
    const BYTE* p = dib.m_pBits;
    const size_t n = dib.GetImageSize();
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i)
        {
            sum += p[i];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Convert(benchmark::State& state)
{
    const CDibData& dib = Photo();
    const WORD bits = WORD(state.range(0));
    const BOOL optimal = BOOL(state.range(1));
    for (auto _ : state)
    {
        std::unique_ptr<CDibData> out(dib.ConvertFormat(bits, optimal));
        if (!out)
        {
            state.SkipWithError("ConvertFormat failed");
            break;
        }
        benchmark::DoNotOptimize(out->m_pBits);
    }
}

// The palette alone, the larger part of the optimal conversions.
void BM_OptimalColors(benchmark::State& state)
{
    const CDibData& dib = Photo();
    const UINT limit = UINT(state.range(0));
    RGBQUAD palette[256];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(dib.GetOptimalColors(palette, limit, limit == 256 ? 8 : 4));
    }
}

BENCHMARK(BM_SumBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert)
    ->ArgNames({"bits", "optimal"})
    ->Args({8, 0})
    ->Args({4, 1})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimalColors)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
