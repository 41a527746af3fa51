// Decodes arbitrary bytes as a BI_RLE8 or BI_RLE4 stream and checks what the
// decoder promises: no read past the stream (the sanitizers watch), nothing
// written outside the rows' pixels, a byte count within the stream; then
// encodes the decoded image and checks that it decodes back exactly.
//
// Input: byte 0 bit 0 picks Rle4, bit 1 a negative stride; bytes 1-2 and 3-4
// are the width and the height (little-endian, modulo 513, the height cut
// to keep the image within 16K pixels); the rest is the stream.
#include "ZebSaveBmp/codec/RleCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using zeb::rle::Format;

constexpr BYTE kGuard = 0xA5;
constexpr size_t kGuardBytes = 3;

void Check(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}

// Rows with guard bytes behind each, in memory order; line 0 of the stream is
// the first row or, with a negative stride, the last.
class Rows
{
  public:
    Rows(Format format, LONG width, LONG height, bool backwards)
        : m_format(format), m_width(static_cast<size_t>(width)),
          m_height(static_cast<size_t>(height)),
          m_pixelBytes(format == Format::Rle8 ? m_width : (m_width + 1) / 2),
          m_stride(m_pixelBytes + kGuardBytes), m_backwards(backwards),
          m_bits(m_stride * m_height, kGuard)
    {
    }
    BYTE* Line0()
    {
        return m_backwards && m_height ? &m_bits[(m_height - 1) * m_stride] : m_bits.data();
    }
    ptrdiff_t Stride() const
    {
        return m_backwards ? -static_cast<ptrdiff_t>(m_stride) : static_cast<ptrdiff_t>(m_stride);
    }
    void CheckGuards() const
    {
        for (size_t y = 0; y < m_height; ++y)
        {
            const BYTE* row = &m_bits[y * m_stride];
            for (size_t i = m_pixelBytes; i < m_stride; ++i)
            {
                Check(row[i] == kGuard);
            }
            if (m_format == Format::Rle4 && (m_width & 1))
            {
                Check((row[m_pixelBytes - 1] & 15) == (kGuard & 15));
            }
        }
    }
    bool SamePixels(const Rows& other) const
    {
        for (size_t y = 0; y < m_height; ++y)
        {
            const BYTE* a = &m_bits[y * m_stride];
            const BYTE* b = &other.m_bits[y * m_stride];
            const size_t whole = m_format == Format::Rle8 ? m_width : m_width / 2;
            if (std::memcmp(a, b, whole) != 0)
            {
                return false;
            }
            if (m_format == Format::Rle4 && (m_width & 1) && (a[whole] >> 4) != (b[whole] >> 4))
            {
                return false;
            }
        }
        return true;
    }

  private:
    Format m_format;
    size_t m_width, m_height, m_pixelBytes, m_stride;
    bool m_backwards;
    std::vector<BYTE> m_bits;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
    {
        return 0;
    }
    const Format format = data[0] & 1 ? Format::Rle4 : Format::Rle8;
    const bool backwards = data[0] & 2;
    // Up to 512 x 512, but no more than 16K pixels, which keeps runs fast.
    const LONG width = (data[1] | data[2] << 8) % 513;
    const LONG height =
        std::min<LONG>((data[3] | data[4] << 8) % 513, 16384 / std::max<LONG>(width, 1));
    // A buffer of exactly the stream's size, so that any overread is caught.
    const std::vector<BYTE> stream(data + 5, data + size);

    Rows decoded(format, width, height, backwards);
    const zeb::rle::DecodeResult r = zeb::rle::Decode(
        format, stream.data(), stream.size(), decoded.Line0(), decoded.Stride(), width, height);
    Check(r.cbConsumed <= stream.size());
    decoded.CheckGuards();
    // What the reader counts of a stream is what the decoder reads of it,
    // as long as nothing stopped the decoder before the stream's end.
    const size_t cbCounted = zeb::rle::StreamLength(format, stream.data(), stream.size());
    Check(cbCounted <= stream.size());
    if (r.status != zeb::rle::DecodeStatus::RanOffImage)
    {
        Check(cbCounted == r.cbConsumed);
    }

    std::vector<BYTE> again;
    zeb::rle::Encode(format, decoded.Line0(), decoded.Stride(), width, height, again);
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    Check(again.size() <= 2 * w * h + 2 * h + 2); // never more than two bytes a pixel
    Rows back(format, width, height, backwards);
    const zeb::rle::DecodeResult r2 = zeb::rle::Decode(format, again.data(), again.size(),
                                                       back.Line0(), back.Stride(), width, height);
    Check(r2.status == zeb::rle::DecodeStatus::Complete && r2.cbConsumed == again.size());
    back.CheckGuards();
    Check(back.SamePixels(decoded));
    return 0;
}
