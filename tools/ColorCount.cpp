#include "ColorCount.h"
#include "Os.h"
#include "RowColors.h"
#include "ZebSaveBmp/common/Bands.h"
#include "ZebSaveBmp/dib/DibLayout.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace zeb::tools
{

ColorPoint PointOf(std::uint64_t count, const std::uint64_t sum[3])
{
    ColorPoint p{};
    p.count = count;
    BYTE rounded[3];
    for (int c = 0; c < 3; ++c)
    {
        p.sum[c] = sum[c];
        p.c[c] = double(sum[c]) / double(count);
        rounded[c] = BYTE((2 * sum[c] + count) / (2 * count));
    }
    p.rounded = RGB(rounded[0], rounded[1], rounded[2]);
    return p;
}

namespace
{

// An image of few colours has each counted on its own; one of many has them
// counted in cells of 4 x 4 x 4 values, each with the sums of its colours: a
// photo's million colours become a few ten thousand points, whose centroids
// lose nothing of the sums.
constexpr DWORD kMostExactColors = 65536;
constexpr unsigned kCellShift = 2;
constexpr unsigned kCellBits = 8 - kCellShift;
constexpr DWORD kCells = DWORD(1) << (3 * kCellBits);
// Above this many occupied cells, cells twice as wide.
constexpr DWORD kMostCells = 32768;

// Pixels that a thread counts at least, and the most threads counting, each
// with cells of its own.
constexpr std::uint64_t kPixelsPerCountBand = std::uint64_t(1) << 19;
constexpr unsigned kMostCellBands = 4;
// The colours counted one by one take far less memory a thread.
constexpr unsigned kMostExactBands = 8;

// A count of 32 bits holds every pixel of a DIB: its block stays below 2 GB.
struct Cell
{
    std::uint32_t count = 0;
    std::uint64_t sum[3] = {0, 0, 0};
};

int CellOf(COLORREF cr)
{
    return int((DWORD(GetRValue(cr)) >> kCellShift) << (2 * kCellBits) |
               (DWORD(GetGValue(cr)) >> kCellShift) << kCellBits |
               (DWORD(GetBValue(cr)) >> kCellShift));
}

// Calls f(colour) for every pixel of rows [first, last) from the top.
template <class F> void ForEachColor(const CDibData& image, int first, int last, F f)
{
    const zeb::PixelReader reader(image);
    const int width = image.m_pInfo->biWidth;
    for (int y = first; y < last; ++y)
    {
        ForEachColorRun(reader, y, width, [&](const COLORREF* colors, int, int n) {
            for (int i = 0; i < n; ++i)
            {
                f(colors[i]);
            }
        });
    }
}

int RowsOf(const CDibData& image)
{
    return int(zeb::AbsHeight(image.m_pInfo->biHeight));
}

void AddColor(Cell& cell, COLORREF cr)
{
    ++cell.count;
    cell.sum[0] += GetRValue(cr);
    cell.sum[1] += GetGValue(cr);
    cell.sum[2] += GetBValue(cr);
}

void AddCell(Cell& into, const Cell& cell)
{
    into.count += cell.count;
    for (int c = 0; c < 3; ++c)
    {
        into.sum[c] += cell.sum[c];
    }
}

// The colours of a band and their counts, in a table open to one colour a
// slot (a colour is stored plus one: 0 marks a free slot). It gives up once
// the band has more colours than an image of few colours has.
class ColorCounts
{
  public:
    ColorCounts() : m_slots(kSlots)
    {
    }

    // False once the colours are too many to count one by one.
    bool Add(COLORREF cr)
    {
        if (m_bFull)
        {
            return false;
        }
        const std::uint32_t key = (cr & 0x00FFFFFF) + 1;
        for (std::uint32_t i = Hash(key);; i = (i + 1) & (kSlots - 1))
        {
            Slot& slot = m_slots[i];
            if (slot.key == key)
            {
                ++slot.count;
                return true;
            }
            if (slot.key == 0)
            {
                if (++m_nUsed > kMostExactColors)
                {
                    m_bFull = true;
                    return false;
                }
                slot.key = key;
                slot.count = 1;
                return true;
            }
        }
    }
    bool Full() const
    {
        return m_bFull;
    }
    // (colour, count) of every colour met, in no particular order.
    template <class F> void ForEach(F f) const
    {
        for (const Slot& slot : m_slots)
        {
            if (slot.key != 0)
            {
                f(COLORREF(slot.key - 1), slot.count);
            }
        }
    }

  private:
    static constexpr std::uint32_t kSlots = 2 * kMostExactColors;
    static std::uint32_t Hash(std::uint32_t key)
    {
        return (key * 0x9E3779B1u) >> 15 & (kSlots - 1);
    }
    struct Slot
    {
        std::uint32_t key = 0;
        std::uint32_t count = 0;
    };
    std::vector<Slot> m_slots;
    std::uint32_t m_nUsed = 0;
    bool m_bFull = false;
};

// The bands of rows that the colours are counted in, on a few threads.
unsigned CountBands(const CDibData& image, unsigned nMost)
{
    return zeb::BandsFor(std::uint64_t(image.m_pInfo->biWidth), std::uint64_t(RowsOf(image)),
                         kPixelsPerCountBand, std::min(WorkProcessors(), nMost));
}

// Calls count(i, first, last) for band i of rows [first, last), of n bands.
void CountInBands(const CDibData& image, unsigned n,
                  const std::function<void(unsigned, int, int)>& count)
{
    const std::uint64_t rows = std::uint64_t(RowsOf(image));
    zeb::RunBands(n, [&](unsigned i) {
        count(i, int(zeb::BandStart(rows, i, n)), int(zeb::BandStart(rows, i + 1, n)));
    });
}

// The cells of the image's colours, added up in the bands' order (integers:
// any order gives the same sums).
std::vector<Cell> CountCells(const CDibData& image)
{
    const unsigned bands = CountBands(image, kMostCellBands);
    // Allocated here: a band must not throw.
    std::vector<std::vector<Cell>> counted(bands, std::vector<Cell>(kCells));
    CountInBands(image, bands, [&](unsigned i, int first, int last) {
        ForEachColor(image, first, last,
                     [&](COLORREF cr) { AddColor(counted[i][size_t(CellOf(cr))], cr); });
    });
    for (size_t i = 1; i < counted.size(); ++i)
    {
        for (DWORD k = 0; k < kCells; ++k)
        {
            AddCell(counted[0][k], counted[i][k]);
        }
        std::vector<Cell>().swap(counted[i]);
    }
    return std::move(counted[0]);
}

// The image's colours one by one, with their counts, ordered by value;
// nullopt when they are more than kMostExactColors.
std::optional<std::vector<std::pair<COLORREF, std::uint64_t>>> CountExactly(const CDibData& image)
{
    const unsigned bands = CountBands(image, kMostExactBands);
    std::vector<ColorCounts> counted(bands);
    CountInBands(image, bands, [&](unsigned i, int first, int last) {
        const zeb::PixelReader reader(image);
        const int width = image.m_pInfo->biWidth;
        for (int y = first; y < last && !counted[i].Full(); ++y)
        {
            ForEachColorRun(reader, y, width, [&](const COLORREF* colors, int, int n) {
                for (int k = 0; k < n && counted[i].Add(colors[k]); ++k)
                {
                }
            });
        }
    });
    std::vector<std::pair<COLORREF, std::uint64_t>> colors;
    for (const ColorCounts& band : counted)
    {
        if (band.Full())
        {
            return std::nullopt;
        }
        band.ForEach([&](COLORREF cr, std::uint32_t n) { colors.emplace_back(cr, n); });
    }
    std::sort(colors.begin(), colors.end());
    size_t kept = 0;
    for (size_t i = 0; i < colors.size(); ++i)
    {
        if (kept != 0 && colors[kept - 1].first == colors[i].first)
        {
            colors[kept - 1].second += colors[i].second;
        }
        else
        {
            colors[kept++] = colors[i];
        }
    }
    colors.resize(kept);
    if (colors.size() > kMostExactColors)
    {
        return std::nullopt;
    }
    return colors;
}

ColorPoint PointOfColor(COLORREF cr, std::uint64_t count)
{
    const std::uint64_t sum[3] = {GetRValue(cr) * count, GetGValue(cr) * count,
                                  GetBValue(cr) * count};
    return PointOf(count, sum);
}

std::vector<ColorPoint> CellPoints(const std::vector<Cell>& cells)
{
    std::vector<ColorPoint> points;
    for (const Cell& cell : cells)
    {
        if (cell.count != 0)
        {
            points.push_back(PointOf(cell.count, cell.sum));
        }
    }
    return points;
}

// Cells twice as wide, for images of colours spread so far that the finer
// cells are too many to iterate over quickly.
std::vector<ColorPoint> CoarseCells(const std::vector<Cell>& cells)
{
    constexpr DWORD coarse = kCellBits - 1;
    constexpr DWORD mask = (DWORD(1) << kCellBits) - 1;
    std::vector<Cell> merged(DWORD(1) << (3 * coarse));
    for (DWORD i = 0; i < kCells; ++i)
    {
        const DWORD r = i >> (2 * kCellBits) >> 1;
        const DWORD g = (i >> kCellBits & mask) >> 1;
        const DWORD b = (i & mask) >> 1;
        AddCell(merged[r << (2 * coarse) | g << coarse | b], cells[i]);
    }
    return CellPoints(merged);
}

} // namespace

// The image's colours as points: each colour where they are few (`exact`
// then true), else by cell.
std::vector<ColorPoint> CountColors(const CDibData& image, bool* pExact)
{
    if (const auto colors = CountExactly(image))
    {
        *pExact = true;
        std::vector<ColorPoint> points;
        points.reserve(colors->size());
        for (const auto& [cr, n] : *colors)
        {
            points.push_back(PointOfColor(cr, n));
        }
        return points;
    }
    *pExact = false;
    const std::vector<Cell> cells = CountCells(image);
    const size_t occupied = size_t(
        std::count_if(cells.begin(), cells.end(), [](const Cell& c) { return c.count != 0; }));
    return occupied > kMostCells ? CoarseCells(cells) : CellPoints(cells);
}

} // namespace zeb::tools
