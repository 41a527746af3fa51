// The run-length codec on 4096 x 4096 8-bit images: a photo reduced to 256
// colours (made by bench/figures/rle.py into $ZEB_BENCH_WORK) and a
// synthetic screen, encoded and decoded, with a memcpy of the same bytes
// for context. Rle4 runs on the screen reduced to 16 colours.
#include "ScreenImage.h"
#include "ZebSaveBmp/codec/RleCodec.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

using zeb::rle::Format;

constexpr LONG kSide = 4096;
constexpr size_t kPixels = static_cast<size_t>(kSide) * kSide;

struct Image
{
    Format format = Format::Rle8;
    std::vector<BYTE> bits; // rows of kSide pixels, no padding
    ptrdiff_t Stride() const
    {
        return format == Format::Rle8 ? kSide : kSide / 2;
    }
};

// The 8-bit index plane that bench/figures/rle.py writes; empty if absent.
const Image& Photo()
{
    static const Image image = [] {
        Image im;
        const char* work = std::getenv("ZEB_BENCH_WORK");
        if (!work)
        {
            return im;
        }
        std::ifstream in(std::string(work) + "/rle-photo8-4096.raw", std::ios::binary);
        im.bits.resize(kPixels);
        if (!in.read(reinterpret_cast<char*>(im.bits.data()),
                     static_cast<std::streamsize>(kPixels)))
        {
            im.bits.clear();
        }
        return im;
    }();
    return image;
}

// A desktop: banded background, overlapping windows with frames, title bars,
// text and icon panes.
const Image& Screen()
{
    static const Image image = [] {
        Image im;
        im.bits = zeb::bench::PaintScreen();
        return im;
    }();
    return image;
}

const Image& Screen4()
{
    static const Image image = [] {
        Image im;
        im.format = Format::Rle4;
        im.bits.resize(kPixels / 2);
        const std::vector<BYTE>& src = Screen().bits;
        for (size_t i = 0; i < kPixels; i += 2)
        {
            im.bits[i / 2] = static_cast<BYTE>((src[i] & 15) << 4 | (src[i + 1] & 15));
        }
        return im;
    }();
    return image;
}

bool Ready(benchmark::State& state, const Image& image)
{
    if (image.bits.empty())
    {
        state.SkipWithError("no photo: run bench/compare, which makes it in $ZEB_BENCH_WORK");
        return false;
    }
    return true;
}

void Encode(benchmark::State& state, const Image& (*get)())
{
    const Image& image = get();
    if (!Ready(state, image))
    {
        return;
    }
    std::vector<BYTE> out;
    for (auto _ : state)
    {
        out.clear();
        zeb::rle::Encode(image.format, image.bits.data(), image.Stride(), kSide, kSide, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
    state.counters["bytes"] = static_cast<double>(out.size());
}

void Decode(benchmark::State& state, const Image& (*get)())
{
    const Image& image = get();
    if (!Ready(state, image))
    {
        return;
    }
    std::vector<BYTE> stream;
    zeb::rle::Encode(image.format, image.bits.data(), image.Stride(), kSide, kSide, stream);
    std::vector<BYTE> rows(image.bits.size());
    for (auto _ : state)
    {
        const zeb::rle::DecodeResult r = zeb::rle::Decode(
            image.format, stream.data(), stream.size(), rows.data(), image.Stride(), kSide, kSide);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    if (rows != image.bits)
    {
        state.SkipWithError("the decoded image differs from the source");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
    state.counters["bytes"] = static_cast<double>(stream.size());
}

void Memcpy(benchmark::State& state)
{
    const std::vector<BYTE>& src = Screen().bits;
    std::vector<BYTE> dst(src.size());
    for (auto _ : state)
    {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

} // namespace

BENCHMARK_CAPTURE(Encode, rle8_photo, Photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Encode, rle8_screen, Screen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, rle8_photo, Photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, rle8_screen, Screen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Encode, rle4_screen, Screen4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, rle4_screen, Screen4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
