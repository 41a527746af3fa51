#include "Refine.h"
#include "ColorCount.h"
#include "Os.h"
#include "ZebSaveBmp/common/Bands.h"
#include "ZebSaveBmp/dib/NearestColor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>

namespace zeb::tools
{
namespace
{

// Lloyd's iterations of one round, and rounds of splits and polish.
constexpr int kIterations = 8;
constexpr int kRounds = 12;
// Exchanges of centres tried, each moving this share of them, with a few
// iterations after taking centres away and after splitting.
constexpr int kExchanges = 2;
constexpr int kExchangeIterations = 3;
constexpr size_t kExchangeShare = 8;
// Iterations that place the entries for the nearest-entry search of the
// mapping, the last of them only finding which entries are used.
constexpr int kPolishIterations = 4;
// Points that a thread searches at least.
constexpr size_t kPointsPerBand = 4096;
constexpr unsigned kMostBands = 8;

RGBQUAD QuadOf(COLORREF cr)
{
    RGBQUAD q{};
    q.rgbRed = GetRValue(cr);
    q.rgbGreen = GetGValue(cr);
    q.rgbBlue = GetBValue(cr);
    return q;
}

COLORREF ColorOf(const RGBQUAD& q)
{
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// The image's own colours: the seed's first where it holds them, in its
// order, then the others by value.
std::vector<RGBQUAD> OwnColors(const std::vector<ColorPoint>& points,
                               const std::vector<RGBQUAD>& seed)
{
    std::vector<COLORREF> own;
    for (const ColorPoint& p : points)
    {
        own.push_back(p.rounded);
    }
    std::sort(own.begin(), own.end());
    std::vector<bool> taken(own.size());
    std::vector<RGBQUAD> table;
    for (const RGBQUAD& q : seed)
    {
        const auto at = std::lower_bound(own.begin(), own.end(), ColorOf(q));
        if (at != own.end() && *at == ColorOf(q) && !taken[size_t(at - own.begin())])
        {
            taken[size_t(at - own.begin())] = true;
            table.push_back(QuadOf(*at));
        }
    }
    for (size_t i = 0; i < own.size(); ++i)
    {
        if (!taken[i])
        {
            table.push_back(QuadOf(own[i]));
        }
    }
    return table;
}

using Centre = std::array<double, 3>;

// Calls work(first, last) over bands of [0, n) on a few threads.
void InBands(size_t n, const std::function<void(size_t, size_t)>& work)
{
    const unsigned processors = std::min(WorkProcessors(), kMostBands);
    unsigned bands = unsigned(std::clamp<size_t>(n / kPointsPerBand, 1, processors));
    zeb::RunBands(bands, [&](unsigned i) {
        work(size_t(zeb::BandStart(n, i, bands)), size_t(zeb::BandStart(n, i + 1, bands)));
    });
}

double SquaredDistance(const Centre& e, const double c[3])
{
    const double d0 = e[0] - c[0];
    const double d1 = e[1] - c[1];
    const double d2 = e[2] - c[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// The direction in which the centres spread most (power iteration on
// their scatter), for ordering them.
Centre SpreadAxis(const std::vector<Centre>& centres)
{
    Centre mean = {0, 0, 0};
    for (const Centre& c : centres)
    {
        for (size_t k = 0; k < 3; ++k)
        {
            mean[k] += c[k] / double(centres.size());
        }
    }
    double m[3][3] = {};
    for (const Centre& c : centres)
    {
        for (size_t i = 0; i < 3; ++i)
        {
            for (size_t j = 0; j < 3; ++j)
            {
                m[i][j] += (c[i] - mean[i]) * (c[j] - mean[j]);
            }
        }
    }
    Centre axis = {0.299, 0.587, 0.114};
    for (int iteration = 0; iteration < 16; ++iteration)
    {
        Centre next = {0, 0, 0};
        for (size_t i = 0; i < 3; ++i)
        {
            for (size_t j = 0; j < 3; ++j)
            {
                next[i] += m[i][j] * axis[j];
            }
        }
        const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (!(length > 0))
        {
            break;
        }
        for (size_t i = 0; i < 3; ++i)
        {
            axis[i] = next[i] / length;
        }
    }
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (size_t i = 0; i < 3; ++i)
    {
        axis[i] /= length;
    }
    return axis;
}

// The nearest centre in squared distance, searched from the centres sorted
// by their place along the axis in which they spread most: a centre that
// lies s away along it is at least s away. The search starts from a
// guess (the point's last centre), which bounds it from the start.
class NearestCentre
{
  public:
    explicit NearestCentre(const std::vector<Centre>& centres)
        : m_centres(centres), m_axis(SpreadAxis(centres))
    {
        m_order.resize(centres.size());
        std::iota(m_order.begin(), m_order.end(), 0);
        std::vector<double> place(centres.size());
        for (size_t i = 0; i < centres.size(); ++i)
        {
            place[i] = PlaceOf(centres[i].data());
        }
        std::sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            return place[size_t(a)] != place[size_t(b)] ? place[size_t(a)] < place[size_t(b)]
                                                        : a < b;
        });
        for (int i : m_order)
        {
            m_places.push_back(place[size_t(i)]);
        }
    }

    // The nearest centre, the lowest index among equals, and the squared
    // distances to it and to the next nearest (infinite when there is none).
    int Find(const double c[3], int guess, double* pBest, double* pNext) const
    {
        const double s = PlaceOf(c);
        const size_t start =
            size_t(std::lower_bound(m_places.begin(), m_places.end(), s) - m_places.begin());
        double best = std::numeric_limits<double>::infinity();
        double next = best;
        int found = -1;
        const auto consider = [&](int index) {
            if (index == guess && found == guess)
            {
                return;
            }
            const double d = SquaredDistance(m_centres[size_t(index)], c);
            if (d < best || (d == best && index < found))
            {
                next = best;
                best = d;
                found = index;
            }
            else if (d < next)
            {
                next = d;
            }
        };
        if (guess >= 0 && size_t(guess) < m_centres.size())
        {
            consider(guess);
        }
        size_t up = start;
        size_t down = start;
        bool goUp = up < m_places.size();
        bool goDown = down > 0;
        while (goUp || goDown)
        {
            if (goUp)
            {
                const double ds = m_places[up] - s;
                if (ds * ds > next)
                {
                    goUp = false;
                }
                else
                {
                    consider(m_order[up]);
                    goUp = ++up < m_places.size();
                }
            }
            if (goDown)
            {
                const double ds = s - m_places[down - 1];
                if (ds * ds > next)
                {
                    goDown = false;
                }
                else
                {
                    consider(m_order[down - 1]);
                    goDown = --down > 0;
                }
            }
        }
        *pBest = best;
        *pNext = next;
        return found;
    }

  private:
    double PlaceOf(const double c[3]) const
    {
        return c[0] * m_axis[0] + c[1] * m_axis[1] + c[2] * m_axis[2];
    }

    const std::vector<Centre>& m_centres;
    const Centre m_axis;
    std::vector<int> m_order;
    std::vector<double> m_places;
};

// What the points assigned to each centre add up to.
struct Clusters
{
    std::vector<std::uint64_t> count;
    std::vector<std::array<std::uint64_t, 3>> sum;
    std::vector<std::uint32_t> points;

    explicit Clusters(size_t n) : count(n), sum(n), points(n)
    {
    }
};

// In the order of the points, so the sums never depend on the bands.
Clusters Gather(const std::vector<ColorPoint>& points, const std::vector<int>& owner,
                size_t nCentres)
{
    Clusters k(nCentres);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const size_t a = size_t(owner[i]);
        k.count[a] += points[i].count;
        k.points[a] += 1;
        for (int c = 0; c < 3; ++c)
        {
            k.sum[a][size_t(c)] += points[i].sum[c];
        }
    }
    return k;
}

class Refinement
{
  public:
    Refinement(const std::vector<ColorPoint>& points, size_t nWanted)
        : m_points(points), m_nWanted(nWanted), m_owner(points.size(), -1), m_upper(points.size()),
          m_lower(points.size())
    {
    }

    void Seed(const std::vector<RGBQUAD>& seed)
    {
        std::vector<COLORREF> seen;
        for (const RGBQUAD& q : seed)
        {
            if (std::find(seen.begin(), seen.end(), ColorOf(q)) == seen.end() &&
                m_centres.size() < m_nWanted)
            {
                seen.push_back(ColorOf(q));
                m_centres.push_back({double(q.rgbRed), double(q.rgbGreen), double(q.rgbBlue)});
            }
        }
        if (m_centres.empty())
        {
            std::uint64_t count = 0;
            std::uint64_t sum[3] = {0, 0, 0};
            for (const ColorPoint& p : m_points)
            {
                count += p.count;
                for (int c = 0; c < 3; ++c)
                {
                    sum[c] += p.sum[c];
                }
            }
            const ColorPoint all = PointOf(count, sum);
            m_centres.push_back({all.c[0], all.c[1], all.c[2]});
        }
    }

    std::vector<RGBQUAD> Run()
    {
        for (int round = 0; round < kRounds; ++round)
        {
            Iterate();
            if (m_centres.size() < m_nWanted && Split())
            {
                continue;
            }
            if (round == 0 || m_centres.size() >= m_nWanted)
            {
                Exchange();
            }
            const std::vector<RGBQUAD> table = Polish();
            if (table.size() >= m_nWanted || !Split())
            {
                return table;
            }
        }
        return Polish();
    }

  private:
    // Each point's squared distance to its nearest centre and to the next,
    // searched afresh (also setting the bounds).
    void Measure(std::vector<double>* pBest, std::vector<double>* pNext)
    {
        const NearestCentre nearest(m_centres);
        pBest->resize(m_points.size());
        pNext->resize(m_points.size());
        InBands(m_points.size(), [&](size_t first, size_t last) {
            for (size_t k = first; k < last; ++k)
            {
                m_owner[k] = nearest.Find(m_points[k].c, m_owner[k], &(*pBest)[k], &(*pNext)[k]);
                m_upper[k] = std::sqrt((*pBest)[k]);
                m_lower[k] = std::sqrt((*pNext)[k]);
            }
        });
        m_bounded = true;
        m_shift.assign(m_centres.size(), 0);
    }

    // The squared error of the points at their centres, summed in the
    // points' order.
    double ErrorOf(const std::vector<double>& best) const
    {
        double sum = 0;
        for (size_t k = 0; k < m_points.size(); ++k)
        {
            sum += double(m_points[k].count) * best[k];
        }
        return sum;
    }

    // Lloyd's iterations stop where no single centre can move for the
    // better; moving several at once can still gain. The centres whose loss
    // costs least (their points go to their next nearest) are taken away and
    // as many clusters of the most error split, kept while that lowers the
    // error.
    void Exchange()
    {
        std::vector<double> best;
        std::vector<double> next;
        Measure(&best, &next);
        double error = ErrorOf(best);
        for (int trial = 0; trial < kExchanges; ++trial)
        {
            const size_t n = m_centres.size();
            const size_t nMoved = std::max<size_t>(1, n / kExchangeShare);
            if (n < 2 * nMoved + 1)
            {
                return;
            }
            std::vector<double> loss(n, 0);
            for (size_t k = 0; k < m_points.size(); ++k)
            {
                if (std::isfinite(next[k]))
                {
                    loss[size_t(m_owner[k])] += double(m_points[k].count) * (next[k] - best[k]);
                }
            }
            std::vector<size_t> order(n);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return loss[a] < loss[b]; });
            const std::vector<Centre> kept = m_centres;
            const std::vector<int> keptOwner = m_owner;
            std::vector<bool> drop(n, false);
            for (size_t k = 0; k < nMoved; ++k)
            {
                drop[order[k]] = true;
            }
            Drop(drop);
            Iterate(kExchangeIterations);
            Split();
            Iterate(kExchangeIterations);
            Measure(&best, &next);
            const double now = ErrorOf(best);
            if (m_centres.size() >= n && now < error)
            {
                error = now;
                continue;
            }
            m_centres = kept;
            m_owner = keptOwner;
            m_bounded = false;
            m_shift.assign(m_centres.size(), 0);
            return;
        }
    }

    // The bounds kept true when centres from `first` on are new: no other
    // centre is nearer than the nearest of those.
    void BoundByNew(size_t first)
    {
        if (!m_bounded)
        {
            return;
        }
        InBands(m_points.size(), [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k)
            {
                for (size_t a = first; a < m_centres.size(); ++a)
                {
                    m_lower[k] = std::min(m_lower[k],
                                          std::sqrt(SquaredDistance(m_centres[a], m_points[k].c)));
                }
            }
        });
    }

    // Drops the centres marked; their points are searched afresh, the others
    // keep their bounds (fewer centres can only be farther).
    void Drop(const std::vector<bool>& drop)
    {
        std::vector<Centre> centres;
        std::vector<int> renumber(m_centres.size(), -1);
        for (size_t a = 0; a < m_centres.size(); ++a)
        {
            if (!drop[a])
            {
                renumber[a] = int(centres.size());
                centres.push_back(m_centres[a]);
            }
        }
        for (int& o : m_owner)
        {
            o = o < 0 ? -1 : renumber[size_t(o)];
        }
        m_centres = std::move(centres);
        m_shift.assign(m_centres.size(), 0);
    }

    // Lloyd's iterations in squared distance, until no point moves; centres
    // that no point is nearest to are dropped.
    void Iterate(int nIterations = kIterations)
    {
        for (int i = 0; i < nIterations; ++i)
        {
            if (!Assign())
            {
                break;
            }
            TakeMeans(Gather(m_points, m_owner, m_centres.size()));
        }
    }

    // Each point to its nearest centre; whether any point moved. A point
    // keeps its centre unsearched while the bounds show that no other can be
    // nearer (the distance to its centre is below that to every other), the
    // bounds moved by how far the centres moved since (Hamerly's method).
    bool Assign()
    {
        const NearestCentre nearest(m_centres);
        const double farthest =
            m_shift.empty() ? 0 : *std::max_element(m_shift.begin(), m_shift.end());
        std::atomic<size_t> moved{0};
        InBands(m_points.size(), [&](size_t first, size_t last) {
            size_t n = 0;
            for (size_t k = first; k < last; ++k)
            {
                const int was = m_owner[k];
                if (was >= 0 && m_bounded)
                {
                    const double upper = m_upper[k] + m_shift[size_t(was)];
                    const double lower = m_lower[k] - farthest;
                    if (upper < lower)
                    {
                        m_upper[k] = upper;
                        m_lower[k] = lower;
                        continue;
                    }
                    const double exact =
                        std::sqrt(SquaredDistance(m_centres[size_t(was)], m_points[k].c));
                    if (exact < lower)
                    {
                        m_upper[k] = exact;
                        m_lower[k] = lower;
                        continue;
                    }
                }
                double best = 0;
                double next = 0;
                m_owner[k] = nearest.Find(m_points[k].c, was, &best, &next);
                m_upper[k] = std::sqrt(best);
                m_lower[k] = std::sqrt(next);
                n += m_owner[k] != was ? 1 : 0;
            }
            moved += n;
        });
        m_bounded = true;
        return moved != 0;
    }

    void TakeMeans(const Clusters& k)
    {
        std::vector<Centre> centres;
        std::vector<double> shift;
        std::vector<int> renumber(m_centres.size(), -1);
        for (size_t a = 0; a < m_centres.size(); ++a)
        {
            if (k.count[a] == 0)
            {
                continue;
            }
            renumber[a] = int(centres.size());
            const Centre mean = {double(k.sum[a][0]) / double(k.count[a]),
                                 double(k.sum[a][1]) / double(k.count[a]),
                                 double(k.sum[a][2]) / double(k.count[a])};
            shift.push_back(std::sqrt(SquaredDistance(m_centres[a], mean.data())));
            centres.push_back(mean);
        }
        m_shift = std::move(shift);
        for (int& o : m_owner)
        {
            o = renumber[size_t(o)];
        }
        m_centres = std::move(centres);
    }

    // Splits the clusters that hold the most error, along the channel in
    // which they spread most, until there are as many as wanted; whether
    // any was split.
    bool Split()
    {
        const size_t n = m_centres.size();
        std::vector<std::array<double, 3>> spread(n, {0, 0, 0});
        std::vector<std::uint64_t> weight(n, 0);
        std::vector<std::uint32_t> members(n, 0);
        for (size_t i = 0; i < m_points.size(); ++i)
        {
            if (m_owner[i] < 0)
            {
                continue;
            }
            const size_t a = size_t(m_owner[i]);
            const ColorPoint& p = m_points[i];
            for (size_t c = 0; c < 3; ++c)
            {
                const double d = p.c[c] - m_centres[a][c];
                spread[a][c] += double(p.count) * d * d;
            }
            weight[a] += p.count;
            members[a] += 1;
        }
        std::vector<size_t> order;
        for (size_t a = 0; a < n; ++a)
        {
            if (members[a] >= 2)
            {
                order.push_back(a);
            }
        }
        const auto error = [&](size_t a) { return spread[a][0] + spread[a][1] + spread[a][2]; };
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return error(a) > error(b); });
        const size_t nSplits = std::min(order.size(), m_nWanted > n ? m_nWanted - n : 0);
        m_shift.assign(n, 0);
        for (size_t k = 0; k < nSplits; ++k)
        {
            const size_t a = order[k];
            const size_t axis =
                size_t(std::max_element(spread[a].begin(), spread[a].end()) - spread[a].begin());
            const double step = std::sqrt(spread[a][axis] / double(weight[a]));
            Centre other = m_centres[a];
            m_centres[a][axis] -= step;
            m_shift[a] = step;
            other[axis] += step;
            m_centres.push_back(other);
            m_shift.push_back(0);
        }
        BoundByNew(n);
        return nSplits != 0;
    }

    // The centres as entries, moved for the search of the mapping: each
    // point goes to the entry that search gives it, and each entry to the
    // mean of its points. Entries that no point maps to are left out.
    std::vector<RGBQUAD> Polish()
    {
        std::vector<RGBQUAD> table;
        for (const Centre& c : m_centres)
        {
            table.push_back(QuadOf(
                RGB(BYTE(std::lround(c[0])), BYTE(std::lround(c[1])), BYTE(std::lround(c[2])))));
        }
        for (int i = 0; i < kPolishIterations; ++i)
        {
            std::vector<int> owner(m_points.size());
            InBands(m_points.size(), [&](size_t first, size_t last) {
                zeb::NearestIndexCache nearest(table.data(), DWORD(table.size()), last - first);
                for (size_t k = first; k < last; ++k)
                {
                    owner[k] = nearest.Find(m_points[k].rounded);
                }
            });
            const Clusters k = Gather(m_points, owner, table.size());
            const bool last = i + 1 == kPolishIterations;
            for (size_t a = 0; a < table.size(); ++a)
            {
                if (k.count[a] != 0 && !last)
                {
                    table[a] = QuadOf(PointOf(k.count[a], k.sum[a].data()).rounded);
                }
            }
            if (last)
            {
                return Used(table, k, owner);
            }
        }
        return table;
    }

    // The entries that points map to, as centres again for another round.
    std::vector<RGBQUAD> Used(const std::vector<RGBQUAD>& table, const Clusters& k,
                              std::vector<int> owner)
    {
        std::vector<RGBQUAD> used;
        std::vector<int> renumber(table.size(), -1);
        m_centres.clear();
        for (size_t a = 0; a < table.size(); ++a)
        {
            if (k.count[a] != 0)
            {
                renumber[a] = int(used.size());
                used.push_back(table[a]);
                m_centres.push_back(
                    {double(table[a].rgbRed), double(table[a].rgbGreen), double(table[a].rgbBlue)});
            }
        }
        for (int& o : owner)
        {
            o = renumber[size_t(o)];
        }
        m_owner = std::move(owner);
        m_bounded = false;
        m_shift.assign(m_centres.size(), 0);
        return used;
    }

    const std::vector<ColorPoint>& m_points;
    const size_t m_nWanted;
    std::vector<Centre> m_centres;
    std::vector<int> m_owner; // each point's centre
    // Bounds of each point's distance to its centre and to every other, and
    // how far each centre moved in the last step; the bounds hold once a
    // search has set them, until centres are added.
    std::vector<double> m_upper;
    std::vector<double> m_lower;
    std::vector<double> m_shift;
    bool m_bounded = false;
};

} // namespace

std::vector<RGBQUAD> RefinePalette(const CDibData& image, const std::vector<RGBQUAD>& seed,
                                   UINT nWanted)
{
    if (!image.m_pInfo || image.m_pInfo->biWidth <= 0 || image.m_pInfo->biHeight == 0 ||
        nWanted == 0)
    {
        return {};
    }
    bool exact = false;
    const std::vector<ColorPoint> points = CountColors(image, &exact);
    if (exact && points.size() <= nWanted)
    {
        return OwnColors(points, seed);
    }
    Refinement refinement(points, std::min<size_t>(nWanted, 256));
    refinement.Seed(seed);
    return refinement.Run();
}

} // namespace zeb::tools
