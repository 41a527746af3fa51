// The Rle4 row encoder: a dynamic program over the alternating stretches of
// a row, which may give a few pixels to the absolute runs beside them.
//
// Its absolute runs all have an even number of pixels: some readers (Pillow
// before 2026, GDAL) refuse or misplace an odd one, which ends mid-byte. A
// stretch of odd length leaves its last pixel to an encoded run of one.
#include "ZebSaveBmp/codec/RleRowEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

namespace zeb::rle::detail
{
namespace
{

constexpr uint64_t kInfinite = UINT64_MAX / 4;

// The shortest absolute run of an even length.
constexpr size_t kMinEvenAbsolute = (kMinAbsolute + 1) & ~size_t(1);

// Index of the first byte in memory order that has a bit set in `mask`.
size_t FirstMarkedByte(uint64_t mask)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        return static_cast<size_t>(std::countr_zero(mask)) / 8;
    }
    else
    {
        return static_cast<size_t>(std::countl_zero(mask)) / 8;
    }
}

// Pixels from i on that repeat the pixel two places before (any two pixels
// alternate).
size_t AlternatingRun(const BYTE* p, size_t i, size_t n)
{
    if (n - i <= 2)
    {
        return n - i;
    }
    size_t j = i + 2;
    for (; j + 8 <= n; j += 8)
    {
        if (const uint64_t diff = Load64(p + j) ^ Load64(p + j - 2))
        {
            return j + FirstMarkedByte(diff) - i;
        }
    }
    while (j < n && p[j] == p[j - 2])
    {
        ++j;
    }
    return j - i;
}

struct Step
{
    uint8_t state;
    uint64_t bytes;
};

// ---------------------------------------------------------------- Rle4

// Program states at a position: no absolute run open, a stretch of 1 to 3
// pixels open (which would end as encoded runs: one, one, or two), or one of
// at least 4 pixels whose count modulo 4 is k (kAbs4 + k), as an absolute run
// pads its nibbles to whole 16-bit words. Costs count nibbles.
enum State4 : uint8_t
{
    kOut4,
    kOne4,
    kTwo4,
    kThree4,
    kAbs4,
    kStates4 = kAbs4 + 4
};
static_assert(kAbs4 == kMinEvenAbsolute, "the short states count the pixels open");

// What closing a stretch costs beyond the nibbles already counted: the
// encoded runs of a short stretch; a long one's padding, and for an odd
// count the encoded run of its last pixel (4) in place of that pixel's nibble
// (1), with the padding of the even run before it.
constexpr uint64_t kClose4[kStates4] = {0, 4, 4, 8, 0, 3, 2, 5};

Step Absorb4(uint8_t state, uint64_t pixels)
{
    if (state >= kAbs4)
    {
        return {static_cast<uint8_t>(kAbs4 + ((state - kAbs4 + pixels) & 3)), pixels};
    }
    const uint64_t n = state + pixels;
    if (n < kMinEvenAbsolute)
    {
        return {static_cast<uint8_t>(n), 0};
    }
    return {static_cast<uint8_t>(kAbs4 + (n & 3)), 4 + n};
}

// How the program covers one alternating stretch. Two stretches that follow
// each other share a pixel (any two pixels alternate), so the program is
// evaluated at two positions per stretch: its end, and one pixel before it
// with that shared pixel still free for the next stretch's encoded run.
// Around an encoded run, up to three pixels each way may join the absolute
// runs beside it, which lets the program fill their padding with pixels it
// would otherwise encode.
struct Plan4
{
    enum Kind : uint8_t
    {
        kAbsorb, // every pixel of the stretch joins an absolute run
        kRun,    // an encoded run [start + lead, end - trail), the rest absorbed
    };
    uint16_t bits = 0;

    static Plan4 Make(Kind kind, uint8_t fromState, bool fromShared, size_t lead, size_t trail)
    {
        return {static_cast<uint16_t>(fromState | fromShared << 3 | lead << 4 | trail << 6 |
                                      kind << 8)};
    }
    uint8_t FromState() const
    {
        return bits & 7;
    }
    bool FromShared() const
    {
        return bits >> 3 & 1;
    }
    size_t Lead() const
    {
        return bits >> 4 & 3;
    }
    size_t Trail() const
    {
        return bits >> 6 & 3;
    }
    Kind GetKind() const
    {
        return static_cast<Kind>(bits >> 8 & 1);
    }
};

// What the plan of a stretch does, in pixel positions of the row.
struct Cover4
{
    uint32_t runStart, runEnd; // the encoded run, empty when none
    uint32_t end;              // the pixels up to here are covered
};

class RowEncoder4 final : public RowEncoder
{
  public:
    size_t Encode(const BYTE* packed, size_t width, BYTE* out) override
    {
        if (width == 0)
        {
            return 0;
        }
        Unpack(packed, width);
        Tokenize(width);
        Plan();
        return Emit(out);
    }

  private:
    using Costs = std::array<uint64_t, kStates4>;
    // The program at a stretch's end ([0]) and one pixel before it ([1]).
    struct Point
    {
        Costs cost[2];
        std::array<Plan4, kStates4> plan[2];
    };

    void Unpack(const BYTE* packed, size_t width)
    {
        m_px.resize(width);
        for (size_t i = 0; i + 1 < width; i += 2)
        {
            m_px[i] = packed[i / 2] >> 4;
            m_px[i + 1] = packed[i / 2] & 15;
        }
        if (width & 1)
        {
            m_px[width - 1] = packed[width / 2] >> 4;
        }
    }

    // The ends of the maximal alternating stretches; each after the first
    // starts on the last pixel of the one before.
    void Tokenize(size_t width)
    {
        m_ends.clear();
        for (size_t start = 0, end = 0; end < width; start = end - 1)
        {
            end = start + AlternatingRun(m_px.data(), start, width);
            m_ends.push_back(static_cast<uint32_t>(end));
        }
    }

    void Plan()
    {
        m_points.resize(m_ends.size());
        Point origin;
        origin.cost[0].fill(kInfinite);
        origin.cost[1].fill(kInfinite);
        origin.cost[0][kOut4] = 0;
        const Point* prev = &origin;
        for (size_t t = 0; t < m_ends.size(); ++t)
        {
            Relax(*prev, t ? m_ends[t - 1] : 0, m_ends[t], m_points[t]);
            prev = &m_points[t];
        }
        Trace();
    }

    // The stretch from `start` - 1 (shared with the stretch before) to `end`,
    // whose own pixels begin at `start`.
    static void Relax(const Point& prev, size_t start, size_t end, Point& next)
    {
        next.cost[0].fill(kInfinite);
        next.cost[1].fill(kInfinite);
        auto offer = [&](bool shared, uint8_t state, uint64_t v, Plan4 plan) {
            if (v < next.cost[shared][state])
            {
                next.cost[shared][state] = v;
                next.plan[shared][state] = plan;
            }
        };
        // Landing one pixel before the end also offers the same plan with
        // that pixel absorbed.
        auto offerShared = [&](uint8_t state, uint64_t v, Plan4 plan) {
            offer(true, state, v, plan);
            const Step step = Absorb4(state, 1);
            offer(false, step.state, v + step.bytes, plan);
        };
        for (uint8_t s = 0; s < kStates4; ++s)
        {
            if (prev.cost[0][s] < kInfinite)
            {
                const Step step = Absorb4(s, end - start - 1);
                offerShared(step.state, prev.cost[0][s] + step.bytes,
                            Plan4::Make(Plan4::kAbsorb, s, false, 0, 0));
            }
        }
        // Encoded runs from the shared pixel (lead -1) or from `lead` pixels
        // into the stretch's own ones.
        for (int lead = -1; lead < 4; ++lead)
        {
            const bool fromShared = lead < 0;
            const size_t absorbed = fromShared ? 0 : static_cast<size_t>(lead);
            const auto [closed, from] = Closed(prev.cost[fromShared], absorbed);
            const size_t runStart = start + absorbed - fromShared;
            for (size_t trail = 0; trail < 4 && closed < kInfinite && runStart + trail < end;
                 ++trail)
            {
                const uint64_t v = closed + 4 * CeilDiv(end - trail - runStart, kMaxCount);
                const Plan4 plan = Plan4::Make(Plan4::kRun, from, fromShared, absorbed, trail);
                if (trail == 0)
                {
                    offer(false, kOut4, v, plan);
                    continue;
                }
                const Step open = Absorb4(kOut4, trail - 1);
                offerShared(open.state, v + open.bytes, plan);
            }
        }
    }

    // The cheapest way to end the open absolute run after `lead` more
    // pixels, and the state it came from.
    static std::pair<uint64_t, uint8_t> Closed(const Costs& cost, size_t lead)
    {
        std::pair<uint64_t, uint8_t> best{kInfinite, kOut4};
        for (uint8_t s = lead ? 1 : 0; s < kStates4; ++s)
        {
            if (cost[s] >= kInfinite)
            {
                continue;
            }
            const Step step = Absorb4(s, lead);
            const uint64_t v = cost[s] + step.bytes + kClose4[step.state];
            best = v < best.first ? std::pair{v, s} : best;
        }
        return best;
    }

    // Follows the plans back from the cheapest end and records what each
    // stretch covers.
    void Trace()
    {
        m_covers.resize(m_ends.size());
        const Costs& last = m_points.back().cost[0];
        uint8_t state = kOut4;
        for (uint8_t s = 1; s < kStates4; ++s)
        {
            state = last[s] + kClose4[s] < last[state] + kClose4[state] ? s : state;
        }
        bool shared = false;
        for (size_t t = m_ends.size(); t-- > 0;)
        {
            const Plan4 plan = m_points[t].plan[shared][state];
            const size_t start = t ? m_ends[t - 1] : 0, end = m_ends[t];
            Cover4& c = m_covers[t];
            c.end = static_cast<uint32_t>(end - shared);
            c.runStart = c.runEnd = c.end;
            if (plan.GetKind() == Plan4::kRun)
            {
                c.runStart = static_cast<uint32_t>(start - plan.FromShared() + plan.Lead());
                c.runEnd = static_cast<uint32_t>(end - plan.Trail());
            }
            state = plan.FromState();
            shared = plan.FromShared();
        }
    }

    size_t Emit(BYTE* out) const
    {
        Writer w(out);
        size_t open = 0; // the absolute stretch being gathered starts here
        for (const Cover4& c : m_covers)
        {
            if (c.runStart < c.runEnd)
            {
                Flush(open, c.runStart, w);
                EncodeRuns(c.runStart, c.runEnd, kMaxCount, w);
                open = c.runEnd;
            }
        }
        Flush(open, m_px.size(), w);
        return w.Size();
    }

    BYTE PairAt(size_t i, size_t end) const
    {
        return static_cast<BYTE>(m_px[i] << 4 | (i + 1 < end ? m_px[i + 1] : 0));
    }

    // Pixels [start, end) as absolute runs of even lengths, an odd last
    // pixel and a stretch too short for an absolute run as encoded runs.
    void Flush(size_t start, size_t end, Writer& w) const
    {
        // Any two pixels alternate, so runs of two cover any short stretch.
        constexpr size_t kAnyPair = 2;
        if (end - start < kMinEvenAbsolute)
        {
            EncodeRuns(start, end, kAnyPair, w);
            return;
        }
        const size_t oddTail = (end - start) & 1;
        WriteAbsolute(start, end - oddTail, w);
        EncodeRuns(end - oddTail, end, kAnyPair, w);
    }

    // An even stretch of at least kMinEvenAbsolute pixels as absolute runs,
    // each of an even length.
    void WriteAbsolute(size_t start, size_t end, Writer& w) const
    {
        while (start < end)
        {
            const size_t pieceEnd = start + AbsolutePiece(end - start, kMaxCount - 3);
            w.Pair(kEscape, static_cast<BYTE>(pieceEnd - start));
            for (size_t i = start; i < pieceEnd; i += 2)
            {
                w.Byte(PairAt(i, pieceEnd));
            }
            if (CeilDiv(pieceEnd - start, 2) & 1)
            {
                w.Byte(0);
            }
            start = pieceEnd;
        }
    }

    // Part of an alternating stretch as encoded runs of up to `longest`
    // pixels.
    void EncodeRuns(size_t start, size_t end, size_t longest, Writer& w) const
    {
        while (start < end)
        {
            const size_t n = std::min(end - start, longest);
            const BYTE second = n > 1 ? m_px[start + 1] : m_px[start];
            w.Pair(static_cast<BYTE>(n), static_cast<BYTE>(m_px[start] << 4 | second));
            start += n;
        }
    }

    std::vector<BYTE> m_px;
    std::vector<uint32_t> m_ends;
    std::vector<Point> m_points;
    std::vector<Cover4> m_covers;
};

} // namespace

std::unique_ptr<RowEncoder> MakeRowEncoder4()
{
    return std::make_unique<RowEncoder4>();
}

} // namespace zeb::rle::detail
