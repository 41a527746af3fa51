// PNG and PNM/PAM files decoded into .bmp files. Every input is made at test
// time from samples the test chose: the netpbm files written here byte by
// byte, the PNG files by netpbm's pnmtopng/pamtopng, Pillow or Python's zlib
// from those. The .bmp that comes out is read by the tests' own reader and
// held pixel by pixel against the samples.
#include "tools/input/ImageInput.h"
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "support/BmpColors.h"
#include "support/Gdi.h"
#include "support/Sections.h"
#include "support/Tool.h"
#include "support/ZebTest.h"
#include "tools/Input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using zeb::input::Decoded;
using zeb::input::DecodeOptions;
using zeb::input::DecodeToBmp;
using zeb::input::Format;
using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

// An image as the test chose its samples: `depth` samples a pixel, each of
// 0..maxval; a bilevel sample is 0 for black, 1 for white.
struct Source
{
    int width = 0;
    int height = 0;
    int depth = 1;
    std::uint32_t maxval = 255;
    std::string tupleType;
    std::vector<std::uint32_t> samples;

    std::uint32_t At(int x, int y, int c) const
    {
        return samples[(std::size_t(y) * width + x) * depth + c];
    }
    bool Bilevel() const
    {
        return tupleType.rfind("BLACKANDWHITE", 0) == 0;
    }
    bool Alpha() const
    {
        return tupleType.find("ALPHA") != std::string::npos;
    }
};

// 7 x 5 pixels: odd widths reach the packing of 1, 2 and 4 bits and the
// row padding; every sample's range is covered from 0 to maxval, and alpha
// takes 0, maxval and values between. Wide samples get offsets that put
// their scaled values on both sides of each half, so that rounding and
// truncating to 8 bits differ.
Source MakeSource(int depth, std::uint32_t maxval, const std::string& tupleType)
{
    Source s;
    s.width = 7;
    s.height = 5;
    s.depth = depth;
    s.maxval = maxval;
    s.tupleType = tupleType;
    for (int y = 0; y < s.height; ++y)
    {
        for (int x = 0; x < s.width; ++x)
        {
            for (int c = 0; c < depth; ++c)
            {
                const std::uint64_t step = (x * 7 + y * 13 + c * 5) % 35;
                const std::uint64_t offset = maxval > 255 ? step * 89 % (maxval / 255 + 1) : 0;
                s.samples.push_back(
                    std::uint32_t(std::min<std::uint64_t>(step * maxval / 34 + offset, maxval)));
            }
        }
    }
    return s;
}

std::string Number(std::uint32_t v)
{
    return std::to_string(v);
}

void PutSample(Bytes* out, std::uint32_t v, std::uint32_t maxval)
{
    if (maxval > 255)
    {
        out->push_back(std::uint8_t(v >> 8));
    }
    out->push_back(std::uint8_t(v));
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes PamBytes(const Source& s)
{
    Bytes out =
        Text("P7\nWIDTH " + std::to_string(s.width) + "\nHEIGHT " + std::to_string(s.height) +
             "\nDEPTH " + std::to_string(s.depth) + "\nMAXVAL " + Number(s.maxval) + "\n" +
             (s.tupleType.empty() ? "" : "TUPLTYPE " + s.tupleType + "\n") + "ENDHDR\n");
    for (std::uint32_t v : s.samples)
    {
        PutSample(&out, v, s.maxval);
    }
    return out;
}

// P1 to P6 of a bilevel, gray or RGB source. PBM stores 1 for black.
Bytes PnmBytes(const Source& s, bool plain)
{
    const bool bilevel = s.Bilevel();
    const char kind = bilevel ? '1' : s.depth == 1 ? '2' : '3';
    const char magic = char(plain ? kind : kind + 3);
    std::string head = std::string("P") + magic + "\n# made by the test\n" +
                       std::to_string(s.width) + " " + std::to_string(s.height) + "\n";
    if (!bilevel)
    {
        head += Number(s.maxval) + "\n";
    }
    Bytes out = Text(head);
    for (int y = 0; y < s.height; ++y)
    {
        std::uint8_t bits = 0;
        for (int x = 0; x < s.width; ++x)
        {
            for (int c = 0; c < s.depth; ++c)
            {
                const std::uint32_t v = bilevel ? 1 - s.At(x, y, c) : s.At(x, y, c);
                if (plain)
                {
                    const Bytes word = Text(Number(v) + (x % 3 == 2 ? "\n" : " "));
                    out.insert(out.end(), word.begin(), word.end());
                }
                else if (bilevel)
                {
                    bits = std::uint8_t(bits | v << (7 - x % 8));
                    if (x % 8 == 7 || x == s.width - 1)
                    {
                        out.push_back(bits);
                        bits = 0;
                    }
                }
                else
                {
                    PutSample(&out, v, s.maxval);
                }
            }
        }
    }
    return out;
}

double Scaled(std::uint32_t v, std::uint32_t maxval)
{
    return double(v) * 255.0 / double(maxval);
}

std::uint8_t Round8(double v)
{
    return std::uint8_t(std::lround(v));
}

// The colour a user expects of pixel (x, y): samples scaled to 8 bits,
// alpha dropped, or composited on the background. `transparent` marks the
// pixels that a tRNS key makes fully transparent.
Rgb ExpectedPixel(const Source& s, int x, int y, std::optional<std::uint32_t> background,
                  bool transparent = false)
{
    const int colours = s.Alpha() ? s.depth - 1 : s.depth;
    std::array<double, 3> c{};
    for (int i = 0; i < 3; ++i)
    {
        const std::uint32_t v = s.At(x, y, colours == 1 ? 0 : i);
        c[i] = s.Bilevel() ? (v ? 255.0 : 0.0) : Scaled(v, s.maxval);
    }
    double alpha = 1.0;
    if (background && s.Alpha())
    {
        alpha = double(s.At(x, y, s.depth - 1)) / double(s.maxval);
    }
    if (background && transparent)
    {
        alpha = 0.0;
    }
    const std::array<double, 3> bg{double(*background >> 16 & 0xFF),
                                   double(*background >> 8 & 0xFF), double(*background & 0xFF)};
    Rgb out{};
    for (int i = 0; i < 3; ++i)
    {
        out[i] = Round8(background ? c[i] * alpha + bg[i] * (1.0 - alpha) : c[i]);
    }
    return out;
}

// "" when the decoded file shows the expected pixels; else the first
// difference. A channel may differ by `slack`.
std::string CheckPixels(const zeb::test::BmpColors& got, const Source& s,
                        std::optional<std::uint32_t> background, int slack,
                        const std::vector<bool>& transparent = {})
{
    if (got.width != s.width || got.height != s.height)
    {
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
    }
    for (int y = 0; y < s.height; ++y)
    {
        for (int x = 0; x < s.width; ++x)
        {
            const std::size_t i = std::size_t(y) * s.width + x;
            const Rgb want =
                ExpectedPixel(s, x, y, background, !transparent.empty() && transparent[i]);
            const auto& have = got.pixels[i];
            for (int c = 0; c < 3; ++c)
            {
                if (std::abs(int(have[c]) - int(want[c])) > slack)
                {
                    std::ostringstream m;
                    m << "pixel (" << x << "," << y << ") is " << int(have[0]) << ","
                      << int(have[1]) << "," << int(have[2]) << ", expected " << int(want[0]) << ","
                      << int(want[1]) << "," << int(want[2]);
                    return m.str();
                }
            }
        }
    }
    return "";
}

// The file decoded on the background and read back by the tests' reader;
// nullopt, with a failure, when either step fails.
std::optional<zeb::test::BmpColors> DecodeAndRead(const Bytes& file,
                                                  std::optional<std::uint32_t> background,
                                                  Decoded* pDecoded)
{
    DecodeOptions options;
    options.background = background;
    *pDecoded = DecodeToBmp(file, options);
    if (!pDecoded->error.empty())
    {
        ADD_FAILURE() << "not decoded: " << pDecoded->error;
        return std::nullopt;
    }
    const std::vector<BYTE> bmp(pDecoded->bmp.begin(), pDecoded->bmp.end());
    std::string why;
    auto image = zeb::test::ReadBmpColors(bmp, &why);
    if (!image)
    {
        ADD_FAILURE() << "the decoded file is not well formed: " << why;
    }
    return image;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t Be32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// What a PNG file's chunks say: IHDR's depth, colour type and interlace,
// and whether it has PLTE (with its entries) and tRNS.
struct PngFacts
{
    int bitDepth = -1;
    int colorType = -1;
    bool interlaced = false;
    std::uint32_t paletteEntries = 0;
    bool trns = false;
};

PngFacts FactsOf(const Bytes& png)
{
    PngFacts f;
    for (std::size_t at = 8; at + 8 <= png.size();)
    {
        const std::uint32_t len = Be32(png, at);
        const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
        if (type == "IHDR" && at + 21 <= png.size())
        {
            f.bitDepth = png[at + 16];
            f.colorType = png[at + 17];
            f.interlaced = png[at + 20] != 0;
        }
        f.paletteEntries = type == "PLTE" ? len / 3 : f.paletteEntries;
        f.trns = f.trns || type == "tRNS";
        at += 12 + std::size_t(len);
    }
    return f;
}

class ImageInputTest : public zeb::test::Test
{
  protected:
    // The bytes that `command` writes to {out} from {in} (the source's
    // bytes), or empty with a failure when the tool failed.
    Bytes MadeBy(const std::string& command, const Bytes& input)
    {
        const std::string in = m_dir.File("in");
        const std::string out = m_dir.File("out");
        WriteFile(in, input);
        std::string line = command;
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{in}", in},
              std::pair<std::string, std::string>{"{out}", out},
              std::pair<std::string, std::string>{"{dir}", m_dir.Path()}})
        {
            for (std::size_t at; (at = line.find(key)) != std::string::npos;)
            {
                line.replace(at, key.size(), zeb::test::Quoted(value));
            }
        }
        // In a subshell, so that the line's own redirections win over the runner's.
        const zeb::test::Outcome run = zeb::test::RunShell("(" + line + ")", m_dir.Path());
        EXPECT_EQ(run.status, 0) << line << ": " << run.err;
        return run.status == 0 ? ReadFile(out) : Bytes();
    }

    // A PNG made by Python's zlib from IHDR fields, a palette and the
    // filtered rows as given.
    Bytes CraftedPng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                     const Bytes& palette, const Bytes& rows)
    {
        static const char* const kScript = R"(import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
w, h, depth, ctype = (int(v) for v in sys.argv[2:6])
plte, rows = bytes.fromhex(sys.argv[6]), bytes.fromhex(sys.argv[7])
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0))
if plte:
    png += chunk(b'PLTE', plte)
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
)";
        WriteFile(m_dir.File("craft.py"), Text(kScript));
        auto hex = [](const Bytes& b) {
            std::string h = "''";
            static const char* const kDigits = "0123456789abcdef";
            if (!b.empty())
            {
                h.clear();
            }
            for (std::uint8_t v : b)
            {
                h += kDigits[v >> 4];
                h += kDigits[v & 15];
            }
            return h;
        };
        const std::string command = "/usr/bin/python3 {dir}/craft.py {out} " +
                                    std::to_string(width) + " " + std::to_string(height) + " " +
                                    std::to_string(bitDepth) + " " + std::to_string(colorType) +
                                    " " + hex(palette) + " " + hex(rows);
        return MadeBy(command, {});
    }

    zeb::test::TempDir m_dir;
};

TEST_F(ImageInputTest, TheFormatIsChosenByTheBytes)
{
    struct Case
    {
        std::string bytes;
        Format format;
    } const cases[] = {
        {"BM\x36\x00", Format::Bmp},
        {std::string("\x89PNG\r\n\x1a\n", 8), Format::Png},
        {std::string("\x89PNG\r\n\x1a", 7), Format::Unknown}, // cut signature
        {"P1\n1 1\n0", Format::Pnm},
        {"P4 8 1\n\xff", Format::Pnm},
        {"P7\nWIDTH 1\n", Format::Pnm},
        {"P8\n", Format::Unknown},
        {"P6", Format::Unknown}, // no white space after the magic number
        {"Pixels", Format::Unknown},
        {"", Format::Unknown},
        {"GIF89a", Format::Gif},
        {"GIF87a", Format::Gif},
        {"GIF90a", Format::Unknown},
        {"\xff\xd8\xff\xe0", Format::Jpeg},
        {"\xff\xd8\x00", Format::Unknown}, // SOI without a marker after it
        {std::string("II*\0", 4), Format::Tiff},
        {std::string("MM\0*", 4), Format::Tiff},
        {std::string("II+\0", 4), Format::Tiff}, // BigTIFF
        {std::string("II\0*", 4), Format::Unknown},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), Format::Webp},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), Format::Unknown},
    };
    for (const Case& c : cases)
    {
        const Bytes bytes = Text(c.bytes);
        EXPECT_EQ(zeb::input::Sniff(bytes), c.format) << c.bytes;
    }
    EXPECT_STREQ(zeb::input::FormatName(Format::Png), "PNG");
    EXPECT_STREQ(zeb::input::FormatName(Format::Pnm), "PNM");
    EXPECT_STREQ(zeb::input::FormatName(Format::Bmp), "BMP");
    EXPECT_TRUE(zeb::input::CanRead(Format::Png));
    EXPECT_TRUE(zeb::input::CanRead(Format::Pnm));
    for (Format format : {Format::Jpeg, Format::Gif, Format::Tiff, Format::Webp})
    {
        EXPECT_TRUE(zeb::input::CanRead(format)) << zeb::input::FormatName(format);
    }
    EXPECT_FALSE(zeb::input::CanRead(Format::Unknown));

    // Only PNG and PNM are decoded here; a BMP goes to the library.
    for (const char* other : {"BM\x36\x00\x00\x00", "GIF89a"})
    {
        const Decoded d = DecodeToBmp(Text(other), {});
        EXPECT_TRUE(d.bmp.empty());
        EXPECT_FALSE(d.error.empty()) << other;
    }
}

struct PnmCase
{
    const char* name;
    int depth;
    std::uint32_t maxval;
    const char* tupleType;
    enum
    {
        Plain,
        Raw,
        Pam
    } form;
    std::optional<std::uint32_t> background;
    unsigned bits;      // of the decoded file
    const char* source; // how the decoder describes the input
};

TEST_F(ImageInputTest, NetpbmImagesOfEveryKindKeepTheirPixels)
{
    constexpr std::uint32_t kTeal = 0x336699;
    constexpr std::uint32_t kGray = 0x808080;
    const PnmCase cases[] = {
        {"P1", 1, 1, "BLACKANDWHITE", PnmCase::Plain, {}, 1, "PBM plain"},
        {"P4", 1, 1, "BLACKANDWHITE", PnmCase::Raw, {}, 1, "PBM raw"},
        {"P2 maxval 1", 1, 1, "GRAYSCALE", PnmCase::Plain, {}, 8, "PGM plain maxval 1"},
        {"P2 maxval 15", 1, 15, "GRAYSCALE", PnmCase::Plain, {}, 8, "PGM plain maxval 15"},
        {"P5 maxval 255", 1, 255, "GRAYSCALE", PnmCase::Raw, {}, 8, "PGM raw maxval 255"},
        {"P5 maxval 65535", 1, 65535, "GRAYSCALE", PnmCase::Raw, {}, 8, "PGM raw maxval 65535"},
        {"P5 maxval 100", 1, 100, "GRAYSCALE", PnmCase::Raw, {}, 8, "PGM raw maxval 100"},
        {"P3 maxval 15", 3, 15, "RGB", PnmCase::Plain, {}, 24, "PPM plain maxval 15"},
        {"P3 maxval 65535", 3, 65535, "RGB", PnmCase::Plain, {}, 24, "PPM plain maxval 65535"},
        {"P6 maxval 255", 3, 255, "RGB", PnmCase::Raw, {}, 24, "PPM raw maxval 255"},
        {"P6 maxval 65535", 3, 65535, "RGB", PnmCase::Raw, {}, 24, "PPM raw maxval 65535"},
        {"PAM BLACKANDWHITE", 1, 1, "BLACKANDWHITE", PnmCase::Pam, {}, 1, nullptr},
        {"PAM BLACKANDWHITE_ALPHA dropped",
         2,
         1,
         "BLACKANDWHITE_ALPHA",
         PnmCase::Pam,
         {},
         1,
         nullptr},
        {"PAM BLACKANDWHITE_ALPHA on teal", 2, 1, "BLACKANDWHITE_ALPHA", PnmCase::Pam, kTeal, 24,
         nullptr},
        {"PAM GRAYSCALE maxval 15", 1, 15, "GRAYSCALE", PnmCase::Pam, {}, 8, nullptr},
        {"PAM GRAYSCALE_ALPHA dropped", 2, 255, "GRAYSCALE_ALPHA", PnmCase::Pam, {}, 8, nullptr},
        {"PAM GRAYSCALE_ALPHA on gray", 2, 255, "GRAYSCALE_ALPHA", PnmCase::Pam, kGray, 8, nullptr},
        {"PAM GRAYSCALE_ALPHA on teal", 2, 65535, "GRAYSCALE_ALPHA", PnmCase::Pam, kTeal, 24,
         nullptr},
        {"PAM RGB maxval 65535", 3, 65535, "RGB", PnmCase::Pam, {}, 24, nullptr},
        {"PAM RGB_ALPHA dropped", 4, 255, "RGB_ALPHA", PnmCase::Pam, {}, 24, nullptr},
        {"PAM RGB_ALPHA on teal", 4, 255, "RGB_ALPHA", PnmCase::Pam, kTeal, 24, nullptr},
        {"PAM RGB_ALPHA maxval 15 on teal", 4, 15, "RGB_ALPHA", PnmCase::Pam, kTeal, 24, nullptr},
        {"PAM without tuple type, depth 3", 3, 255, "", PnmCase::Pam, {}, 24, nullptr},
    };
    for (const PnmCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Source source = MakeSource(c.depth, c.maxval, c.tupleType);
        const Bytes file =
            c.form == PnmCase::Pam ? PamBytes(source) : PnmBytes(source, c.form == PnmCase::Plain);
        ASSERT_EQ(zeb::input::Sniff(file), Format::Pnm);
        Decoded d;
        const auto image = DecodeAndRead(file, c.background, &d);
        ASSERT_TRUE(image);
        if (c.source)
        {
            EXPECT_EQ(d.source, c.source);
        }
        EXPECT_EQ(image->bitCount, c.bits);
        // 16-bit samples come to 8 bits before they are composited.
        const int slack = c.background && c.maxval > 255 ? 1 : 0;
        EXPECT_EQ(CheckPixels(*image, source, c.background, slack), "");
    }
}

struct PngCase
{
    const char* name;
    int depth;
    std::uint32_t maxval;
    const char* tupleType;
    const char* command; // from {in}, the source as PAM or PNM, to {out}
    int bitDepth;        // what the tool must have written
    int colorType;
    bool interlaced;
    std::optional<std::uint32_t> background;
    unsigned bits;
    int slack; // composites of 16-bit samples may round either way
};

TEST_F(ImageInputTest, PngImagesOfEveryKindKeepTheirPixels)
{
    constexpr std::uint32_t kTeal = 0x336699;
    constexpr std::uint32_t kGray = 0x404040;
    const char* const kForce = "pnmtopng -force {in} > {out}";
    const char* const kPam = "pamtopng {in} > {out}";
    const PngCase cases[] = {
        {"gray 1-bit", 1, 1, "GRAYSCALE", kForce, 1, 0, false, {}, 8, 0},
        {"gray 2-bit", 1, 3, "GRAYSCALE", kForce, 2, 0, false, {}, 8, 0},
        {"gray 4-bit", 1, 15, "GRAYSCALE", kForce, 4, 0, false, {}, 8, 0},
        {"gray 8-bit", 1, 255, "GRAYSCALE", kForce, 8, 0, false, {}, 8, 0},
        {"gray 16-bit", 1, 65535, "GRAYSCALE", kForce, 16, 0, false, {}, 8, 0},
        {"gray 2-bit interlaced",
         1,
         3,
         "GRAYSCALE",
         "pnmtopng -force -interlace {in} > {out}",
         2,
         0,
         true,
         {},
         8,
         0},
        {"gray+alpha 8-bit dropped", 2, 255, "GRAYSCALE_ALPHA", kPam, 8, 4, false, {}, 8, 0},
        {"gray+alpha 8-bit on gray", 2, 255, "GRAYSCALE_ALPHA", kPam, 8, 4, false, kGray, 8, 0},
        {"gray+alpha 16-bit on teal", 2, 65535, "GRAYSCALE_ALPHA", kPam, 16, 4, false, kTeal, 24,
         1},
        {"RGB 8-bit", 3, 255, "RGB", kForce, 8, 2, false, {}, 24, 0},
        {"RGB 16-bit", 3, 65535, "RGB", kForce, 16, 2, false, {}, 24, 0},
        {"RGB 8-bit interlaced",
         3,
         255,
         "RGB",
         "pnmtopng -force -interlace {in} > {out}",
         8,
         2,
         true,
         {},
         24,
         0},
        {"RGBA 8-bit dropped", 4, 255, "RGB_ALPHA", kPam, 8, 6, false, {}, 24, 0},
        {"RGBA 8-bit on teal", 4, 255, "RGB_ALPHA", kPam, 8, 6, false, kTeal, 24, 0},
        {"RGBA 16-bit on teal", 4, 65535, "RGB_ALPHA", kPam, 16, 6, false, kTeal, 24, 1},
    };
    for (const PngCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Source source = MakeSource(c.depth, c.maxval, c.tupleType);
        const bool pam = std::string(c.command).find("pamtopng") != std::string::npos;
        const Bytes png = MadeBy(c.command, pam ? PamBytes(source) : PnmBytes(source, false));
        const PngFacts facts = FactsOf(png);
        ASSERT_EQ(facts.bitDepth, c.bitDepth) << "the tool wrote another PNG than the case's";
        ASSERT_EQ(facts.colorType, c.colorType);
        ASSERT_EQ(facts.interlaced, c.interlaced);
        Decoded d;
        const auto image = DecodeAndRead(png, c.background, &d);
        ASSERT_TRUE(image);
        EXPECT_NE(d.source.find("PNG " + std::to_string(c.bitDepth) + "-bit"), std::string::npos)
            << d.source;
        EXPECT_EQ(image->bitCount, c.bits);
        EXPECT_EQ(CheckPixels(*image, source, c.background, c.slack), "");
    }
}

// A colour key (tRNS of a gray or RGB image) is no alpha channel: without a
// background it is dropped, with one the keyed pixels show the background.
TEST_F(ImageInputTest, PngColourKeysShowTheBackgroundOnlyWhenOneIsGiven)
{
    struct Case
    {
        const char* name;
        int depth;
        const char* tupleType;
        const char* command;
        std::uint32_t key; // the sample value, in every channel, that is transparent
        std::optional<std::uint32_t> background;
        unsigned bits;
    } const cases[] = {
        {"RGB key dropped",
         3,
         "RGB",
         "pnmtopng -force -transparent=rgb:00/00/00 {in} > {out}",
         0,
         {},
         24},
        {"RGB key on teal", 3, "RGB", "pnmtopng -force -transparent=rgb:00/00/00 {in} > {out}", 0,
         0x336699, 24},
        {"gray key on gray", 1, "GRAYSCALE", "pnmtopng -force -transparent=gray50 {in} > {out}",
         127, 0x202020, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Values of 0..254 in steps of 127: the key appears, and other colours.
        Source source = MakeSource(c.depth, 255, c.tupleType);
        std::vector<bool> transparent;
        for (int p = 0; p < source.width * source.height; ++p)
        {
            const std::uint32_t v = std::uint32_t(p % 3) * 127;
            for (int ch = 0; ch < c.depth; ++ch)
            {
                source.samples[std::size_t(p) * c.depth + ch] = v;
            }
            transparent.push_back(v == c.key);
        }
        const Bytes png = MadeBy(c.command, PnmBytes(source, false));
        const PngFacts facts = FactsOf(png);
        ASSERT_TRUE(facts.trns) << "the tool wrote no colour key";
        ASSERT_EQ(facts.colorType, c.depth == 3 ? 2 : 0);
        Decoded d;
        const auto image = DecodeAndRead(png, c.background, &d);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bitCount, c.bits);
        EXPECT_EQ(CheckPixels(*image, source, c.background, 0, transparent), "");
    }
}

// Palette images keep their own table, entry for entry, at 8 bits; a tRNS
// of the palette is composited into the table when a background is given.
TEST_F(ImageInputTest, PalettePngsKeepTheirTable)
{
    // Pillow writes the palette and the alpha of each entry as given.
    static const char* const kPillow = R"(import sys
from PIL import Image
w, h, n, bits, alpha = (int(v) for v in sys.argv[3:8])
data = open(sys.argv[1], 'rb').read()
im = Image.frombytes('P', (w, h), data[:w * h])
im.putpalette(data[w * h:w * h + 3 * n])
extra = {'bits': bits}
if alpha:
    extra['transparency'] = data[w * h + 3 * n:w * h + 4 * n]
im.save(sys.argv[2], format='PNG', optimize=False, **extra)
)";
    WriteFile(m_dir.File("palette.py"), Text(kPillow));
    struct Case
    {
        const char* name;
        std::uint32_t entries;
        int bits; // Pillow's bits option
        bool alpha;
        std::optional<std::uint32_t> background;
    } const cases[] = {
        {"8-bit palette of 200 entries", 200, 8, false, {}},
        {"4-bit palette of 16 entries", 16, 4, false, {}},
        {"2-bit palette with alpha dropped", 4, 2, true, {}},
        {"8-bit palette with alpha on teal", 40, 8, true, 0x336699},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int w = 7;
        const int h = 5;
        Bytes input;
        std::vector<std::uint32_t> indices;
        for (int p = 0; p < w * h; ++p)
        {
            indices.push_back(std::uint32_t(p * 11 % c.entries));
            input.push_back(std::uint8_t(indices.back()));
        }
        Source rgba; // the colour of each pixel as the table gives it
        rgba.width = w;
        rgba.height = h;
        rgba.depth = 4;
        rgba.tupleType = "RGB_ALPHA";
        std::vector<std::array<std::uint32_t, 4>> table;
        for (std::uint32_t i = 0; i < c.entries; ++i)
        {
            table.push_back({i * 37 % 256, 255 - i, i * 5 % 256, c.alpha ? i * 67 % 256 : 255});
        }
        for (const auto& e : table)
        {
            input.insert(input.end(), {std::uint8_t(e[0]), std::uint8_t(e[1]), std::uint8_t(e[2])});
        }
        for (const auto& e : table)
        {
            input.push_back(std::uint8_t(e[3]));
        }
        for (std::uint32_t i : indices)
        {
            rgba.samples.insert(rgba.samples.end(), table[i].begin(), table[i].end());
        }
        const Bytes png =
            MadeBy("/usr/bin/python3 {dir}/palette.py {in} {out} 7 5 " + std::to_string(c.entries) +
                       " " + std::to_string(c.bits) + " " + (c.alpha ? "1" : "0"),
                   input);
        const PngFacts facts = FactsOf(png);
        ASSERT_EQ(facts.colorType, 3);
        ASSERT_EQ(facts.bitDepth, c.bits);
        ASSERT_EQ(facts.trns, c.alpha);
        ASSERT_GE(facts.paletteEntries, c.entries);

        Decoded d;
        const auto image = DecodeAndRead(png, c.background, &d);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bitCount, 8u);
        // biClrUsed: the PNG's own count of entries.
        BITMAPINFOHEADER info;
        std::memcpy(&info, d.bmp.data() + zeb::bmp::kFileHeaderSize, sizeof(info));
        const DWORD clrUsed = info.biClrUsed;
        EXPECT_EQ(clrUsed, facts.paletteEntries);
        // Each pixel's index is the PNG's own.
        BITMAPFILEHEADER head;
        std::memcpy(&head, d.bmp.data(), sizeof(head));
        const std::size_t offBits = head.bfOffBits;
        const std::size_t stride = std::size_t(zeb::bmp::Stride(w, 8));
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                EXPECT_EQ(d.bmp[offBits + std::size_t(h - 1 - y) * stride + x],
                          indices[std::size_t(y) * w + x]);
            }
        }
        rgba.maxval = 255;
        EXPECT_EQ(CheckPixels(*image, rgba, c.background, 0), "");
    }
}

// Input that is broken or too large: refused with a reason, nothing decoded,
// and nothing allocated that the file cannot justify.
TEST_F(ImageInputTest, HostileInputIsRefusedWithAReason)
{
    const Source rgb = MakeSource(3, 255, "RGB");
    const Bytes png = MadeBy("pnmtopng -force {in} > {out}", PnmBytes(rgb, false));
    ASSERT_FALSE(png.empty());
    const std::size_t idat = [&] {
        for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + Be32(png, at))
        {
            if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            {
                return at;
            }
        }
        return std::size_t(0);
    }();
    ASSERT_NE(idat, 0u);
    Bytes badCrc = png;
    badCrc[idat + 8] ^= 0x01;
    const Bytes cut(png.begin(), png.begin() + long(idat) + 12);

    // 100000 x 100000 pixels of 8-bit gray, with rows of one byte only.
    const Bytes hugePng = CraftedPng(100000, 100000, 8, 0, {}, Bytes(4, 0));
    // 2^30 x 2^30 RGB pixels: libpng's own rows alone would take 3 GB.
    const Bytes widePng = CraftedPng(1u << 30, 1u << 30, 8, 2, {}, Bytes(4, 0));
    // An index beyond a palette of two entries.
    const Bytes badIndex = CraftedPng(3, 1, 8, 3, Bytes{255, 0, 0, 0, 255, 0}, Bytes{0, 0, 1, 2});
    const Bytes zeroPng = CraftedPng(0, 0, 8, 0, {}, Bytes(1, 0));

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::uint64_t maxPixels;
        bool tooManyPixels;
    } const cases[] = {
        {"empty", {}, 0, false},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8), 0, false},
        {"PNG with a bad CRC", badCrc, 0, false},
        {"PNG cut inside its image data", cut, 0, false},
        {"PNG of 10^10 pixels, limited", hugePng, 1000000, true},
        {"PNG of 10^10 pixels, unlimited", hugePng, 0, false},
        {"PNG of 2^60 pixels, limited", widePng, 1000000, true},
        {"PNG of 2^60 pixels, unlimited", widePng, 0, false},
        {"PNG with an index beyond its palette", badIndex, 0, false},
        {"PNG of 0x0", zeroPng, 0, false},
        {"PNG of 35 pixels, limit 34", png, 34, true},
        {"P6 of 10^10 pixels, limited", Text("P6\n100000 100000\n255\n\x01\x02\x03"), 1000000,
         true},
        {"P6 of 10^10 pixels, unlimited", Text("P6\n100000 100000\n255\n\x01\x02\x03"), 0, false},
        {"P4 of 2^31-1 x 2^31-1", Text("P4\n2147483647 2147483647\n\x01"), 0, false},
        {"P7 of 0x0", Text("P7\nWIDTH 0\nHEIGHT 0\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), 0, false},
        {"P7 of depth 0", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\nENDHDR\n"), 0, false},
        {"P7 RGB of depth 1",
         Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nx"), 0, false},
        {"P5 of maxval 0", Text("P5 1 1 0\n\x00"), 0, false},
        // libnetpbm's own parser overlaps its copies on a line of 253 bytes.
        {"P7 of a header line of 253 bytes",
         Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL" + std::string(245, ' ') +
              " 2\nENDHDR\n\x01"),
         0, false},
        {"P5 cut", Text("P5 4 4 255\n\x01\x02"), 0, false},
        {"P2 cut", Text("P2 2 2 255\n1 2 3"), 0, false},
        {"P3 of a sample above maxval", Text("P3 1 1 15\n1 2 99\n"), 0, false},
        {"P6 header only", Text("P6\n"), 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        options.maxPixels = c.maxPixels;
        const Decoded d = DecodeToBmp(c.bytes, options);
        EXPECT_TRUE(d.bmp.empty());
        EXPECT_NE(d.error, "");
        EXPECT_EQ(d.tooManyPixels, c.tooManyPixels) << d.error;
        EXPECT_FALSE(d.outOfMemory) << d.error;
    }
    // The limit counts pixels: an image of exactly the limit is read.
    DecodeOptions atLimit;
    atLimit.maxPixels = 35;
    EXPECT_EQ(DecodeToBmp(png, atLimit).error, "");
}

// Decoding into the caller's memory writes the DIB that the file would hold,
// asks for memory only for an image it accepts, and fails cleanly without.
TEST_F(ImageInputTest, DecodingIntoTheCallersMemoryGivesTheSameDib)
{
    const Source rgb = MakeSource(3, 255, "RGB");
    const Bytes png = MadeBy("pnmtopng -force {in} > {out}", PnmBytes(rgb, false));
    struct Case
    {
        const char* name;
        Bytes bytes;
    } const cases[] = {
        {"PNG RGB", png},
        {"PAM GRAYSCALE_ALPHA", PamBytes(MakeSource(2, 255, "GRAYSCALE_ALPHA"))},
        {"PBM raw", PnmBytes(MakeSource(1, 1, "BLACKANDWHITE"), false)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Decoded file = DecodeToBmp(c.bytes, {});
        ASSERT_EQ(file.error, "");
        std::vector<std::uint8_t> memory;
        int calls = 0;
        const Decoded dib = zeb::input::DecodeToDib(c.bytes, {}, [&](std::size_t size) {
            ++calls;
            memory.assign(size, 0);
            return memory.data();
        });
        ASSERT_EQ(dib.error, "");
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(dib.bmp.empty());
        EXPECT_EQ(memory, Bytes(file.bmp.begin() + zeb::bmp::kFileHeaderSize, file.bmp.end()));
        EXPECT_EQ(dib.source, file.source);

        const Decoded none = zeb::input::DecodeToDib(
            c.bytes, {}, [](std::size_t) -> std::uint8_t* { return nullptr; });
        EXPECT_TRUE(none.outOfMemory);
        EXPECT_NE(none.error, "");
    }
    DecodeOptions limited;
    limited.maxPixels = 34;
    int calls = 0;
    const Decoded refused = zeb::input::DecodeToDib(png, limited, [&](std::size_t) {
        ++calls;
        return static_cast<std::uint8_t*>(nullptr);
    });
    EXPECT_TRUE(refused.tooManyPixels);
    EXPECT_EQ(calls, 0);
}

// The program reads these inputs as it reads a .bmp file: converted to 32
// bits (a depth none of them is decoded to), each shows the samples it was
// made from.
TEST_F(ImageInputTest, TheProgramConvertsPngAndNetpbmFiles)
{
    struct Case
    {
        const char* name;
        int depth;
        std::uint32_t maxval;
        const char* tupleType;
        const char* command; // "" for the netpbm file itself
    } const cases[] = {
        {"PNG RGB", 3, 255, "RGB", "pnmtopng -force {in} > {out}"},
        {"PNG RGBA, alpha dropped", 4, 65535, "RGB_ALPHA", "pamtopng {in} > {out}"},
        {"PGM raw", 1, 255, "GRAYSCALE", ""},
        {"PAM RGB_ALPHA", 4, 255, "RGB_ALPHA", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Source source = MakeSource(c.depth, c.maxval, c.tupleType);
        const Bytes netpbm = c.depth == 4 ? PamBytes(source) : PnmBytes(source, false);
        const Bytes input = *c.command ? MadeBy(c.command, netpbm) : netpbm;
        const std::string in = m_dir.File("input");
        const std::string out = m_dir.File("converted.bmp");
        WriteFile(in, input);
        const zeb::test::Outcome run = zeb::test::RunTool(
            "convert " + zeb::test::Quoted(in) + " " + zeb::test::Quoted(out) + " --depth 32",
            m_dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes written = ReadFile(out);
        std::string why;
        const auto image =
            zeb::test::ReadBmpColors(std::vector<BYTE>(written.begin(), written.end()), &why);
        ASSERT_TRUE(image) << why;
        EXPECT_EQ(image->bitCount, 32u);
        EXPECT_EQ(CheckPixels(*image, source, std::nullopt, 0), "");
    }
}

// What the program's reader tells a watcher of the rows, and whether the
// rows it told of could still be read when it said the decoding was over.
class RowRecorder final : public zeb::tools::RowWatcher
{
  public:
    void RowsFinal(const std::uint8_t* dib, std::uint32_t rows) override
    {
        toldAfterEnd = toldAfterEnd || ended > 0;
        m_dib = dib;
        reported = rows;
    }
    void DecodingEnded(bool complete) override
    {
        ++ended;
        wasComplete = complete;
        if (!m_dib)
        {
            return;
        }
        // Read every row told of: memory freed before this call would be
        // reported by the address sanitizer here.
        BITMAPINFOHEADER info;
        std::memcpy(&info, m_dib, sizeof(info));
        const std::size_t stride = zeb::bmp::Stride(std::uint64_t(info.biWidth), info.biBitCount);
        const std::uint8_t* bits = m_dib + info.biSize + info.biClrUsed * sizeof(RGBQUAD);
        const std::size_t height = std::size_t(info.biHeight);
        rows.assign(bits + (height - reported) * stride, bits + height * stride);
    }

    std::uint32_t reported = 0;
    int ended = 0;
    bool wasComplete = false;
    bool toldAfterEnd = false;
    Bytes rows; // the rows told of, as they were when the decoding ended

  private:
    const std::uint8_t* m_dib = nullptr;
};

// The watcher of the rows is told that the decoding is over before the
// memory of the rows goes, however the decoding ends: for a PNG cut by a bad
// checksum after half its rows as for a whole one. A decoding into a file
// of the decoder's own is not watched.
TEST_F(ImageInputTest, TheReaderEndsTheWatchOfTheRowsBeforeTheirMemoryGoes)
{
    static const char* const kScript = R"(import random, struct, sys, zlib
def chunk(kind, data, bad=False):
    crc = zlib.crc32(kind + data) ^ (1 if bad else 0)
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', crc)
w, h, bad = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == 'bad'
random.seed(5)
raw = b''.join(b'\0' + bytes(random.randrange(256) for _ in range(3 * w)) for _ in range(h))
data = zlib.compress(raw)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', data[:len(data) // 2]) + chunk(b'IDAT', data[len(data) // 2:], bad)
png += chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
)";
    WriteFile(m_dir.File("split.py"), Text(kScript));
    const Bytes whole = MadeBy("/usr/bin/python3 {dir}/split.py {out} 50 40 good", {});
    const Bytes cut = MadeBy("/usr/bin/python3 {dir}/split.py {out} 50 40 bad", {});
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(cut.empty());
    const zeb::tools::Options options;
    {
        RowRecorder recorder;
        zeb::tools::Input input;
        EXPECT_EQ(zeb::tools::ToBmp(std::vector<BYTE>(whole.begin(), whole.end()), options, &input,
                                    zeb::tools::Decoding::AsBlock, &recorder),
                  "");
        EXPECT_EQ(recorder.ended, 1);
        EXPECT_TRUE(recorder.wasComplete);
        EXPECT_EQ(recorder.reported, 40u);
        EXPECT_FALSE(recorder.toldAfterEnd);
        // The rows as told are the rows the reader hands on.
        ASSERT_EQ(recorder.rows.size(), 40 * zeb::bmp::Stride(50, 24));
        ASSERT_TRUE(input.dib);
        const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(input.dib->Get()));
        ASSERT_TRUE(dib);
        EXPECT_TRUE(std::equal(recorder.rows.begin(), recorder.rows.end(),
                               dib + zeb::bmp::kInfoHeaderSize));
        GlobalUnlock(input.dib->Get());
    }
    {
        RowRecorder recorder;
        zeb::tools::Input input;
        EXPECT_NE(zeb::tools::ToBmp(std::vector<BYTE>(cut.begin(), cut.end()), options, &input,
                                    zeb::tools::Decoding::AsBlock, &recorder),
                  "");
        EXPECT_GT(recorder.reported, 0u);
        EXPECT_LT(recorder.reported, 40u);
        EXPECT_EQ(recorder.ended, 1);
        EXPECT_FALSE(recorder.wasComplete);
        EXPECT_FALSE(input.dib);
    }
    for (const Bytes& file : {whole, cut})
    {
        RowRecorder recorder;
        zeb::tools::Input input;
        zeb::tools::ToBmp(std::vector<BYTE>(file.begin(), file.end()), options, &input,
                          zeb::tools::Decoding::AsFile, &recorder);
        EXPECT_EQ(recorder.reported, 0u);
        EXPECT_EQ(recorder.ended, 0);
    }
}

// Smooth ramps with noise in all three channels: some thousands of colours,
// so that the octree merges all along and a palette made of the rows in
// another order, or of some of them, comes out different.
Source ManyColours(int width, int height)
{
    Source s;
    s.width = width;
    s.height = height;
    s.depth = 3;
    s.tupleType = "RGB";
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const int ramp = (c == 0 ? x * 255 / width : c == 1 ? y * 255 / height : 128);
                s.samples.push_back(std::uint32_t(std::clamp(ramp + int(state % 61) - 30, 0, 255)));
            }
        }
    }
    return s;
}

// The file's image as the program holds it: decoded, then held by the class.
std::unique_ptr<CDibData> HeldDecoding(const Bytes& file, const std::string& path)
{
    const Decoded decoded = DecodeToBmp(file, {});
    if (!decoded.error.empty())
    {
        ADD_FAILURE() << "not decoded: " << decoded.error;
        return nullptr;
    }
    WriteFile(path, decoded.bmp);
    auto dib = std::make_unique<CDibData>();
    const zeb::test::GdiBitmap section(dib->Load(path.c_str()));
    if (!section.Get())
    {
        ADD_FAILURE() << "the class does not load the decoding";
        return nullptr;
    }
    return dib;
}

// The program makes the octree palette of a decoded image while it decodes
// it; what it writes with the class's own palette is what the class makes of
// the decoded image.
TEST_F(ImageInputTest, PalettesMadeWhileDecodingAreTheClasssOwn)
{
    const Bytes ppm = PnmBytes(ManyColours(61, 37), false);
    const struct
    {
        const char* name;
        Bytes bytes;
    } inputs[] = {
        {"PPM", ppm},
        {"PNG", MadeBy("pnmtopng -force {in} > {out}", ppm)},
        {"PNG interlaced", MadeBy("pnmtopng -force -interlace {in} > {out}", ppm)},
    };
    const struct
    {
        const char* options;
        WORD depth;
        BOOL optimal;
        BOOL rle;
    } conversions[] = {
        {"--depth 8", 8, FALSE, FALSE},
        {"--depth 8 --rle", 8, FALSE, TRUE},
        {"--depth 4 --optimal --rle", 4, TRUE, TRUE},
    };
    const struct
    {
        const char* options;
        UINT colors, depth;
    } limited[] = {{"--depth 8 --colors 40", 40, 8}, {"--depth 4 --colors 9", 9, 4}};
    const std::string in = m_dir.File("input");
    const std::string out = m_dir.File("converted.bmp");
    auto convert = [&](const std::string& options) {
        const zeb::test::Outcome run =
            zeb::test::RunTool("convert " + zeb::test::Quoted(in) + " " + zeb::test::Quoted(out) +
                                   " " + options + " --palette=octree --no-dither",
                               m_dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        return run.status == 0;
    };
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.name);
        ASSERT_FALSE(input.bytes.empty());
        WriteFile(in, input.bytes);
        const auto held = HeldDecoding(input.bytes, m_dir.File("decoded.bmp"));
        ASSERT_TRUE(held);
        for (const auto& c : conversions)
        {
            SCOPED_TRACE(c.options);
            ASSERT_TRUE(convert(c.options));
            std::unique_ptr<CDibData> expected(held->ConvertFormat(c.depth, c.optimal));
            ASSERT_TRUE(expected);
            const std::vector<BYTE> want =
                zeb::test::SavedBytes(*expected, m_dir.File("expected.bmp"), c.rle);
            const Bytes written = ReadFile(out);
            EXPECT_TRUE(std::equal(written.begin(), written.end(), want.begin(), want.end()));
        }
        {
            std::vector<RGBQUAD> palette(256);
            palette.resize(held->GetOptimalColors(palette.data(), 256, 8));
            std::string listed;
            for (std::size_t i = 0; i < palette.size(); ++i)
            {
                char line[32];
                std::snprintf(line, sizeof(line), "%3zu  #%02X%02X%02X\n", i,
                              unsigned(palette[i].rgbRed), unsigned(palette[i].rgbGreen),
                              unsigned(palette[i].rgbBlue));
                listed += line;
            }
            const zeb::test::Outcome run = zeb::test::RunTool(
                "palette " + zeb::test::Quoted(in) + " --palette=octree", m_dir.Path());
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, listed);
        }
        for (const auto& c : limited)
        {
            SCOPED_TRACE(c.options);
            ASSERT_TRUE(convert(c.options));
            std::vector<RGBQUAD> palette(c.colors);
            palette.resize(held->GetOptimalColors(palette.data(), c.colors, c.depth));
            ASSERT_GT(palette.size(), 1u);
            CDibData got;
            const zeb::test::GdiBitmap section(got.Load(out.c_str()));
            ASSERT_TRUE(section.Get());
            ASSERT_EQ(got.m_nColors, palette.size());
            EXPECT_EQ(std::memcmp(got.m_pColors, palette.data(), palette.size() * sizeof(RGBQUAD)),
                      0);
            for (int y = 0; y < 37; ++y)
            {
                for (int x = 0; x < 61; ++x)
                {
                    ASSERT_EQ(int(got.GetPixelValue(x, y)),
                              got.GetNearestIndex(held->GetPixel(x, y)))
                        << x << "," << y;
                }
            }
        }
    }
}

} // namespace
