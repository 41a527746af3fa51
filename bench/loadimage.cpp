// LoadImageA of large files, section made and deleted each time. The inputs
// come from the figures module (bench/figures/loadimage.py) in
// $ZEB_BENCH_WORK: photo4096.bmp (24 bits) and photo4096-8bit.bmp (the same
// photo quantized to 256 colours), which this program encodes once as
// photo4096-rle8.bmp.
#include "BenchFiles.h"
#include "BestRun.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/platform/win32.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using zeb::bench::Exists;
using zeb::bench::WorkFile;

// The 8-bit plain file as BI_RLE8, written next to it.
bool EncodeRle8(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // A file that cannot be read leaves the vector empty, so Decode's result is the only check on
    // the input.
    const auto image = zeb::bmp::Decode(bytes);
    // WriteRle8Bmp is given the bottom row first with a positive stride, so a top-down image would
    // come out upside down.
    if (!image.Ok() || image.Value().layout.bitCount != 8 || image.Value().layout.topDown)
    {
        return false;
    }
    const zeb::bmp::Layout& l = image.Value().layout;
    return zeb::bench::WriteRle8Bmp(to, image.Value().bits.data(), ptrdiff_t(l.cbStride), l.width,
                                    l.height, l.palette);
}

void LoadImage(benchmark::State& state, const std::string& path)
{
    // Checked before the timing loop, so a missing input is reported by path and not as a
    // LoadImageA error.
    if (!Exists(path))
    {
        state.SkipWithError(("missing input " + path).c_str());
        return;
    }
    zeb::bench::BestRun best(state);
    for (auto _ : state)
    {
        best.Start();
        // Zero width and height without LR_DEFAULTSIZE keep the file's own size;
        // LR_CREATEDIBSECTION keeps its pixel format instead of converting to the display's.
        HANDLE section = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                    LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        best.Stop();
        if (section == nullptr)
        {
            state.SkipWithError(
                ("LoadImageA failed with " + std::to_string(GetLastError())).c_str());
            return;
        }
        // Deleted outside the Start/Stop pair, and on every pass: a 4096 x 4096 section at 24 bits
        // holds 48 MB.
        DeleteObject(section);
    }
}

void BM_LoadImage24(benchmark::State& state)
{
    LoadImage(state, WorkFile("photo4096.bmp"));
}

void BM_LoadImageRle8(benchmark::State& state)
{
    const std::string rle = WorkFile("photo4096-rle8.bmp");
    const std::string plain = WorkFile("photo4096-8bit.bmp");
    // An existing RLE file is used as it stands, even without the plain one; delete it after
    // changing the photo. Encoding happens here, before any timing.
    if (!Exists(rle) && (!Exists(plain) || !EncodeRle8(plain, rle)))
    {
        state.SkipWithError(("cannot make " + rle + " from " + plain).c_str());
        return;
    }
    LoadImage(state, rle);
}

} // namespace

// Real time counts waits on the file, which CPU time would leave out.
BENCHMARK(BM_LoadImage24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadImageRle8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
