// The BI_RLE8 / BI_RLE4 codec: hand-made streams through the decoder, round
// trips of many images through both, and the encoder's size against the
// smallest stream the format allows.
#include "ZebSaveBmp/codec/RleCodec.h"
#include "support/RleReference.h"
#include "support/ZebTest.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

namespace
{

using zeb::rle::Decode;
using zeb::rle::DecodeResult;
using zeb::rle::DecodeStatus;
using zeb::rle::Encode;
using zeb::rle::Format;
using zeb::test::IndexImage;

// Both nibbles of this value are 14, so the same constant can be checked as a whole byte or,
// masked with 15, as the single nibble behind an odd Rle4 width. It is also not zero, which makes
// zeros in a decoded row proof that the decoder wrote them.
constexpr BYTE kGuard = 0xEE;

class RleCodecTest : public zeb::test::Test
{
  protected:
    static std::vector<BYTE> EncodeImage(const IndexImage& image)
    {
        std::vector<BYTE> out;
        Encode(image.format, image.bits.data(), static_cast<ptrdiff_t>(image.rowBytes), image.width,
               image.height, out);
        return out;
    }

    // Decodes into rows with guard bytes behind them (and a guard nibble
    // behind an odd Rle4 width), all preset to kGuard, and checks that the
    // guards survive.
    static DecodeResult DecodeGuarded(Format format, const std::vector<BYTE>& stream, LONG width,
                                      LONG height, IndexImage& out)
    {
        // The last argument widens the rows beyond their pixels. The loop in ExpectGuardsKept runs
        // from the end of the pixels to rowBytes, so without these extra bytes it would have
        // little or nothing to look at.
        out = IndexImage(format, width, height, 3);
        // The pixels are preset too, not only the guards. A pixel the stream skips must therefore
        // be set to 0 by Decode itself; if it were left alone, it would show up as 0xEE or nibble
        // 14.
        std::fill(out.bits.begin(), out.bits.end(), kGuard);
        // The stride is the widened rowBytes, while width counts only real pixels, so a write past
        // a row's end lands in guard bytes instead of in the next row.
        const DecodeResult r = Decode(format, stream.data(), stream.size(), out.bits.data(),
                                      static_cast<ptrdiff_t>(out.rowBytes), width, height);
        ExpectGuardsKept(out);
        return r;
    }

    static void ExpectGuardsKept(const IndexImage& image)
    {
        // Two Rle4 pixels share a byte and an odd last pixel takes a byte of its own: width 5
        // gives (5 + 1) / 2 = 3 bytes. Width 0 gives 0, so the whole row counts as guard.
        const size_t pixelBytes =
            image.format == Format::Rle8 ? image.width : (image.width + 1) / 2;
        for (LONG y = 0; y < image.height; ++y)
        {
            const BYTE* row = image.Row(y);
            for (size_t i = pixelBytes; i < image.rowBytes; ++i)
            {
                ASSERT_EQ(row[i], kGuard) << "byte " << i << " behind line " << y;
            }
            // With an odd width the high nibble of the last pixel byte is a pixel and the low one
            // is not. For width 3 the pixels end in row[1], whose low nibble must still be 14. An
            // odd width is at least 1, so pixelBytes - 1 cannot wrap.
            if (image.format == Format::Rle4 && (image.width & 1))
            {
                ASSERT_EQ(row[pixelBytes - 1] & 15, kGuard & 15) << "nibble behind line " << y;
            }
        }
    }

    // Encodes, reads the stream back strictly and with the decoder, and
    // expects the source pixels from both.
    static std::vector<BYTE> ExpectRoundTrip(const IndexImage& image)
    {
        // Two independent readers judge the stream, so a mistake shared by the encoder and the
        // decoder does not cancel out. The stream is returned so that callers can also check its
        // size or its exact bytes.
        const std::vector<BYTE> stream = EncodeImage(image);
        IndexImage strict(image.format, image.width, image.height);
        EXPECT_EQ(zeb::test::ReadStrictly(stream, strict), "");
        EXPECT_EQ(zeb::test::FirstDifference(strict, image), "") << "strict reader";
        IndexImage decoded;
        const DecodeResult r =
            DecodeGuarded(image.format, stream, image.width, image.height, decoded);
        EXPECT_EQ(r.status, DecodeStatus::Complete);
        // Everything the encoder wrote must be read: bytes left over behind the end of bitmap
        // marker would make this fail even though the pixels match.
        EXPECT_EQ(r.cbConsumed, stream.size());
        EXPECT_EQ(zeb::test::FirstDifference(decoded, image), "") << "decoder";
        return stream;
    }
};

// ---------------------------------------------------------------- images

using Painter = std::function<BYTE(LONG x, LONG y, std::mt19937& rng, unsigned colors)>;

// A kind of image: makes a fresh painter for each image (painters may keep
// state from pixel to pixel, left to right and line by line).
struct ImageKind
{
    const char* name;
    // Called once per image by Paint. Runs keeps a counter and a colour inside its painter, and a
    // painter shared between images would carry them from one image into the next.
    std::function<Painter()> make;
};

// The generator is seeded anew for each image, so the same arguments give the same pixels within
// one build. The loops must go line by line and left to right, because the painters draw from rng
// as they go and Runs expects x to start each line at 0.
IndexImage Paint(Format format, LONG width, LONG height, const ImageKind& kind, unsigned seed)
{
    IndexImage image(format, width, height);
    std::mt19937 rng(seed);
    const Painter paint = kind.make();
    for (LONG y = 0; y < height; ++y)
    {
        for (LONG x = 0; x < width; ++x)
        {
            // The modulo brings each value into the palette, so a painter may ignore colors, as
            // Flat and Dither do.
            image.Set(x, y, static_cast<BYTE>(paint(x, y, rng, image.Colors()) % image.Colors()));
        }
    }
    return image;
}

// A smooth field with a little grain, quantized: what a photo reduced to a
// palette looks like.
BYTE Photo(LONG x, LONG y, std::mt19937& rng, unsigned colors)
{
    // Without the grain the sum stays between 0.03 and 0.97, since the waves add at most 0.22 +
    // 0.2 + 0.05 to either side of 0.5. The normal distribution has no bounds, hence the clamp
    // below.
    const double v = 0.5 + 0.22 * std::sin(x * 0.031 + y * 0.011) + 0.2 * std::cos(y * 0.023) +
                     0.05 * std::sin(x * 0.29) + std::normal_distribution<double>(0, 0.012)(rng);
    // The upper limit is 0.999 and not 1 so that the product stays below colors: with 256 colours
    // the top value is 255.744, which truncates to 255, while 1.0 would give 256 and wrap to 0 in
    // a BYTE.
    return static_cast<BYTE>(std::clamp(v, 0.0, 0.999) * colors);
}

// Flat panels, frames, title bars and lines of small glyphs.
BYTE Screen(LONG x, LONG y, std::mt19937& rng, unsigned colors)
{
    // The picture is tiled with panels of 160 x 96 pixels, and wx and wy are the position within a
    // panel. Images narrower than 160 show only the left part of one panel.
    const LONG wx = x % 160, wy = y % 96;
    if (wx == 0 || wy == 0 || wx == 159)
    {
        return static_cast<BYTE>(colors - 1); // frame
    }
    if (wy < 12)
    {
        // The colour changes every 37 pixels through 1, 2, 3 and back to 1. It counts from x and
        // not wx, so the changes fall at different places in neighbouring panels.
        return static_cast<BYTE>(1 + (x / 37) % 3); // title bar
    }
    // Text takes 7 of every 10 lines, and the last 23 of every 115 pixels stay empty as a gap
    // between words: x from 92 to 114 gives x / 23 = 4.
    const bool textLine = (wy - 12) % 10 < 7 && wx > 6 && wx < 140 && (x / 23) % 5 != 4;
    // The random number is drawn only where textLine holds. Changing that condition shifts the
    // sequence and with it every later glyph pixel of the image.
    if (textLine && std::uniform_int_distribution<int>(0, 99)(rng) < 30)
    {
        return 0; // glyph stroke
    }
    return static_cast<BYTE>(7 % colors); // window background
}

// Neighbours are independent, so with many colours long runs are rare and the encoder has to rely
// on absolute runs.
BYTE Noise(LONG, LONG, std::mt19937& rng, unsigned colors)
{
    return static_cast<BYTE>(std::uniform_int_distribution<unsigned>(0, colors - 1)(rng));
}

BYTE Flat(LONG, LONG, std::mt19937&, unsigned)
{
    return 5;
}

BYTE Stripes(LONG x, LONG y, std::mt19937&, unsigned colors)
{
    const LONG width = 1 + y % 9; // every line its own stripe width
    // Cycles through at most six colours and adds 2 after the modulo, so with six or more colours
    // the values run from 2 to 7.
    return static_cast<BYTE>((x / width) % std::min(colors, 6u) + 2);
}

// A two-colour ordered dither of a gradient: long alternating stretches.
BYTE Dither(LONG x, LONG y, std::mt19937&, unsigned)
{
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The level goes from 0 to 16, one more than the largest threshold. At 0 no threshold is below
    // it and the whole stretch is colour 3; at 16 they all are and it is colour 9. In between, the
    // two mix.
    const int level = (x / 7 + y) % 17;
    return kBayer[y & 3][x & 3] < level ? 9 : 3;
}

// Runs of random lengths around the break-even points of the format, from
// a small palette.
Painter Runs()
{
    // The lambda is mutable because left and value live in it from pixel to pixel. std::function
    // copies its target, so each painter made here has its own pair.
    return [left = LONG{0}, value = BYTE{0}](LONG x, LONG, std::mt19937& rng,
                                             unsigned colors) mutable {
        // At x == 0 a new run starts whatever is left of the old one, so no run length carries
        // over to the next line.
        if (x == 0 || left-- <= 0)
        {
            // The pixel drawn now is not counted, so a draw of n gives n + 1 pixels: for 3 the
            // following tests see 3, 2, 1 and then 0, which starts the next run after four pixels.
            // The next run may draw the same value, and the two then join into a longer one.
            left = std::geometric_distribution<LONG>(0.22)(rng);
            value = static_cast<BYTE>(std::uniform_int_distribution<unsigned>(0, 5)(rng) % colors);
        }
        return value;
    };
}

// Taking the painter as a template argument makes each instance a plain function without
// parameters, which fits ImageKind::make just as Runs does.
template <BYTE (*paint)(LONG, LONG, std::mt19937&, unsigned)> Painter Stateless()
{
    return paint;
}

const ImageKind kKinds[] = {
    {"photo", Stateless<Photo>},
    {"screen", Stateless<Screen>},
    {"noise", Stateless<Noise>},
    {"flat", Stateless<Flat>},
    {"stripes", Stateless<Stripes>},
    {"dither", Stateless<Dither>},
    {"runs", Runs},
};

using PixelFunction = BYTE (*)(LONG, LONG, std::mt19937&, unsigned);

// Wraps a single stateless painter as a nameless kind, so tests that need just one picture go
// through the same loop and the same wrapping into the palette.
IndexImage Paint(Format format, LONG width, LONG height, PixelFunction paint, unsigned seed)
{
    return Paint(format, width, height, ImageKind{"", [paint] { return Painter(paint); }}, seed);
}

const char* Name(Format f)
{
    return f == Format::Rle8 ? "Rle8" : "Rle4";
}

// ---------------------------------------------------------------- decoding

struct StreamCase
{
    const char* name;
    Format format;
    LONG width, height;
    std::vector<BYTE> stream;
    std::vector<std::vector<int>> lines; // expected pixels, stream line 0 first
    DecodeStatus status;
    // Smaller than the stream where decoding ends at a marker or stops outside the image, and
    // equal to its size where the bytes run out.
    size_t cbConsumed;
};

TEST_F(RleCodecTest, DecodesHandMadeStreams)
{
    using enum DecodeStatus;
    const Format R8 = Format::Rle8, R4 = Format::Rle4;
    std::vector<int> run255(255, 7), run256(256, 7), alternating255;
    for (int x = 0; x < 255; ++x)
    {
        // Even pixels are 2 and odd ones 1, because an Rle4 run of 0x21 starts with the high
        // nibble.
        alternating255.push_back(x & 1 ? 1 : 2);
    }
    const StreamCase cases[] = {
        {"run of 255", R8, 255, 1, {255, 7, 0, 1}, {run255}, Complete, 4},
        {"256 pixels as 255 + 1", R8, 256, 1, {255, 7, 1, 7, 0, 1}, {run256}, Complete, 6},
        {"odd absolute run and its pad",
         R8,
         4,
         1,
         {0, 3, 1, 2, 3, 0, 1, 4, 0, 1},
         {{1, 2, 3, 4}},
         Complete,
         10},
        {"even absolute run", R8, 4, 1, {0, 4, 9, 8, 7, 6, 0, 1}, {{9, 8, 7, 6}}, Complete, 8},
        {"end of line, rows zeroed",
         R8,
         3,
         2,
         {1, 5, 0, 0, 2, 6, 0, 1},
         {{5, 0, 0}, {6, 6, 0}},
         Complete,
         8},
        {"end of bitmap early", R8, 2, 2, {2, 4, 0, 1, 2, 4}, {{4, 4}, {0, 0}}, Complete, 4},
        {"delta skips pixels",
         R8,
         4,
         3,
         {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
         {{1, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 0}},
         Complete,
         10},
        {"delta to the row's end", R8, 3, 1, {0, 2, 3, 0, 0, 1}, {{0, 0, 0}}, Complete, 6},
        {"end of line after the last row", R8, 2, 1, {2, 3, 0, 0, 0, 1}, {{3, 3}}, Complete, 6},
        {"width 0", R8, 0, 2, {0, 0, 0, 1}, {{}, {}}, Complete, 4},
        {"height 0", R8, 3, 0, {0, 1}, {}, Complete, 2},
        {"bytes behind the end of bitmap stay unread",
         R8,
         1,
         1,
         {1, 1, 0, 1, 9, 9},
         {{1}},
         Complete,
         4},
        {"empty stream", R8, 2, 1, {}, {{0, 0}}, EndedEarly, 0},
        {"no end of bitmap", R8, 3, 1, {2, 8}, {{8, 8, 0}}, EndedEarly, 2},
        {"stream cut inside a pair", R8, 3, 1, {2, 8, 0}, {{8, 8, 0}}, EndedEarly, 3},
        {"absolute run cut by the end",
         R8,
         6,
         1,
         {0, 5, 1, 2},
         {{1, 2, 0, 0, 0, 0}},
         EndedEarly,
         4},
        {"absolute run without its pad", R8, 3, 1, {0, 3, 1, 2, 3}, {{1, 2, 3}}, EndedEarly, 5},
        {"delta cut by the end", R8, 3, 2, {1, 4, 0, 2, 1}, {{4, 0, 0}, {0, 0, 0}}, EndedEarly, 5},
        {"run past the row is clipped, decoding goes on",
         R8,
         3,
         2,
         {5, 9, 0, 0, 2, 1, 0, 1},
         {{9, 9, 9}, {1, 1, 0}},
         RanOffImage,
         8},
        {"clipped runs do not wrap",
         R8,
         3,
         2,
         {2, 9, 2, 8, 0, 1},
         {{9, 9, 8}, {0, 0, 0}},
         RanOffImage,
         6},
        {"absolute run past the row is clipped",
         R8,
         2,
         2,
         {0, 3, 1, 2, 3, 0, 0, 0, 1, 4, 0, 1},
         {{1, 2}, {4, 0}},
         RanOffImage,
         12},
        {"delta past the row's end stops",
         R8,
         4,
         2,
         {2, 1, 0, 2, 3, 0, 1, 5, 0, 1},
         {{1, 1, 0, 0}, {0, 0, 0, 0}},
         RanOffImage,
         6},
        {"delta above the image stops",
         R8,
         2,
         2,
         {1, 3, 0, 2, 0, 3, 1, 5},
         {{3, 0}, {0, 0}},
         RanOffImage,
         6},
        {"end of line above the image stops",
         R8,
         1,
         1,
         {1, 3, 0, 0, 0, 0, 0, 1},
         {{3}},
         RanOffImage,
         6},
        {"pixels above the last row stop",
         R8,
         1,
         1,
         {1, 3, 0, 0, 1, 4, 0, 1},
         {{3}},
         RanOffImage,
         6},
        {"absolute run above the last row stops",
         R8,
         1,
         1,
         {1, 3, 0, 0, 0, 3, 1, 2, 3, 0},
         {{3}},
         RanOffImage,
         6},
        {"damage outranks an early end", R8, 1, 1, {2, 3}, {{3}}, RanOffImage, 2},
        {"Rle4 run alternates nibbles",
         R4,
         6,
         1,
         {5, 0xAB, 0, 1},
         {{10, 11, 10, 11, 10, 0}},
         Complete,
         4},
        {"Rle4 run from an odd pixel",
         R4,
         6,
         1,
         {1, 0x30, 4, 0x12, 0, 1},
         {{3, 1, 2, 1, 2, 0}},
         Complete,
         6},
        {"Rle4 odd absolute run, padded to a word",
         R4,
         5,
         1,
         {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
         {{1, 2, 3, 4, 5}},
         Complete,
         8},
        {"Rle4 absolute run of 3 from an odd pixel",
         R4,
         5,
         1,
         {1, 0xF0, 0, 3, 0x12, 0x30, 0, 1},
         {{15, 1, 2, 3, 0}},
         Complete,
         8},
        {"Rle4 odd width keeps the nibble behind the row",
         R4,
         3,
         2,
         {3, 0x12, 0, 0, 4, 0x56, 0, 1},
         {{1, 2, 1}, {5, 6, 5}},
         RanOffImage,
         8},
        {"Rle4 run of 255", R4, 255, 1, {255, 0x21, 0, 1}, {alternating255}, Complete, 4},
        {"Rle4 absolute run cut inside a byte pair",
         R4,
         6,
         1,
         {0, 6, 0x12},
         {{1, 2, 0, 0, 0, 0}},
         EndedEarly,
         3},
        {"Rle4 delta past the row stops",
         R4,
         4,
         1,
         {0, 2, 5, 0, 2, 1},
         {{0, 0, 0, 0}},
         RanOffImage,
         4},
    };
    for (const StreamCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        IndexImage out;
        const DecodeResult r = DecodeGuarded(c.format, c.stream, c.width, c.height, out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.cbConsumed, c.cbConsumed);
        // Compares real pixels only; the rest of each row was checked in DecodeGuarded. With a
        // height of 0 the loop never touches lines, which is empty in that case.
        for (LONG y = 0; y < c.height; ++y)
        {
            for (LONG x = 0; x < c.width; ++x)
            {
                EXPECT_EQ(out.Get(x, y), c.lines[y][x]) << "pixel " << x << ", line " << y;
            }
        }
    }
}

TEST_F(RleCodecTest, DecodesThroughANegativeStride)
{
    // Line 0 of the stream is the last row in memory.
    const std::vector<BYTE> stream = {2, 1, 0, 0, 2, 2, 0, 0, 2, 3, 0, 1};
    std::vector<BYTE> rows(6, kGuard);
    const DecodeResult r =
        Decode(Format::Rle8, stream.data(), stream.size(), rows.data() + 4, -2, 2, 3);
    EXPECT_EQ(r.status, DecodeStatus::Complete);
    EXPECT_EQ(rows, (std::vector<BYTE>{3, 3, 2, 2, 1, 1}));
}

TEST_F(RleCodecTest, NeverReadsPastTheStream)
{
    // Every prefix of a stream with all kinds of markers decodes to the same
    // pixels as far as it goes, from a buffer of exactly its size (the
    // sanitizer build catches any read behind it).
    const std::vector<BYTE> full = {3, 4, 0, 2, 1, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 6, 0, 1};
    for (size_t n = 0; n <= full.size(); ++n)
    {
        SCOPED_TRACE(n);
        // A copy and not a pointer into full, since behind a shorter length within full there
        // would still be readable bytes and an overread would go unnoticed.
        const std::vector<BYTE> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
        IndexImage out;
        const DecodeResult r = DecodeGuarded(Format::Rle8, prefix, 9, 2, out);
        // Bytes of an unfinished operation count as consumed too: a prefix of 3 ends after the
        // lone first byte of the delta and still reports 3.
        EXPECT_EQ(r.cbConsumed, n);
        EXPECT_EQ(r.status, n == full.size() ? DecodeStatus::Complete : DecodeStatus::EndedEarly);
    }
}

// A stream of plausible and damaged operations for an image of the given
// size: runs and absolute runs that fit or overrun the row, lines, deltas
// inside and outside the image, an end of bitmap now and then, stray bytes,
// and a cut at a random length.
std::vector<BYTE> RandomStream(std::mt19937& rng, LONG width, LONG height)
{
    // Both bounds are inclusive. It holds rng by reference, so every draw advances the caller's
    // generator and successive streams differ.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<BYTE> s;
    const int ops = pick(0, 3 * (height + 1) + 6);
    for (int i = 0; i < ops; ++i)
    {
        const int kind = pick(0, 99);
        if (kind < 40)
        {
            // The count may exceed the width by 3, which gives clipped runs even from the start of
            // a row, and is held to 255 so that it fits its byte.
            s.insert(s.end(), {static_cast<BYTE>(pick(1, std::min(255, int(width) + 3))),
                               static_cast<BYTE>(pick(0, 255))});
        }
        else if (kind < 65)
        {
            // Starts at 3 because 0, 1 and 2 in this place are markers. With width 0 the upper
            // bound is still 4, so the range is never reversed.
            const int n = pick(3, std::min(255, int(width) + 4));
            s.insert(s.end(), {0, static_cast<BYTE>(n)});
            // One byte more than the pixels of an Rle8 run. For odd n that is exactly the pad; for
            // even n, and for Rle4 with its two pixels per byte, the surplus is read as further
            // operations.
            for (int k = 0; k < n + 1; ++k)
            {
                s.push_back(static_cast<BYTE>(pick(0, 255)));
            }
        }
        else if (kind < 80)
        {
            s.insert(s.end(), {0, 0});
        }
        else if (kind < 90)
        {
            s.insert(s.end(), {0, 2, static_cast<BYTE>(pick(0, width / 2 + 2)),
                               static_cast<BYTE>(pick(0, 2))});
        }
        else if (kind < 93)
        {
            s.insert(s.end(), {0, 1});
        }
        else
        {
            // A lone byte shifts the pairing of all that follows, so later operations are read
            // with their bytes swapped between count and value.
            s.push_back(static_cast<BYTE>(pick(0, 255)));
        }
    }
    // Only ever shortens, possibly to nothing, and may cut inside an operation. An empty s gives
    // the range 0 to 0, which is valid.
    s.resize(static_cast<size_t>(pick(0, static_cast<int>(s.size()))));
    return s;
}

TEST_F(RleCodecTest, StreamLengthEndsAtTheEndOfBitmapMarker)
{
    // What follows the marker is not the stream's, and bytes inside an
    // absolute run or a delta that look like a marker are none.
    struct LengthCase
    {
        const char* name;
        Format format;
        std::vector<BYTE> stream;
        // The offset just behind the first real end of bitmap marker, or the size of the data when
        // there is none.
        size_t length;
    };
    // The format matters because it sets how many bytes an absolute run covers. {0, 4} followed by
    // 0, 1, 0, 1 hides both pairs in Rle8, so the marker behind them ends at 8; in Rle4 four
    // pixels take two bytes, the second pair is the marker and the length is 6. Five nibbles take
    // three bytes and a pad, which again gives 8.
    const std::vector<LengthCase> cases = {
        {"marker alone", Format::Rle8, {0, 1}, 2},
        {"marker then zero padding", Format::Rle8, {5, 1, 0, 1, 0, 0, 0, 0}, 4},
        {"marker then stray bytes", Format::Rle4, {0, 1, 0xFF, 0xFF, 0, 1}, 2},
        {"end of line is no marker", Format::Rle8, {0, 0, 0, 0, 0, 1, 9, 9}, 6},
        {"absolute run holding 0 1", Format::Rle8, {0, 4, 0, 1, 0, 1, 0, 1}, 8},
        {"odd absolute run padded", Format::Rle8, {0, 3, 0, 1, 0, 0, 0, 1, 7}, 8},
        {"absolute nibbles padded", Format::Rle4, {0, 5, 0, 1, 0, 0, 0, 1}, 8},
        {"absolute nibbles unpadded", Format::Rle4, {0, 4, 0, 1, 0, 1, 7, 7}, 6},
        {"delta of 0 right, 1 up", Format::Rle4, {0, 2, 0, 1, 0, 1}, 6},
        {"no marker", Format::Rle8, {4, 4, 0, 0, 2, 2}, 6},
        {"absolute run cut short", Format::Rle8, {0, 6, 0, 1}, 4},
        {"odd byte behind the pairs", Format::Rle8, {4, 4, 0}, 3},
        {"empty", Format::Rle8, {}, 0},
    };
    for (const LengthCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zeb::rle::StreamLength(c.format, c.stream.data(), c.stream.size()), c.length);
    }
}

TEST_F(RleCodecTest, StreamLengthIsWhatTheDecoderReadsOfAStreamThatStaysOnTheImage)
{
    const std::vector<BYTE> full = {3, 4, 0, 2, 1, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 6, 0, 1};
    for (size_t n = 0; n <= full.size(); ++n)
    {
        SCOPED_TRACE(n);
        std::vector<BYTE> padded(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
        // Behind the full stream these bytes must not count. Behind a shorter prefix they become
        // part of it: for n = 0 they read as an end of line and a run of 255, which does not fit 9
        // pixels.
        padded.insert(padded.end(), {0, 0, 0xFF, 0x01});
        IndexImage out;
        const DecodeResult r = DecodeGuarded(Format::Rle8, padded, 9, 2, out);
        // StreamLength is given no width or height, so it cannot tell where the decoder would stop
        // for leaving the image. The two are comparable only when that did not happen.
        if (r.status != DecodeStatus::RanOffImage)
        {
            EXPECT_EQ(zeb::rle::StreamLength(Format::Rle8, padded.data(), padded.size()),
                      r.cbConsumed);
        }
    }
}

TEST_F(RleCodecTest, DecodesAnyStreamAsTheReferenceDoes)
{
    std::mt19937 rng(11);
    for (Format format : {Format::Rle8, Format::Rle4})
    {
        for (int i = 0; i < 4000; ++i)
        {
            // Zero is a possible width and height, so images without pixels meet random streams as
            // well.
            const LONG width = std::uniform_int_distribution<LONG>(0, 70)(rng);
            const LONG height = std::uniform_int_distribution<LONG>(0, 5)(rng);
            const std::vector<BYTE> stream = RandomStream(rng, width, height);
            SCOPED_TRACE(std::string(Name(format)) + " case " + std::to_string(i) + ", " +
                         std::to_string(width) + " x " + std::to_string(height));
            // This image has no guard bytes and got has, so the two differ in row size and must be
            // compared by pixels, not by their memory.
            IndexImage expected(format, width, height);
            const DecodeResult want =
                zeb::test::ReferenceDecode(stream.data(), stream.size(), expected);
            IndexImage got;
            const DecodeResult r = DecodeGuarded(format, stream, width, height, got);
            ASSERT_EQ(r.status, want.status);
            // Holds for damaged streams too, so it fixes the exact byte at which the decoder gives
            // up, not merely that it does.
            ASSERT_EQ(r.cbConsumed, want.cbConsumed);
            ASSERT_EQ(zeb::test::FirstDifference(got, expected), "");
        }
    }
}

// Onto an image, every pixel ends as the stream's (Decode's) or as it was,
// and over zeros the result is Decode's; nothing is written past the row's
// pixels, not even by the fast writes of short runs in wide rows.
TEST_F(RleCodecTest, DecodingOntoAnImageKeepsThePixelsTheStreamSkips)
{
    std::mt19937 rng(29);
    for (Format format : {Format::Rle8, Format::Rle4})
    {
        for (int i = 0; i < 2000; ++i)
        {
            const LONG width = std::uniform_int_distribution<LONG>(0, 70)(rng);
            const LONG height = std::uniform_int_distribution<LONG>(0, 5)(rng);
            const std::vector<BYTE> stream = RandomStream(rng, width, height);
            SCOPED_TRACE(std::string(Name(format)) + " case " + std::to_string(i));
            IndexImage decoded;
            const DecodeResult want = DecodeGuarded(format, stream, width, height, decoded);
            IndexImage zeros(format, width, height, 3);
            IndexImage image(format, width, height, 3);
            // Gives the skipped pixels a value to keep and the bytes behind the rows their guard
            // in one step. It must come before the copy below, which records the state before
            // decoding.
            std::fill(image.bits.begin(), image.bits.end(), kGuard);
            const IndexImage before = image;
            for (IndexImage* onto : {&zeros, &image})
            {
                const DecodeResult r =
                    zeb::rle::DecodeOnto(format, stream.data(), stream.size(), onto->bits.data(),
                                         ptrdiff_t(onto->rowBytes), width, height);
                ASSERT_EQ(r.status, want.status);
                ASSERT_EQ(r.cbConsumed, want.cbConsumed);
                // One direction only: a stop implies that the stream left the image, but a merely
                // clipped run reports RanOffImage without stopping.
                ASSERT_TRUE(!r.stopped || r.status == DecodeStatus::RanOffImage);
            }
            // Decode leaves 0 in skipped pixels and DecodeOnto leaves what was there, so over
            // zeros both must agree everywhere.
            ASSERT_EQ(zeb::test::FirstDifference(zeros, decoded), "");
            for (LONG y = 0; y < height; ++y)
            {
                for (LONG x = 0; x < width; ++x)
                {
                    const BYTE v = image.Get(x, y);
                    ASSERT_TRUE(v == before.Get(x, y) || v == decoded.Get(x, y))
                        << "pixel " << x << ", line " << y;
                }
            }
            // Only image is checked, since the bytes behind the rows of zeros were never set to
            // kGuard.
            ExpectGuardsKept(image);
        }
    }
    // A short run and a short absolute run in a wide row, then a jump.
    const std::vector<BYTE> stream = {2, 7, 0, 3, 1, 2, 3, 0, 0, 2, 30, 0, 1, 9, 0, 1};
    std::vector<BYTE> row(40, kGuard);
    const DecodeResult r =
        zeb::rle::DecodeOnto(Format::Rle8, stream.data(), stream.size(), row.data(), 40, 40, 1);
    EXPECT_EQ(r.status, DecodeStatus::Complete);
    std::vector<BYTE> expected(40, kGuard);
    expected[0] = expected[1] = 7;
    expected[2] = 1, expected[3] = 2, expected[4] = 3;
    expected[35] = 9;
    EXPECT_EQ(row, expected);
}

// ---------------------------------------------------------------- encoding

TEST_F(RleCodecTest, EncodesHandMadeRowsAtTheirOptimalSize)
{
    struct Case
    {
        const char* name;
        Format format;
        std::vector<BYTE> pixels; // one row
        size_t size;              // the smallest stream, worked out by hand
        size_t anyLengthSize = 0; // the same with odd Rle4 absolute runs, where smaller
    };
    std::vector<BYTE> flat256(256, 7), flat510(510, 7), alternating(300), noisy(259);
    for (size_t i = 0; i < alternating.size(); ++i)
    {
        alternating[i] = i & 1 ? 4 : 11;
    }
    for (size_t i = 0; i < noisy.size(); ++i)
    {
        // Each value is 7 further than the last, modulo 13, so neighbours always differ and no run
        // of two can save a byte.
        noisy[i] = static_cast<BYTE>(i * 7 % 13);
    }
    // The trailing + 2 is the end of bitmap marker; a single row needs no end of line. Eight
    // pixels with a run of 3 inside cost 2 + 8 = 10 as one absolute run, but 4 + 2 + 6 = 12 when
    // split around it. Seven Rle4 pixels cost 2 + 4 = 6 as one odd absolute run; with even ones
    // only, six pixels take 2 + 3 + 1 and the last a run of 2, together 8.
    const Case cases[] = {
        {"run of 256 = 255 + 1", Format::Rle8, flat256, 4 + 2},
        {"run of 510 = 2 x 255", Format::Rle8, flat510, 4 + 2},
        {"odd absolute run", Format::Rle8, {1, 2, 3, 4, 5}, 8 + 2},
        {"three pixels", Format::Rle8, {1, 2, 3}, 6 + 2},
        {"two pixels are two runs", Format::Rle8, {1, 2}, 4 + 2},
        {"a run inside an absolute stretch stays in",
         Format::Rle8,
         {1, 2, 3, 3, 3, 4, 5, 6},
         10 + 2},
        {"Rle4 alternating nibbles in encoded runs", Format::Rle4, alternating, 4 + 2},
        {"Rle4 two pixels are one run", Format::Rle4, {3, 9}, 2 + 2},
        {"Rle4 five pixels", Format::Rle4, {1, 2, 3, 4, 5}, 6 + 2},
        {"Rle4 three pixels are two runs", Format::Rle4, {1, 2, 3}, 4 + 2},
        {"Rle4 seven pixels leave one to an encoded run",
         Format::Rle4,
         {1, 2, 3, 4, 5, 6, 7},
         8 + 2,
         6 + 2},
        {"Rle4 an odd stretch takes a pixel from the run beside it",
         Format::Rle4,
         {1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8},
         8 + 2},
        {"Rle8 259 distinct pixels, one cut", Format::Rle8, noisy, 2 + 254 + 2 + 5 + 1 + 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IndexImage image(c.format, static_cast<LONG>(c.pixels.size()), 1);
        for (size_t x = 0; x < c.pixels.size(); ++x)
        {
            image.Set(static_cast<LONG>(x), 0, c.pixels[x]);
        }
        // The reference has to confirm the hand-made number first, so a wrong number in the table
        // is not mistaken for a flaw of the encoder.
        ASSERT_EQ(zeb::test::OptimalStreamSize(image), c.size) << "the reference disagrees";
        ASSERT_EQ(zeb::test::OptimalStreamSize(image, zeb::test::AbsoluteLengths::Any),
                  c.anyLengthSize ? c.anyLengthSize : c.size)
            << "the reference disagrees";
        EXPECT_EQ(ExpectRoundTrip(image).size(), c.size);
    }
}

TEST_F(RleCodecTest, RoundTripsEveryKindOfImageAtEdgeWidths)
{
    // Several widths lie on both sides of 8, 32, 64 and 512. 254 to 257 surround the largest count
    // a byte can hold, and 509 and 512 lie either side of 510, where a row stops fitting into two
    // full runs.
    const LONG widths[] = {1,  2,  3,   4,   5,   7,   8,   9,   31,  32,   33,  63,
                           64, 65, 254, 255, 256, 257, 509, 512, 513, 1000, 4099};
    for (Format format : {Format::Rle8, Format::Rle4})
    {
        for (const ImageKind& kind : kKinds)
        {
            for (LONG width : widths)
            {
                SCOPED_TRACE(std::string(Name(format)) + " " + kind.name + " width " +
                             std::to_string(width));
                ExpectRoundTrip(Paint(format, width, 5, kind, static_cast<unsigned>(width)));
            }
        }
    }
}

TEST_F(RleCodecTest, EncodesEmptyImages)
{
    for (Format format : {Format::Rle8, Format::Rle4})
    {
        SCOPED_TRACE(Name(format));
        EXPECT_EQ(ExpectRoundTrip(IndexImage(format, 4, 0)), (std::vector<BYTE>{0, 1}));
        // The end of line stands between lines only: two empty lines need one, and the last is
        // closed by the end of bitmap alone.
        EXPECT_EQ(ExpectRoundTrip(IndexImage(format, 0, 2)), (std::vector<BYTE>{0, 0, 0, 1}));
    }
}

TEST_F(RleCodecTest, AppendsToTheOutput)
{
    const IndexImage image = Paint(Format::Rle8, 40, 3, Screen, 1);
    std::vector<BYTE> out = {0xAA, 0xBB};
    Encode(image.format, image.bits.data(), static_cast<ptrdiff_t>(image.rowBytes), image.width,
           image.height, out);
    std::vector<BYTE> expected = {0xAA, 0xBB};
    const std::vector<BYTE> alone = EncodeImage(image);
    expected.insert(expected.end(), alone.begin(), alone.end());
    EXPECT_EQ(out, expected);
}

TEST_F(RleCodecTest, BandsEncodedApartJoinToTheWholeStream)
{
    // Heights of the bands, top to bottom of the stream; a band may be empty.
    const std::vector<std::vector<LONG>> kCuts = {{11},    {1, 10},   {10, 1}, {4, 4, 3},
                                                  {0, 11}, {5, 0, 6}, {11, 0}, {1, 1, 1, 1, 7}};
    for (Format format : {Format::Rle8, Format::Rle4})
    {
        for (const ImageKind& kind : kKinds)
        {
            // The odd width leaves an unused nibble at the end of each Rle4 row, so the bands are
            // also cut behind such rows.
            const IndexImage image = Paint(format, 77, 11, kind, 5);
            const std::vector<BYTE> whole = EncodeImage(image);
            for (const std::vector<LONG>& cut : kCuts)
            {
                SCOPED_TRACE(std::string(Name(format)) + " " + kind.name + ", " +
                             std::to_string(cut.size()) + " bands from " +
                             std::to_string(cut.front()));
                std::vector<BYTE> joined;
                LONG first = 0;
                for (size_t i = 0; i < cut.size(); ++i)
                {
                    // The flag tells the band that it ends the image, which is where the end of
                    // bitmap belongs. With the cut {4, 4, 3} the sums are 4, 8 and 11, so only the
                    // third band gets it. The leading empty band of {0, 11} must add nothing, or
                    // the join would differ from the whole.
                    zeb::rle::EncodeBand(format, image.Row(first),
                                         static_cast<ptrdiff_t>(image.rowBytes), image.width,
                                         cut[i], first + cut[i] == image.height, joined);
                    first += cut[i];
                }
                EXPECT_EQ(joined, whole);
            }
        }
    }
}

TEST_F(RleCodecTest, Rle4IgnoresTheNibbleBehindAnOddWidth)
{
    IndexImage image = Paint(Format::Rle4, 33, 4, Noise, 3);
    const std::vector<BYTE> clean = EncodeImage(image);
    for (LONG y = 0; y < image.height; ++y)
    {
        // 33 pixels fill 16 bytes and the high nibble of byte 16. Setting the low nibble changes
        // no pixel, so the stream must stay the same byte for byte.
        image.Row(y)[16] |= 0x0F;
    }
    EXPECT_EQ(EncodeImage(image), clean);
}

TEST_F(RleCodecTest, EncodesThroughANegativeStride)
{
    for (Format format : {Format::Rle8, Format::Rle4})
    {
        SCOPED_TRACE(Name(format));
        const IndexImage image = Paint(format, 57, 9, Photo, 4);
        // The same rows stored bottom line last, walked backwards.
        IndexImage flipped(format, image.width, image.height);
        for (LONG y = 0; y < image.height; ++y)
        {
            std::copy_n(image.Row(y), image.rowBytes, flipped.Row(image.height - 1 - y));
        }
        const ptrdiff_t back = -static_cast<ptrdiff_t>(flipped.rowBytes);
        std::vector<BYTE> stream;
        Encode(format, flipped.Row(image.height - 1), back, image.width, image.height, stream);
        EXPECT_EQ(stream, EncodeImage(image));

        IndexImage decoded(format, image.width, image.height);
        const DecodeResult r =
            Decode(format, stream.data(), stream.size(), decoded.Row(image.height - 1), back,
                   image.width, image.height);
        EXPECT_EQ(r.status, DecodeStatus::Complete);
        EXPECT_EQ(zeb::test::FirstDifference(decoded, flipped), "");
    }
}

TEST_F(RleCodecTest, StaysWithinOnePercentOfTheSmallestStream)
{
    struct Worst
    {
        double ratio = 0;
        std::string what;
    };
    Worst worst;
    std::ostringstream all;
    for (Format format : {Format::Rle8, Format::Rle4})
    {
        for (const ImageKind& kind : kKinds)
        {
            for (LONG width : {301, 640, 1031})
            {
                const IndexImage image =
                    Paint(format, width, 24, kind, static_cast<unsigned>(width) * 31);
                // The default measure leaves out odd Rle4 absolute runs, as the seven pixel case
                // above shows with 8 + 2 against 6 + 2. An encoder that wrote such runs could fall
                // below this size and fail the next check.
                const size_t optimal = zeb::test::OptimalStreamSize(image);
                const size_t ours = EncodeImage(image).size();
                ASSERT_GE(ours, optimal) << kind.name << ": smaller than the optimum?";
                const double ratio = static_cast<double>(ours) / static_cast<double>(optimal);
                const std::string what = std::string(Name(format)) + " " + kind.name + " " +
                                         std::to_string(width) + " wide: " + std::to_string(ours) +
                                         " bytes vs " + std::to_string(optimal);
                all << what << "\n";
                if (ratio > worst.ratio)
                {
                    worst = {ratio, what};
                }
            }
        }
    }
    // One limit covers all kinds, and it is tightest for small streams. A flat Rle8 image 301 wide
    // takes two runs and a marker per line, 6 bytes, or 144 for 24 lines; a single superfluous
    // pair makes 146 / 144 = 1.014 and fails.
    EXPECT_LE(worst.ratio, 1.01) << "worst: " << worst.what << " (ratio " << worst.ratio
                                 << ")\nall:\n"
                                 << all.str();
    // Printed on success as well, so a ratio creeping towards the limit can be seen before the
    // test fails.
    std::cout << "[ worst ] " << worst.what << " (ratio " << worst.ratio << ")\n";
}

} // namespace
