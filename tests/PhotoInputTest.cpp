// JPEG, GIF, TIFF and WebP files, made at test time by Pillow and
// ImageMagick from pixels chosen here, converted by the program as a user
// runs it, and the results opened by ImageMagick and Pillow: each must show
// what that peer shows of the input itself, turned, flattened or with alpha
// dropped as the program was asked to.
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "support/BmpFiles.h"
#include "support/ImageReaders.h"
#include "support/SaveDibModule.h"
#include "support/Tool.h"
#include "support/ZebTest.h"
#include "tools/input/ImageInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using zeb::input::Decoded;
using zeb::input::DecodeOptions;
using zeb::input::DecodeToBmp;
using zeb::test::ImageReader;
using zeb::test::Quoted;
using zeb::test::RgbImage;
using Bytes = std::vector<std::uint8_t>;

// Writes the input of one kind: 37 x 23 pixels (odd sides, taller than
// wide once turned a quarter) whose channels run through their range at
// different rates, and alpha through 0, 255 and values between.
constexpr char kMakeScript[] = R"(import sys
from PIL import Image
kind, out = sys.argv[1], sys.argv[2]
W, H = 37, 23
rgb = Image.new('RGB', (W, H))
rgb.putdata([((x * 7 + y * 3) % 256, (x * 2 + y * 11) % 256, (x * x + y * 5) % 256)
             for y in range(H) for x in range(W)])
rgba = rgb.copy()
rgba.putalpha(Image.frombytes('L', (W, H), bytes(
    0 if x < 4 else 255 if x > 30 else (x * 23 + y * 5) % 256 for y in range(H) for x in range(W))))
pal = rgb.quantize(64)
flipped = rgb.transpose(Image.FLIP_LEFT_RIGHT).quantize(64)
if kind.startswith('jpeg-orient-'):
    exif = Image.Exif()
    exif[0x0112] = int(kind.rsplit('-', 1)[1])
    rgb.save(out, 'JPEG', quality=90, exif=exif.tobytes())
else:
    {
        'png': lambda: rgb.save(out, 'PNG'),
        'png-rgba': lambda: rgba.save(out, 'PNG'),
        'jpeg-420': lambda: rgb.save(out, 'JPEG', quality=90),
        'jpeg-444-progressive': lambda: rgb.save(out, 'JPEG', quality=95, subsampling=0,
                                                 progressive=True),
        'jpeg-gray': lambda: rgb.convert('L').save(out, 'JPEG'),
        'jpeg-cmyk': lambda: rgb.convert('CMYK').save(out, 'JPEG', quality=95),
        'gif': lambda: pal.save(out, 'GIF', interlace=False),
        'gif-interlaced': lambda: pal.save(out, 'GIF', interlace=True),
        'gif-transparent': lambda: pal.save(out, 'GIF', transparency=5),
        'gif-animated': lambda: pal.save(out, 'GIF', save_all=True, append_images=[flipped]),
        'tiff-rgb': lambda: rgb.save(out, 'TIFF'),
        'tiff-lzw': lambda: rgb.save(out, 'TIFF', compression='tiff_lzw'),
        'tiff-gray': lambda: rgb.convert('L').save(out, 'TIFF', compression='tiff_deflate'),
        'tiff-bilevel': lambda: rgb.convert('1').save(out, 'TIFF', compression='group4'),
        'tiff-palette': lambda: rgb.quantize(16).save(out, 'TIFF'),
        'tiff-cmyk': lambda: rgb.convert('CMYK').save(out, 'TIFF'),
        'tiff-rgba': lambda: rgba.save(out, 'TIFF'),
        'tiff-pages': lambda: rgb.save(out, 'TIFF', save_all=True, append_images=[flipped]),
        'webp-lossy': lambda: rgb.save(out, 'WEBP', quality=80),
        'webp-lossless': lambda: rgb.save(out, 'WEBP', lossless=True),
        'webp-alpha': lambda: rgba.save(out, 'WEBP', lossless=True),
        'webp-lossy-alpha': lambda: rgba.save(out, 'WEBP', quality=80),
        'webp-animated': lambda: rgb.save(out, 'WEBP', save_all=True,
                                          append_images=[flipped.convert('RGB')]),
    }[kind]()
)";

// Pillow's reading of the input as PPM: its first frame, turned as its
// EXIF orientation says when asked, and flattened on a background or with
// alpha dropped.
constexpr char kPillowScript[] = R"(import sys
from PIL import Image, ImageOps
path, out, orient, bg = sys.argv[1], sys.argv[2], sys.argv[3] == '1', sys.argv[4]
im = Image.open(path)
im.seek(0)
if orient:
    im = ImageOps.exif_transpose(im)
if bg:
    im = im.convert('RGBA')
    flat = Image.new('RGBA', im.size, tuple(bytes.fromhex(bg)) + (255,))
    im = Image.alpha_composite(flat, im)
im.convert('RGB').save(out, 'PPM')
)";

struct Case
{
    const char* kind;
    const char* command; // how the input is made from the PNG of the pixels; "" by Pillow
    const char* options; // the program's, beyond --depth 24
    unsigned bits;       // of the decoded file
    int slack;           // per channel, against each peer
    // Pillow clips 16-bit gray to 8 bits where a user expects it scaled:
    // its reading of the input is held against ImageMagick's alone.
    bool pillowMisreads = false;
};

bool Orients(const Case& c)
{
    return std::strstr(c.options, "--no-auto-orient") == nullptr;
}

std::string BackgroundOf(const Case& c)
{
    const char* at = std::strstr(c.options, "--background ");
    return at ? std::string(at + 13, 6) : "";
}

class PhotoInputTest : public zeb::test::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("make.py"), Chars(kMakeScript)));
        ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("pillow.py"), Chars(kPillowScript)));
    }

    static std::vector<BYTE> Chars(const char* text)
    {
        return std::vector<BYTE>(text, text + std::strlen(text));
    }

    std::string Shell(const std::string& command)
    {
        const zeb::test::Outcome run = zeb::test::RunShell("(" + command + ")", m_dir.Path());
        EXPECT_EQ(run.status, 0) << command << ": " << run.err;
        return run.status == 0 ? "" : run.err;
    }

    // The input of the case, at `path`.
    void Make(const Case& c, const std::string& path)
    {
        const std::string py = "/usr/bin/python3 " + Quoted(m_dir.File("make.py")) + " ";
        if (!*c.command)
        {
            Shell(py + c.kind + " " + Quoted(path));
            return;
        }
        const std::string png = m_dir.File("pixels.png");
        Shell(py + "png " + Quoted(png) + " && " + c.command + " " + Quoted(png) + " " +
              Quoted(path));
    }

    std::optional<RgbImage> ReadPpm(const std::string& path)
    {
        const std::vector<BYTE> bytes = zeb::test::ReadBytes(path);
        const std::string text(bytes.begin(), bytes.end());
        std::size_t pos = 0;
        std::string why;
        auto image = zeb::test::ParsePnm(text, &pos, &why);
        EXPECT_TRUE(image) << path << ": " << why;
        return image;
    }

    // What the peer itself shows of the input, as the case asks for it.
    std::optional<RgbImage> PeerReading(ImageReader reader, const Case& c, const std::string& input)
    {
        const std::string ppm = m_dir.File("peer.ppm");
        const std::string bg = BackgroundOf(c);
        if (reader == ImageReader::Pillow)
        {
            Shell("/usr/bin/python3 " + Quoted(m_dir.File("pillow.py")) + " " + Quoted(input) +
                  " " + Quoted(ppm) + " " + (Orients(c) ? "1" : "0") + " " +
                  (bg.empty() ? "''" : bg));
        }
        else
        {
            Shell("/usr/bin/convert " + Quoted(input + "[0]") +
                  (Orients(c) ? " -auto-orient" : "") +
                  (bg.empty() ? " -alpha off" : " -background '#" + bg + "' -flatten") +
                  " -depth 8 " + Quoted("ppm:" + ppm));
        }
        return ReadPpm(ppm);
    }

    zeb::test::TempDir m_dir;
};

// "" when the two readings show the same pixels, each channel within
// `slack`; else the first difference.
std::string Differences(const RgbImage& ours, const RgbImage& theirs, int slack)
{
    if (ours.width != theirs.width || ours.height != theirs.height)
    {
        return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) +
               ", the peer's " + std::to_string(theirs.width) + "x" + std::to_string(theirs.height);
    }
    for (std::size_t i = 0; i < ours.rgb.size(); ++i)
    {
        if (std::abs(int(ours.rgb[i]) - int(theirs.rgb[i])) > slack)
        {
            const std::size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % std::size_t(ours.width)) + "," +
                   std::to_string(pixel / std::size_t(ours.width)) + ") channel " +
                   std::to_string(i % 3) + " is " + std::to_string(ours.rgb[i]) +
                   ", the peer shows " + std::to_string(theirs.rgb[i]);
        }
    }
    return "";
}

unsigned BitCountOf(const Bytes& bmp)
{
    BITMAPINFOHEADER info;
    std::memcpy(&info, bmp.data() + zeb::bmp::kFileHeaderSize, sizeof(info));
    return info.biBitCount;
}

TEST_F(PhotoInputTest, EveryKindConvertsAsThePeersReadIt)
{
    ZEB_NEED_READER(ImageReader::ImageMagick);
    ZEB_NEED_READER(ImageReader::Pillow);
    // libjpeg-turbo decodes for all three, so JPEG pixels agree exactly;
    // CMYK and composited pixels are each reader's own rounding.
    const Case cases[] = {
        {"jpeg-420", "", "", 24, 0},
        {"jpeg-444-progressive", "", "", 24, 0},
        {"jpeg-gray", "", "", 8, 0},
        {"jpeg-cmyk", "", "", 24, 1},
        {"jpeg-orient-1", "", "", 24, 0},
        {"jpeg-orient-2", "", "", 24, 0},
        {"jpeg-orient-3", "", "", 24, 0},
        {"jpeg-orient-4", "", "", 24, 0},
        {"jpeg-orient-5", "", "", 24, 0},
        {"jpeg-orient-6", "", "", 24, 0},
        {"jpeg-orient-7", "", "", 24, 0},
        {"jpeg-orient-8", "", "", 24, 0},
        {"jpeg-orient-6", "", "--no-auto-orient", 24, 0},
        {"gif", "", "", 8, 0},
        {"gif-interlaced", "", "", 8, 0},
        {"gif-transparent", "", "", 8, 0},
        {"gif-transparent", "", "--background 336699", 8, 0},
        {"gif-animated", "", "", 8, 0},
        {"tiff-rgb", "", "", 24, 0},
        {"tiff-lzw", "", "", 24, 0},
        {"tiff-gray", "", "", 8, 0},
        {"tiff-bilevel", "", "", 1, 0},
        // Its colour map has 16 bits a channel, which ImageMagick truncates.
        {"tiff-palette", "", "", 24, 1},
        {"tiff-cmyk", "", "", 24, 1},
        // libtiff gives alpha premultiplied, whose colours are rounded twice.
        {"tiff-rgba", "", "--background 336699", 24, 2},
        {"tiff-pages", "", "", 24, 0},
        {"tiff-16-bit", "/usr/bin/convert -depth 16 -compress zip", "", 24, 1},
        {"tiff-16-bit-gray", "/usr/bin/convert -colorspace gray -depth 16", "", 8, 1, true},
        {"tiff-tiled", "/usr/bin/convert -define tiff:tile-geometry=16x16", "", 24, 0},
        {"webp-lossy", "", "", 24, 0},
        {"webp-lossless", "", "", 24, 0},
        {"webp-alpha", "", "", 24, 0},
        {"webp-alpha", "", "--background 336699", 24, 1},
        {"webp-lossy-alpha", "", "--background 336699", 24, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + c.options);
        const std::string kind = c.kind;
        const std::string extension = kind.substr(0, kind.find('-'));
        const std::string input = m_dir.File(std::string("input.") + extension);
        const std::string output = m_dir.File("output.bmp");
        Make(c, input);
        const zeb::test::Outcome run = zeb::test::RunTool(
            "convert " + Quoted(input) + " " + Quoted(output) + " --depth 24 " + c.options,
            m_dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        for (ImageReader reader : {ImageReader::ImageMagick, ImageReader::Pillow})
        {
            if (reader == ImageReader::Pillow && c.pillowMisreads)
            {
                continue;
            }
            SCOPED_TRACE(zeb::test::ReaderName(reader));
            const std::vector<zeb::test::Decoding> ours = zeb::test::DecodeWith(reader, {output});
            ASSERT_TRUE(ours[0].image) << ours[0].error;
            const std::optional<RgbImage> theirs = PeerReading(reader, c, input);
            ASSERT_TRUE(theirs);
            EXPECT_EQ(Differences(*ours[0].image, *theirs, c.slack), "");
        }

        // Decoded in memory: the depth of its kind, and the same DIB in the
        // caller's memory, every row reported final in order.
        const std::vector<BYTE> raw = zeb::test::ReadBytes(input);
        const Bytes bytes(raw.begin(), raw.end());
        DecodeOptions options;
        options.autoOrient = Orients(c);
        const Decoded file = DecodeToBmp(bytes, options);
        ASSERT_EQ(file.error, "");
        EXPECT_EQ(BitCountOf(file.bmp), c.bits) << file.source;
        Bytes memory;
        std::uint32_t reported = 0;
        bool inOrder = true;
        options.onRowsFinal = [&](const std::uint8_t*, std::uint32_t rows) {
            inOrder = inOrder && rows > reported;
            reported = rows;
        };
        const Decoded dib = zeb::input::DecodeToDib(bytes, options, [&](std::size_t size) {
            memory.assign(size, 0);
            return memory.data();
        });
        ASSERT_EQ(dib.error, "");
        EXPECT_EQ(memory, Bytes(file.bmp.begin() + zeb::bmp::kFileHeaderSize, file.bmp.end()));
        EXPECT_TRUE(inOrder);
        BITMAPINFOHEADER info;
        std::memcpy(&info, memory.data(), sizeof(info));
        EXPECT_EQ(reported, std::uint32_t(info.biHeight));
    }
}

// Transparency that an input carries is dropped with a note, unless
// --background composites it; inputs without it say nothing.
TEST_F(PhotoInputTest, DroppedTransparencyIsNotedForEveryKindThatHasIt)
{
    ZEB_NEED_READER(ImageReader::Pillow);
    const struct
    {
        const char* kind;
        bool transparent;
    } kinds[] = {
        {"png-rgba", true},   {"gif-transparent", true},  {"tiff-rgba", true},
        {"webp-alpha", true}, {"webp-lossy-alpha", true}, {"png", false},
        {"gif", false},       {"tiff-rgb", false},        {"webp-lossless", false},
        {"jpeg-420", false},
    };
    for (const auto& k : kinds)
    {
        const std::string kind = k.kind;
        const std::string input = m_dir.File("input." + kind.substr(0, kind.find('-')));
        Make({k.kind, "", "", 24, 0}, input);
        for (const char* background : {"", " --background 336699"})
        {
            SCOPED_TRACE(kind + background);
            const zeb::test::Outcome run = zeb::test::RunTool(
                "convert " + Quoted(input) + " " + Quoted(m_dir.File("output.bmp")) + background,
                m_dir.Path());
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, k.transparent && !*background
                                   ? "zebsavebmp: note: " + input +
                                         ": its transparency was dropped; --background RRGGBB "
                                         "composites it on a colour\n"
                                   : "");
        }
    }
}

// A little-endian TIFF of one 8-bit gray strip of `width` x `height` whose
// pixels the file does not hold.
Bytes TiffClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&tiff](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
        {
            tiff.push_back(std::uint8_t(v >> (8 * i)));
        }
    };
    const std::uint32_t entries[][3] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1},     {262, 3, 1},
        {273, 4, 8},     {277, 3, 1},      {278, 4, height}, {279, 4, width}, // one row's bytes
    };
    put(std::uint32_t(std::size(entries)), 2);
    for (const auto& e : entries)
    {
        put(e[0], 2);
        put(e[1], 2);
        put(1, 4);
        put(e[2], 4);
    }
    put(0, 4);
    return tiff;
}

void PutBe16(Bytes* bytes, std::size_t at, std::uint32_t v)
{
    (*bytes)[at] = std::uint8_t(v >> 8);
    (*bytes)[at + 1] = std::uint8_t(v);
}

void PutLe16(Bytes* bytes, std::size_t at, std::uint32_t v)
{
    (*bytes)[at] = std::uint8_t(v);
    (*bytes)[at + 1] = std::uint8_t(v >> 8);
}

// The offset of the first JPEG start-of-frame marker's segment.
std::size_t FrameHeader(const Bytes& jpeg)
{
    for (std::size_t at = 2; at + 4 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]))
    {
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2))
        {
            return at;
        }
    }
    return 0;
}

// Files that lie about their size, end early or are of a kind not read are
// refused with words, before memory for the pixels they claim is taken.
TEST_F(PhotoInputTest, HostileFilesAreRefusedBeforeTheirPixelsAreAllocated)
{
    ZEB_NEED_READER(ImageReader::Pillow);
    auto made = [this](const char* kind) {
        const std::string path = m_dir.File(std::string("made-") + kind);
        Make(Case{kind, "", "", 0, 0}, path);
        const std::vector<BYTE> raw = zeb::test::ReadBytes(path);
        return Bytes(raw.begin(), raw.end());
    };
    const Bytes jpeg = made("jpeg-420");
    const Bytes gif = made("gif");
    const Bytes tiff = made("tiff-rgb");
    const Bytes webp = made("webp-lossless");
    ASSERT_FALSE(jpeg.empty() || gif.empty() || tiff.empty() || webp.empty());
    auto cut = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + long(b.size() * 3 / 5)); };

    // 10^8 pixels, under the default limit, in a few kilobytes that could
    // not hold them.
    Bytes hugeJpeg = jpeg;
    const std::size_t sof = FrameHeader(jpeg);
    ASSERT_NE(sof, 0u);
    PutBe16(&hugeJpeg, sof + 5, 10000);
    PutBe16(&hugeJpeg, sof + 7, 10000);
    Bytes hugeGif = gif;
    PutLe16(&hugeGif, 6, 10000);
    PutLe16(&hugeGif, 8, 10000);
    // VP8L: the signature byte, then width - 1 and height - 1 in 14 bits each.
    Bytes hugeWebp = webp;
    ASSERT_EQ(std::memcmp(&webp[12], "VP8L", 4), 0);
    hugeWebp[21] = 0xFF;
    hugeWebp[22] = 0xFF;
    hugeWebp[23] = 0xFF;
    hugeWebp[24] = std::uint8_t((hugeWebp[24] & 0xF0) | 0x0F);

    struct HostileCase
    {
        const char* name;
        Bytes bytes;
        std::uint64_t maxPixels;
        bool tooManyPixels;
    } const cases[] = {
        {"JPEG cut", cut(jpeg), 0, false},
        {"JPEG of 10^8 pixels, limited", hugeJpeg, 1000000, true},
        {"JPEG of 10^8 pixels in 2 kB", hugeJpeg, 0, false},
        {"JPEG of a header only", Bytes(jpeg.begin(), jpeg.begin() + long(sof)), 0, false},
        {"GIF cut", cut(gif), 0, false},
        {"GIF of 10^8 pixels, limited", hugeGif, 1000000, true},
        {"GIF of 10^8 pixels in 2 kB", hugeGif, 0, false},
        {"GIF of a header only", Bytes(gif.begin(), gif.begin() + 13), 0, false},
        {"TIFF cut", cut(tiff), 0, false},
        {"TIFF of 10^8 pixels, limited", TiffClaiming(10000, 10000), 1000000, true},
        {"TIFF of 10^8 pixels in 122 bytes", TiffClaiming(10000, 10000), 0, false},
        {"TIFF of 0x0", TiffClaiming(0, 0), 0, false},
        {"WebP cut", cut(webp), 0, false},
        {"WebP of 2^28 pixels, limited", hugeWebp, 1000000, true},
        {"WebP animated", made("webp-animated"), 0, false},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        options.maxPixels = c.maxPixels;
        int allocations = 0;
        Bytes memory;
        const Decoded d = zeb::input::DecodeToDib(c.bytes, options, [&](std::size_t size) {
            ++allocations;
            memory.assign(size, 0);
            return memory.data();
        });
        EXPECT_NE(d.error, "");
        EXPECT_EQ(d.tooManyPixels, c.tooManyPixels) << d.error;
        EXPECT_FALSE(d.outOfMemory) << d.error;
        // A refusal of the size comes before the canvas; a cut file may
        // have asked for the memory of the pixels it declared, no more.
        if (c.maxPixels != 0 || std::strstr(c.name, "pixels in"))
        {
            EXPECT_EQ(allocations, 0) << d.error;
        }
    }
}

// The peak memory of the program converting `input`, in kilobytes, as
// time(1) measures it; 0 when it could not be measured.
long PeakKilobytes(const std::string& input, const zeb::test::TempDir& dir,
                   zeb::test::Outcome* pRun)
{
    const std::string rss = dir.File("rss");
    *pRun = zeb::test::RunShell("/usr/bin/time -f 'peak %M' -o " + Quoted(rss) + " " +
                                    Quoted(zeb::test::ToolPath()) + " convert " + Quoted(input) +
                                    " " + Quoted(dir.File("out.bmp")) + " --depth 24",
                                dir.Path());
    // time(1) says first how a failing program exited.
    const std::string said = zeb::test::Slurp(rss);
    const std::size_t at = said.rfind("peak ");
    return at == std::string::npos ? 0 : std::atol(said.c_str() + at + 5);
}

// 44 bytes: a PNG of one pixel whose next chunk claims 2^31 - 1 bytes, of
// which the file holds 3. libpng allocates such a chunk whole before it
// reads it.
TEST_F(PhotoInputTest, AChunkThatClaimsGigabytesIsRefusedInAFewMegabytes)
{
    const std::vector<BYTE> tiny = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0,    0, 0, 13,
                                    'I',  'H', 'D', 'R',  0,    0,    0,    1,    0,    0, 0, 1,
                                    8,    0,   0,   0,    0,    0x3A, 0x7E, 0x9B, 0x55, 0, 0, 0,
                                    10,   'I', 'D', 'A',  'T',  0x78, 0x9C, 0x63, 0x60, 0, 0, 0,
                                    2,    0,   1,   0x48, 0xAF, 0xA4, 0x71, 0,    0,    0, 0, 'I',
                                    'E',  'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const std::string valid = m_dir.File("tiny.png");
    ASSERT_TRUE(zeb::test::WriteBytes(valid, tiny));
    zeb::test::Outcome run;
    const long baseline = PeakKilobytes(valid, m_dir, &run);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GT(baseline, 0) << "/usr/bin/time (Debian's time) measures the peak";
    for (const char* kind : {"tEXt", "zTXt", "iTXt", "sPLT"})
    {
        SCOPED_TRACE(kind);
        std::vector<BYTE> bomb(tiny.begin(), tiny.begin() + 33); // signature and IHDR
        for (BYTE b : {0x7F, 0xFF, 0xFF, 0xFF})
        {
            bomb.push_back(b);
        }
        bomb.insert(bomb.end(), kind, kind + 4);
        bomb.insert(bomb.end(), {'a', 0, 'b'});
        ASSERT_EQ(bomb.size(), 44u);
        const std::string path = m_dir.File("bomb.png");
        ASSERT_TRUE(zeb::test::WriteBytes(path, bomb));
        const long peak = PeakKilobytes(path, m_dir, &run);
        EXPECT_GT(peak, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("bad PNG data: the file ends before its image does"),
                  std::string::npos)
            << run.err;
        EXPECT_LT(peak, baseline + 16 * 1024) << "baseline " << baseline << " kB";
    }
}

} // namespace
