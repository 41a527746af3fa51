// The program's own palettes and dithering, run as a user runs them: refined
// palettes of exactly the entries asked for and closer to the image than the
// octree's, error diffusion that keeps the image's tones, results that no
// thread count changes, and the class's own result one option away.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/BmpFiles.h"
#include "support/Dibs.h"
#include "support/Gdi.h"
#include "support/SaveDibModule.h"
#include "support/Sections.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;

constexpr char kClassOwn[] = " --palette=octree --no-dither";

// An image's pixels, rows from the top, with its size.
struct Image
{
    LONG width = 0;
    LONG height = 0;
    std::vector<COLORREF> pixels;
    DWORD colorsInTable = 0;
};

Image Read(const std::string& path)
{
    Image image;
    CDibData dib;
    const zeb::test::GdiBitmap section(dib.Load(path.c_str()));
    EXPECT_TRUE(section.Get()) << path;
    if (!section.Get())
    {
        return image;
    }
    image.width = dib.m_pInfo->biWidth;
    image.height = std::labs(dib.m_pInfo->biHeight);
    image.pixels = zeb::test::DibPixels(dib);
    image.colorsInTable = dib.m_wBitCount <= 8 ? dib.m_nColors : 0;
    return image;
}

double Psnr(const Image& a, const Image& b)
{
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    {
        const COLORREF p = a.pixels[i];
        const COLORREF q = b.pixels[i];
        for (const int d :
             {int(GetRValue(p)) - int(GetRValue(q)), int(GetGValue(p)) - int(GetGValue(q)),
              int(GetBValue(p)) - int(GetBValue(q))})
        {
            sum += double(d) * d;
        }
    }
    const double mse = sum / (3.0 * double(a.pixels.size()));
    return mse == 0 ? 1e9 : 10 * std::log10(255.0 * 255.0 / mse);
}

double Luma(COLORREF c)
{
    return 0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c);
}

// The mean error of the lightness of blocks: how far the tones seen from a
// distance are from the image's, which a hard threshold loses and diffusion
// keeps.
double ToneError(const Image& a, const Image& b, int block)
{
    double total = 0;
    int blocks = 0;
    for (LONG by = 0; by + block <= a.height; by += block)
    {
        for (LONG bx = 0; bx + block <= a.width; bx += block)
        {
            double d = 0;
            for (int y = 0; y < block; ++y)
            {
                for (int x = 0; x < block; ++x)
                {
                    const size_t i = size_t(by + y) * size_t(a.width) + size_t(bx + x);
                    d += Luma(a.pixels[i]) - Luma(b.pixels[i]);
                }
            }
            total += std::fabs(d) / (block * block);
            ++blocks;
        }
    }
    return total / blocks;
}

size_t DistinctColors(const Image& image)
{
    return std::set<COLORREF>(image.pixels.begin(), image.pixels.end()).size();
}

class CliPaletteTest : public zeb::test::Test
{
  protected:
    Outcome Run(const std::string& args)
    {
        return zeb::test::RunTool(args, m_dir.Path());
    }
    std::string File(const char* name) const
    {
        return m_dir.File(name);
    }
    // A 24-bit file of smooth gradients with noise and flat patches.
    std::string PhotoLike(LONG width, LONG height, unsigned seed)
    {
        auto dib = zeb::test::MakeDib({width, height, 24});
        EXPECT_TRUE(dib);
        std::mt19937 rng(seed);
        zeb::test::FillPhotoLike(*dib, rng);
        const std::string path = File("photo.bmp");
        EXPECT_TRUE(dib->Save(path.c_str()));
        return path;
    }
    // A 24-bit file of the colours, each in one run of pixels.
    std::string Colors(const std::vector<COLORREF>& colors, int run)
    {
        zeb::test::BmpRecipe recipe;
        recipe.width = LONG(colors.size()) * run;
        recipe.height = 2;
        for (int y = 0; y < recipe.height; ++y)
        {
            for (const COLORREF c : colors)
            {
                for (int i = 0; i < run; ++i)
                {
                    recipe.pixels.insert(recipe.pixels.end(),
                                         {GetBValue(c), GetGValue(c), GetRValue(c)});
                }
            }
            while (recipe.pixels.size() % 4 != 0)
            {
                recipe.pixels.push_back(0);
            }
        }
        const std::string path = File("colors.bmp");
        EXPECT_TRUE(zeb::test::WriteBytes(path, zeb::test::BuildBmp(recipe)));
        return path;
    }
    Image Converted(const std::string& in, const std::string& options)
    {
        const std::string out = File("out.bmp");
        const Outcome run = Run("convert " + Quoted(in) + " " + Quoted(out) + " " + options);
        EXPECT_EQ(run.status, 0) << options << ": " << run.err;
        return run.status == 0 ? Read(out) : Image();
    }
    zeb::test::TempDir m_dir;
};

// The octree merges up to eight colours at a time, so --colors 2 to 7 once
// gave a single colour: every count now gives that many entries, each of
// them used, and fewer only when the image has fewer colours (then noted).
TEST_F(CliPaletteTest, ColorsGivesAsManyEntriesAsAskedOrAsTheImageHas)
{
    const std::string photo = PhotoLike(96, 64, 3);
    const std::vector<COLORREF> five = {RGB(10, 20, 30), RGB(12, 20, 30), RGB(200, 40, 40),
                                        RGB(201, 41, 40), RGB(90, 250, 7)};
    const std::string few = Colors(five, 3);
    const struct
    {
        std::string in;
        size_t distinct;
    } inputs[] = {{photo, DistinctColors(Read(photo))}, {few, five.size()}};
    ASSERT_GT(inputs[0].distinct, 256u);
    for (const auto& input : inputs)
    {
        for (const int depth : {4, 8})
        {
            for (const int n : {2, 3, 4, 5, 6, 7, 8, 9, 16, 100, 256})
            {
                if (n > (1 << depth))
                {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << input.in << " -d " << depth << " -c " << n);
                const std::string out = File("out.bmp");
                const Outcome run = Run("convert " + Quoted(input.in) + " " + Quoted(out) + " -d " +
                                        std::to_string(depth) + " -c " + std::to_string(n));
                ASSERT_EQ(run.status, 0) << run.err;
                const size_t want = std::min(size_t(n), input.distinct);
                const Image image = Read(out);
                EXPECT_EQ(image.colorsInTable, want);
                EXPECT_EQ(DistinctColors(image), want);
                EXPECT_EQ(run.err.empty(), want == size_t(n)) << run.err;
            }
        }
    }
    // The palette command lists the same number of entries.
    for (const int n : {2, 5, 7})
    {
        const Outcome run = Run("palette " + Quoted(photo) + " -c " + std::to_string(n));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(size_t(std::count(run.out.begin(), run.out.end(), '\n')), size_t(n));
    }
}

// An image of few colours keeps them exactly.
TEST_F(CliPaletteTest, AnImageOfFewColoursKeepsThemExactly)
{
    const std::vector<COLORREF> colors = {RGB(0, 0, 0), RGB(1, 0, 0), RGB(255, 255, 255),
                                          RGB(128, 64, 32), RGB(128, 64, 33)};
    const std::string in = Colors(colors, 2);
    const Image source = Read(in);
    for (const char* options : {"-d 8", "-d 4 --optimal", "-d 8 -c 5"})
    {
        SCOPED_TRACE(options);
        const Image image = Converted(in, options);
        EXPECT_EQ(image.pixels, source.pixels);
    }
}

// The refined palette is closer to the image than the octree's, at 8 bits
// and at 4 with a palette made for the image, and no worse on a drawing.
TEST_F(CliPaletteTest, RefinedPalettesBeatTheOctreeByDefault)
{
    const std::string photo = PhotoLike(160, 120, 11);
    const Image source = Read(photo);
    for (const char* options : {"-d 8", "-d 4 --optimal", "-d 8 -c 16"})
    {
        SCOPED_TRACE(options);
        const double octree = Psnr(source, Converted(photo, std::string(options) + kClassOwn));
        const double refined = Psnr(source, Converted(photo, options));
        EXPECT_GT(refined, octree + 1.0) << refined << " dB against " << octree;
    }
    const std::string card = File("card.bmp");
    ASSERT_EQ(Run("demo " + Quoted(card) + " --depth 24").status, 0);
    const Image drawing = Read(card);
    const double octree = Psnr(drawing, Converted(card, std::string("-d 8") + kClassOwn));
    const double refined = Psnr(drawing, Converted(card, "-d 8"));
    EXPECT_GE(refined, octree);
}

// A hard threshold to black and white turns a dark photo almost all black;
// diffusion keeps its tones, at every depth and with fixed and made
// palettes alike.
TEST_F(CliPaletteTest, DitheringKeepsTheTonesAHardThresholdLoses)
{
    const std::string photo = PhotoLike(128, 96, 5);
    const Image source = Read(photo);
    const struct
    {
        const char* options;
        bool byDefault; // dithered without being asked
    } cases[] = {
        {"-d 1", true},       {"-d 2", true},        {"-d 4", true}, {"-d 4 --optimal", false},
        {"-d 8 -c 8", false}, {"-d 4 --rle", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        const double plain =
            ToneError(source, Converted(photo, std::string(c.options) + " --no-dither"), 4);
        const double dithered =
            ToneError(source, Converted(photo, std::string(c.options) + " --dither"), 4);
        EXPECT_LT(dithered, plain * 0.75) << dithered << " against " << plain;
        const Image byDefault = Converted(photo, c.options);
        EXPECT_EQ(
            byDefault.pixels,
            Converted(photo, std::string(c.options) + (c.byDefault ? " --dither" : " --no-dither"))
                .pixels);
    }
    // Without diffusion the 1-bit result is the class's own.
    auto dib = std::make_unique<CDibData>();
    const zeb::test::GdiBitmap section(dib->Load(photo.c_str()));
    ASSERT_TRUE(section.Get());
    std::unique_ptr<CDibData> threshold(dib->ConvertFormat(1, FALSE));
    ASSERT_TRUE(threshold);
    EXPECT_EQ(Converted(photo, "-d 1 --no-dither").pixels, zeb::test::DibPixels(*threshold));
}

// What the program writes depends on the image alone: not on the number of
// processors that share the refinement and the mapping.
TEST_F(CliPaletteTest, ResultsDoNotDependOnTheProcessors)
{
    if (zeb::test::kNativeGdi || std::system("command -v taskset >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "no taskset to limit the processors";
    }
    // Large enough to be cut into many bands.
    const std::string photo = PhotoLike(1200, 900, 8);
    for (const char* options : {"-d 8", "-d 4 --optimal --dither", "-d 8 -c 37 --dither"})
    {
        SCOPED_TRACE(options);
        const std::string one = File("one.bmp");
        const std::string all = File("all.bmp");
        const std::string tool = Quoted(zeb::test::ToolPath());
        ASSERT_EQ(zeb::test::RunShell("taskset -c 0 " + tool + " convert " + Quoted(photo) + " " +
                                          Quoted(one) + " " + options,
                                      m_dir.Path())
                      .status,
                  0);
        ASSERT_EQ(Run("convert " + Quoted(photo) + " " + Quoted(all) + " " + options).status, 0);
        const std::vector<BYTE> bytes = zeb::test::ReadBytes(one);
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(bytes, zeb::test::ReadBytes(all));
    }
}

TEST_F(CliPaletteTest, PaletteAndDitherOptionsAreCheckedLikeTheOthers)
{
    const struct
    {
        const char* args;
        const char* why;
    } cases[] = {
        {"convert a.bmp b.bmp -d 8 --palette=best", "--palette takes refined or octree"},
        {"convert a.bmp b.bmp -d 8 --palette", "--palette takes refined or octree"},
        {"palette a.bmp --dither", "palette takes no --dither"},
        {"palette a.bmp --no-dither", "palette takes no --no-dither"},
        {"info a.bmp --palette=octree", "info takes no --palette"},
        {"save a.bmp b.bmp --dither", "save takes no --dither"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
}

} // namespace
