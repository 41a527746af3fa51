#include "Dither.h"
#include "RowColors.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/DibRows.h"
#include "ZebSaveBmp/dib/NearestColor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zeb::tools
{
namespace
{

// Errors are carried in sixteenths, the weights' unit.
constexpr int kWeightUnit = 16;

// A sixteenths' sum to whole values, halves away from zero.
int Whole(int sixteenths)
{
    return sixteenths >= 0 ? (sixteenths + kWeightUnit / 2) / kWeightUnit
                           : -((-sixteenths + kWeightUnit / 2) / kWeightUnit);
}

BYTE Clamped(int v)
{
    return BYTE(std::clamp(v, 0, 255));
}

bool AllGray(const RGBQUAD* table, DWORD n)
{
    for (DWORD i = 0; i < n; ++i)
    {
        if (table[i].rgbRed != table[i].rgbGreen || table[i].rgbGreen != table[i].rgbBlue)
        {
            return false;
        }
    }
    return true;
}

// The lightness of a colour (Rec. 601 weights), to the nearest value.
int Luma(COLORREF cr)
{
    return (299 * GetRValue(cr) + 587 * GetGValue(cr) + 114 * GetBValue(cr) + 500) / 1000;
}

// The error carried to one row: three channels a pixel, with a pixel of
// room at each end so that the neighbours of the first and last need no test.
class ErrorRow
{
  public:
    explicit ErrorRow(int width) : m_values(size_t(width + 2) * 3, 0)
    {
    }
    int* At(int x)
    {
        return &m_values[size_t(x + 1) * 3];
    }
    void Clear()
    {
        std::fill(m_values.begin(), m_values.end(), 0);
    }

  private:
    std::vector<int> m_values;
};

} // namespace

void DitherToTable(const CDibData& source, CDibData& dst)
{
    const int width = dst.m_pInfo->biWidth;
    const int height = int(zeb::AbsHeight(dst.m_pInfo->biHeight));
    if (width <= 0 || height <= 0)
    {
        return;
    }
    const DWORD nEntries = zeb::SearchedEntries(dst);
    const RGBQUAD* table = dst.m_pColors;
    zeb::NearestIndexCache nearest(table, nEntries, std::uint64_t(width) * std::uint64_t(height));
    // Onto a table of grays the lightness is diffused: colour errors that no
    // gray can take would only pile up and be clipped.
    const bool gray = AllGray(table, nEntries);
    const auto Grayed = [](COLORREF cr) {
        const int v = Luma(cr);
        return RGB(v, v, v);
    };
    const zeb::PixelReader reader(source);
    zeb::PixelWriter writer(dst);
    std::vector<COLORREF> colors(static_cast<size_t>(width));
    std::vector<BYTE> indices(static_cast<size_t>(width));
    ErrorRow here(width);
    ErrorRow below(width);
    for (int y = 0; y < height; ++y)
    {
        ForEachColorRun(reader, y, width, [&](const COLORREF* run, int x, int n) {
            std::copy(run, run + n, colors.begin() + x);
        });
        const bool leftward = y % 2 == 1;
        const int step = leftward ? -1 : 1;
        for (int i = 0; i < width; ++i)
        {
            const int x = leftward ? width - 1 - i : i;
            const COLORREF cr = gray ? Grayed(colors[size_t(x)]) : colors[size_t(x)];
            const int* carried = here.At(x);
            const int want[3] = {GetRValue(cr) + Whole(carried[0]),
                                 GetGValue(cr) + Whole(carried[1]),
                                 GetBValue(cr) + Whole(carried[2])};
            const BYTE r = Clamped(want[0]);
            const BYTE g = Clamped(want[1]);
            const BYTE b = Clamped(want[2]);
            const int index = nEntries == 0 ? 0 : nearest.Find(RGB(r, g, b));
            indices[size_t(x)] = BYTE(index);
            if (nEntries == 0)
            {
                continue;
            }
            const RGBQUAD& e = table[index];
            const int miss[3] = {r - e.rgbRed, g - e.rgbGreen, b - e.rgbBlue};
            int* ahead = here.At(x + step);
            int* behindBelow = below.At(x - step);
            int* under = below.At(x);
            int* aheadBelow = below.At(x + step);
            for (int c = 0; c < 3; ++c)
            {
                ahead[c] += 7 * miss[c];
                behindBelow[c] += 3 * miss[c];
                under[c] += 5 * miss[c];
                aheadBelow[c] += miss[c];
            }
        }
        writer.WriteIndices(y, 0, width, indices.data());
        std::swap(here, below);
        below.Clear();
    }
}

} // namespace zeb::tools
