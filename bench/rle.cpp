// The run-length codec on 4096 x 4096 8-bit images: a photo reduced to 256
// colours (made by bench/figures/rle.py into $ZEB_BENCH_WORK) and a
// synthetic screen, encoded and decoded, with a memcpy of the same bytes
// for context. Rle4 runs on the photo reduced to 16 colours and on the
// screen's low nibbles; its streams are measured against the smallest
// streams with and without odd absolute runs.
#include "ScreenImage.h"
#include "ZebSaveBmp/codec/RleCodec.h"
#include "support/RleReference.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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

// An index plane, a byte a pixel, that bench/figures/rle.py writes; empty
// if absent.
std::vector<BYTE> ReadPlane(const char* name)
{
    std::vector<BYTE> bits;
    const char* work = std::getenv("ZEB_BENCH_WORK");
    if (!work)
    {
        return bits;
    }
    std::ifstream in(std::string(work) + "/" + name, std::ios::binary);
    bits.resize(kPixels);
    if (!in.read(reinterpret_cast<char*>(bits.data()), static_cast<std::streamsize>(kPixels)))
    {
        bits.clear();
    }
    return bits;
}

// Two pixels a byte from a byte a pixel, the low nibble of each.
Image Pack4(const std::vector<BYTE>& src)
{
    Image im;
    im.format = Format::Rle4;
    if (src.empty())
    {
        return im;
    }
    im.bits.resize(kPixels / 2);
    for (size_t i = 0; i < kPixels; i += 2)
    {
        im.bits[i / 2] = static_cast<BYTE>((src[i] & 15) << 4 | (src[i + 1] & 15));
    }
    return im;
}

const Image& Photo()
{
    static const Image image = [] {
        Image im;
        im.bits = ReadPlane("rle-photo8-4096.raw");
        return im;
    }();
    return image;
}

// The photo reduced to 16 colours.
const Image& Photo4()
{
    static const Image image = Pack4(ReadPlane("rle-photo4-4096.raw"));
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
    static const Image image = Pack4(Screen().bits);
    return image;
}

struct Optima
{
    size_t any = 0;  // absolute runs of any length
    size_t even = 0; // even lengths only, what the encoder writes
};

// The smallest Rle4 streams of the image, worked out once (it takes seconds)
// however often the benchmark is run.
const Optima& OptimaOf(const Image& image)
{
    static std::map<const Image*, Optima> known;
    auto [it, added] = known.try_emplace(&image);
    if (added)
    {
        zeb::test::IndexImage plane(image.format, kSide, kSide);
        plane.bits = image.bits;
        it->second.any = zeb::test::OptimalStreamSize(plane, zeb::test::AbsoluteLengths::Any);
        it->second.even =
            zeb::test::OptimalStreamSize(plane, zeb::test::AbsoluteLengths::EvenForRle4);
    }
    return it->second;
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
    if (image.format == Format::Rle4)
    {
        const Optima& optima = OptimaOf(image);
        state.counters["optimum_any"] = static_cast<double>(optima.any);
        state.counters["optimum_even"] = static_cast<double>(optima.even);
    }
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
BENCHMARK_CAPTURE(Encode, rle4_photo, Photo4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Encode, rle4_screen, Screen4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, rle4_screen, Screen4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
