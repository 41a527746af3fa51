/*
 * Converts rows of pixels from one bitmap format to another. The RowConverter constructor picks a
 * path once from the two formats, and Convert then runs that path for each row. Same encodings are
 * copied, indexed pairs go through a small index map, and 24-bit and XRGB rows have direct loops.
 * Any other pair is decoded into m_row as 0x00RRGGBB and encoded from there, with NearestIndex
 * finding the color index for indexed targets. The scratch buffers belong to the converter, so one
 * converter cannot serve two threads at once. With m_stream set, stores may bypass the caches, and
 * Finish has to follow the last row.
 */
#include "ZebSaveBmp/platform/convert/Convert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEB_GDI_SSSE3 1
#endif

namespace zeb::platform::gdi
{
namespace
{

// True for the 32-bit layout whose low three bytes already are the 0x00RRGGBB value, so no channel
// needs shifting or scaling.
bool IsXrgb(const PixelFormat& f)
{
    return f.bits == 32 && std::equal(f.masks, f.masks + 3, bmp::kMasks888);
}

// Drops rgbReserved, so the top byte is zero as in every decoded pixel.
uint32_t ColorOf(const RGBQUAD& q)
{
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

#ifdef ZEB_GDI_SSSE3
// Sixteen pixels at a time: each group of four loses its fourth bytes in one
// shuffle, and the three-byte pixels are laid end to end in three stores,
// plain or past the caches (then the output must start on a 16-byte
// boundary). Returns the pixels done.
template <bool kPastCaches>
__attribute__((target("ssse3"))) LONG Xrgb32ToRgb24Ssse3(const BYTE* src, BYTE* dst, LONG width)
{
    // An index of -1 makes the shuffle write a zero byte. The last four bytes of each group are
    // therefore zero, and neighbours can be joined below with a plain OR.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const auto store = [](__m128i* out, __m128i v) {
        if constexpr (kPastCaches)
        {
            _mm_stream_si128(out, v);
        }
        else
        {
            _mm_storeu_si128(out, v);
        }
    };
    LONG x = 0;
    for (; x + 16 <= width; x += 16, src += 64, dst += 48)
    {
        const __m128i* in = reinterpret_cast<const __m128i*>(src);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
        __m128i* out = reinterpret_cast<__m128i*>(dst);
        // Four groups of 12 bytes fill three stores of 16: all of a with 4 bytes of b, the other 8
        // of b with 8 of c, the last 4 of c with all of d.
        store(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        store(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        store(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    return x;
}

// Only the function marked with the target attribute is compiled for SSSE3, so this has to be
// asked before calling it. The static keeps the answer after the first call.
bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Copies n bytes, storing past the caches where dst is 16-byte aligned.
void StreamBytes(const BYTE* src, BYTE* dst, size_t n)
{
    // Bytes up to the next 16-byte boundary: an address ending in 5 gives 11. The minimum keeps a
    // short run from being overrun.
    const size_t head = std::min(n, size_t(-reinterpret_cast<uintptr_t>(dst) & 15));
    std::memcpy(dst, src, head);
    src += head;
    dst += head;
    n -= head;
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    const __m128i* in = reinterpret_cast<const __m128i*>(src);
    const size_t blocks = n / 64;
    for (size_t i = 0; i < blocks; ++i, in += 4, out += 4)
    {
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        _mm_stream_si128(out, a);
        _mm_stream_si128(out + 1, b);
        _mm_stream_si128(out + 2, c);
        _mm_stream_si128(out + 3, d);
    }
    // The 0 to 63 bytes left over go through an ordinary copy.
    std::memcpy(out, in, n - blocks * 64);
}
#endif

void Xrgb32ToRgb24Pixels(const BYTE* src, BYTE* dst, LONG width)
{
    for (LONG x = 0; x < width; ++x, src += 4, dst += 3)
    {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void Xrgb32ToRgb24(const BYTE* src, BYTE* dst, LONG width, bool stream)
{
    LONG x = 0;
#ifdef ZEB_GDI_SSSE3
    if (HasSsse3() && stream)
    {
        // Pixels one by one until the output is on a 16-byte boundary:
        // 11 pixels move it by 33 bytes, 1 past a multiple of 16.
        const uintptr_t short16 = -reinterpret_cast<uintptr_t>(dst) & 15;
        // With dst 5 bytes short of a boundary, 5 * 11 % 16 = 7 pixels, which are 21 bytes: 5 to
        // reach the boundary and 16 more. In a row shorter than the lead, nothing is left for the
        // aligned stores.
        const LONG lead = std::min<LONG>(width, LONG(short16 * 11 % 16));
        Xrgb32ToRgb24Pixels(src, dst, lead);
        x = lead +
            Xrgb32ToRgb24Ssse3<true>(src + 4 * size_t(lead), dst + 3 * size_t(lead), width - lead);
    }
    else if (HasSsse3())
    {
        x = Xrgb32ToRgb24Ssse3<false>(src, dst, width);
    }
    // x counts the pixels done so far, so the loops below finish the row from here, or do all of
    // it without SSSE3.
    src += 4 * size_t(x);
    dst += 3 * size_t(x);
#else
    (void)stream;
#endif
    // Eight pixels make three whole 64-bit words. Each word is stored on its
    // own: assembling the output in memory piecewise would stall on store
    // forwarding.
    for (; x + 8 <= width; x += 8, src += 32, dst += 24)
    {
        uint64_t in[4];
        std::memcpy(in, src, 32);
        const uint64_t p0 = in[0] & 0xFFFFFF, p1 = (in[0] >> 32) & 0xFFFFFF;
        const uint64_t p2 = in[1] & 0xFFFFFF, p3 = (in[1] >> 32) & 0xFFFFFF;
        const uint64_t p4 = in[2] & 0xFFFFFF, p5 = (in[2] >> 32) & 0xFFFFFF;
        const uint64_t p6 = in[3] & 0xFFFFFF, p7 = (in[3] >> 32) & 0xFFFFFF;
        const uint64_t out0 = p0 | (p1 << 24) | (p2 << 48);
        // p2 and p5 straddle two words. The shift by 48 left only the low 16 bits of p2 in out0,
        // so its top byte starts out1; out1 likewise takes one byte of p5 and out2 the other two.
        const uint64_t out1 = (p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56);
        const uint64_t out2 = (p5 >> 8) | (p6 << 16) | (p7 << 40);
        std::memcpy(dst, &out0, 8);
        std::memcpy(dst + 8, &out1, 8);
        std::memcpy(dst + 16, &out2, 8);
    }
    Xrgb32ToRgb24Pixels(src, dst, width - x);
}

// Reads exactly three bytes a pixel, so nothing past the row's last pixel is touched. The fourth
// output byte is written as zero.
void Rgb24ToXrgb32(const BYTE* src, BYTE* dst, LONG width)
{
    for (LONG x = 0; x < width; ++x, src += 3, dst += 4)
    {
        const uint32_t v = uint32_t(src[0]) | (uint32_t(src[1]) << 8) | (uint32_t(src[2]) << 16);
        std::memcpy(dst, &v, 4);
    }
}

} // namespace

// Zero marks an empty slot. Stored keys have the top bit set, so black, whose value is 0, is not
// mistaken for a cached color.
NearestIndex::NearestIndex(const std::vector<RGBQUAD>& colors)
    : m_colors(colors), m_keys(size_t(1) << kCacheBits, 0), m_values(size_t(1) << kCacheBits, 0)
{
}

BYTE NearestIndex::operator()(uint32_t rgb)
{
    // The product wraps at 32 bits and its top kCacheBits bits choose the slot. Two colors that
    // share a slot simply replace each other, which costs a new search but never gives a wrong
    // index.
    const size_t slot = (rgb * 2654435761u) >> (32 - kCacheBits);
    const uint32_t key = rgb | 0x80000000u;
    if (m_keys[slot] != key)
    {
        m_keys[slot] = key;
        m_values[slot] = Search(rgb);
    }
    return m_values[slot];
}

// Linear search by squared RGB distance, at most 3 * 255 * 255 = 195075, which fits an int. Ties
// go to the lower index, an exact match ends the loop, and an empty table yields 0.
BYTE NearestIndex::Search(uint32_t rgb) const
{
    const int r = int((rgb >> 16) & 0xFF);
    const int g = int((rgb >> 8) & 0xFF);
    const int b = int(rgb & 0xFF);
    size_t best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (size_t i = 0; i < m_colors.size() && bestDistance > 0; ++i)
    {
        const int dr = r - m_colors[i].rgbRed;
        const int dg = g - m_colors[i].rgbGreen;
        const int db = b - m_colors[i].rgbBlue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return BYTE(best);
}

RowConverter::RowConverter(const PixelFormat& from, const PixelFormat& to)
    : m_from(from), m_to(to), m_fromOps(bmp::PrimitivesOf(from.bits)),
      m_toOps(bmp::PrimitivesOf(to.bits)), m_fromXrgb(IsXrgb(from)), m_toXrgb(IsXrgb(to))
{
    if (from.Indexed())
    {
        for (size_t i = 0; i < from.colors.size() && i < m_palette.size(); ++i)
        {
            m_palette[i] = ColorOf(from.colors[i]);
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        // An indexed format has no channel masks to read, so it gets channels of mask 0, which its
        // paths do not use.
        m_fromChannels[i] =
            bmp::Replication(bmp::Channel::OfMask(from.Indexed() ? 0 : from.masks[i]));
        m_toChannels[i] = bmp::Replication(bmp::Channel::OfMask(to.Indexed() ? 0 : to.masks[i]));
    }
    if (to.Indexed())
    {
        // Has to exist before the index map below is filled, which searches through it.
        m_nearest = std::make_unique<NearestIndex>(to.colors);
    }
    if (from.SameEncoding(to))
    {
        m_path = Path::Copy;
    }
    else if (from.Indexed() && to.Indexed())
    {
        m_path = Path::IndexMap;
        // One search per possible source index, 16 for a 4-bit source, replaces a search per
        // pixel.
        for (unsigned i = 0; i < (1u << from.bits); ++i)
        {
            m_indexMap[i] = (*m_nearest)(m_palette[i]);
        }
    }
    else if (m_fromXrgb && to.bits == 24)
    {
        m_path = Path::Xrgb32ToRgb24;
    }
    else if (from.bits == 24 && m_toXrgb)
    {
        m_path = Path::Rgb24ToXrgb32;
    }
}

// A width of zero or less leaves dst untouched. On the general path Reserve comes first, because
// Decode and Encode write into the scratch buffers without checking their size.
void RowConverter::Convert(const BYTE* src, BYTE* dst, LONG width)
{
    if (width <= 0)
    {
        return;
    }
    switch (m_path)
    {
    case Path::Copy:
        CopyPixels(src, dst, width);
        return;
    case Path::IndexMap:
        MapIndices(src, dst, width);
        return;
    case Path::Xrgb32ToRgb24:
        Xrgb32ToRgb24(src, dst, width, m_stream);
        return;
    case Path::Rgb24ToXrgb32:
        Rgb24ToXrgb32(src, dst, width);
        return;
    case Path::General:
        break;
    }
    Reserve(width);
    Decode(src, width);
    Encode(dst, width);
}

void RowConverter::CopyPixels(const BYTE* src, BYTE* dst, LONG width) const
{
    const uint64_t totalBits = uint64_t(width) * m_from.bits;
    const size_t whole = size_t(totalBits >> 3);
#ifdef ZEB_GDI_SSSE3
    if (m_stream)
    {
        StreamBytes(src, dst, whole);
    }
    else
#endif
    {
        std::memcpy(dst, src, whole);
    }
    const unsigned rest = unsigned(totalBits & 7);
    if (rest)
    {
        // The leftmost pixel sits in the high bits. Five 4-bit pixels are 20 bits: two whole bytes
        // and rest 4, so keep is 0x0F and the low half of the third byte stays as dst had it.
        const BYTE keep = BYTE(0xFFu >> rest);
        dst[whole] = BYTE((dst[whole] & keep) | (src[whole] & ~keep));
    }
}

// Streamed stores are weakly ordered. The fence makes them visible before any later store, such as
// one telling another thread that the rows are ready.
void RowConverter::Finish() const
{
#ifdef ZEB_GDI_SSSE3
    if (m_stream)
    {
        _mm_sfence();
    }
#endif
}

// Both buffers grow together and never shrink, so checking one size is enough and narrower rows
// reuse the memory.
void RowConverter::Reserve(LONG width)
{
    if (m_row.size() < size_t(width))
    {
        m_row.resize(size_t(width));
        m_indices.resize(size_t(width));
    }
}

// Maps in place: the unpacked source indices are overwritten with target indices, then packed.
void RowConverter::MapIndices(const BYTE* src, BYTE* dst, LONG width)
{
    Reserve(width);
    BYTE* indices = m_indices.data();
    m_fromOps->unpackIndices(src, 0, size_t(width), indices);
    for (LONG x = 0; x < width; ++x)
    {
        indices[x] = m_indexMap[indices[x]];
    }
    m_toOps->packIndices(dst, 0, size_t(width), indices);
}

void RowConverter::Decode(const BYTE* src, LONG width)
{
    DWORD* out = m_row.data();
    if (m_from.Indexed())
    {
        BYTE* indices = m_indices.data();
        m_fromOps->unpackIndices(src, 0, size_t(width), indices);
        for (LONG x = 0; x < width; ++x)
        {
            out[x] = m_palette[indices[x]];
        }
        return;
    }
    // 24-bit values are already 0x00RRGGBB.
    m_fromOps->readRun(src, 0, size_t(width), out);
    if (m_from.bits == 24)
    {
        return;
    }
    for (LONG x = 0; x < width; ++x)
    {
        const DWORD v = out[x];
        // Clearing the unused fourth byte also lets equal colors share one key in NearestIndex.
        out[x] = m_fromXrgb
                     ? (v & 0x00FFFFFF)
                     : (uint32_t(m_fromChannels[0].Read(v)) << 16) |
                           (uint32_t(m_fromChannels[1].Read(v)) << 8) | m_fromChannels[2].Read(v);
    }
}

// Works in place on m_row, so the decoded colors are gone afterwards and each call needs a fresh
// Decode.
void RowConverter::Encode(BYTE* dst, LONG width)
{
    DWORD* in = m_row.data();
    if (m_to.Indexed())
    {
        BYTE* indices = m_indices.data();
        for (LONG x = 0; x < width; ++x)
        {
            indices[x] = (*m_nearest)(in[x]);
        }
        m_toOps->packIndices(dst, 0, size_t(width), indices);
        return;
    }
    // 24-bit and XRGB targets take 0x00RRGGBB as it is; other masks need each channel fitted to
    // its own width and position.
    if (m_to.bits != 24 && !m_toXrgb)
    {
        for (LONG x = 0; x < width; ++x)
        {
            const uint32_t c = in[x];
            in[x] = m_toChannels[0].Write(BYTE(c >> 16)) | m_toChannels[1].Write(BYTE(c >> 8)) |
                    m_toChannels[2].Write(BYTE(c));
        }
    }
    m_toOps->writeRun(dst, 0, size_t(width), in);
}

} // namespace zeb::platform::gdi
