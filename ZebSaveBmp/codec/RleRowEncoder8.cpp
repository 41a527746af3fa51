// The Rle8 row encoder: a dynamic program over the runs and gaps of a row,
// found a machine word at a time.
#include "ZebSaveBmp/codec/RleRowEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeb::rle::detail
{
namespace
{

// Set bits, without relying on the processor having an instruction for it.
size_t PopCount(uint64_t v)
{
    v -= v >> 1 & 0x5555555555555555ULL;
    v = (v & 0x3333333333333333ULL) + (v >> 2 & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<size_t>(v * 0x0101010101010101ULL >> 56);
}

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
        m_ends[0] = 0;
        size_t j = BuildEqualWide(p, n);
        for (; j < n; ++j)
        {
            const bool equal = j + 1 < n && p[j] == p[j + 1];
            m_equal[j / 64] |= static_cast<uint64_t>(equal) << (j % 64);
            m_ends[j + 1] = static_cast<uint8_t>(m_ends[j] + !equal);
        }
    }

#if defined(__SSE2__)
    // 16 pixels at a time; returns where it stopped.
    size_t BuildEqualWide(const BYTE* p, size_t n)
    {
        const __m128i one = _mm_set1_epi8(1);
        __m128i before = _mm_setzero_si128(); // the count so far, in every byte
        size_t j = 0;
        for (; j + 17 <= n; j += 16)
        {
            const __m128i same =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 1)));
            m_equal[j / 64] |= static_cast<uint64_t>(_mm_movemask_epi8(same) & 0xFFFF) << (j % 64);
            // Counts up to each of the 16 pixels: prefix sums of the ends (at
            // most 16, so no byte carries) plus the count before.
            __m128i counts = _mm_andnot_si128(same, one);
            counts = _mm_add_epi8(counts, _mm_slli_si128(counts, 1));
            counts = _mm_add_epi8(counts, _mm_slli_si128(counts, 2));
            counts = _mm_add_epi8(counts, _mm_slli_si128(counts, 4));
            counts = _mm_add_epi8(counts, _mm_slli_si128(counts, 8));
            counts = _mm_add_epi8(counts, before);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&m_ends[j + 1]), counts);
            const __m128i last = _mm_unpackhi_epi8(counts, counts); // byte 15 in word 7
            before = _mm_shuffle_epi32(_mm_shufflehi_epi16(last, 0xFF), 0xFF);
        }
        return j;
    }
#else
    // 8 pixels at a time; returns where it stopped.
    size_t BuildEqualWide(const BYTE* p, size_t n)
    {
        size_t j = 0;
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
        return j;
    }
#endif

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

// The cost that bars a candidate, when `barred`.
uint64_t Barred(bool barred)
{
    return kUnreachable8 & (0 - static_cast<uint64_t>(barred));
}

class RowEncoder8 final : public RowEncoder
{
  public:
    size_t Encode(const BYTE* px, size_t width, BYTE* out) override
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
    // them on. The pending states always come from Out (0), so only Out's,
    // Even's and Odd's way back go into the result, 3 bits a state.
    static uint16_t Relax(uint64_t m, uint64_t encoded, Costs& c)
    {
        const uint64_t pixels = kAbsolutePixel8 * m << 3;
        const uint64_t out = Closed(c) + (kByte8 * encoded << 3);
        const uint64_t one = c[kOut8] + (Barred(m != 1) << 3);
        const uint64_t two = c[kOut8] + (Barred(m != 2) << 3);
        // Absolute runs whose count keeps the token's parity, and those that
        // flip it.
        const uint64_t same =
            std::min(std::min(Candidate(c[kOut8], kHeader8 + Barred(m < 3), kOut8),
                              Candidate(c[kTwo8], kHeader8 + 2 * kAbsolutePixel8, kTwo8)),
                     Candidate(c[kEven8], 0, kEven8)) +
            pixels;
        const uint64_t flip = std::min(Candidate(c[kOne8], kHeader8 + kAbsolutePixel8, kOne8),
                                       Candidate(c[kOdd8], 0, kOdd8)) +
                              pixels;
        const uint64_t swap = (same ^ flip) & (0 - (m & 1));
        const uint64_t even = same ^ swap, odd = flip ^ swap;
        constexpr uint64_t kCost = ~uint64_t{7};
        c = {out & kCost, one, two, even & kCost, odd & kCost};
        return static_cast<uint16_t>((out & 7) | (even & 7) << 3 * kEven8 | (odd & 7) << 3 * kOdd8);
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
    std::vector<uint16_t> m_back;     // each token's way back (Relax)
    std::vector<uint32_t> m_switches; // tokens where absorbed and encoded alternate, last first
    bool m_firstAbsorbed = false;
};

} // namespace

std::unique_ptr<RowEncoder> MakeRowEncoder8()
{
    return std::make_unique<RowEncoder8>();
}

} // namespace zeb::rle::detail
