/*
 * Checks run-length streams the slow, plain way, so that a faster codec can be held against the
 * results. Indices live in an IndexImage, whose Get and Set hide from the other code whether a
 * pixel is a byte or a nibble. OptimalStreamSize sums a dynamic program per row, which learns from
 * RunReach which encoded runs are possible and from AbsoluteRunSize what the others cost.
 * ReadStrictly and ReferenceDecode both walk a stream two bytes at a time with a byte position and
 * an x, y cursor; the first stops at any departure from the strict form, the second draws what it
 * can and returns a status.
 */
#include "support/RleReference.h"

#include <algorithm>
#include <sstream>

namespace zeb::test
{

using zeb::rle::Format;

namespace
{

// Two bytes of code and count, then the data padded to an even number of bytes. Five Rle8 pixels
// cost 2 + 5 + 1 = 8; six Rle4 pixels fill three bytes, padded to four, so they cost 2 + 2 * (9 /
// 4) = 6.
size_t AbsoluteRunSize(Format format, size_t pixels)
{
    return format == Format::Rle8 ? 2 + pixels + (pixels & 1) : 2 + 2 * ((pixels + 3) / 4);
}

// For each pixel, the longest encoded run that can end on it: equal pixels
// (Rle8) or pixels that repeat the one two places before (Rle4).
std::vector<size_t> RunReach(Format format, const std::vector<BYTE>& px)
{
    std::vector<size_t> reach(px.size());
    for (size_t j = 0; j < px.size(); ++j)
    {
        if (format == Format::Rle8)
        {
            reach[j] = j > 0 && px[j] == px[j - 1] ? reach[j - 1] + 1 : 1;
        }
        else
        {
            // Two neighbours always fit one Rle4 run, since its two nibbles alternate, so the
            // reach is at least 2 from the second pixel on. For 1 2 1 2 2 the reaches are 1, 2, 3,
            // 4, 2.
            reach[j] = j < 2 ? j + 1 : px[j] == px[j - 2] ? reach[j - 1] + 1 : 2;
        }
    }
    return reach;
}

size_t OptimalRowSize(Format format, const std::vector<BYTE>& px, AbsoluteLengths lengths)
{
    const size_t step = format == Format::Rle4 && lengths == AbsoluteLengths::EvenForRle4 ? 2 : 1;
    // After a zero byte the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so 3 is
    // the shortest absolute run. With even lengths only, that becomes 4.
    const size_t shortest = step == 2 ? 4 : 3;
    constexpr size_t kMax = 255;
    const std::vector<size_t> reach = RunReach(format, px);
    // best[n] is the fewest bytes for the first n pixels, found by trying each run that could come
    // last. Five different Rle8 pixels cost 10 as encoded runs but 8 as one absolute run.
    std::vector<size_t> best(px.size() + 1, SIZE_MAX);
    best[0] = 0;
    for (size_t end = 1; end <= px.size(); ++end)
    {
        // A run of one pixel is possible everywhere, so best[end] is finite after this loop and no
        // sum starts from SIZE_MAX.
        for (size_t len = 1; len <= std::min(kMax, reach[end - 1]); ++len)
        {
            best[end] = std::min(best[end], best[end - len] + 2);
        }
        for (size_t len = shortest; len <= std::min(kMax, end); len += step)
        {
            best[end] = std::min(best[end], best[end - len] + AbsoluteRunSize(format, len));
        }
    }
    return best[px.size()];
}

std::vector<BYTE> RowPixels(const IndexImage& image, LONG y)
{
    std::vector<BYTE> px(static_cast<size_t>(image.width));
    for (LONG x = 0; x < image.width; ++x)
    {
        px[static_cast<size_t>(x)] = image.Get(x, y);
    }
    return px;
}

std::string At(size_t offset, LONG x, LONG y, const std::string& what)
{
    std::ostringstream s;
    s << what << " at byte " << offset << " (pixel " << x << ", line " << y << ")";
    return s.str();
}

} // namespace

// Members initialize in declaration order, so rowBytes is ready when bits is sized from it. Five
// Rle4 pixels take (5 + 1) / 2 = 3 bytes.
IndexImage::IndexImage(Format f, LONG w, LONG h, size_t extraRowBytes)
    : format(f), width(w), height(h),
      rowBytes((f == Format::Rle8 ? static_cast<size_t>(w) : (static_cast<size_t>(w) + 1) / 2) +
               extraRowBytes),
      bits(rowBytes * static_cast<size_t>(h))
{
}

BYTE IndexImage::Get(LONG x, LONG y) const
{
    const BYTE* row = Row(y);
    if (format == Format::Rle8)
    {
        return row[x];
    }
    const BYTE b = row[x / 2];
    return x & 1 ? b & 15 : b >> 4;
}

// x and y must lie inside the image; the readers below test that before they write. With Rle4 only
// the low four bits of index are kept, and the neighbour's nibble stays.
void IndexImage::Set(LONG x, LONG y, BYTE index)
{
    BYTE* row = Row(y);
    if (format == Format::Rle8)
    {
        row[x] = index;
        return;
    }
    BYTE& b = row[x / 2];
    b = x & 1 ? static_cast<BYTE>((b & 0xF0) | (index & 15))
              : static_cast<BYTE>((b & 0x0F) | (index & 15) << 4);
}

bool IndexImage::SamePixels(const IndexImage& other) const
{
    return FirstDifference(*this, other).empty();
}

// The formats are not compared: an Rle8 and an Rle4 image with the same indices count as equal.
std::string FirstDifference(const IndexImage& a, const IndexImage& b)
{
    if (a.width != b.width || a.height != b.height)
    {
        return "the sizes differ";
    }
    for (LONG y = 0; y < a.height; ++y)
    {
        for (LONG x = 0; x < a.width; ++x)
        {
            if (a.Get(x, y) != b.Get(x, y))
            {
                std::ostringstream s;
                s << "(" << x << ", " << y << "): " << int(a.Get(x, y)) << " vs "
                  << int(b.Get(x, y));
                return s.str();
            }
        }
    }
    return "";
}

// Two rows of four equal pixels take 2 bytes each, plus 2 for the end of line between them and 2
// for the end of bitmap: 8.
size_t OptimalStreamSize(const IndexImage& image, AbsoluteLengths lengths)
{
    size_t total = 2; // the end of bitmap
    for (LONG y = 0; y < image.height; ++y)
    {
        total += OptimalRowSize(image.format, RowPixels(image, y), lengths) +
                 (y + 1 < image.height ? 2 : 0);
    }
    return total;
}

std::string ReadStrictly(const std::vector<BYTE>& s, IndexImage& out)
{
    const bool rle8 = out.format == Format::Rle8;
    size_t pos = 0;
    LONG x = 0, y = 0;
    auto put = [&](BYTE index) { out.Set(x++, y, index); };
    while (true)
    {
        // pos never passes s.size(), so this unsigned difference cannot wrap.
        if (s.size() - pos < 2)
        {
            return At(pos, x, y, "the stream ends without an end of bitmap");
        }
        const BYTE first = s[pos], second = s[pos + 1];
        const size_t at = pos;
        pos += 2;
        if (first)
        {
            if (y >= out.height || x + first > out.width)
            {
                return At(at, x, y, "an encoded run leaves the row");
            }
            for (int k = 0; k < first; ++k)
            {
                put(rle8 ? second : k & 1 ? second & 15 : second >> 4);
            }
            continue;
        }
        if (second == 0)
        {
            if (y + 1 >= out.height || x != out.width)
            {
                return At(at, x, y, "an end of line that is not between two complete rows");
            }
            ++y;
            x = 0;
            continue;
        }
        if (second == 1)
        {
            // An image without rows is complete before any run.
            const bool done = out.height == 0 || (y + 1 == out.height && x == out.width);
            if (!done)
            {
                return At(at, x, y, "an end of bitmap before the last row is complete");
            }
            if (pos != s.size())
            {
                return At(at, x, y, "bytes behind the end of bitmap");
            }
            return "";
        }
        if (second == 2)
        {
            return At(at, x, y, "a delta");
        }
        if (!rle8 && (second & 1))
        {
            return At(at, x, y, "an Rle4 absolute run of odd length");
        }
        // Six Rle4 pixels need three data bytes and one of padding; all four must be present
        // before any is read.
        const size_t cbData = rle8 ? second : (second + 1u) / 2;
        const size_t cbPadded = cbData + (cbData & 1);
        if (s.size() - pos < cbPadded)
        {
            return At(at, x, y, "an absolute run cut by the end of the stream");
        }
        if (y >= out.height || x + second > out.width)
        {
            return At(at, x, y, "an absolute run leaves the row");
        }
        for (int k = 0; k < second; ++k)
        {
            const BYTE b = s[pos + (rle8 ? k : k / 2)];
            put(rle8 ? b : k & 1 ? b & 15 : b >> 4);
        }
        if (cbData & 1 && s[pos + cbData] != 0)
        {
            return At(at, x, y, "padding that is not zero");
        }
        pos += cbPadded;
    }
}

zeb::rle::DecodeResult ReferenceDecode(const BYTE* s, size_t cb, IndexImage& out)
{
    using zeb::rle::DecodeStatus;
    const bool rle8 = out.format == Format::Rle8;
    for (LONG y = 0; y < out.height; ++y)
    {
        for (LONG x = 0; x < out.width; ++x)
        {
            out.Set(x, y, 0);
        }
    }
    size_t pos = 0;
    LONG x = 0, y = 0;
    // Once set, this overrides every later status: a run over the right edge gives RanOffImage
    // even when an end of bitmap follows.
    bool damaged = false;
    auto result = [&](DecodeStatus status) {
        return zeb::rle::DecodeResult{damaged ? DecodeStatus::RanOffImage : status, pos};
    };
    auto put = [&](BYTE index) {
        if (x < out.width)
        {
            out.Set(x++, y, index);
        }
        else
        {
            damaged = true;
        }
    };
    while (cb - pos >= 2)
    {
        const BYTE first = s[pos], second = s[pos + 1];
        pos += 2;
        if (first || second >= 3)
        {
            if (y >= out.height)
            {
                damaged = true;
                return result(DecodeStatus::RanOffImage);
            }
        }
        if (first)
        {
            for (int k = 0; k < first; ++k)
            {
                put(rle8 ? second : k & 1 ? second & 15 : second >> 4);
            }
            continue;
        }
        if (second == 1)
        {
            return result(DecodeStatus::Complete);
        }
        // An end of line is a move to column 0 of the next row; a delta replaces both targets with
        // offsets from the cursor.
        LONG nx = 0, ny = y + 1;
        if (second == 2)
        {
            if (cb - pos < 2)
            {
                pos = cb;
                return result(DecodeStatus::EndedEarly);
            }
            nx = x + s[pos];
            ny = y + s[pos + 1];
            pos += 2;
        }
        if (second <= 2)
        {
            // The cursor may rest just past the last column or row, as it does after an end of
            // line behind the last row.
            if (nx > out.width || ny > out.height)
            {
                damaged = true;
                return result(DecodeStatus::RanOffImage);
            }
            x = nx;
            y = ny;
            continue;
        }
        for (int k = 0; k < second; ++k)
        {
            const size_t at = pos + (rle8 ? k : k / 2);
            if (at >= cb)
            {
                // A cut run still counts as damaged if its lost pixels would have left the row.
                // With width 5, a run of 6 cut after 4 pixels stops at x = 4, and 4 + 2 > 5.
                damaged = damaged || x + (second - k) > out.width;
                break;
            }
            put(rle8 ? s[at] : k & 1 ? s[at] & 15 : s[at] >> 4);
        }
        const size_t cbData = rle8 ? second : (second + 1u) / 2;
        pos = std::min(cb, pos + cbData + (cbData & 1));
    }
    pos = cb;
    return result(DecodeStatus::EndedEarly);
}

} // namespace zeb::test
