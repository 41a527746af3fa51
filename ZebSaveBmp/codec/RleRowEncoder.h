// Shared parts of the run-length codec: the format's constants, the row
// encoders' interface, and the small helpers the encoders and the decoder
// use. Internal to the codec.
#pragma once

#include "ZebSaveBmp/codec/RleCodec.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace zeb::rle::detail
{

constexpr BYTE kEscape = 0;
constexpr BYTE kEndOfLine = 0;
constexpr BYTE kEndOfBitmap = 1;
constexpr BYTE kDelta = 2;
constexpr size_t kMaxCount = 255;  // pixels in one encoded or absolute run
constexpr size_t kMinAbsolute = 3; // counts 0..2 after an escape are markers

// Turns one row into encoded and absolute runs, without the end-of-line
// marker; keeps its buffers from row to row. `out` has room for two bytes a
// pixel and 16 more.
class RowEncoder
{
  public:
    virtual ~RowEncoder() = default;
    virtual size_t Encode(const BYTE* row, size_t width, BYTE* out) = 0;
};

std::unique_ptr<RowEncoder> MakeRowEncoder8(); // a byte a pixel
std::unique_ptr<RowEncoder> MakeRowEncoder4(); // two pixels a byte, high nibble first

inline uint64_t Load64(const BYTE* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// 0x80 in every byte of v that is zero, 0 elsewhere (exact, no carries
// between bytes).
inline uint64_t ZeroBytes(uint64_t v)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

inline size_t CeilDiv(size_t a, size_t b)
{
    return (a + b - 1) / b;
}

// Length of the next piece of an absolute stretch of `remaining` pixels:
// `preferred` keeps the pieces free of padding, and the last piece must
// still be long enough to be an absolute run.
inline size_t AbsolutePiece(size_t remaining, size_t preferred)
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

} // namespace zeb::rle::detail
