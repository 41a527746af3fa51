// The run-length codec behind GetDIBits and SetDIBits.
//
// The encoder cuts each row into tokens (for Rle8: runs of three or more
// equal pixels and the gaps between them; for Rle4: the longest stretches
// that alternate two values) and chooses, with a dynamic program over the
// tokens, which of them are written as encoded runs and which join absolute
// runs. The program's states are the few things the cost of what follows
// depends on: whether an absolute run is open, whether it is still too short
// to be one, and its length modulo the padding. That keeps the work per
// token constant, and the result is the optimum of the format but for a few
// bytes where an absolute stretch exceeds the 255 pixels of one run.
//
// The decoder reads op by op, with wide writes that may run ahead of the
// cursor inside the row; what the cursor skips is zeroed as it goes.
#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/codec/RleRowEncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace zeb::rle
{
namespace
{

using namespace detail;

// ---------------------------------------------------------------- encoding

void EncodeRows(RowEncoder& encoder, const BYTE* rows, ptrdiff_t stride, size_t width,
                size_t height, bool endsImage, std::vector<BYTE>& out)
{
    // No row takes more than two bytes a pixel; Writer::Copy may overshoot by 15.
    std::vector<BYTE> row(2 * width + 32);
    for (size_t y = 0; y < height; ++y)
    {
        const BYTE* px = rows + static_cast<ptrdiff_t>(y) * stride;
        const size_t n = encoder.Encode(px, width, row.data());
        row[n] = kEscape;
        row[n + 1] = y + 1 < height || !endsImage ? kEndOfLine : kEndOfBitmap;
        out.insert(out.end(), row.data(), row.data() + n + 2);
    }
}

// ---------------------------------------------------------------- decoding

// The rows being decoded into, addressed by pixel: a byte each (Rle8) or a
// nibble each, high first (Rle4). Callers clip every write to the row. An
// exact canvas is written only where the stream puts pixels: its fast
// writes, which run past the pixels they are given, are off.
template <Format kFormat> class Canvas
{
  public:
    Canvas(BYTE* rows, ptrdiff_t stride, size_t width, size_t height, bool exact)
        : m_rows(rows), m_stride(stride), m_width(width), m_height(height), m_exact(exact)
    {
    }
    bool Exact() const
    {
        return m_exact;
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
            if (!m_exact && count <= 16 && m_width - x >= 16)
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
            if (!m_exact && count <= 32 && m_width - x >= 32 && readable >= 32)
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
    bool m_exact;
};

// Reads the stream op by op. The pixels from the cursor on are not yet
// defined (a fast write may have left bytes behind it); whatever the cursor
// passes without writing, and whatever it never reaches, is zeroed, so every
// pixel ends written or 0 without clearing the rows first. On an exact
// canvas nothing is zeroed: what the stream does not write keeps its value.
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
        return {m_damaged ? DecodeStatus::RanOffImage : status, m_pos, m_stopped};
    }
    DecodeResult Stopped()
    {
        m_damaged = true;
        m_stopped = true;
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
        if (m_canvas.Exact() || m_y >= m_canvas.Height())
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
    bool m_stopped = false;
};

template <Format kFormat>
DecodeResult DecodeAs(const BYTE* stream, size_t cbStream, BYTE* rows, ptrdiff_t stride,
                      size_t width, size_t height, bool exact)
{
    const Canvas<kFormat> canvas(rows, stride, width, height, exact);
    return Decoder<kFormat>(stream, cbStream, canvas).Run();
}

} // namespace

size_t StreamLength(Format format, const BYTE* stream, size_t cbStream)
{
    size_t pos = 0;
    while (cbStream - pos >= 2)
    {
        const BYTE count = stream[pos];
        const BYTE code = stream[pos + 1];
        pos += 2;
        if (count != kEscape || code == kEndOfLine)
        {
            continue;
        }
        if (code == kEndOfBitmap)
        {
            return pos;
        }
        // A delta's two offsets, or an absolute run padded to a whole pair.
        const size_t bytes = code == kDelta           ? 2
                             : format == Format::Rle8 ? size_t(code)
                                                      : CeilDiv(code, 2);
        const size_t skip = bytes + (bytes & 1);
        if (skip > cbStream - pos)
        {
            return cbStream;
        }
        pos += skip;
    }
    return cbStream;
}

void Encode(Format format, const BYTE* rows, ptrdiff_t stride, LONG width, LONG height,
            std::vector<BYTE>& out)
{
    if (height <= 0)
    {
        out.push_back(kEscape);
        out.push_back(kEndOfBitmap);
        return;
    }
    EncodeBand(format, rows, stride, width, height, true, out);
}

void EncodeBand(Format format, const BYTE* rows, ptrdiff_t stride, LONG width, LONG height,
                bool endsImage, std::vector<BYTE>& out)
{
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
    if (h == 0)
    {
        return;
    }
    const std::unique_ptr<RowEncoder> encoder =
        format == Format::Rle8 ? MakeRowEncoder8() : MakeRowEncoder4();
    EncodeRows(*encoder, rows, stride, w, h, endsImage, out);
}

namespace
{

DecodeResult DecodeInto(Format format, const BYTE* stream, size_t cbStream, BYTE* rows,
                        ptrdiff_t stride, LONG width, LONG height, bool exact)
{
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
    return format == Format::Rle8
               ? DecodeAs<Format::Rle8>(stream, cbStream, rows, stride, w, h, exact)
               : DecodeAs<Format::Rle4>(stream, cbStream, rows, stride, w, h, exact);
}

} // namespace

DecodeResult Decode(Format format, const BYTE* stream, size_t cbStream, BYTE* rows,
                    ptrdiff_t stride, LONG width, LONG height)
{
    return DecodeInto(format, stream, cbStream, rows, stride, width, height, false);
}

DecodeResult DecodeOnto(Format format, const BYTE* stream, size_t cbStream, BYTE* rows,
                        ptrdiff_t stride, LONG width, LONG height)
{
    return DecodeInto(format, stream, cbStream, rows, stride, width, height, true);
}

} // namespace zeb::rle
