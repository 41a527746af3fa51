/*
 * Paints a picture in memory, band by band, and makes the bitmap header that describes its pixels.
 * The drawing helpers share one Canvas and find their place from the coordinates passed to them,
 * each band starting on the row where the one above ends. Later drawing covers earlier drawing, so
 * the order of the calls counts: the gray ground first, and the version text after the flat areas
 * it stands on. The finished pixels are then moved out of the canvas to the caller.
 */
#include "TestCard.h"

#include "ZebSaveBmp/Version.h"
#include "ZebSaveBmp/codec/BmpFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace zeb::tools
{
namespace
{

// Red lands in bits 16 to 23, so Rgb(255, 0, 0) is 0x00FF0000. The platform's RGB macro puts red
// in the low byte; using it here would swap red and blue.
constexpr DWORD Rgb(int r, int g, int b)
{
    return (DWORD(r & 0xFF) << 16) | (DWORD(g & 0xFF) << 8) | DWORD(b & 0xFF);
}

// Pixel (x, y) is element y * m_width + x, top row first. The index is worked out in size_t so
// that the product does not overflow an int.
class Canvas
{
  public:
    Canvas(int width, int height)
        : m_width(width), m_height(height), m_pixels(size_t(width) * height)
    {
    }

    // x1 and y1 are exclusive, so areas that share an edge neither overlap nor leave a gap.
    void Fill(int x0, int y0, int x1, int y1, DWORD color)
    {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, m_width);
        y1 = std::min(y1, m_height);
        for (int y = y0; y < y1; ++y)
        {
            std::fill(&m_pixels[size_t(y) * m_width + x0], &m_pixels[size_t(y) * m_width + x1],
                      color);
        }
    }
    void Put(int x, int y, DWORD color)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        {
            m_pixels[size_t(y) * m_width + x] = color;
        }
    }
    int Width() const
    {
        return m_width;
    }
    int Height() const
    {
        return m_height;
    }
    // Ends the canvas's use: the size stays as it was while the pixels are gone, so Put's bounds
    // check would no longer protect a later call.
    std::vector<DWORD> Take()
    {
        return std::move(m_pixels);
    }

  private:
    int m_width;
    int m_height;
    std::vector<DWORD> m_pixels;
};

// A 5 x 7 font for the letters the card writes; rows top first, bit 4 the
// leftmost column.
struct Glyph
{
    char c;
    BYTE rows[7];
};

constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'X', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

const Glyph* FindGlyph(char c)
{
    // Small letters are drawn as capitals. The cast is needed because toupper is undefined for
    // negative char values other than EOF.
    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kFont)
    {
        if (g.c == upper)
        {
            return &g;
        }
    }
    return nullptr; // a blank
}

// Writes text with its top-left corner at (x, y), each font pixel a square
// of `scale` pixels.
void DrawText(Canvas& canvas, int x, int y, int scale, const std::string& text, DWORD color)
{
    for (char c : text)
    {
        if (const Glyph* g = FindGlyph(c))
        {
            for (int row = 0; row < 7; ++row)
            {
                for (int col = 0; col < 5; ++col)
                {
                    // Column 0 tests bit 4 and column 4 bit 0: the 0x04 rows of 'T' set only
                    // column 2, its stem.
                    if (g->rows[row] & (0x10 >> col))
                    {
                        canvas.Fill(x + col * scale, y + row * scale, x + (col + 1) * scale,
                                    y + (row + 1) * scale, color);
                    }
                }
            }
        }
        // Five columns and one of space. A character without a glyph, such as the space, advances
        // as well.
        x += 6 * scale;
    }
}

void DrawColorBars(Canvas& canvas, int y0, int y1)
{
    static const DWORD kBars[] = {Rgb(255, 255, 255), Rgb(255, 255, 0), Rgb(0, 255, 255),
                                  Rgb(0, 255, 0),     Rgb(255, 0, 255), Rgb(255, 0, 0),
                                  Rgb(0, 0, 255),     Rgb(0, 0, 0)};
    const int n = int(sizeof(kBars) / sizeof(kBars[0]));
    for (int i = 0; i < n; ++i)
    {
        // Multiplying before dividing spreads the remainder over the bars and ends the last one at
        // the full width: at 100 pixels the edges are 0, 12, 25, 37 and so on to 100.
        canvas.Fill(canvas.Width() * i / n, y0, canvas.Width() * (i + 1) / n, y1, kBars[i]);
    }
}

// Four ramps from black: gray, red, green, blue.
void DrawGradients(Canvas& canvas, int y0, int y1)
{
    // Up to three rows left over by the division keep the gray ground below the last ramp.
    const int band = (y1 - y0) / 4;
    // Dividing by width - 1 brings the last column to 255; the minimum of 1 avoids a division by
    // zero on a card one pixel wide.
    const int w = std::max(canvas.Width() - 1, 1);
    for (int x = 0; x < canvas.Width(); ++x)
    {
        const int v = x * 255 / w;
        const DWORD colors[4] = {Rgb(v, v, v), Rgb(v, 0, 0), Rgb(0, v, 0), Rgb(0, 0, v)};
        for (int b = 0; b < 4; ++b)
        {
            canvas.Fill(x, y0 + b * band, x + 1, y0 + (b + 1) * band, colors[b]);
        }
    }
}

// Resolution wedges: one-pixel stripes, a checkerboard and a diagonal.
void DrawFineDetail(Canvas& canvas, int x0, int y0, int x1, int y1)
{
    const int mid = (x0 + x1) / 2;
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < mid; ++x)
        {
            // The stripes widen by a pixel every 16 rows: rows 0 to 15 have stripes of 1 pixel,
            // rows 16 to 31 of 2.
            canvas.Put(x, y,
                       ((x - x0) / (1 + (y - y0) / 16)) % 2 ? Rgb(0, 0, 0) : Rgb(255, 255, 255));
        }
        for (int x = mid; x < x1; ++x)
        {
            canvas.Put(x, y, ((x / 4) + (y / 4)) % 2 ? Rgb(32, 32, 32) : Rgb(224, 224, 224));
        }
    }
    // Drawn over the checkerboard, from its top-left corner until the shorter side ends.
    for (int i = 0; i < std::min(x1 - mid, y1 - y0); ++i)
    {
        canvas.Put(mid + i, y0 + i, Rgb(255, 0, 0));
    }
}

// Large areas of one color, the case that run-length encoding is for.
void DrawFlatAreas(Canvas& canvas, int y0, int y1)
{
    static const DWORD kFlat[] = {Rgb(128, 128, 128), Rgb(0, 0, 128), Rgb(128, 0, 0),
                                  Rgb(0, 128, 0)};
    for (int i = 0; i < 4; ++i)
    {
        canvas.Fill(canvas.Width() * i / 4, y0, canvas.Width() * (i + 1) / 4, y1, kFlat[i]);
    }
}

} // namespace

std::vector<DWORD> DrawTestCard(int width, int height, const std::string& caption)
{
    Canvas canvas(width, height);
    canvas.Fill(0, 0, width, height, Rgb(192, 192, 192));
    // At a height of 480 the bands start at rows 0, 144, 240 and 336; the last takes what the
    // roundings leave.
    const int bars = height * 3 / 10;
    const int ramps = bars + height / 5;
    const int text = ramps + height / 5;
    DrawColorBars(canvas, 0, bars);
    DrawGradients(canvas, bars, ramps);
    // The title fills most of the left half; the lettering below it is smaller.
    const int big = std::max(1, (width / 2 - 16) / 120);
    const int small = std::max(1, big / 2);
    // These 20 characters of 6 columns make the 120 that `big` divides by: a width of 640 gives
    // (320 - 16) / 120 = 2, a title 240 pixels wide.
    DrawText(canvas, 8, ramps + 8, big, "ZEBSAVEBMP TEST CARD", Rgb(0, 0, 0));
    DrawText(canvas, 8, ramps + 16 + 7 * big, small, caption, Rgb(0, 0, 96));
    // Coming after the lettering, this covers whatever part of it reaches into the right half.
    DrawFineDetail(canvas, width / 2, ramps + 4, width - 4, text);
    DrawFlatAreas(canvas, text, height);
    DrawText(canvas, 8, height - 12 * small, small, ZEB_VERSION_STRING, Rgb(255, 255, 255));
    return canvas.Take();
}

BITMAPINFO TrueColorHeader(int width, int height)
{
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    // The negative height marks the rows as top-down, the order the canvas keeps; a positive one
    // would turn the picture upside down.
    bmi.bmiHeader = bmp::MakeInfoHeader(width, -height, 32);
    return bmi;
}

} // namespace zeb::tools
