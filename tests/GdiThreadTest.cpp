// Eight threads at once: each making, converting and deleting bitmaps of its
// own, reading a bitmap another thread writes, and contending for one bitmap
// that only one DC may hold.
#include "support/Gdi.h"
#include "support/ZebTest.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

using zeb::test::BitmapRecipe;
using zeb::test::DibInfo;
using zeb::test::GdiBitmap;
using zeb::test::MemoryDc;
using zeb::test::TestBitmap;

class GdiThreads : public zeb::test::Test
{
};

constexpr int kThreads = 8;

const BitmapRecipe kRecipes[] = {
    {"DDB 1", false, 1},
    {"DDB 8", false, 8},
    {"DDB 16", false, 16},
    {"DDB 24", false, 24},
    {"DDB 32", false, 32},
    {"section 4", true, 4},
    {"section 8 top-down", true, 8, BI_RGB, {}, true},
    {"section 16 5-6-5", true, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {"section 32 top-down", true, 32, BI_RGB, {}, true},
};

template <class Work> void OnEightThreads(Work work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(work, t);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

// Makes a bitmap, reads it as 32 bits, checks every pixel, writes the DIB
// into a second bitmap of the same kind and compares the raw rows.
bool MakeConvertAndDelete(const BitmapRecipe& kind, LONG width, LONG height, uint32_t seed)
{
    TestBitmap source = zeb::test::MakeBitmap(kind, width, height, seed);
    TestBitmap copy = zeb::test::MakeBitmap(kind, width, height, seed, false);
    if (!source.handle.Get() || !copy.handle.Get())
    {
        return false;
    }
    DibInfo info(width, height, 32);
    std::vector<uint32_t> pixels(size_t(width) * height);
    MemoryDc dc;
    if (GetDIBits(dc.Get(), source.handle.Get(), 0, height, pixels.data(), info.Info(),
                  DIB_RGB_COLORS) != height)
    {
        return false;
    }
    for (LONG y = 0; y < height; ++y)
    {
        for (LONG x = 0; x < width; ++x)
        {
            if ((pixels[size_t(height - 1 - y) * width + x] & 0xFFFFFF) != source.Color(x, y))
            {
                return false;
            }
        }
    }
    if (SetDIBits(dc.Get(), copy.handle.Get(), 0, height, pixels.data(), info.Info(),
                  DIB_RGB_COLORS) != height)
    {
        return false;
    }
    const std::vector<BYTE> back = zeb::test::RawRows(copy.handle.Get(), width, height, kind.bits);
    for (LONG y = 0; y < height; ++y)
    {
        for (LONG x = 0; x < width; ++x)
        {
            const uint32_t raw = zeb::test::ReadRaw(
                back.data() + y * zeb::test::WordStride(width, kind.bits), x, kind.bits);
            if (zeb::test::ColorOf(copy.format, raw) != source.Color(x, y))
            {
                return false;
            }
        }
    }
    return true;
}

TEST_F(GdiThreads, EightThreadsMakeConvertAndDeleteBitmapsAtOnce)
{
    std::atomic<int> failures{0};
    OnEightThreads([&](int t) {
        for (int i = 0; i < 150; ++i)
        {
            const BitmapRecipe& kind = kRecipes[size_t(t + i) % std::size(kRecipes)];
            // Wine's 16-bit device bitmap stores another format than the
            // stand-in's, and Wine matches colours to a section's 256 entries
            // otherwise; Windows' answers are unknown, so these bind on the
            // stand-in only.
            const bool wineDiffers =
                kind.bits == 16 ? !kind.section : kind.bits == 8 && kind.section;
            if (!ZEB_HAS_STANDIN && wineDiffers)
            {
                continue;
            }
            const LONG width = 1 + (t * 7 + i) % 40;
            if (!MakeConvertAndDelete(kind, width, 9, uint32_t(t * 1000 + i)))
            {
                ++failures;
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(GdiThreads, ReadersSeeWholeWritesOfABitmapAnotherThreadWrites)
{
    constexpr LONG kSize = 96;
    GdiBitmap shared(CreateBitmap(kSize, kSize, 1, 32, nullptr));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    OnEightThreads([&](int t) {
        DibInfo info(kSize, kSize, 32);
        std::vector<uint32_t> pixels(size_t(kSize) * kSize);
        MemoryDc dc;
        if (t == 0)
        {
            for (uint32_t v = 1; v <= 300; ++v)
            {
                std::fill(pixels.begin(), pixels.end(), v * 0x010203u & 0xFFFFFF);
                SetDIBits(nullptr, shared.Get(), 0, kSize, pixels.data(), info.Info(),
                          DIB_RGB_COLORS);
            }
            done = true;
            return;
        }
        // Every reader reads at least once, however late it starts.
        do
        {
            if (GetDIBits(dc.Get(), shared.Get(), 0, kSize, pixels.data(), info.Info(),
                          DIB_RGB_COLORS) != kSize)
            {
                ++torn;
                continue;
            }
            ++reads;
            for (uint32_t p : pixels)
            {
                if (p != pixels[0])
                {
                    ++torn;
                    break;
                }
            }
        } while (!done);
    });
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST_F(GdiThreads, OnlyOneDcHoldsABitmapWhileEightContend)
{
    GdiBitmap shared(CreateBitmap(4, 4, 1, 32, nullptr));
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> selections{0};
    std::atomic<int> deletedWhileHeld{0};
    OnEightThreads([&](int) {
        MemoryDc dc;
        for (int i = 0; i < 2000; ++i)
        {
            HGDIOBJ previous = SelectObject(dc.Get(), shared.Get());
            if (!previous)
            {
                continue;
            }
            if (++holders != 1)
            {
                ++overlaps;
            }
            ++selections;
            // Wine deletes a bitmap that a DC holds; Windows' answer is
            // unknown, so the refusal binds on the stand-in only.
            if (ZEB_HAS_STANDIN && DeleteObject(shared.Get()))
            {
                ++deletedWhileHeld;
            }
            --holders;
            SelectObject(dc.Get(), previous);
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(deletedWhileHeld.load(), 0);
    EXPECT_GT(selections.load(), 0);
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(shared.Get(), sizeof(bm), &bm), int(sizeof(BITMAP))) << "still alive";
}

} // namespace
