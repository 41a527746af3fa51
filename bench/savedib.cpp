// SaveDIB of a 4096 x 4096 32-bit device-dependent bitmap into a file in the
// page cache, against one write() of the same number of bytes from memory
// into the same path, in the same run.
//
// With --peak the program instead measures, in a process of its own, how
// much memory one SaveDIB call takes beyond what the bitmap already holds:
// the peak resident set (VmHWM, reset through /proc/self/clear_refs just
// before the call) over the resident set before it, and the bytes that the
// call asked of GlobalAlloc (counted by interposing it). It prints one JSON
// line.
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Bound as a host binds the library's export.
int SaveDIB(const char* lpszPathName, CBitmap* pBitmap, int bCompress);

namespace
{

constexpr int kSide = 4096;
constexpr size_t kDibBytes = 40 + 12 + size_t(kSide) * kSide * 4; // header, masks, pixels
constexpr size_t kFileBytes = 14 + kDibBytes;

std::atomic<size_t> g_globalAllocBytes{0};

std::string OutputPath(const char* name)
{
    const char* work = std::getenv("ZEB_BENCH_WORK");
    std::string dir = work && *work ? work : "/dev/shm";
    return dir + "/" + name;
}

// A photo-like pattern, drawn a band of rows at a time so that the drawing
// never holds a second copy of the image.
std::unique_ptr<CBitmap> MakeBitmap()
{
    auto bitmap = std::make_unique<CBitmap>();
    if (!bitmap->CreateBitmap(kSide, kSide, 1, 32, NULL))
    {
        return nullptr;
    }
    constexpr int kBand = 64;
    std::vector<DWORD> rows(size_t(kSide) * kBand);
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    // The whole image; each call passes a band of it.
    bmi.bmiHeader = zeb::bmp::MakeInfoHeader(kSide, kSide, 32);
    for (int band = 0; band < kSide / kBand; ++band)
    {
        for (int y = 0; y < kBand; ++y)
        {
            for (int x = 0; x < kSide; ++x)
            {
                const unsigned v = unsigned(x * 7 + (band * kBand + y) * 3);
                rows[size_t(y) * kSide + x] =
                    (v & 0xFF) | ((v >> 2 & 0xFF) << 8) | ((x ^ y) & 0xFF) << 16;
            }
        }
        // Scan lines count from the bottom; the buffer's first row is line band * kBand.
        if (SetDIBits(NULL, *bitmap, UINT(band * kBand), kBand, rows.data(), &bmi,
                      DIB_RGB_COLORS) == 0)
        {
            return nullptr;
        }
    }
    return bitmap;
}

CBitmap* SharedBitmap()
{
    static const std::unique_ptr<CBitmap> bitmap = MakeBitmap();
    return bitmap.get();
}

void BM_SaveDIB32(benchmark::State& state)
{
    CBitmap* bitmap = SharedBitmap();
    const std::string path = OutputPath("bench-savedib.bmp");
    if (!bitmap)
    {
        state.SkipWithError("cannot make the bitmap");
        return;
    }
    for (auto _ : state)
    {
        if (!SaveDIB(path.c_str(), bitmap, FALSE))
        {
            state.SkipWithError("SaveDIB failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
    unlink(path.c_str());
}
BENCHMARK(BM_SaveDIB32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the file's bytes already in memory, written with one call
// into a file created (or truncated) and closed each time, as SaveDIB does.
void BM_WriteBaseline(benchmark::State& state)
{
    const std::string path = OutputPath("bench-write.bmp");
    std::vector<BYTE> bytes(kFileBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = BYTE(i * 131);
    }
    for (auto _ : state)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const ssize_t n = fd >= 0 ? write(fd, bytes.data(), bytes.size()) : -1;
        if (fd < 0 || n != ssize_t(bytes.size()) || close(fd) != 0)
        {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
    unlink(path.c_str());
}
BENCHMARK(BM_WriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
    {
        if (line.compare(0, key.size(), key) == 0)
        {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out);
}

int MeasurePeak()
{
    CBitmap* bitmap = SharedBitmap();
    if (!bitmap)
    {
        std::fprintf(stderr, "cannot make the bitmap\n");
        return 1;
    }
    const std::string path = OutputPath("bench-savedib-peak.bmp");
    if (!ResetPeak())
    {
        std::fprintf(stderr, "cannot reset the peak resident set\n");
        return 1;
    }
    const long before = StatusKb("VmRSS");
    g_globalAllocBytes = 0;
    const int ok = SaveDIB(path.c_str(), bitmap, FALSE);
    const long peak = StatusKb("VmHWM");
    unlink(path.c_str());
    std::printf("{\"ok\": %d, \"dib_bytes\": %zu, \"rss_before_kb\": %ld, \"peak_kb\": %ld, "
                "\"peak_delta_bytes\": %ld, \"global_alloc_bytes\": %zu}\n",
                ok, kDibBytes, before, peak, (peak - before) * 1024, g_globalAllocBytes.load());
    return ok ? 0 : 1;
}

} // namespace

// Counts what the call asks of GlobalAlloc; the stand-in's own does the work.
extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    using Fn = HGLOBAL (*)(UINT, SIZE_T);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "GlobalAlloc"));
    g_globalAllocBytes += dwBytes;
    return real(uFlags, dwBytes);
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--peak") == 0)
    {
        return MeasurePeak();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
