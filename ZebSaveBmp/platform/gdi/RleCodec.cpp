// The run-length codec behind GetDIBits and SetDIBits.
//
// The encoder cuts each row into tokens (for Rle8: runs of one value and
// stretches where neighbours differ; for Rle4: stretches that alternate two
// values) and chooses, with a dynamic program over the tokens, which of them
// are written as encoded runs and which join absolute runs. The program's
// states are the few things the cost of what follows depends on: whether an
// absolute run is open, whether it is still too short to be one, and its
// length modulo the padding. That keeps the work per token constant, so the
// encoder runs at the speed of the scan, and the result is the optimum of the
// token grammar, which differs from the optimum over single pixels only at
// the 255-pixel limit of a run.
#include "ZebSaveBmp/platform/gdi/RleCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zeb::rle
{
namespace
{

constexpr BYTE kEscape = 0;
constexpr BYTE kEndOfLine = 0;
constexpr BYTE kEndOfBitmap = 1;
constexpr BYTE kDelta = 2;
constexpr size_t kMaxCount = 255;  // pixels in one encoded or absolute run
constexpr size_t kMinAbsolute = 3; // counts 0..2 after an escape are markers
constexpr uint64_t kInfinite = UINT64_MAX / 4;

// ---------------------------------------------------------------- scanning

uint64_t Load64(const BYTE* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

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

// 0x80 in every byte of v that is zero, 0 elsewhere (exact, no carries
// between bytes).
uint64_t ZeroBytes(uint64_t v)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((v & kLow7) + kLow7) | v | kLow7);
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

// Set bits, without relying on the processor having an instruction for it.
size_t PopCount(uint64_t v)
{
    v -= v >> 1 & 0x5555555555555555ULL;
    v = (v & 0x3333333333333333ULL) + (v >> 2 & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<size_t>(v * 0x0101010101010101ULL >> 56);
}

size_t CeilDiv(size_t a, size_t b)
{
    return (a + b - 1) / b;
}

// Length of the next piece of an absolute stretch of `remaining` pixels:
// `preferred` keeps the pieces free of padding, and the last piece must
// still be long enough to be an absolute run.
size_t AbsolutePiece(size_t remaining, size_t preferred)
{
    if (remaining <= kMaxCount)
    {
        return remaining;
    }
    return remaining - preferred >= kMinAbsolute ? preferred : preferred - 2;
}

// ---------------------------------------------------------------- output

// Writes into a buffer sized for the worst row (two bytes a pixel).
class Writer
{
  public:
    explicit Writer(BYTE* p) : m_begin(p), m_p(p)
    {
    }
    void Pair(BYTE first, BYTE second)
    {
        const BYTE pair[2] = {first, second};
        std::memcpy(m_p, pair, 2);
        m_p += 2;
    }
    // n bytes from p; what lies between p + n and `readable` may be read
    // too, for the speed of whole 16-byte moves (the buffer has room for the
    // overshoot, and the bytes behind it are written later or never used).
    void Copy(const BYTE* p, size_t n, const BYTE* readable)
    {
        if (static_cast<size_t>(readable - p) >= n + 15)
        {
            for (size_t i = 0; i < n; i += 16)
            {
                std::memcpy(m_p + i, p + i, 16);
            }
        }
        else
        {
            std::memcpy(m_p, p, n);
        }
        m_p += n;
    }
    void Byte(BYTE b)
    {
        *m_p++ = b;
    }
    size_t Size() const
    {
        return static_cast<size_t>(m_p - m_begin);
    }

  private:
    BYTE* m_begin;
    BYTE* m_p;
};

struct Step
{
    uint8_t state;
    uint64_t bytes;
};

// ---------------------------------------------------------------- Rle8

// A row cuts into runs of three or more equal pixels and the gaps between
// them (pixels that differ from their neighbours, and pairs). Inside a gap
// nothing is worth a decision of its own: a pair costs two bytes as an
// encoded run and two in an absolute run, a lone pixel two or one. So a gap
// is either absorbed whole into an absolute run or written whole as encoded
// runs, and runs and gaps are the tokens of the program.
//
// The masks find the tokens a word at a time: which pixels equal their right
// neighbour, where runs begin, and where tokens begin (run starts and the
// pixels right after runs).
class TokenMasks
{
  public:
    void Build(const BYTE* p, size_t n)
    {
        const size_t words = n / 64 + 2;
        m_n = n;
        m_equal.assign(words, 0);
        m_runStart.assign(words, 0);
        m_tokenStart.assign(words, 0);
        m_ends.resize(n + 9);
        BuildEqual(p, n);
        for (size_t w = 0; w + 1 < words; ++w)
        {
            const uint64_t before = w ? m_equal[w - 1] : 0, e = m_equal[w];
            const uint64_t next1 = e >> 1 | m_equal[w + 1] << 63; // bit j: equal[j + 1]
            const uint64_t prev1 = e << 1 | before >> 63;         // equal[j - 1]
            const uint64_t prev2 = e << 2 | before >> 62;         // equal[j - 2]
            const uint64_t prev3 = e << 3 | before >> 61;         // equal[j - 3]
            m_runStart[w] = e & next1 & ~prev1;
            m_tokenStart[w] = m_runStart[w] | (~prev1 & prev2 & prev3);
        }
        m_tokenStart[0] |= 1;
        m_tokenStart[n / 64] &= (uint64_t{1} << (n % 64)) - 1; // nothing starts at n or later
    }

    size_t Words() const
    {
        return m_n / 64 + 1;
    }
    uint64_t TokenStarts(size_t w) const
    {
        return m_tokenStart[w];
    }
    bool IsRun(size_t j) const
    {
        return m_runStart[j / 64] >> (j % 64) & 1;
    }
    // Runs of equal pixels in [from, to), where pixel to - 1 differs from
    // pixel to (tokens end so).
    size_t Runs(size_t from, size_t to) const
    {
        if (to - from <= 255)
        {
            return static_cast<uint8_t>(m_ends[to] - m_ends[from]);
        }
        return to - from - CountEqual(from, to);
    }

    // Pixels in [from, to) equal to their right neighbour.
    size_t CountEqual(size_t from, size_t to) const
    {
        size_t count = 0;
        for (size_t j = from; j < to;)
        {
            const size_t bits = std::min<size_t>(64 - j % 64, to - j);
            const uint64_t word = m_equal[j / 64] >> (j % 64);
            count += PopCount(bits == 64 ? word : word & ((uint64_t{1} << bits) - 1));
            j += bits;
        }
        return count;
    }

    // Calls f(start, length) for each run of equal pixels in [from, to),
    // where pixel to - 1 differs from pixel to (tokens end so).
    template <class F> void ForEachRun(size_t from, size_t to, F f) const
    {
        size_t start = from;
        for (size_t w = from / 64; w * 64 < to; ++w)
        {
            uint64_t ends = ~m_equal[w];
            ends &= w == from / 64 ? ~0ULL << (from % 64) : ~0ULL;
            ends &= to < (w + 1) * 64 ? (uint64_t{1} << (to % 64)) - 1 : ~0ULL;
            for (; ends; ends &= ends - 1)
            {
                const size_t last = w * 64 + static_cast<size_t>(std::countr_zero(ends));
                f(start, last + 1 - start);
                start = last + 1;
            }
        }
    }

  private:
    // The equality bits, and the running count of run ends (pixels that
    // differ from their right neighbour, and the last pixel).
    void BuildEqual(const BYTE* p, size_t n)
    {
        size_t j = 0;
        m_ends[0] = 0;
        if constexpr (std::endian::native == std::endian::little)
        {
            constexpr uint64_t kOnes = 0x0101010101010101ULL;
            uint64_t before = 0; // the count so far, in every byte
            for (; j + 9 <= n; j += 8)
            {
                // 1 in each byte whose pixel equals the next one.
                const uint64_t same = ZeroBytes(Load64(p + j) ^ Load64(p + j + 1)) >> 7;
                m_equal[j / 64] |= (same * 0x0102040810204080ULL >> 56) << (j % 64);
                // Counts up to each of the 8 pixels: prefix sums of the ends
                // (at most 8, so no byte carries) plus the count before.
                const uint64_t counts = AddBytes((same ^ kOnes) * kOnes, before);
                std::memcpy(&m_ends[j + 1], &counts, sizeof counts);
                before = (counts >> 56) * kOnes;
            }
        }
        for (; j < n; ++j)
        {
            const bool equal = j + 1 < n && p[j] == p[j + 1];
            m_equal[j / 64] |= static_cast<uint64_t>(equal) << (j % 64);
            m_ends[j + 1] = static_cast<uint8_t>(m_ends[j] + !equal);
        }
    }

    // Bytewise a + b modulo 256, without carries between bytes.
    static uint64_t AddBytes(uint64_t a, uint64_t b)
    {
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & ~kLow7);
    }

    size_t m_n = 0;
    std::vector<uint8_t> m_ends;        // [j]: run ends before pixel j, modulo 256
    std::vector<uint64_t> m_equal;      // bit j: pixel j equals pixel j + 1
    std::vector<uint64_t> m_runStart;   // bit j: a run of three or more begins
    std::vector<uint64_t> m_tokenStart; // bit j: a token begins
};

// Program states after a token: no absolute run open, or one open with 1, 2,
// or at least 3 pixels of even or odd count. The first three equal their
// pending pixel counts.
enum State8 : uint8_t
{
    kOut8,
    kOne8,
    kTwo8,
    kEven8,
    kOdd8,
    kStates8
};

// Costs count 1/127 bytes, so that a pixel of an absolute run can carry its
// share of the extra header that every 254 pixels of a long absolute stretch
// need: 1 + 2/254 bytes. Without that share the program would keep runs of
// four or more inside long stretches, where cutting around them is cheaper.
constexpr uint64_t kByte8 = 127;
constexpr uint64_t kAbsolutePixel8 = kByte8 + 1;
constexpr uint64_t kHeader8 = 2 * kByte8;

// The program keeps its costs shifted left by 3 and packs each candidate as
// cost << 3 | the state it came from, so that one add makes a candidate and
// one min() picks both the cost and the way back. Candidates that do not
// apply to a token get a cost no real one reaches, without a branch: the
// program must not stall on the processor guessing token lengths.
constexpr uint64_t kUnreachable8 = uint64_t{1} << 56;

uint64_t Candidate(uint64_t shiftedCost, uint64_t extra, State8 from)
{
    return shiftedCost + (extra << 3) + from;
}

// What a token adds to the candidates that depend on its length being 1, 2
// or 3 and more, shifted and with the state it comes from: a pending state
// takes a token only to make 1 or 2 pixels, an absolute run opens with at
// least 3.
uint64_t Barred(bool barred)
{
    return kUnreachable8 & (0 - static_cast<uint64_t>(barred));
}

class RowEncoder8
{
  public:
    size_t Encode(const BYTE* px, size_t width, BYTE* out)
    {
        m_px = px;
        m_width = width;
        m_masks.Build(px, width);
        Plan();
        Trace();
        return Emit(out);
    }

  private:
    using Costs = std::array<uint64_t, kStates8>;

    // Runs the program over the tokens as the masks give them.
    void Plan()
    {
        m_starts.resize(m_width + 1); // at most a token a pixel
        m_back.resize(m_width);
        Costs cost{0, kUnreachable8 << 3, kUnreachable8 << 3, kUnreachable8 << 3,
                   kUnreachable8 << 3};
        size_t count = 0, start = 0;
        for (size_t w = 0; w < m_masks.Words(); ++w)
        {
            for (uint64_t bits = m_masks.TokenStarts(w) & (w ? ~0ULL : ~1ULL); bits;
                 bits &= bits - 1)
            {
                const size_t next = w * 64 + static_cast<size_t>(std::countr_zero(bits));
                Token(count++, start, next, cost);
                start = next;
            }
        }
        if (m_width)
        {
            Token(count++, start, m_width, cost);
        }
        m_starts[count] = static_cast<uint32_t>(m_width);
        m_tokens = count;
        m_final = Closed(cost);
    }

    void Token(size_t t, size_t start, size_t end, Costs& cost)
    {
        const size_t n = end - start;
        // Encoded runs: one per change of value, and one per 255 pixels
        // (only runs tokens are longer, gaps hold singles and pairs).
        const size_t runs =
            std::max(m_masks.Runs(start, end), n <= kMaxCount ? 1 : CeilDiv(n, kMaxCount));
        m_starts[t] = static_cast<uint32_t>(start);
        m_back[t] = Relax(n, 2 * runs, cost);
    }

    // The cheapest way to end the open run, packed: an odd absolute run
    // gets its padding byte. Ending with pixels pending never pays: they
    // came from the gap just before, and encoding that gap straight away
    // costs no more than pending it and then encoding it.
    static uint64_t Closed(const Costs& c)
    {
        return std::min(
            Candidate(c[kOut8], 0, kOut8),
            std::min(Candidate(c[kEven8], 0, kEven8), Candidate(c[kOdd8], kByte8, kOdd8)));
    }

    // Gaps never follow gaps, and a run follows every gap but the last: so
    // pixels are pending only after Out, and a run (3 pixels or more) takes
    // them on.
    static uint16_t Relax(uint64_t m, uint64_t encoded, Costs& c)
    {
        const uint64_t pixels = kAbsolutePixel8 * m;
        const uint64_t out = Closed(c) + (kByte8 * encoded << 3);
        const uint64_t one = Candidate(c[kOut8], Barred(m != 1), kOut8);
        const uint64_t two = Candidate(c[kOut8], Barred(m != 2), kOut8);
        // Absolute runs whose count keeps the token's parity, and those that
        // flip it.
        const uint64_t same =
            std::min(std::min(Candidate(c[kOut8], kHeader8 + pixels + Barred(m < 3), kOut8),
                              Candidate(c[kTwo8], kHeader8 + 2 * kAbsolutePixel8 + pixels, kTwo8)),
                     Candidate(c[kEven8], pixels, kEven8));
        const uint64_t flip =
            std::min(Candidate(c[kOne8], kHeader8 + kAbsolutePixel8 + pixels, kOne8),
                     Candidate(c[kOdd8], pixels, kOdd8));
        const uint64_t swap = (same ^ flip) & (0 - (m & 1));
        const uint64_t even = same ^ swap, odd = flip ^ swap;
        constexpr uint64_t kCost = ~uint64_t{7};
        c = {out & kCost, one & kCost, two & kCost, even & kCost, odd & kCost};
        return static_cast<uint16_t>((out & 7) | (one & 7) << 3 | (two & 7) << 6 | (even & 7) << 9 |
                                     (odd & 7) << 12);
    }

    // Follows the program back from its cheapest end and records where the
    // tokens switch between absorbed and encoded, last switch first.
    void Trace()
    {
        m_switches.resize(m_tokens);
        size_t count = 0;
        unsigned state = static_cast<unsigned>(m_final & 7);
        bool later = state != kOut8;
        for (size_t t = m_tokens; t-- > 0;)
        {
            const bool absorbed = state != kOut8;
            m_switches[count] = static_cast<uint32_t>(t + 1);
            count += absorbed != later;
            later = absorbed;
            state = m_back[t] >> (3 * state) & 7;
        }
        m_switches.resize(count);
        m_firstAbsorbed = later;
    }

    // Writes the stretches of tokens: absorbed ones as absolute runs, encoded
    // ones as their runs of equal pixels (a run token is one, a gap is its
    // singles and pairs, and neighbouring tokens never share a value).
    size_t Emit(BYTE* out) const
    {
        Writer w(out);
        bool absorbed = m_firstAbsorbed;
        size_t from = 0;
        for (size_t i = m_switches.size() + 1; i-- > 0; absorbed = !absorbed)
        {
            const size_t to = i ? m_switches[i - 1] : m_tokens;
            if (absorbed)
            {
                Flush(from, to, w);
            }
            else
            {
                EncodeRuns(Start(from), Start(to), w);
            }
            from = to;
        }
        return w.Size();
    }

    size_t Start(size_t t) const
    {
        return m_starts[t];
    }

    // Tokens [first, last) as absolute runs. A stretch too long for one run
    // needs a cut anyway, and a cut around a run costs less than one in the
    // middle of distinct pixels: the run leaves the absolute runs for an
    // encoded run of its own.
    void Flush(size_t first, size_t last, Writer& w) const
    {
        size_t start = Start(first);
        const size_t end = Start(last);
        while (end - start > kMaxCount)
        {
            while (Start(first + 1) <= start)
            {
                ++first;
            }
            const size_t cut = BestCut(first, last, start);
            if (cut == last)
            {
                start = Absolute(start, AbsolutePiece(end - start, kMaxCount - 1), w);
                continue;
            }
            Absolute(start, Start(cut) - start, w);
            EncodeRuns(Start(cut), Start(cut + 1), w);
            start = Start(cut + 1);
        }
        if (end - start < kMinAbsolute)
        {
            EncodeRuns(start, end, w);
            return;
        }
        Absolute(start, end - start, w);
    }

    // The longest run that an absolute run from `start` can end before, or
    // `last`.
    size_t BestCut(size_t first, size_t last, size_t start) const
    {
        size_t best = last, bestLength = kMinAbsolute;
        for (size_t t = first; t < last && Start(t) - start <= kMaxCount; ++t)
        {
            const size_t length = Start(t + 1) - Start(t);
            if (m_masks.IsRun(Start(t)) && Start(t) >= start + kMinAbsolute && length >= bestLength)
            {
                best = t;
                bestLength = length;
            }
        }
        return best;
    }

    // One absolute run; returns where it ends.
    size_t Absolute(size_t start, size_t length, Writer& w) const
    {
        w.Pair(kEscape, static_cast<BYTE>(length));
        w.Copy(m_px + start, length, m_px + m_width);
        if (length & 1)
        {
            w.Byte(0);
        }
        return start + length;
    }

    // Pixels [start, end) as encoded runs, one per change of value and 255
    // pixels.
    void EncodeRuns(size_t start, size_t end, Writer& w) const
    {
        m_masks.ForEachRun(start, end, [&](size_t from, size_t n) {
            const BYTE value = m_px[from];
            for (; n > kMaxCount; n -= kMaxCount)
            {
                w.Pair(static_cast<BYTE>(kMaxCount), value);
            }
            w.Pair(static_cast<BYTE>(n), value);
        });
    }

    const BYTE* m_px = nullptr;
    size_t m_width = 0;
    TokenMasks m_masks;
    size_t m_tokens = 0;
    uint64_t m_final = 0;             // the program's cheapest end, packed
    std::vector<uint32_t> m_starts;   // of the tokens, and the width behind the last
    std::vector<uint16_t> m_back;     // each token's way back, 8 bytes a token, a byte a state
    std::vector<uint32_t> m_switches; // tokens where absorbed and encoded alternate, last first
    bool m_firstAbsorbed = false;
};

// ---------------------------------------------------------------- Rle4

// Program states at a position: no absolute run open, one open with 1 or 2
// pixels (which would end as one encoded run), or one of at least 3 pixels
// whose count modulo 4 is k (kAbs4 + k), as an absolute run pads its nibbles
// to whole 16-bit words. Costs count nibbles.
enum State4 : uint8_t
{
    kOut4,
    kOne4,
    kTwo4,
    kAbs4,
    kStates4 = kAbs4 + 4
};

constexpr uint64_t kClose4[kStates4] = {0, 4, 4, 0, 3, 2, 1};

Step Absorb4(uint8_t state, uint64_t pixels)
{
    if (state >= kAbs4)
    {
        return {static_cast<uint8_t>(kAbs4 + ((state - kAbs4 + pixels) & 3)), pixels};
    }
    const uint64_t n = state + pixels;
    if (n < kMinAbsolute)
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

class RowEncoder4
{
  public:
    size_t Encode(const BYTE* packed, size_t width, BYTE* out)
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
                EncodeRuns(c.runStart, c.runEnd, w);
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

    // Pixels [start, end) as absolute runs, or one encoded run when fewer
    // than three.
    void Flush(size_t start, size_t end, Writer& w) const
    {
        if (end - start < kMinAbsolute)
        {
            if (start < end)
            {
                const BYTE second = end - start > 1 ? m_px[start + 1] : m_px[start];
                w.Pair(static_cast<BYTE>(end - start),
                       static_cast<BYTE>(m_px[start] << 4 | second));
            }
            return;
        }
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

    // Part of an alternating stretch as encoded runs.
    void EncodeRuns(size_t start, size_t end, Writer& w) const
    {
        while (start < end)
        {
            const size_t n = std::min(end - start, kMaxCount);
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

// ---------------------------------------------------------------- encoding

template <class RowEncoder>
void EncodeRows(const BYTE* rows, ptrdiff_t stride, size_t width, size_t height,
                std::vector<BYTE>& out)
{
    RowEncoder encoder;
    // No row takes more than two bytes a pixel; Writer::Copy may overshoot by 15.
    std::vector<BYTE> row(2 * width + 32);
    for (size_t y = 0; y < height; ++y)
    {
        const BYTE* px = rows + static_cast<ptrdiff_t>(y) * stride;
        const size_t n = encoder.Encode(px, width, row.data());
        row[n] = kEscape;
        row[n + 1] = y + 1 < height ? kEndOfLine : kEndOfBitmap;
        out.insert(out.end(), row.data(), row.data() + n + 2);
    }
}

// ---------------------------------------------------------------- decoding

// The rows being decoded into, addressed by pixel: a byte each (Rle8) or a
// nibble each, high first (Rle4). Callers clip every write to the row.
template <Format kFormat> class Canvas
{
  public:
    Canvas(BYTE* rows, ptrdiff_t stride, size_t width, size_t height)
        : m_rows(rows), m_stride(stride), m_width(width), m_height(height)
    {
    }
    size_t Width() const
    {
        return m_width;
    }
    size_t Height() const
    {
        return m_height;
    }
    BYTE* Row(size_t y) const
    {
        return m_rows + static_cast<ptrdiff_t>(y) * m_stride;
    }

    // Index 0 in pixels [from, to) of row y.
    void Zero(size_t y, size_t from, size_t to) const
    {
        if (from >= to)
        {
            return;
        }
        BYTE* row = Row(y);
        if constexpr (kFormat == Format::Rle8)
        {
            std::memset(row + from, 0, to - from);
            return;
        }
        if (from & 1)
        {
            PutNibble(row, from++, 0);
        }
        std::memset(row + from / 2, 0, (to - from) / 2);
        if ((to - from) & 1)
        {
            PutNibble(row, to - 1, 0);
        }
    }

    // `count` pixels of row y from x on: Rle8 repeats `value`, Rle4
    // alternates its high and low nibble. Up to 16 pixels may be written
    // behind them, inside the row: the decoder overwrites or zeroes them.
    void Fill(BYTE* row, size_t x, size_t count, BYTE value) const
    {
        if constexpr (kFormat == Format::Rle8)
        {
            if (count <= 16 && m_width - x >= 16)
            {
                const uint64_t pattern = 0x0101010101010101ULL * value;
                std::memcpy(row + x, &pattern, 8);
                std::memcpy(row + x + 8, &pattern, 8);
                return;
            }
            std::memset(row + x, value, count);
            return;
        }
        FillNibbles(row, x, count, value >> 4, value & 15);
    }

    // `count` pixels of row y from x on, read from `data` (bytes for Rle8,
    // nibbles high first for Rle4), where `readable` bytes may be read. Up
    // to 32 pixels may be written behind them, as with Fill.
    void Copy(BYTE* row, size_t x, size_t count, const BYTE* data, size_t readable) const
    {
        if constexpr (kFormat == Format::Rle8)
        {
            if (count <= 32 && m_width - x >= 32 && readable >= 32)
            {
                std::memcpy(row + x, data, 16);
                std::memcpy(row + x + 16, data + 16, 16);
                return;
            }
            std::memcpy(row + x, data, count);
            return;
        }
        for (size_t k = 0; k < count; ++k)
        {
            const BYTE b = data[k / 2];
            PutNibble(row, x + k, k & 1 ? b & 15 : b >> 4);
        }
    }

  private:
    static void PutNibble(BYTE* row, size_t x, BYTE v)
    {
        BYTE& b = row[x / 2];
        b = x & 1 ? static_cast<BYTE>((b & 0xF0) | v) : static_cast<BYTE>((b & 0x0F) | v << 4);
    }
    static void FillNibbles(BYTE* row, size_t x, size_t count, BYTE first, BYTE second)
    {
        if (count && (x & 1))
        {
            PutNibble(row, x++, first);
            std::swap(first, second);
            --count;
        }
        std::memset(row + x / 2, first << 4 | second, count / 2);
        if (count & 1)
        {
            PutNibble(row, x + count - 1, first);
        }
    }

    BYTE* m_rows;
    ptrdiff_t m_stride;
    size_t m_width;
    size_t m_height;
};

// Reads the stream op by op. The pixels from the cursor on are not yet
// defined (a fast write may have left bytes behind it); whatever the cursor
// passes without writing, and whatever it never reaches, is zeroed, so every
// pixel ends written or 0 without clearing the rows first.
template <Format kFormat> class Decoder
{
  public:
    Decoder(const BYTE* stream, size_t cbStream, const Canvas<kFormat>& canvas)
        : m_stream(stream), m_cbStream(cbStream), m_canvas(canvas),
          m_row(canvas.Height() ? canvas.Row(0) : nullptr)
    {
    }

    DecodeResult Run()
    {
        while (m_cbStream - m_pos >= 2)
        {
            const BYTE first = m_stream[m_pos], second = m_stream[m_pos + 1];
            m_pos += 2;
            if (first != kEscape)
            {
                if (!PutRun(first, second))
                {
                    return Stopped();
                }
                continue;
            }
            if (second == kEndOfBitmap)
            {
                return Finished(DecodeStatus::Complete);
            }
            if (!Escape(second))
            {
                return Stopped();
            }
        }
        m_pos = m_cbStream;
        return Finished(DecodeStatus::EndedEarly);
    }

  private:
    DecodeResult Finished(DecodeStatus status)
    {
        ZeroUpTo(0, m_canvas.Height());
        return {m_damaged ? DecodeStatus::RanOffImage : status, m_pos};
    }
    DecodeResult Stopped()
    {
        m_damaged = true;
        return Finished(DecodeStatus::RanOffImage);
    }

    // False when decoding must stop.
    bool Escape(BYTE code)
    {
        if (code == kEndOfLine)
        {
            return Move(0, m_y + 1);
        }
        if (code == kDelta)
        {
            if (m_cbStream - m_pos < 2)
            {
                m_pos = m_cbStream;
                return true; // the loop ends: the stream ran out
            }
            const BYTE dx = m_stream[m_pos], dy = m_stream[m_pos + 1];
            m_pos += 2;
            return Move(m_x + dx, m_y + dy);
        }
        return PutAbsolute(code);
    }

    bool Move(size_t x, size_t y)
    {
        if (x > m_canvas.Width() || y > m_canvas.Height())
        {
            return false;
        }
        ZeroUpTo(x, y);
        m_x = x;
        m_y = y;
        m_row = y < m_canvas.Height() ? m_canvas.Row(y) : nullptr;
        return true;
    }

    // Zeroes the pixels from the cursor to (x, y), not included.
    void ZeroUpTo(size_t x, size_t y) const
    {
        if (m_y >= m_canvas.Height())
        {
            return;
        }
        if (y == m_y)
        {
            m_canvas.Zero(m_y, m_x, x);
            return;
        }
        m_canvas.Zero(m_y, m_x, m_canvas.Width());
        for (size_t row = m_y + 1; row < std::min(y, m_canvas.Height()); ++row)
        {
            m_canvas.Zero(row, 0, m_canvas.Width());
        }
        if (y < m_canvas.Height())
        {
            m_canvas.Zero(y, 0, x);
        }
    }

    // How many of `count` pixels fit the row from the cursor; anything cut
    // off is damage.
    size_t Clip(size_t count)
    {
        const size_t room = m_canvas.Width() - m_x;
        if (count > room)
        {
            m_damaged = true;
            return room;
        }
        return count;
    }

    bool PutRun(BYTE count, BYTE value)
    {
        if (!m_row)
        {
            return false;
        }
        const size_t n = Clip(count);
        m_canvas.Fill(m_row, m_x, n, value);
        m_x += n;
        return true;
    }

    bool PutAbsolute(BYTE count)
    {
        if (!m_row)
        {
            return false;
        }
        constexpr bool kRle8 = kFormat == Format::Rle8;
        const size_t readable = m_cbStream - m_pos;
        const size_t cbData = kRle8 ? count : CeilDiv(count, 2);
        const size_t there =
            kRle8 ? std::min(cbData, readable) : std::min<size_t>(count, 2 * readable);
        const size_t n = std::min(Clip(count), there);
        m_canvas.Copy(m_row, m_x, n, m_stream + m_pos, readable);
        m_x += n;
        m_pos += std::min(cbData + (cbData & 1), readable);
        return true;
    }

    const BYTE* m_stream;
    size_t m_cbStream;
    const Canvas<kFormat>& m_canvas;
    BYTE* m_row; // the cursor's row, null above the last one
    size_t m_pos = 0;
    size_t m_x = 0;
    size_t m_y = 0;
    bool m_damaged = false;
};

template <Format kFormat>
DecodeResult DecodeAs(const BYTE* stream, size_t cbStream, BYTE* rows, ptrdiff_t stride,
                      size_t width, size_t height)
{
    const Canvas<kFormat> canvas(rows, stride, width, height);
    return Decoder<kFormat>(stream, cbStream, canvas).Run();
}

} // namespace

void Encode(Format format, const BYTE* rows, ptrdiff_t stride, LONG width, LONG height,
            std::vector<BYTE>& out)
{
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
    if (h == 0)
    {
        out.push_back(kEscape);
        out.push_back(kEndOfBitmap);
        return;
    }
    if (format == Format::Rle8)
    {
        EncodeRows<RowEncoder8>(rows, stride, w, h, out);
    }
    else
    {
        EncodeRows<RowEncoder4>(rows, stride, w, h, out);
    }
}

DecodeResult Decode(Format format, const BYTE* stream, size_t cbStream, BYTE* rows,
                    ptrdiff_t stride, LONG width, LONG height)
{
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
    return format == Format::Rle8 ? DecodeAs<Format::Rle8>(stream, cbStream, rows, stride, w, h)
                                  : DecodeAs<Format::Rle4>(stream, cbStream, rows, stride, w, h);
}

} // namespace zeb::rle
