// A synthetic 4096 x 4096 8-bit screen for the benchmarks: a banded desktop
// with overlapping windows, title bars, text and icon panes, the kind of
// image that run-length encoding is made for.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace zeb::bench
{

constexpr LONG kScreenSide = 4096;
constexpr size_t kScreenPixels = static_cast<size_t>(kScreenSide) * kScreenSide;

// Draws into a plane that it borrows: the vector must outlive the painter and already hold
// kScreenPixels bytes, as Rect indexes it without resizing.
class Painter
{
  public:
    explicit Painter(std::vector<BYTE>& bits) : m_bits(bits)
    {
    }
    // Clips to the screen, so callers may pass rectangles that run over an edge; a width or height
    // of zero or less paints nothing.
    void Rect(LONG x0, LONG y0, LONG w, LONG h, BYTE c)
    {
        for (LONG y = std::max(y0, 0); y < std::min(y0 + h, kScreenSide); ++y)
        {
            for (LONG x = std::max(x0, 0); x < std::min(x0 + w, kScreenSide); ++x)
            {
                m_bits[static_cast<size_t>(y) * kScreenSide + x] = c;
            }
        }
    }
    // Lines of glyph-like strokes on the current background.
    void Text(LONG x0, LONG y0, LONG w, LONG h, std::mt19937& rng)
    {
        for (LONG line = y0; line + 12 < y0 + h; line += 16)
        {
            for (LONG x = x0; x + 8 < x0 + w; x += 8)
            {
                const unsigned glyph = rng();
                // One value in sixteen leaves a gap. The number is drawn before this test, so a
                // space uses up the generator just as a glyph does.
                if ((glyph & 15) == 0)
                {
                    continue; // a space
                }
                for (LONG gy = 0; gy < 11; ++gy)
                {
                    // Rows 0, 3, 6 and 9 may set columns 1 to 5 (0x3E), the others just columns 1
                    // and 5 (0x22), which gives bars and stems. The shift cycles through 0, 6, 12,
                    // 18 and 24, so row 5 takes the same bits as row 0.
                    const unsigned strokes = (glyph >> (gy % 5 * 6)) & (gy % 3 ? 0x22 : 0x3E);
                    for (LONG gx = 0; gx < 6; ++gx)
                    {
                        if (strokes >> gx & 1)
                        {
                            Rect(x + gx, line + gy, 1, 1, 0);
                        }
                    }
                }
            }
        }
    }
    void Icons(LONG x0, LONG y0, LONG w, LONG h, std::mt19937& rng)
    {
        for (LONG y = y0; y + 48 <= y0 + h; y += 64)
        {
            for (LONG x = x0; x + 48 <= x0 + w; x += 64)
            {
                for (LONG k = 0; k < 40; ++k)
                {
                    // The offset is at most 39 and the size at most 8, so a patch ends by 47 and
                    // stays inside the 48-pixel icon, clear of the next one 64 pixels on.
                    Rect(x + rng() % 40, y + rng() % 40, 1 + rng() % 8, 1 + rng() % 8,
                         static_cast<BYTE>(rng()));
                }
            }
        }
    }

  private:
    std::vector<BYTE>& m_bits;
};

// The screen's index plane, rows from the top, kScreenSide bytes each.
inline std::vector<BYTE> PaintScreen()
{
    std::vector<BYTE> bits(kScreenPixels);
    Painter p(bits);
    for (LONG band = 0; band < kScreenSide; band += 16)
    {
        // Four bands in a row share an index, which runs from 16 at the top to 16 + 4080 / 64 = 79
        // at the bottom.
        p.Rect(0, band, kScreenSide, 16, static_cast<BYTE>(16 + band / 64));
    }
    // The fixed seed makes repeated runs of one build paint the same picture, so their timings
    // compare.
    std::mt19937 rng(7);
    for (int k = 0; k < 60; ++k)
    {
        const LONG w = 300 + rng() % 1200, h = 200 + rng() % 900;
        // x is at most 3895 and y at most 3945, so a window has at least 201 columns and 151 rows
        // on the screen, though later windows may cover them.
        const LONG x = rng() % (kScreenSide - 200), y = rng() % (kScreenSide - 150);
        // Painted from back to front: the title bar and the body are inset by one pixel, which
        // leaves this fill showing as the border.
        p.Rect(x, y, w, h, 250);
        p.Rect(x + 1, y + 1, w - 2, 24, static_cast<BYTE>(100 + k % 8));
        p.Rect(x + 1, y + 25, w - 2, h - 26, 255);
        if (k % 3 == 0)
        {
            p.Icons(x + 8, y + 32, w - 16, h - 40, rng);
        }
        else
        {
            p.Text(x + 8, y + 32, w - 16, h - 40, rng);
        }
    }
    return bits;
}

} // namespace zeb::bench
