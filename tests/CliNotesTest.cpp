// zebsavebmp's notes, run as a user runs it: an option that does nothing at
// the depth written, and transparency dropped without --background, are told
// in one line on stderr, while the output, standard output and the exit
// status stay what they are without them.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/BmpFiles.h"
#include "support/Dibs.h"
#include "support/FileHelpers.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <random>
#include <string>
#include <vector>

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;

constexpr char kNote[] = "zebsavebmp: note: ";
constexpr char kRleIdle[] = "only 4- and 8-bit images are run-length encoded";
constexpr char kOptimalIdle[] = "it changes the palette only at 4 bits from a deeper image and at "
                                "a 4- or 8-bit image's own depth";
constexpr char kColorsIdle[] = "only 4- and 8-bit results have palettes of a chosen size";
constexpr char kPaletteIdle[] = "no palette is made for this image at that depth";
constexpr char kDitherIdle[] = "only results of 8 bits or fewer, from deeper images or with a "
                               "palette made for them, are dithered";

std::string Idle(const std::string& option, const std::string& bits, const char* why)
{
    return kNote + option + " does nothing at " + bits + ": " + why + "\n";
}

std::string Dropped(const std::string& path)
{
    return kNote + path +
           ": its transparency was dropped; --background RRGGBB composites it on a colour\n";
}

class CliNotesTest : public zeb::test::Test
{
  protected:
    void SetUp() override
    {
        std::mt19937 rng(21);
        for (WORD bits : {WORD(1), WORD(4), WORD(8), WORD(24)})
        {
            auto dib = zeb::test::MakeDib({16, 8, bits});
            ASSERT_TRUE(dib);
            zeb::test::FillRandomTable(*dib, rng, false);
            zeb::test::FillRandomPixels(*dib, rng);
            ASSERT_TRUE(dib->Save(In(bits).c_str()));
        }
    }
    Outcome Run(const std::string& args)
    {
        return zeb::test::RunTool(args, m_dir.Path());
    }
    std::string In(int bits) const
    {
        return m_dir.File("in" + std::to_string(bits) + ".bmp");
    }
    std::string Out(const char* name = "out.bmp") const
    {
        return m_dir.File(name);
    }
    // What the program wrote to standard output, byte for byte.
    std::vector<BYTE> StandardOutput() const
    {
        return zeb::test::ReadBytes(m_dir.File("stdout"));
    }
    zeb::test::TempDir m_dir;
};

// Each option that does nothing at the depth written is told, by one rule
// for every command; the file written is the one written without it, and
// an option that acts says nothing.
TEST_F(CliNotesTest, AnOptionThatDoesNothingAtTheDepthIsNotedAndChangesNothing)
{
    const struct
    {
        const char* command; // IN stands for the input, OUT for the output
        int in;              // bits of the input; 0: none
        const char* extra;   // the option looked at, or options
        std::string note;    // "" where it acts
    } cases[] = {
        {"demo OUT --depth 1", 0, " --rle", Idle("--rle", "1 bit", kRleIdle)},
        {"demo OUT --depth 24", 0, " --rle", Idle("--rle", "24 bits", kRleIdle)},
        {"demo OUT", 0, " --rle", Idle("--rle", "32 bits", kRleIdle)},
        {"demo OUT --depth 8", 0, " --rle", ""},
        {"save IN OUT", 24, " --rle", Idle("--rle", "24 bits", kRleIdle)},
        {"save IN OUT --ddb", 1, " --rle", Idle("--rle", "1 bit", kRleIdle)},
        {"save IN OUT", 4, " --rle", ""},
        // Without --depth the image's own depth decides.
        {"convert IN OUT", 24, " --rle", Idle("--rle", "24 bits", kRleIdle)},
        {"convert IN OUT", 8, " --rle", ""},
        {"convert IN OUT -d 2", 8, " -r", Idle("--rle", "2 bits", kRleIdle)},
        {"convert IN OUT -d 8", 24, " --optimal", Idle("--optimal", "8 bits", kOptimalIdle)},
        {"convert IN OUT -d 32", 8, " --optimal", Idle("--optimal", "32 bits", kOptimalIdle)},
        {"convert IN OUT -d 8", 4, " --optimal", Idle("--optimal", "8 bits", kOptimalIdle)},
        {"convert IN OUT -d 4", 24, " --optimal", ""},
        {"convert IN OUT", 8, " --optimal", ""},
        {"convert IN OUT", 24, " -c 16", Idle("--colors", "24 bits", kColorsIdle)},
        {"convert IN OUT -d 32", 8, " --colors 16", Idle("--colors", "32 bits", kColorsIdle)},
        {"convert IN OUT", 1, " --colors 2", Idle("--colors", "1 bit", kColorsIdle)},
        {"convert IN OUT -d 4", 24, " --colors 5", ""},
        {"convert IN OUT -d 1", 24, " --palette=refined", Idle("--palette", "1 bit", kPaletteIdle)},
        {"convert IN OUT -d 24", 8, " --palette=octree",
         Idle("--palette", "24 bits", kPaletteIdle)},
        {"convert IN OUT -d 8", 24, " --palette=octree", ""},
        {"convert IN OUT -d 16", 24, " --dither", Idle("--dither", "16 bits", kDitherIdle)},
        {"convert IN OUT -d 24", 8, " --no-dither", Idle("--no-dither", "24 bits", kDitherIdle)},
        {"convert IN OUT -d 8", 4, " --dither", Idle("--dither", "8 bits", kDitherIdle)},
        {"convert IN OUT", 8, " --dither", Idle("--dither", "8 bits", kDitherIdle)},
        {"convert IN OUT -d 1", 24, " --no-dither", ""},
        {"convert IN OUT -d 4", 8, " --dither", ""},
        // Each option idle at the depth is told once, in one order whatever
        // the command line's.
        {"convert IN OUT -d 32", 24, " --dither -c 8 --rle --optimal",
         Idle("--rle", "32 bits", kRleIdle) + Idle("--optimal", "32 bits", kOptimalIdle) +
             Idle("--colors", "32 bits", kColorsIdle) + Idle("--dither", "32 bits", kDitherIdle)},
    };
    const std::string bare = Out("bare.bmp");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.command << c.extra << " on " << c.in << " bits");
        const auto line = [&](const std::string& out, const char* extra) {
            std::string args = std::string(c.command) + extra;
            args.replace(args.find("OUT"), 3, Quoted(out));
            if (const size_t at = args.find("IN"); at != std::string::npos)
            {
                args.replace(at, 2, Quoted(In(c.in)));
            }
            return args;
        };
        const Outcome run = Run(line(Out(), c.extra));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.note);
        if (c.note.empty())
        {
            continue;
        }
        const Outcome without = Run(line(bare, ""));
        ASSERT_EQ(without.status, 0) << without.err;
        EXPECT_EQ(without.err, "");
        EXPECT_EQ(zeb::test::ReadBytes(Out()), zeb::test::ReadBytes(bare));
    }
}

// A note goes to stderr alone: a file written to standard output is the one
// written without the idle option.
TEST_F(CliNotesTest, ANoteLeavesStandardOutputAsItIs)
{
    ASSERT_EQ(Run("convert " + Quoted(In(24)) + " " + Quoted(Out()) + " -d 24").status, 0);
    const Outcome run = Run("convert " + Quoted(In(24)) + " - -d 24 --rle --colors 16");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              Idle("--rle", "24 bits", kRleIdle) + Idle("--colors", "24 bits", kColorsIdle));
    EXPECT_EQ(StandardOutput(), zeb::test::ReadBytes(Out()));
}

// Values that no depth gives a meaning stay usage errors, and a count that
// does not fit the depth where it acts is one too, once that depth is known.
TEST_F(CliNotesTest, WhatNoDepthMakesSenseOfStaysAUsageError)
{
    const struct
    {
        std::string args;
        const char* why;
    } cases[] = {
        {"convert " + Quoted(In(24)) + " " + Quoted(Out()) + " -d 24 --colors 300",
         "--colors takes 1 to 256"},
        {"convert " + Quoted(In(24)) + " " + Quoted(Out()) + " -d 4 --colors 17",
         "--colors takes 1 to 16 at 4 bits"},
        {"convert " + Quoted(In(4)) + " " + Quoted(Out()) + " --colors 17",
         "--colors takes 1 to 16 at 4 bits"},
        {"save " + Quoted(In(24)) + " " + Quoted(Out()) + " --colors 3", "save takes no --colors"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(std::string("zebsavebmp: ") + c.why + "\n", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(zeb::test::FileExists(Out()));
    }
}

// A .bmp file's alpha mask is dropped with a note where a pixel is not
// opaque, by every command that reads it; --background composites it
// without one.
TEST_F(CliNotesTest, DroppingTheAlphaOfABmpFileIsNotedUnlessABackgroundIsGiven)
{
    const std::string seeThrough = m_dir.File("alpha.bmp");
    const std::string opaque = m_dir.File("opaque.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(seeThrough, zeb::test::AlphaBmp()));
    ASSERT_TRUE(zeb::test::WriteBytes(opaque, zeb::test::AlphaBmp(0xFF)));
    zeb::test::BmpRecipe a16;
    a16.width = 2;
    a16.bitCount = 16;
    a16.compression = BI_ALPHABITFIELDS;
    a16.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
    a16.pixels = {0x1F, 0x80, 0x00, 0x7C}; // opaque blue, transparent red
    const std::string seeThrough16 = m_dir.File("alpha16.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(seeThrough16, zeb::test::BuildBmp(a16)));
    const struct
    {
        std::string args;
        std::string note;
    } cases[] = {
        {"convert " + Quoted(seeThrough) + " " + Quoted(Out()), Dropped(seeThrough)},
        {"convert " + Quoted(seeThrough) + " " + Quoted(Out()) + " -d 8", Dropped(seeThrough)},
        {"convert " + Quoted(seeThrough16) + " " + Quoted(Out()), Dropped(seeThrough16)},
        {"save " + Quoted(seeThrough) + " " + Quoted(Out()), Dropped(seeThrough)},
        {"convert " + Quoted(seeThrough) + " " + Quoted(Out()) + " --background 00FF00", ""},
        {"save " + Quoted(seeThrough) + " " + Quoted(Out()) + " --background=#000000", ""},
        {"convert " + Quoted(opaque) + " " + Quoted(Out()), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const Outcome run = Run(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.note);
    }
    // The image itself is that of the opaque file, on standard output too,
    // and the palette made of it is the same.
    ASSERT_EQ(Run("convert " + Quoted(opaque) + " " + Quoted(Out()) + " -d 24").status, 0);
    Outcome run = Run("convert " + Quoted(seeThrough) + " - -d 24");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, Dropped(seeThrough));
    EXPECT_EQ(StandardOutput(), zeb::test::ReadBytes(Out()));
    const Outcome own = Run("palette " + Quoted(opaque));
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.err, "");
    run = Run("palette " + Quoted(seeThrough));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, Dropped(seeThrough));
    EXPECT_EQ(run.out, own.out);
}

} // namespace
