// Run-length DIBs through GetDIBits and SetDIBits: streams that decode back
// to the plain rows, the sizing call's measure, the refusals, and damaged
// streams that SetDIBits turns away.
#include "support/Gdi.h"
#include "support/ZebTest.h"

#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/platform/testing.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

using zeb::test::BitmapRecipe;
using zeb::test::DibInfo;
using zeb::test::GdiBitmap;
using zeb::test::MemoryDc;
using zeb::test::TestBitmap;

class GdiRle : public zeb::test::Test
{
};

// The small widths leave every kind of odd nibble and row padding, and 31 to 33 straddle a DWORD
// boundary. A run's count is one byte, so 255 is the longest run, and a flat row of 256 or 257
// needs a second one.
constexpr LONG kWidths[] = {1, 2, 3, 4, 5, 31, 32, 33, 255, 256, 257};

// Pictures in raw values, x from the left and y from the top.
struct Picture
{
    const char* name;
    // Gives a value of any size; Draw cuts or spreads it to the depth of the source.
    std::function<uint32_t(LONG x, LONG y, uint32_t noise)> raw;
};

// The tests pick pictures by position, 1 for stripes, 3 for noise and 4 for screen, so new ones
// belong at the end.
const Picture kPictures[] = {
    {"flat", [](LONG, LONG, uint32_t) { return 3u; }},
    {"stripes", [](LONG x, LONG, uint32_t) { return uint32_t(x / 3 % 2 ? 7 : 1); }},
    {"alternating", [](LONG x, LONG y, uint32_t) { return uint32_t((x + y) % 2 ? 9 : 2); }},
    {"noise", [](LONG, LONG, uint32_t noise) { return noise; }},
    {"screen",
     [](LONG x, LONG y, uint32_t noise) {
         // Each fifth row is blank. The others are cells of 17 pixels: x from 0 to 11 gives 1, x
         // from 12 to 16 gives noise from 0 to 3, x from 17 to 28 gives 2, and so on. Long runs
         // thus alternate with short stretches that hardly repeat.
         return y % 5 == 0 ? 0u : x % 17 < 12 ? uint32_t(x / 17 + 1) : noise % 4;
     }},
};

// Each is read as RLE8 and as RLE4, so between them the sources are captured at their own depth,
// above it and below it.
const BitmapRecipe kSources[] = {
    {"section 8", true, 8}, {"section 8 of 40 colours top-down", true, 8, BI_RGB, {}, true, 40},
    {"section 4", true, 4}, {"DDB 4", false, 4},
    {"DDB 8", false, 8},    {"DDB 32", false, 32},
};

// The source with a picture drawn in raw values.
TestBitmap Draw(const BitmapRecipe& kind, const Picture& picture, LONG width, LONG height)
{
    TestBitmap t = zeb::test::MakeBitmap(kind, width, height, 77, false);
    // SetBitmapBits expects rows padded to a WORD, not to the DWORD of a DIB.
    const size_t stride = zeb::test::WordStride(width, kind.bits);
    uint32_t noise = 99;
    for (LONG y = 0; y < height; ++y)
    {
        for (LONG x = 0; x < width; ++x)
        {
            // The seed is fixed, so each run draws the same picture. The low bits of such a
            // generator repeat after a few steps, which is why the picture gets the value shifted
            // down by 8.
            noise = noise * 1103515245u + 12345u;
            uint32_t value = picture.raw(x, y, noise >> 8);
            // An indexed source needs an index below 2, 4 or 8 bits' limit, so the value is taken
            // modulo that. A deeper one has a small value spread over all four bytes: 3 becomes
            // 0x03090F15.
            value = kind.bits <= 8 ? value % (1u << kind.bits) : value * 0x01030507u;
            zeb::test::WriteRaw(t.raw.data() + size_t(y) * stride, x, kind.bits, value);
        }
    }
    // Up to here the picture is only in t.raw. Afterwards the two agree, and a test may change
    // t.raw and send it again.
    SetBitmapBits(t.handle.Get(), DWORD(t.raw.size()), t.raw.data());
    return t;
}

// Windows encodes a bitmap's pixels for a run-length GetDIBits; Wine sizes
// the request and then refuses the pixel call. Under such a GDI a scene of the
// encoding ends there, marked as Wine's deviation; the stand-in is held to
// Windows' answer.
bool WineRefusesRunLengthPixels()
{
    return !ZEB_HAS_STANDIN && !zeb::test::GdiGivesRunLengthPixels();
}

constexpr const char* kWineRefusesRunLength =
    "Wine deviation: Wine refuses the run-length GetDIBits pixel call that Windows encodes";

// GetDIBits of the whole bitmap in the header's format.
std::vector<BYTE> Get(HBITMAP bitmap, DibInfo& info, size_t bytes, int* pLines = nullptr)
{
    // Bytes the call leaves alone stay 0xCD, which lets a caller see where the writing stopped.
    std::vector<BYTE> bits(bytes, 0xCD);
    MemoryDc dc;
    const LONG height = info.Header().biHeight;
    // GetDIBits wants a count of lines, so the sign of a top-down height is dropped. The header is
    // written to as well: it comes back with the colour table and, for a run-length format, the
    // size of the stream. A refusal shows only in pLines; without it the caller just gets the
    // filler.
    const int lines = GetDIBits(dc.Get(), bitmap, 0, UINT(height < 0 ? -height : height),
                                bits.data(), info.Info(), DIB_RGB_COLORS);
    if (pLines)
    {
        *pLines = lines;
    }
    return bits;
}

// Each picture goes through four steps: a sizing call, the pixel call, SetDIBits of the stream
// into a new section, and a comparison of that section with an uncompressed capture of the same
// bitmap.
TEST_F(GdiRle, StreamsDecodeBackToThePlainRows)
{
    if (WineRefusesRunLengthPixels())
    {
        GTEST_SKIP() << kWineRefusesRunLength;
    }
    for (const BitmapRecipe& s : kSources)
    {
        for (WORD bits : {8, 4})
        {
            for (const Picture& picture : kPictures)
            {
                for (LONG width : kWidths)
                {
                    SCOPED_TRACE(testing::Message() << s.name << ", " << picture.name << " as RLE"
                                                    << bits << ", width " << width);
                    const LONG height = 5;
                    TestBitmap source = Draw(s, picture, width, height);
                    const DWORD compression = bits == 8 ? BI_RLE8 : BI_RLE4;
                    DibInfo info(width, height, bits, compression);
                    MemoryDc dc;
                    // Null bits with a full header make this the sizing call, which fills in
                    // biSizeImage and copies no pixels.
                    ASSERT_NE(GetDIBits(dc.Get(), source.handle.Get(), 0, height, nullptr,
                                        info.Info(), DIB_RGB_COLORS),
                              0);
                    // Kept now, because the pixel call writes biSizeImage again.
                    const DWORD measured = info.Header().biSizeImage;
                    // The end-of-bitmap mark 0, 1 alone takes two bytes, and the reads at measured
                    // - 2 below depend on it.
                    ASSERT_GE(measured, 2u);
                    EXPECT_EQ(info.Header().biCompression, compression);
                    int lines = 0;
                    // The buffer is 8 bytes longer than the header admits, so the filler after the
                    // stream can be looked at.
                    std::vector<BYTE> stream = Get(source.handle.Get(), info, measured + 8, &lines);
                    ASSERT_EQ(lines, height);
                    ASSERT_EQ(info.Header().biSizeImage, measured) << "the measure was the size";
                    EXPECT_EQ(stream[measured - 2], 0) << "ends with the end of the bitmap";
                    EXPECT_EQ(stream[measured - 1], 1);
                    EXPECT_EQ(stream[measured], 0xCD) << "nothing written past the stream";

                    // The plain rows in the same format, and the stream decoded.
                    DibInfo plain(width, height, bits);
                    const size_t stride = zeb::test::DwordStride(width, bits);
                    const std::vector<BYTE> rows = Get(source.handle.Get(), plain, stride * height);
                    // The pixels are compared as indices further down, which says something only
                    // if both captures number their colours alike.
                    ASSERT_EQ(0, std::memcmp(info.Colors(), plain.Colors(),
                                             (size_t(1) << bits) * sizeof(RGBQUAD)))
                        << "the same colour table";
                    const std::vector<RGBQUAD> table(info.Colors(), info.Colors() + (1 << bits));
                    DibInfo sectionInfo(width, height, bits);
                    // The section gets the table of the stream at the same length. With different
                    // tables SetDIBits would match by colour, and an index could change on the
                    // way.
                    sectionInfo.Header().biClrUsed = info.Header().biClrUsed;
                    sectionInfo.SetColors(table);
                    void* decoded = nullptr;
                    GdiBitmap section(CreateDIBSection(nullptr, sectionInfo.Info(), DIB_RGB_COLORS,
                                                       &decoded, nullptr, 0));
                    ASSERT_EQ(SetDIBits(nullptr, section.Get(), 0, height, stream.data(),
                                        info.Info(), DIB_RGB_COLORS),
                              height);
                    // Both images have a positive height, so row r is the same line from the
                    // bottom in each.
                    for (LONG r = 0; r < height; ++r)
                    {
                        const BYTE* want = rows.data() + size_t(r) * stride;
                        const BYTE* got = static_cast<const BYTE*>(decoded) + size_t(r) * stride;
                        for (LONG x = 0; x < width; ++x)
                        {
                            // Compares pixel by pixel, which leaves out the padding at the end of
                            // the rows.
                            ASSERT_EQ(zeb::test::ReadRaw(got, x, bits),
                                      zeb::test::ReadRaw(want, x, bits))
                                << "pixel " << x << " of scan line " << r;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(GdiRle, ThePixelCallNeedsRoomForTheWholeStreamOfTheWholeImage)
{
    if (WineRefusesRunLengthPixels())
    {
        GTEST_SKIP() << kWineRefusesRunLength;
    }
    // Noise leaves little to pack into runs, and the stream's size cannot be read off the
    // dimensions.
    TestBitmap source = Draw({"", false, 8}, kPictures[3], 20, 6);
    DibInfo info(20, 6, 8, BI_RLE8);
    MemoryDc dc;
    ASSERT_NE(GetDIBits(dc.Get(), source.handle.Get(), 0, 6, nullptr, info.Info(), DIB_RGB_COLORS),
              0);
    const DWORD measured = info.Header().biSizeImage;
    std::vector<BYTE> stream(measured + 16);

    // One byte too little must already be refused, with no partial stream reported as lines.
    info.Header().biSizeImage = measured - 1;
    // Clears what an earlier call may have left, so the code read afterwards belongs to this one.
    SetLastError(0);
    EXPECT_EQ(
        GetDIBits(dc.Get(), source.handle.Get(), 0, 6, stream.data(), info.Info(), DIB_RGB_COLORS),
        0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // With room to spare, the refusals in the loop can only be due to the lines asked for.
    info.Header().biSizeImage = measured + 16;
    for (UINT start : {1u, 0u})
    {
        const UINT lines = start ? 5 : 4;
        SetLastError(0);
        EXPECT_EQ(GetDIBits(dc.Get(), source.handle.Get(), start, lines, stream.data(), info.Info(),
                            DIB_RGB_COLORS),
                  0)
            << "lines " << start << "+" << lines;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(
        GetDIBits(dc.Get(), source.handle.Get(), 0, 6, stream.data(), info.Info(), DIB_RGB_COLORS),
        6);
    // The call has lowered the field from the room offered, measured + 16, to the bytes used.
    EXPECT_EQ(info.Header().biSizeImage, measured);

    // The header contradicts itself, 8 bits a pixel with a 4-bit format, and the sizing call must
    // refuse it already.
    DibInfo notFour(20, 6, 8, BI_RLE4);
    EXPECT_EQ(
        GetDIBits(dc.Get(), source.handle.Get(), 0, 6, nullptr, notFour.Info(), DIB_RGB_COLORS), 0)
        << "RLE4 is 4 bits a pixel";
}

// The stream a pixel call should give: the plain rows in the same format,
// encoded on their own.
std::vector<BYTE> ExpectedStream(HBITMAP bitmap, LONG width, LONG height, WORD bits)
{
    DibInfo plain(width, height, bits);
    const size_t stride = zeb::test::DwordStride(width, bits);
    // The height is positive, so the rows come bottom line first, the order in which a run-length
    // stream holds them.
    const std::vector<BYTE> rows = Get(bitmap, plain, stride * height);
    std::vector<BYTE> stream;
    // Comparing with this output asks more of GetDIBits than a stream that decodes correctly: it
    // must choose the same runs, byte for byte.
    zeb::rle::Encode(bits == 8 ? zeb::rle::Format::Rle8 : zeb::rle::Format::Rle4, rows.data(),
                     ptrdiff_t(stride), width, height, stream);
    return stream;
}

// A caller may change the pixels, or the colours they map through, between
// sizing a run-length image and fetching it: the pixel call encodes what it
// finds then, never what the sizing call saw.
TEST_F(GdiRle, ThePixelCallEncodesThePixelsItFindsAfterTheSizingCall)
{
    if (WineRefusesRunLengthPixels())
    {
        GTEST_SKIP() << kWineRefusesRunLength;
    }
    // Static constants can be used in the lambdas below without being captured.
    static constexpr LONG kWidth = 40, kHeight = 6;
    struct Change
    {
        const char* name;
        BitmapRecipe kind;
        WORD bits; // of the stream
        // Must change the picture enough to change the stream; the test asserts that it did.
        std::function<void(TestBitmap&)> apply;
    };
    const Change kChanges[] = {
        {"a section's memory",
         {"", true, 8},
         8,
         [](TestBitmap& t) {
             // For a section GetObject fills the larger DIBSECTION, whose bmBits is the live
             // memory. The write below goes straight into it, pixel 7 of the third row, with no
             // GDI call that could announce the change.
             DIBSECTION ds = {};
             ASSERT_NE(GetObjectA(t.handle.Get(), sizeof(ds), &ds), 0);
             static_cast<BYTE*>(ds.dsBm.bmBits)[2 * ds.dsBm.bmWidthBytes + 7] ^= 1;
         }},
        {"SetBitmapBits",
         {"", false, 8},
         8,
         [](TestBitmap& t) {
             // The last pixel of the fourth line. Since t.raw still matches the bitmap, sending
             // all of it back changes this pixel alone.
             t.raw[3 * zeb::test::WordStride(kWidth, 8) + kWidth - 1] ^= 0x10;
             SetBitmapBits(t.handle.Get(), DWORD(t.raw.size()), t.raw.data());
         }},
        {"SetDIBits",
         {"", true, 4},
         4,
         [](TestBitmap& t) {
             DibInfo plain(kWidth, kHeight, 4);
             // Get also fills the colour table of plain, which SetDIBits then needs to bring the
             // rows back to the same indices.
             std::vector<BYTE> rows =
                 Get(t.handle.Get(), plain, zeb::test::DwordStride(kWidth, 4) * kHeight);
             // The high nibble is the left pixel, so this inverts the index of the second pixel in
             // the bottom line.
             rows[0] ^= 0x0F;
             ASSERT_EQ(SetDIBits(nullptr, t.handle.Get(), 0, kHeight, rows.data(), plain.Info(),
                                 DIB_RGB_COLORS),
                       kHeight);
         }},
        {"the colour table an 8-bit section maps through to 4 bits",
         {"", true, 8},
         4,
         [](TestBitmap& t) {
             // The section's bytes stay as they are. Only the colours behind them turn black, and
             // a 4-bit capture, which maps by colour, then finds a single flat picture.
             const std::vector<RGBQUAD> black(256, RGBQUAD{0, 0, 0, 0});
             MemoryDc dc;
             // SetDIBColorTable works on the section selected into the DC, so it has to be
             // selected first. It is taken out again because GetDIBits requires a bitmap that is
             // in no DC.
             const HGDIOBJ old = SelectObject(dc.Get(), t.handle.Get());
             ASSERT_EQ(SetDIBColorTable(dc.Get(), 0, 256, black.data()), 256u);
             SelectObject(dc.Get(), old);
         }},
    };
    for (const Change& change : kChanges)
    {
        SCOPED_TRACE(change.name);
        TestBitmap source = Draw(change.kind, kPictures[4], kWidth, kHeight);
        // Taken before the change, both to check the sizing call and to prove later that the
        // stream did change.
        const std::vector<BYTE> before =
            ExpectedStream(source.handle.Get(), kWidth, kHeight, change.bits);
        DibInfo info(kWidth, kHeight, change.bits, change.bits == 8 ? BI_RLE8 : BI_RLE4);
        MemoryDc dc;
        ASSERT_NE(GetDIBits(dc.Get(), source.handle.Get(), 0, kHeight, nullptr, info.Info(),
                            DIB_RGB_COLORS),
                  0);
        ASSERT_EQ(info.Header().biSizeImage, before.size());

        change.apply(source);
        const std::vector<BYTE> after =
            ExpectedStream(source.handle.Get(), kWidth, kHeight, change.bits);
        // A failed ASSERT inside apply leaves only the lambda, so a change that did not take is
        // stopped here.
        ASSERT_NE(after, before) << "the change reaches the stream";
        // The new stream may be longer than the one measured, so the room is set afresh: two bytes
        // a pixel, 2 * 40 * 6 = 480, at either depth.
        info.Header().biSizeImage = DWORD(2 * zeb::test::DwordStride(kWidth, 8) * kHeight);
        std::vector<BYTE> got = Get(source.handle.Get(), info, info.Header().biSizeImage);
        ASSERT_EQ(info.Header().biSizeImage, after.size());
        // Drops the filler after the stream, so that the comparison covers its bytes alone.
        got.resize(after.size());
        EXPECT_EQ(got, after);
    }
}

// A sizing call, then the pixel call with room for `room` bytes.
struct Fetched
{
    DWORD measured = 0;       // what the sizing call gave
    std::vector<BYTE> stream; // the pixel call's biSizeImage bytes
    int lines = 0;
};

Fetched SizeAndFetch(HBITMAP bitmap, DibInfo& info, size_t room)
{
    Fetched f;
    MemoryDc dc;
    // Used as a line count without dropping a sign, so the header must be bottom-up.
    const LONG height = info.Header().biHeight;
    // A refused sizing call gives back zeros and an empty stream, which the caller's own
    // expectations then report.
    if (GetDIBits(dc.Get(), bitmap, 0, UINT(height), nullptr, info.Info(), DIB_RGB_COLORS) == 0)
    {
        return f;
    }
    f.measured = info.Header().biSizeImage;
    // The pixel call reads the room from the header, so this must match the buffer that Get makes
    // and come after the measure was saved.
    info.Header().biSizeImage = DWORD(room);
    f.stream = Get(bitmap, info, room, &f.lines);
    // The smaller of the two keeps resize from adding zeros that were never fetched, should the
    // header name more than the room.
    f.stream.resize(std::min<size_t>(room, info.Header().biSizeImage));
    return f;
}

// A run-length image taller than the bitmap encodes the lines it lacks as
// index 0, in the sizing call and the pixel call alike.
TEST_F(GdiRle, LinesPastTheBitmapsHeightAreIndexZero)
{
    if (WineRefusesRunLengthPixels())
    {
        GTEST_SKIP() << kWineRefusesRunLength;
    }
    constexpr LONG kWidth = 24, kHeight = 4, kTaller = 7;
    for (WORD bits : {8, 4})
    {
        SCOPED_TRACE(testing::Message() << "RLE" << bits);
        TestBitmap source = Draw({"", true, bits}, kPictures[3], kWidth, kHeight);
        const size_t stride = zeb::test::DwordStride(kWidth, bits);
        DibInfo plain(kWidth, kHeight, bits);
        std::vector<BYTE> rows = Get(source.handle.Get(), plain, stride * kHeight);
        // The tops line up: bottom-up, the missing lines are the first ones.
        rows.insert(rows.begin(), stride * (kTaller - kHeight), 0);
        // The rows now start with 7 - 4 = 3 lines of index 0, so encoding them as a 7-line image
        // gives the stream GetDIBits should produce.
        std::vector<BYTE> expected;
        const auto format = bits == 8 ? zeb::rle::Format::Rle8 : zeb::rle::Format::Rle4;
        zeb::rle::Encode(format, rows.data(), ptrdiff_t(stride), kWidth, kTaller, expected);

        DibInfo info(kWidth, kTaller, bits, bits == 8 ? BI_RLE8 : BI_RLE4);
        const Fetched f = SizeAndFetch(source.handle.Get(), info, 2 * stride * kTaller + 8);
        EXPECT_EQ(f.measured, expected.size());
        // The stream covers seven lines, yet the result counts only the four that the bitmap has.
        EXPECT_EQ(f.lines, kHeight);
        EXPECT_EQ(f.stream, expected);
    }
}

// An image large enough to be encoded in bands gives the stream that one
// pass over its rows makes, in both calls.
TEST_F(GdiRle, ALargeImageGivesTheStreamOfOnePass)
{
    if (WineRefusesRunLengthPixels())
    {
        GTEST_SKIP() << kWineRefusesRunLength;
    }
    constexpr LONG kWidth = 1024, kHeight = 4099; // just past two bands
    for (WORD bits : {8, 4})
    {
        SCOPED_TRACE(testing::Message() << "RLE" << bits);
        TestBitmap source = Draw({"", true, bits}, kPictures[4], kWidth, kHeight);
        const std::vector<BYTE> expected =
            ExpectedStream(source.handle.Get(), kWidth, kHeight, bits);
        DibInfo info(kWidth, kHeight, bits, bits == 8 ? BI_RLE8 : BI_RLE4);
        // The room is exactly the expected size, so a pixel call that needed even one byte more
        // would not fit.
        const Fetched f = SizeAndFetch(source.handle.Get(), info, expected.size());
        EXPECT_EQ(f.measured, expected.size());
        // On failure this says only that the streams differ; the sizes compared above help to tell
        // how.
        EXPECT_TRUE(f.stream == expected);
    }
}

TEST_F(GdiRle, TheRunLengthFaultRefusesTheSizingAndThePixelCall)
{
    ZEB_NEED_STANDIN();
    TestBitmap source = Draw({"", false, 4}, kPictures[1], 9, 3);
    DibInfo info(9, 3, 4, BI_RLE4);
    MemoryDc dc;
    zeb::testing::FailNext(zeb::testing::Fault::GetDIBitsRle);
    EXPECT_EQ(GetDIBits(dc.Get(), source.handle.Get(), 0, 3, nullptr, info.Info(), DIB_RGB_COLORS),
              0);
    // The 1 lets one call through before the fault strikes: the sizing call succeeds and the pixel
    // call after it is refused. Without it, as above, the very next call fails.
    zeb::testing::FailNext(zeb::testing::Fault::GetDIBitsRle, 1);
    ASSERT_NE(GetDIBits(dc.Get(), source.handle.Get(), 0, 3, nullptr, info.Info(), DIB_RGB_COLORS),
              0);
    // Exactly the measured room, so lack of space cannot be the reason for the refusal below.
    std::vector<BYTE> stream(info.Header().biSizeImage);
    EXPECT_EQ(
        GetDIBits(dc.Get(), source.handle.Get(), 0, 3, stream.data(), info.Info(), DIB_RGB_COLORS),
        0);
}

// An 8-bit section of 4 x 3 with a gray palette, its pixels set to 0xAA.
struct Target
{
    DibInfo info{4, 3, 8};
    void* bits = nullptr;
    GdiBitmap section;

    Target()
    {
        std::vector<RGBQUAD> gray;
        for (int i = 0; i < 256; ++i)
        {
            // Entry i is gray i, and Set gives the source the same colours, so a stream's index
            // arrives in the section unchanged.
            gray.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
        }
        info.SetColors(gray);
        section =
            GdiBitmap(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
        // Covers all of the section, three rows of four bytes without padding.
        std::memset(bits, 0xAA, 12);
    }
    // Fills in the two things a source header needs beyond its format, the length of the stream
    // and the colours. The caller sets biClrUsed itself for RLE4.
    int Set(DibInfo& source, const std::vector<BYTE>& stream, UINT start = 0, UINT lines = 3)
    {
        source.Header().biSizeImage = DWORD(stream.size());
        source.SetColors(std::vector<RGBQUAD>(info.Colors(), info.Colors() + 256));
        return SetDIBits(nullptr, section.Get(), start, lines, stream.data(), source.Info(),
                         DIB_RGB_COLORS);
    }
    std::vector<BYTE> Pixels() const
    {
        const BYTE* p = static_cast<const BYTE*>(bits);
        return std::vector<BYTE>(p, p + 12);
    }
};

TEST_F(GdiRle, SetDibitsDecodesRunsDeltasAndAbsoluteRuns)
{
    struct Case
    {
        const char* what;
        DWORD compression;
        std::vector<BYTE> stream;
        std::vector<BYTE> pixels; // bottom-up, as the section keeps them
        // The defaults name the whole image. The last two cases name other lines and must still
        // get all three.
        UINT start = 0, lines = 3;
    };
    const Case cases[] = {
        {"runs and ends of line",
         BI_RLE8,
         {2, 5, 2, 6, 0, 0, 4, 7, 0, 0, 1, 8, 0, 1},
         {5, 5, 6, 6, 7, 7, 7, 7, 8, 0xAA, 0xAA, 0xAA}},
        {"a delta leaves the pixels it skips",
         BI_RLE8,
         {2, 5, 0, 2, 1, 1, 1, 9, 0, 1},
         {5, 5, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 9, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"an odd absolute run and its padding",
         BI_RLE8,
         {0, 3, 1, 2, 3, 0, 1, 4, 0, 1},
         {1, 2, 3, 4, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"RLE4 alternating nibbles",
         BI_RLE4,
         {3, 0x12, 1, 0x30, 0, 0, 0, 4, 0x45, 0x67, 0, 1},
         {1, 2, 1, 3, 4, 5, 6, 7, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"a run past its row is cut there",
         BI_RLE8,
         {6, 1, 0, 0, 2, 2, 0, 1},
         {1, 1, 1, 1, 2, 2, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"an absolute run past its row is cut there",
         BI_RLE8,
         {0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 2, 2, 0, 1},
         {1, 2, 3, 4, 2, 2, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"an RLE4 run past its row is cut there",
         BI_RLE4,
         {6, 0x12, 0, 0, 2, 0x33, 0, 1},
         {1, 2, 1, 2, 3, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"the lines named are not looked at",
         BI_RLE8,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1},
         {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
         1,
         1},
        {"nor the first line past the image",
         BI_RLE8,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1},
         {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
         7,
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Target target;
        DibInfo source(4, 3, c.compression == BI_RLE8 ? 8 : 4, c.compression);
        if (c.compression == BI_RLE4)
        {
            source.Header().biClrUsed = 16;
        }
        EXPECT_EQ(target.Set(source, c.stream, c.start, c.lines), 3) << "the DIB's lines";
        EXPECT_EQ(target.Pixels(), c.pixels);
    }
}

TEST_F(GdiRle, DamagedStreamsLeaveTheBitmapAsItWas)
{
    struct Case
    {
        const char* what;
        std::vector<BYTE> stream;
        DWORD error;
        // Wine decodes what these streams hold and answers their lines;
        // Windows' answer is unknown, so they bind on the stand-in only.
        bool wineTakes;
    };
    // The second stream announces four literal pixels and holds two. The third moves 5 to the
    // right in a row of 4. The fourth ends four lines of a three-line image and then writes a
    // pixel. The last has no bytes at all, which counts as a bad parameter and not as bad data.
    const Case cases[] = {
        {"no end of bitmap", {4, 1, 0, 0, 4, 2}, ERROR_INVALID_DATA, true},
        {"cut inside an absolute run", {0, 4, 1, 2}, ERROR_INVALID_DATA, true},
        {"a delta past the row", {0, 2, 5, 0, 0, 1}, ERROR_INVALID_DATA, true},
        {"lines past the image", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}, ERROR_INVALID_DATA, true},
        {"no stream at all", {}, ERROR_INVALID_PARAMETER, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!ZEB_HAS_STANDIN && c.wineTakes)
        {
            continue;
        }
        Target target;
        DibInfo source(4, 3, 8, BI_RLE8);
        // The size is that of the stream without the byte added below, so it is 0 in the last
        // case.
        source.Header().biSizeImage = DWORD(c.stream.size());
        // A byte past the stream, so that even no stream has an address.
        std::vector<BYTE> buffer = c.stream;
        buffer.push_back(0);
        SetLastError(0);
        EXPECT_EQ(SetDIBits(nullptr, target.section.Get(), 0, 3, buffer.data(), source.Info(),
                            DIB_RGB_COLORS),
                  0);
        EXPECT_EQ(GetLastError(), c.error);
        // The first stream holds two good rows before it breaks off, and even those must not
        // arrive: a damaged stream changes no pixel.
        EXPECT_EQ(target.Pixels(), std::vector<BYTE>(12, 0xAA));
    }
}

} // namespace
