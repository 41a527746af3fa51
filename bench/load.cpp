// CDibData::Load of large files, the section deleted and the object emptied
// each time. Inputs in $ZEB_BENCH_WORK: photo4096.bmp (24 bits, 48 MB, made
// by bench/compare) and screen4096-rle8.bmp, the synthetic screen stored as
// BI_RLE8, which this program writes once.
#include "BenchFiles.h"
#include "ScreenImage.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

using zeb::bench::Exists;
using zeb::bench::WorkFile;

// A palette with a color of its own for each index.
std::vector<RGBQUAD> ScreenPalette()
{
    std::vector<RGBQUAD> palette(256);
    for (int i = 0; i < 256; ++i)
    {
        palette[i] = {BYTE(i * 7), BYTE(255 - i), BYTE(i), 0};
    }
    return palette;
}

// The stream's first row is the bottom one: walk the plane backwards.
bool WriteScreen(const std::string& path)
{
    const std::vector<BYTE> plane = zeb::bench::PaintScreen();
    const LONG side = zeb::bench::kScreenSide;
    return zeb::bench::WriteRle8Bmp(path, plane.data() + size_t(side - 1) * side, -ptrdiff_t(side),
                                    side, side, ScreenPalette());
}

void Load(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
    {
        CDibData dib;
        HBITMAP section = dib.Load(path.c_str());
        if (!section)
        {
            state.SkipWithError(("Load failed with " + std::to_string(GetLastError())).c_str());
            return;
        }
        DeleteObject(section);
    }
}

void BM_Load24(benchmark::State& state)
{
    const std::string path = WorkFile("photo4096.bmp");
    if (!Exists(path))
    {
        state.SkipWithError(("missing input " + path).c_str());
        return;
    }
    Load(state, path);
}

void BM_LoadScreenRle8(benchmark::State& state)
{
    const std::string path = WorkFile("screen4096-rle8.bmp");
    if (!Exists(path) && !WriteScreen(path))
    {
        state.SkipWithError(("cannot write " + path).c_str());
        return;
    }
    Load(state, path);
}

} // namespace

BENCHMARK(BM_Load24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadScreenRle8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
