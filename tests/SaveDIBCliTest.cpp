// The zebsavebmp program run as a user runs it: its output, exit codes and
// files.
#include "support/Bitmaps.h"
#include "support/BmpFiles.h"
#include "support/FileHelpers.h"
#include "support/SaveDibModule.h"
#include "support/ZebTest.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace
{

using zeb::test::FileExists;
using zeb::test::ReadBytes;

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

DWORD Le32(const std::vector<BYTE>& b, size_t at)
{
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

class SaveDIBCliTest : public zeb::test::Test
{
  protected:
    Outcome Zebsavebmp(const std::string& args)
    {
        const std::string out = m_dir.File("stdout");
        const std::string err = m_dir.File("stderr");
        const std::string command =
            "'" + zeb::test::ToolPath() + "' " + args + " >'" + out + "' 2>'" + err + "'";
        Outcome run;
        const int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }

    zeb::test::TempDir m_dir;
};

struct DemoCase
{
    int depth;
    bool rle;
    const char* compression;
};

TEST_F(SaveDIBCliTest, DemoSavesTheTestCardAtEveryDepth)
{
    const DemoCase cases[] = {
        {1, false, "BI_RGB"},        {1, true, "BI_RGB"},  {4, false, "BI_RGB"},
        {4, true, "BI_RLE4"},        {8, false, "BI_RGB"}, {8, true, "BI_RLE8"},
        {16, false, "BI_BITFIELDS"}, {24, true, "BI_RGB"}, {32, false, "BI_BITFIELDS"},
    };
    for (const DemoCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.depth << (c.rle ? " --rle" : ""));
        const std::string path = m_dir.File("card" + std::to_string(c.depth) + ".bmp");
        const Outcome run = Zebsavebmp("demo '" + path + "' --depth " + std::to_string(c.depth) +
                                       (c.rle ? " --rle" : ""));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<BYTE> file = ReadBytes(path);
        ASSERT_GE(file.size(), 54u);
        const std::string expected = path + ": " + std::to_string(file.size()) +
                                     " bytes, 640 x 480, " + std::to_string(c.depth) + " bits, " +
                                     c.compression + "\n";
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(file[28], c.depth); // biBitCount
    }
    // The default depth is 32.
    const std::string path = m_dir.File("default.bmp");
    ASSERT_EQ(Zebsavebmp("demo '" + path + "'").status, 0);
    EXPECT_EQ(ReadBytes(path)[28], 32);
}

TEST_F(SaveDIBCliTest, FailuresNameTheFileAndTheReason)
{
    const std::string missing = m_dir.File("nodir/card.bmp");
    Outcome run = Zebsavebmp("demo '" + missing + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zebsavebmp: cannot save " + missing +
                           ": The system cannot find the path specified.\n");
    EXPECT_FALSE(FileExists(missing));

    const std::string absent = m_dir.File("absent.bmp");
    run = Zebsavebmp("save '" + absent + "' '" + m_dir.File("out.bmp") + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zebsavebmp: cannot read " + absent +
                           ": The system cannot find the file specified.\n");
    EXPECT_FALSE(FileExists(m_dir.File("out.bmp")));
}

TEST_F(SaveDIBCliTest, UsageErrorsExitWithTwo)
{
    const char* bad[] = {"",
                         "demo",
                         "demo a.bmp b.bmp",
                         "demo a.bmp --depth 3",
                         "demo a.bmp --depth",
                         "save a.bmp",
                         "save a.bmp b.bmp --depth 8",
                         "demo a.bmp --ddb",
                         "paint a.bmp",
                         "demo a.bmp --frobnicate"};
    for (const char* args : bad)
    {
        const Outcome run = Zebsavebmp(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.err.rfind("zebsavebmp: ", 0), 0u) << args;
        EXPECT_EQ(run.out, "") << args;
    }
    EXPECT_FALSE(FileExists("a.bmp"));
}

TEST_F(SaveDIBCliTest, HelpAndVersion)
{
    Outcome run = Zebsavebmp("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: zebsavebmp demo OUT.bmp", 0), 0u);
    EXPECT_NE(run.out.find("save IN.bmp OUT.bmp [--rle] [--ddb]"), std::string::npos);
    run = Zebsavebmp("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "zebsavebmp 1.0.0.1\n");
}

} // namespace

namespace
{

TEST_F(SaveDIBCliTest, SaveWritesWhatItReadsBackUnchanged)
{
    for (const char* depth : {"24", "8", "1"})
    {
        SCOPED_TRACE(depth);
        const std::string card = m_dir.File(std::string("card") + depth + ".bmp");
        ASSERT_EQ(Zebsavebmp("demo '" + card + "' --depth " + depth).status, 0);
        // Through a DIB section, and through a device-dependent bitmap of the same depth.
        for (const char* option : {"", " --ddb"})
        {
            const std::string copy = m_dir.File("copy.bmp");
            const Outcome run = Zebsavebmp("save '" + card + "' '" + copy + "'" + option);
            ASSERT_EQ(run.status, 0) << option << run.err;
            EXPECT_EQ(ReadBytes(copy), ReadBytes(card)) << option;
            EXPECT_EQ(run.out.rfind(copy + ": ", 0), 0u);
        }
    }
}

TEST_F(SaveDIBCliTest, SaveWithRunLengthEncodingShrinksAPaletteImage)
{
    const std::string card = m_dir.File("card8.bmp");
    ASSERT_EQ(Zebsavebmp("demo '" + card + "' --depth 8").status, 0);
    const std::string packed = m_dir.File("packed.bmp");
    const Outcome run = Zebsavebmp("save '" + card + "' '" + packed + "' --rle");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("8 bits, BI_RLE8"), std::string::npos) << run.out;
    EXPECT_LT(ReadBytes(packed).size(), ReadBytes(card).size());
}

TEST_F(SaveDIBCliTest, TopDownFilesStayTopDown)
{
    ZEB_NEED_TESTDATA();
    const std::string in = zeb::test::TestDataDir() + "/g/pal8topdown.bmp";
    const std::string out = m_dir.File("topdown.bmp");
    const Outcome run = Zebsavebmp("save '" + in + "' '" + out + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<BYTE> file = ReadBytes(out);
    ASSERT_GE(file.size(), 54u);
    LONG height;
    std::memcpy(&height, &file[22], 4);
    EXPECT_LT(height, 0);
    EXPECT_NE(run.out.find(" x " + std::to_string(-height) + ","), std::string::npos) << run.out;
}

} // namespace
