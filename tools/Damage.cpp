/*
 * Looks for damage in the pixel data of a parsed .bmp and words it for the user. FindDamage
 * decodes a run-length stream into a buffer of its own, or takes plain rows where they lie in the
 * file, then counts the indices that fall past the colour table. Each finding becomes a phrase in
 * Damage::found, and Refusal joins those phrases into one failure. CheckDamage runs the whole
 * chain from raw bytes.
 */
#include "Damage.h"

namespace zeb::tools
{
namespace
{

using zeb::bmp::Layout;
using zeb::rle::DecodeResult;
using zeb::rle::DecodeStatus;

// The leftmost pixel sits in a byte's highest bits. With 4 bits, x = 3 gives bit 12: byte 1, shift
// 8 - 4 - 4 = 0, so its low half. Depths must be 1, 2, 4 or 8, so that no index straddles two
// bytes.
std::uint32_t IndexAt(const BYTE* row, LONG x, WORD wBits)
{
    const size_t bit = size_t(x) * wBits;
    return (row[bit / 8] >> (8 - wBits - bit % 8)) & ((1u << wBits) - 1);
}

// Pixels of the rows (cbStride apart, in the layout's depth) whose index is
// past the table. Reads no byte beyond the last pixel of the last row.
std::uint64_t CountBeyondTable(const Layout& l, const BYTE* rows)
{
    const size_t nEntries = l.palette.size();
    if (nEntries >= size_t(1) << l.bitCount)
    {
        return 0; // every index has its entry
    }
    std::uint64_t nBeyond = 0;
    for (LONG y = 0; y < l.height; ++y)
    {
        const BYTE* row = rows + size_t(y) * l.cbStride;
        for (LONG x = 0; x < l.width; ++x)
        {
            nBeyond += IndexAt(row, x, l.bitCount) >= nEntries ? 1 : 0;
        }
    }
    return nBeyond;
}

// The stream bytes the headers promise, where they promise more than the
// file holds from the stream's start to its end: a file cut short. 0 else.
size_t PromisedBeyondTheFile(const Layout& l, std::span<const BYTE> file)
{
    // Bytes after the stream mean that the file did not end inside it, whatever size the headers
    // state.
    if (l.offPixels + l.cbPixels < file.size())
    {
        return 0;
    }
    const auto headers = zeb::bmp::ParseHeaders(file);
    const size_t promised = headers.Ok() ? headers.Value().info.sizeImage : 0;
    // With 600 stream bytes at the file's end and a stated size of 1000, this gives 1000.
    return promised > l.cbPixels ? promised : 0;
}

// Call only for a stream that did not decode to Complete: whatever is not RanOffImage is worded as
// a missing end marker.
std::string StreamWords(const Layout& l, std::span<const BYTE> file, const DecodeResult& r)
{
    const std::string consumed = std::to_string(r.cbConsumed);
    if (r.status == DecodeStatus::RanOffImage)
    {
        return "the run-length stream runs off the image after " + consumed + " of its " +
               std::to_string(l.cbPixels) + " bytes";
    }
    if (const size_t promised = PromisedBeyondTheFile(l, file); promised != 0)
    {
        return "the file is cut short, its run-length stream ending without its end-of-bitmap "
               "marker after " +
               consumed + " of the " + std::to_string(promised) +
               " bytes that biSizeImage gives it";
    }
    return "the run-length stream ends without its end-of-bitmap marker after " + consumed +
           " of its " + std::to_string(l.cbPixels) + " bytes";
}

} // namespace

Damage FindDamage(const Layout& l, std::span<const BYTE> file)
{
    Damage damage;
    // The layout must come from these same bytes: subspan does not check that the range lies
    // inside the file.
    const std::span<const BYTE> pixels = file.subspan(l.offPixels, l.cbPixels);
    std::vector<BYTE> decoded;
    const BYTE* rows = pixels.data(); // plain rows are counted where they are
    if (l.RunLength())
    {
        // The new bytes are zero, so pixels that the decoder leaves unwritten count as index 0.
        decoded.resize(l.cbImage);
        damage.stream = zeb::rle::Decode(l.RunLengthFormat(), pixels.data(), pixels.size(),
                                         decoded.data(), ptrdiff_t(l.cbStride), l.width, l.height);
        rows = decoded.data();
        if (damage.stream->status != DecodeStatus::Complete)
        {
            damage.found.push_back(StreamWords(l, file, *damage.stream));
        }
    }
    // Deeper pixels hold colours, not indices, so beyondTable stays unset for them rather than 0.
    if (l.bitCount <= 8)
    {
        damage.beyondTable = CountBeyondTable(l, rows);
        if (*damage.beyondTable != 0)
        {
            damage.found.push_back(std::to_string(*damage.beyondTable) +
                                   " pixels name entries beyond the " +
                                   std::to_string(l.palette.size()) + " of the color table");
        }
    }
    return damage;
}

Status Refusal(const Damage& damage)
{
    if (damage.found.empty())
    {
        return Status::Ok();
    }
    std::string why = "it is damaged: ";
    for (const std::string& d : damage.found)
    {
        why += d + "; ";
    }
    return Status::Failure(why + "--accept-damage reads what is there");
}

Status CheckDamage(const std::vector<BYTE>& bmp)
{
    const auto parsed = zeb::bmp::Parse(bmp);
    return parsed.Ok() ? Refusal(FindDamage(parsed.Value(), bmp)) : Status::Ok();
}

} // namespace zeb::tools
