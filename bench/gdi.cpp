// GetDIBits of a 4096 x 4096 32-bit device-dependent bitmap into 32- and
// 24-bit DIBs, beside memcpy of the same bytes in the same program.
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

constexpr LONG kSide = 4096;
constexpr size_t kSourceBytes = size_t(kSide) * kSide * 4;

// The source bitmap, filled with noise so that no page is a shared zero page.
struct Source
{
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    std::vector<BYTE> bytes; // the same pixels, for memcpy

    Source() : bytes(kSourceBytes)
    {
        uint32_t state = 12345;
        for (size_t i = 0; i < bytes.size(); i += 4)
        {
            state = state * 1664525u + 1013904223u;
            std::memcpy(&bytes[i], &state, 4);
        }
        bitmap = CreateBitmap(kSide, kSide, 1, 32, bytes.data());
        dc = CreateCompatibleDC(nullptr);
    }
    ~Source()
    {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

Source& TheSource()
{
    static Source source;
    return source;
}

// A destination whose pages are all touched before timing.
std::vector<BYTE> Destination(size_t bytes)
{
    return std::vector<BYTE>(bytes, 1);
}

void BM_GetDIBits(benchmark::State& state, WORD bits)
{
    Source& source = TheSource();
    BITMAPINFO info{};
    info.bmiHeader = zeb::bmp::MakeInfoHeader(kSide, kSide, bits);
    std::vector<BYTE> out = Destination(size_t(kSide) * kSide * bits / 8);
    for (auto _ : state)
    {
        const int lines =
            GetDIBits(source.dc, source.bitmap, 0, kSide, out.data(), &info, DIB_RGB_COLORS);
        if (lines != kSide)
        {
            state.SkipWithError("GetDIBits failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSourceBytes));
}

void BM_Memcpy(benchmark::State& state)
{
    Source& source = TheSource();
    std::vector<BYTE> out = Destination(kSourceBytes);
    for (auto _ : state)
    {
        std::memcpy(out.data(), source.bytes.data(), kSourceBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSourceBytes));
}

BENCHMARK_CAPTURE(BM_GetDIBits, ddb32_to_dib32, WORD(32))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_GetDIBits, ddb32_to_dib24, WORD(24))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Memcpy)->Name("memcpy_ddb32_bytes")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
