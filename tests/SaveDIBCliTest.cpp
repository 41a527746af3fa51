// The zebsavebmp program run as a user runs it: its output, exit codes and
// files, and the files opened by readers that we did not write.
#include "ZebSaveBmp/Version.h"
#include "support/Bitmaps.h"
#include "support/BmpColors.h"
#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/FileHelpers.h"
#ifndef _WIN32
#include "support/ImageReaders.h"
#endif
#include "support/SaveDibModule.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <filesystem>

#include <cstring>

namespace
{

using zeb::test::FileExists;
using zeb::test::ReadBytes;

using zeb::test::Outcome;
using Args = std::vector<std::string>;

DWORD Le32(const std::vector<BYTE>& b, size_t at)
{
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

class SaveDIBCliTest : public zeb::test::Test
{
  protected:
    Outcome Zebsavebmp(const Args& args)
    {
        std::string line;
        for (const std::string& a : args)
        {
            line += zeb::test::Quoted(a) + " ";
        }
        return zeb::test::RunTool(line, m_dir.Path());
    }

    // The demo card of a depth, saved to a file of the test's own.
    std::string Demo(int depth, bool rle)
    {
        const std::string path =
            m_dir.File("card" + std::to_string(depth) + (rle ? "rle" : "") + ".bmp");
        Args args{"demo", path, "--depth", std::to_string(depth)};
        if (rle)
        {
            args.push_back("--rle");
        }
        const Outcome run = Zebsavebmp(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return path;
    }

    zeb::test::TempDir m_dir;
};

struct DemoCase
{
    int depth;
    bool rle;
    const char* compression;
};

const DemoCase kDemoCases[] = {
    {1, false, "BI_RGB"},        {1, true, "BI_RGB"},  {4, false, "BI_RGB"},
    {4, true, "BI_RLE4"},        {8, false, "BI_RGB"}, {8, true, "BI_RLE8"},
    {16, false, "BI_BITFIELDS"}, {24, true, "BI_RGB"}, {32, false, "BI_BITFIELDS"},
};

// The note of --rle given at a depth that is not run-length encoded.
std::string IdleRle(const DemoCase& c)
{
    if (!c.rle || c.depth == 4 || c.depth == 8)
    {
        return "";
    }
    return "zebsavebmp: note: --rle does nothing at " + std::to_string(c.depth) +
           (c.depth == 1 ? " bit" : " bits") +
           ": only 4- and 8-bit images are run-length encoded\n";
}

TEST_F(SaveDIBCliTest, DemoSavesTheTestCardAtEveryDepth)
{
    for (const DemoCase& c : kDemoCases)
    {
        SCOPED_TRACE(testing::Message() << c.depth << (c.rle ? " --rle" : ""));
        const std::string path = m_dir.File("card" + std::to_string(c.depth) + ".bmp");
        Args args{"demo", path, "--depth", std::to_string(c.depth), "-v"};
        if (c.rle)
        {
            args.push_back("--rle");
        }
        const Outcome run = Zebsavebmp(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<BYTE> file = ReadBytes(path);
        ASSERT_GE(file.size(), 54u);
        const std::string expected = IdleRle(c) + path + ": " + std::to_string(file.size()) +
                                     " bytes, 640 x 480, " + std::to_string(c.depth) + " bits, " +
                                     c.compression + "\n";
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(file[28], c.depth); // biBitCount
    }
    // The default depth is 32, and without -v nothing is said.
    const std::string path = m_dir.File("default.bmp");
    const Outcome quiet = Zebsavebmp({"demo", path});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(ReadBytes(path)[28], 32);
}

// Every reader that is there opens every demo card and shows the colours
// of the card's own table, masks and rows.
TEST_F(SaveDIBCliTest, DemoCardsOpenInTheReaders)
{
#ifdef _WIN32
    GTEST_SKIP() << "the readers are Linux programs";
#else
    std::vector<std::string> cards;
    for (const DemoCase& c : kDemoCases)
    {
        cards.push_back(Demo(c.depth, c.rle));
    }
    ASSERT_FALSE(HasFailure());
    std::string missing;
    for (zeb::test::ImageReader reader : zeb::test::kImageReaders)
    {
        std::string why;
        if (!zeb::test::ReaderInstalled(reader, &why))
        {
            EXPECT_FALSE(zeb::test::ReadersRequired()) << why;
            missing += why + "; ";
            continue;
        }
        size_t checked = 0;
        EXPECT_EQ(zeb::test::CheckWithReader(reader, cards, &checked), "");
        // Pillow leaves out the RLE4 card, bmptopnm the 16-, 24- and 32-bit ones.
        EXPECT_GE(checked, 6u) << zeb::test::ReaderName(reader);
    }
    if (!missing.empty())
    {
        GTEST_SKIP() << missing;
    }
#endif
}

// Names outside the ANSI code page reach the files whole, on every system.
TEST_F(SaveDIBCliTest, NamesOutsideTheAnsiCodePageWork)
{
    const std::string names[] = {"\u65e5\u672c\u8a9e.bmp", "\u00fc \u00f1 \u20ac.bmp"};
    const std::string card = m_dir.File(names[0]);
    const Outcome demo = Zebsavebmp({"demo", card, "--depth", "8"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    const std::string copy = m_dir.File(names[1]);
    const Outcome convert = Zebsavebmp({"convert", card, copy, "--depth", "4"});
    ASSERT_EQ(convert.status, 0) << convert.err;
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const std::u8string u8(name.begin(), name.end());
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(m_dir.Path()) / u8));
        const Outcome info = Zebsavebmp({"info", m_dir.File(name)});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out.rfind(m_dir.File(name) + ": ", 0), 0u) << info.out;
    }
}

TEST_F(SaveDIBCliTest, FailuresNameTheFileAndTheReason)
{
    const std::string missing = m_dir.File("nodir/card.bmp");
    Outcome run = Zebsavebmp({"demo", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "zebsavebmp: cannot write " + missing + ": " + zeb::test::NotFoundText(true) + "\n");
    EXPECT_FALSE(FileExists(missing));

    const std::string absent = m_dir.File("absent.bmp");
    run = Zebsavebmp({"save", absent, m_dir.File("out.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "zebsavebmp: cannot read " + absent + ": " + zeb::test::NotFoundText() + "\n");
    EXPECT_FALSE(FileExists(m_dir.File("out.bmp")));
}

// An input that is there but is no bitmap: the reason is in words, and no
// output file is left behind.
TEST_F(SaveDIBCliTest, AnInputThatIsNoBitmapIsRefusedInWords)
{
    const std::string text = m_dir.File("notes.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'}));
    const std::string out = m_dir.File("out.bmp");
    for (const std::string& in : {text, m_dir.Path()})
    {
        SCOPED_TRACE(in);
        const Outcome run = Zebsavebmp({"save", in, out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string prefix = "zebsavebmp: cannot read " + in + ": ";
        ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
        const std::string reason = run.err.substr(prefix.size());
        EXPECT_GT(reason.size(), 2u);
        EXPECT_EQ(reason.find("error "), std::string::npos) << "a bare number: " << reason;
        EXPECT_EQ(reason.find("unknown error"), std::string::npos) << reason;
        EXPECT_FALSE(FileExists(out));
    }
}

struct UsageCase
{
    Args args;
    const char* why;  // what the message says is wrong
    const char* help; // where the hint points
};

TEST_F(SaveDIBCliTest, UsageErrorsExitWithTwo)
{
    const UsageCase cases[] = {
        {{}, "no command given", ""},
        {{"demo"}, "demo takes one output file", "demo "},
        {{"demo", "a.bmp", "b.bmp"}, "demo takes one output file", "demo "},
        {{"demo", "a.bmp", "--depth", "3"}, "--depth takes 1, 4, 8, 16, 24 or 32", "demo "},
        {{"demo", "a.bmp", "--depth=3"}, "--depth takes 1, 4, 8, 16, 24 or 32", "demo "},
        {{"demo", "a.bmp", "--depth"}, "--depth takes a number", "demo "},
        {{"demo", "a.bmp", "-d"}, "--depth takes a number", "demo "},
        {{"save", "a.bmp"}, "save takes an input and an output file", "save "},
        {{"save", "a.bmp", "b.bmp", "c.bmp"}, "save takes an input and an output file", "save "},
        {{"save", "a.bmp", "b.bmp", "--depth", "8"}, "save takes no --depth", "save "},
        {{"save", "a.bmp", "b.bmp", "--json"}, "save takes no --json", "save "},
        {{"demo", "a.bmp", "--ddb"}, "--ddb belongs to save", "demo "},
        {{"paint", "a.bmp"}, "unknown command paint", ""},
        {{"demo", "a.bmp", "--frobnicate"}, "unknown option --frobnicate", "demo "},
        {{"demo", "a.bmp", "--frobnicate=2"}, "unknown option --frobnicate", "demo "},
        {{"demo", "a.bmp", "-x"}, "unknown option -x", "demo "},
        // After "--" an option is a file name.
        {{"demo", "--", "a.bmp", "--rle"}, "demo takes one output file", "demo "},
    };
    for (const UsageCase& c : cases)
    {
        std::string line;
        for (const std::string& a : c.args)
        {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const Outcome run = Zebsavebmp(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("zebsavebmp: ") + c.why + "\nTry 'zebsavebmp " + c.help +
                               "--help'.\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(FileExists("a.bmp"));
    EXPECT_FALSE(FileExists("b.bmp"));
}

// A value joined to an option that takes none is named as the option: not
// as an unknown short option, nor with the byte getopt numbers it by.
TEST_F(SaveDIBCliTest, AValueGivenToAFlagIsTheFlagsUsageError)
{
    const UsageCase cases[] = {
        {{"demo", "a.bmp", "--rle=1"}, "--rle takes no value", "demo "},
        {{"demo", "a.bmp", "--force=yes"}, "--force takes no value", "demo "},
        {{"save", "a.bmp", "b.bmp", "--ddb=1"}, "--ddb takes no value", "save "},
        {{"info", "a.bmp", "--json="}, "--json takes no value", "info "},
    };
    for (const UsageCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        const Outcome run = Zebsavebmp(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("zebsavebmp: ") + c.why + "\nTry 'zebsavebmp " + c.help +
                               "--help'.\n");
    }
    EXPECT_FALSE(FileExists("a.bmp"));
}

TEST_F(SaveDIBCliTest, HelpAndVersion)
{
    Outcome run = Zebsavebmp({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: zebsavebmp demo OUT.bmp [--depth 1|4|8|16|24|32] [--rle]\n", 0),
              0u);
    EXPECT_NE(run.out.find("save IN OUT.bmp [--rle] [--ddb]"), std::string::npos);
    EXPECT_NE(run.out.find("Exit status: 0 success, 1 the operation failed, 2 usage error.\n"),
              std::string::npos);
    // Each command has its own, which wins over whatever else the line holds
    // and does nothing else.
    const std::string path = m_dir.File("never.bmp");
    for (const char* command : {"demo", "save", "convert", "palette", "info"})
    {
        SCOPED_TRACE(command);
        const Outcome own = Zebsavebmp({command, path, "-h", "--frobnicate"});
        EXPECT_EQ(own.status, 0);
        EXPECT_EQ(own.out.rfind(std::string("Usage: zebsavebmp ") + command + " ", 0), 0u)
            << own.out;
        EXPECT_EQ(own.out.find("Usage: zebsavebmp demo"),
                  command[0] == 'd' ? 0 : std::string::npos);
        EXPECT_EQ(Zebsavebmp({command, "--help"}).out, own.out);
    }
    EXPECT_FALSE(FileExists(path));
    run = Zebsavebmp({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "zebsavebmp " ZEB_VERSION_STRING "\n");
}

TEST_F(SaveDIBCliTest, SaveWritesWhatItReadsBackUnchanged)
{
    for (const DemoCase& c : kDemoCases)
    {
        SCOPED_TRACE(testing::Message() << c.depth << (c.rle ? " --rle" : ""));
        const std::string card = Demo(c.depth, c.rle);
        // Through a DIB section, and through a device-dependent bitmap of the
        // same depth; a run-length card asks for run-length encoding again.
        for (bool ddb : {false, true})
        {
            const std::string copy = m_dir.File("copy.bmp");
            Args args{"save", card, copy};
            if (ddb)
            {
                args.push_back("--ddb");
            }
            if (c.rle)
            {
                args.push_back("--rle");
            }
            args.push_back("--verbose");
            const Outcome run = Zebsavebmp(args);
            ASSERT_EQ(run.status, 0) << ddb << run.err;
            if (zeb::test::kNativeGdi && c.depth == 32 && !ddb)
            {
                continue; // Wine's 32-bit section of the standard masks says BI_RGB
            }
            EXPECT_EQ(ReadBytes(copy), ReadBytes(card)) << ddb;
            EXPECT_EQ(run.err.rfind(IdleRle(c) + copy + ": ", 0), 0u) << run.err;
        }
    }
}

TEST_F(SaveDIBCliTest, SaveUnpacksARunLengthFileToTheSameColours)
{
    for (int depth : {4, 8})
    {
        SCOPED_TRACE(depth);
        const std::string packed = Demo(depth, true);
        const std::string plain = m_dir.File("plain.bmp");
        const Outcome run = Zebsavebmp({"save", packed, plain, "-v"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(std::to_string(depth) + " bits, BI_RGB"), std::string::npos)
            << run.err;
        std::string why;
        const auto before = zeb::test::ReadBmpColors(ReadBytes(packed), &why);
        ASSERT_TRUE(before) << why;
        ASSERT_TRUE(before->RunLength());
        const auto after = zeb::test::ReadBmpColors(ReadBytes(plain), &why);
        ASSERT_TRUE(after) << why;
        EXPECT_EQ(after->compression, DWORD(BI_RGB));
        EXPECT_EQ(after->pixels, before->pixels);
    }
}

TEST_F(SaveDIBCliTest, SaveWithRunLengthEncodingShrinksAPaletteImage)
{
    const std::string card = Demo(8, false);
    const std::string packed = m_dir.File("packed.bmp");
    const Outcome run = Zebsavebmp({"save", card, packed, "--rle", "-v"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("8 bits, BI_RLE8"), std::string::npos) << run.err;
    EXPECT_LT(ReadBytes(packed).size(), ReadBytes(card).size());
}

// The section that a top-down file loads as is reported bottom-up, as the
// saved file then is; the image is the same.
TEST_F(SaveDIBCliTest, TopDownFilesAreSavedBottomUp)
{
    for (const std::string& in : zeb::test::CorpusFiles("g/pal8-topdown.bmp", "g/pal8topdown.bmp"))
    {
        SCOPED_TRACE(in);
        const std::string out = m_dir.File("topdown.bmp");
        const Outcome run = Zebsavebmp({"save", in, out, "-v"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<BYTE> file = ReadBytes(out);
        ASSERT_GE(file.size(), 54u);
        LONG height;
        std::memcpy(&height, &file[22], 4);
        EXPECT_GT(height, 0);
        EXPECT_NE(run.err.find(" x " + std::to_string(height) + ","), std::string::npos) << run.err;
    }
}

// Standard input and output carry the file's bytes unchanged: a palette
// card holds line ends and end-of-file marks that a text stream would alter.
TEST_F(SaveDIBCliTest, StandardStreamsCarryTheFileByteForByte)
{
    const std::string card = Demo(8, false);
    const std::string named = m_dir.File("named.bmp");
    ASSERT_EQ(Zebsavebmp({"save", card, named}).status, 0);
    const std::vector<BYTE> expected = ReadBytes(named);
    ASSERT_FALSE(expected.empty());

    const Outcome out = Zebsavebmp({"save", card, "-"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(ReadBytes(m_dir.File("stdout")) == expected) << "standard output";

    const std::string piped = m_dir.File("piped.bmp");
    const Outcome in = zeb::test::RunTool(
        "save - " + zeb::test::Quoted(piped) + " <" + zeb::test::Quoted(card), m_dir.Path());
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_TRUE(ReadBytes(piped) == expected) << "standard input";
}

// A Windows path may name its directories with backslashes alone: the
// temporary goes beside the file all the same, so that it can be renamed
// over it, whatever drive the program runs on.
TEST_F(SaveDIBCliTest, AnOutputNamedWithBackslashesIsReplacedInPlace)
{
    if (!zeb::test::kNativeGdi)
    {
        GTEST_SKIP() << "backslashes separate directories on Windows only";
    }
    std::string path = m_dir.File("old.bmp");
    for (char& c : path)
    {
        c = c == '/' ? '\\' : c;
    }
    ASSERT_TRUE(zeb::test::WriteBytes(path, {'o', 'l', 'd'}));
    const Outcome run = Zebsavebmp({"demo", path, "--depth", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<BYTE> file = ReadBytes(path);
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(Le32(file, 2), file.size());
}

} // namespace
