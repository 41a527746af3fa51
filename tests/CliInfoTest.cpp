// zebsavebmp info, run as a user runs it: what it tells of good files, and
// how plainly it says what is wrong with bad ones.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <filesystem>

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;

// A run-length file of two colours, 4 by 2; `cut` ends its stream before
// the image does.
std::vector<BYTE> SmallRle(bool cut = false)
{
    zeb::test::BmpRecipe rle;
    rle.width = 4;
    rle.height = 2;
    rle.bitCount = 8;
    rle.compression = BI_RLE8;
    rle.clrUsed = 2;
    rle.palette = {zeb::test::Quad(0, 0, 0), zeb::test::Quad(255, 255, 255)};
    rle.pixels = {4, 1, 0, 0, 4, 0, 0, 1};
    std::vector<BYTE> bytes = zeb::test::BuildBmp(rle);
    if (cut)
    {
        bytes.resize(bytes.size() - 2);
        zeb::test::PutDword(bytes, 2, DWORD(bytes.size()));
        zeb::test::PutDword(bytes, 34, 6);
    }
    return bytes;
}

class CliInfoTest : public zeb::test::Test
{
  protected:
    Outcome Info(const std::string& path)
    {
        return Run("info " + Quoted(path));
    }
    Outcome Run(const std::string& args)
    {
        return zeb::test::RunTool(args, m_dir.Path());
    }
    // The path of a file of these bytes, made under that name.
    std::string Made(const std::string& name, const std::vector<BYTE>& bytes)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(zeb::test::WriteBytes(path, bytes));
        return path;
    }
    zeb::test::TempDir m_dir;
};

void ExpectLines(const std::string& text, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts)
    {
        EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in\n" << text;
    }
}

TEST_F(CliInfoTest, TellsHeadersLayoutAndStreamOfARunLengthFile)
{
    const struct
    {
        const char* own;
        const char* pub;
        std::vector<std::string> lines;
    } cases[] = {
        // 13 x 6 with a full table: 1078 bytes before a stream of 94.
        {"g/pal8rle-h40.bmp",
         nullptr,
         {": 1172 bytes\n", "  bfSize           1172 (the file's length)\n",
          "  bfOffBits        1078\n", "DIB header (40 bytes, BITMAPINFOHEADER)\n",
          "  biHeight         6 (bottom-up)\n", "  biCompression    BI_RLE8 (1)\n",
          "  biClrUsed        0\n", "  color table      54 to 1078 (1024 bytes)\n",
          "  pixels           1078 to 1172 (94 bytes), where bfOffBits says\n",
          "  row stride       16 bytes, 96 bytes of rows\n", "Palette: 256 of 256 entries\n",
          "Run-length stream (BI_RLE8)\n", "  length           94 bytes, 97% of the plain rows\n",
          "  decoded          94 bytes read; the stream reached its end-of-bitmap marker\n",
          "CDibData::Load: takes it\n"}},
        {nullptr,
         "g/pal8rle.bmp",
         {": 8788 bytes\n", "  bfSize           8788 (the file's length)\n",
          "  bfOffBits        1062\n", "DIB header (40 bytes, BITMAPINFOHEADER)\n",
          "  biHeight         64 (bottom-up)\n", "  biCompression    BI_RLE8 (1)\n",
          "  biClrUsed        252\n", "  color table      54 to 1062 (1008 bytes)\n",
          "  pixels           1062 to 8788 (7726 bytes), where bfOffBits says\n",
          "  row stride       128 bytes, 8192 bytes of rows\n", "Palette: 252 of 256 entries\n",
          "Run-length stream (BI_RLE8)\n", "  length           7726 bytes, 94% of the plain rows\n",
          "  decoded          7726 bytes read; the stream reached its end-of-bitmap marker\n",
          "CDibData::Load: takes it\n"}},
    };
    for (const auto& c : cases)
    {
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            SCOPED_TRACE(in);
            const Outcome run = Info(in);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            ExpectLines(run.out, c.lines);
        }
    }
}

TEST_F(CliInfoTest, TellsEveryGoodFileAndWhetherLoadTakesIt)
{
    for (const std::string& dir : zeb::test::CorpusDirs())
    {
        const std::vector<std::string> names = zeb::test::ListCorpus(dir, "g");
        EXPECT_FALSE(names.empty()) << "no good files in " << dir;
        for (const std::string& name : names)
        {
            const std::string in = dir + "/" + name;
            SCOPED_TRACE(in);
            const Outcome run = Info(in);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const std::vector<BYTE> bytes = zeb::test::ReadBytes(in);
            const bool info = bytes[14] == 40 && bytes[15] == 0;
            EXPECT_NE(run.out.find(info ? "CDibData::Load: takes it\n"
                                        : "CDibData::Load: refuses it: CDibData holds 40-byte "
                                          "headers only"),
                      std::string::npos)
                << run.out;
        }
    }
}

TEST_F(CliInfoTest, SaysPlainlyWhatIsWrongWithABadFile)
{
    // Files that no command reads: exit 1 with the reason.
    const struct
    {
        const char* own;
        const char* pub;
        const char* why;
        bool told; // a header of no known size leaves no headers to tell
    } refused[] = {
        {"b/pixels-cut.bmp", nullptr, "the image needs 39 bytes of pixel data, the file holds 38",
         true},
        {nullptr, "b/shortfile.bmp", "the image needs 1024 bytes of pixel data, the file holds 211",
         true},
        {"b/header-size-41.bmp", nullptr, "header of 41 bytes", false},
        {nullptr, "b/badheadersize.bmp", "header of 66 bytes", false},
        {"b/rle8-topdown.bmp", "b/rletopdown.bmp", "cannot be stored top-down", true},
    };
    for (const auto& c : refused)
    {
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            SCOPED_TRACE(in);
            const Outcome run = Info(in);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.rfind("zebsavebmp: " + in + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("File header (14 bytes)") != std::string::npos, c.told)
                << run.out;
        }
    }
    // Damaged files, which the reader decodes and Load takes: the damage is
    // told in full, and the commands refuse them unless --accept-damage.
    const struct
    {
        const char* own;
        const char* pub;
        const char* damage;
    } damaged[] = {
        {"b/rle8-delta-above.bmp", nullptr,
         "the run-length stream runs off the image after 6 of its 10 bytes"},
        {nullptr, "b/badrle.bmp",
         "the run-length stream runs off the image after 3156 of its 8146 bytes"},
        {"b/pal8-badindex.bmp", nullptr, "pixels name entries beyond the 10 of the color table"},
        {nullptr, "b/pal8badindex.bmp", "pixels name entries beyond the 101 of the color table"},
    };
    const std::string suggestion = "; --accept-damage reads what is there";
    for (const auto& c : damaged)
    {
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            SCOPED_TRACE(in);
            Outcome run = Info(in);
            EXPECT_EQ(run.status, 1);
            // "zebsavebmp: IN: WHY\n", and WHY is the verdict's too.
            const std::string named = "zebsavebmp: " + in + ": ";
            ASSERT_EQ(run.err.rfind(named + "it is damaged: ", 0), 0u) << run.err;
            const std::string why = run.err.substr(named.size());
            EXPECT_NE(why.find(c.damage), std::string::npos) << why;
            EXPECT_EQ(why.substr(why.size() - suggestion.size() - 1), suggestion + "\n");
            ExpectLines(run.out, {"Damage: ", c.damage, "CDibData::Load: takes it\n",
                                  "Verdict: refused: " + why});
            run = zeb::test::RunTool("info " + Quoted(in) + " --accept-damage", m_dir.Path());
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            ExpectLines(run.out, {c.damage, "Verdict: read by every command\n"});
        }
    }
    // biSizeImage is no measure of the rows: no damage.
    for (const std::string& in :
         zeb::test::CorpusFiles("b/sizeimage-huge.bmp", "b/badbitssize.bmp"))
    {
        SCOPED_TRACE(in);
        const Outcome run = Info(in);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("Damage:"), std::string::npos) << run.out;
        ExpectLines(run.out, {"CDibData::Load: takes it\n", "Verdict: read by every command\n"});
    }
}

TEST_F(CliInfoTest, MadeFilesOfEveryKind)
{
    // A truncated run-length stream ends without its marker.
    std::vector<BYTE> bytes = SmallRle(true);
    const std::string cut = m_dir.File("cut.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(cut, bytes));
    Outcome run = Info(cut);
    EXPECT_EQ(run.status, 1); // refused by the other commands too
    EXPECT_NE(run.out.find("ends without its end-of-bitmap marker after 6 of its 6 bytes"),
              std::string::npos)
        << run.out;

    const std::string text = m_dir.File("text.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(text, {'G', 'I', 'F', '9', '0', 'a'}));
    run = Info(text);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zebsavebmp: " + text + ": " + zeb::test::kNotAnImage + "\n");

    run = Info(m_dir.File("absent.bmp"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zebsavebmp: cannot read " + m_dir.File("absent.bmp") + ": " +
                           zeb::test::NotFoundText() + "\n");

    // A 16-bit bit-field file: its masks stand behind the header.
    zeb::test::BmpRecipe bf;
    bf.width = 2;
    bf.height = 1;
    bf.bitCount = 16;
    bf.compression = BI_BITFIELDS;
    bf.masks = {0xF800, 0x07E0, 0x001F};
    bf.pixels = {1, 2, 3, 4};
    const std::string masks = m_dir.File("masks.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(masks, zeb::test::BuildBmp(bf)));
    run = Info(masks);
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectLines(run.out, {"  channel masks    54 to 66 (12 bytes)\n",
                          "  masks in use     red 0000F800 green 000007E0 blue 0000001F",
                          "Palette: none\n", "CDibData::Load: takes it\n"});
}

// Absolute runs of odd length in a BI_RLE4 stream trip some readers: info
// counts the runs and says so; at 8 bits odd runs are no matter.
TEST_F(CliInfoTest, CountsTheRunsAndWarnsOfOddAbsoluteRunsAtFourBits)
{
    const struct
    {
        WORD bits;
        DWORD compression;
        std::vector<BYTE> stream;
        const char* runs;
        bool note;
    } cases[] = {
        {4,
         BI_RLE4,
         {0, 3, 0x12, 0x30, 0, 4, 0x45, 0x67, 1, 0x70, 0, 1},
         "  runs             1 encoded, 2 absolute (1 of odd length), 0 deltas\n",
         true},
        {4,
         BI_RLE4,
         {0, 4, 0x12, 0x34, 0, 4, 0x45, 0x67, 0, 1},
         "  runs             0 encoded, 2 absolute (0 of odd length), 0 deltas\n",
         false},
        {8,
         BI_RLE8,
         {0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 4, 5, 0, 1},
         "  runs             1 encoded, 1 absolute (1 of odd length), 1 deltas\n",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.runs);
        zeb::test::BmpRecipe recipe;
        recipe.width = 8;
        recipe.height = 1;
        recipe.bitCount = c.bits;
        recipe.compression = c.compression;
        recipe.clrUsed = 8;
        recipe.palette.assign(8, zeb::test::Quad(9, 9, 9));
        recipe.pixels = c.stream;
        const std::string path = m_dir.File("runs.bmp");
        ASSERT_TRUE(zeb::test::WriteBytes(path, zeb::test::BuildBmp(recipe)));
        const Outcome run = Info(path);
        EXPECT_EQ(run.status, 0) << run.err;
        ExpectLines(run.out, {c.runs});
        EXPECT_EQ(run.out.find("Note: absolute runs of odd length") != std::string::npos, c.note)
            << run.out;
    }
}

// 2 by 3, top-down where the header can say so.
std::vector<BYTE> SmallRgb(DWORD headerSize)
{
    zeb::test::BmpRecipe rgb;
    rgb.headerSize = headerSize;
    rgb.width = 2;
    rgb.height = headerSize == 12 ? 3 : -3;
    rgb.pixels.assign(24, 7);
    return zeb::test::BuildBmp(rgb);
}

// Pixels that stop short of the rows the header declares: refused.
std::vector<BYTE> Short()
{
    std::vector<BYTE> bytes = SmallRgb(40);
    bytes.resize(bytes.size() - 10);
    return bytes;
}

std::string Size(const std::vector<BYTE>& bytes)
{
    return std::to_string(bytes.size()) + "B";
}

// Each of many files has the report it has alone, under a line with its
// name, as head parts files; one file has no such line.
TEST_F(CliInfoTest, ManyFilesHaveTheirOwnReportsUnderTheirNames)
{
    const std::string rle = Made("rle.bmp", SmallRle());
    const std::string cut = Made("cut.bmp", SmallRle(true));
    const std::string rgb = Made("rgb v5.bmp", SmallRgb(124));
    const std::string all = Quoted(rle) + " " + Quoted(cut) + " " + Quoted(rgb);
    // With the damage accepted, every file is one the commands read.
    std::string alone[3];
    const std::string paths[] = {rle, cut, rgb};
    for (int i = 0; i < 3; ++i)
    {
        const Outcome run = Run("info --accept-damage " + Quoted(paths[i]));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("==>"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.rfind(paths[i] + ": ", 0), 0u) << run.out;
        alone[i] = run.out;
    }
    const Outcome run = Run("info --accept-damage " + all);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "==> " + rle + " <==\n" + alone[0] + "\n==> " + cut + " <==\n" + alone[1] +
                           "\n==> " + rgb + " <==\n" + alone[2]);
    // Without it the damaged file is refused in its place, and the lot exits 1.
    const Outcome refused = Run("info " + all);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, Info(cut).err);
    EXPECT_NE(refused.err, "");
}

// A file that cannot be read, or that the commands refuse, is told in its
// place; the files after it are told all the same, and the exit status is 1.
TEST_F(CliInfoTest, EveryFileIsToldWhenSomeFail)
{
    const std::string rle = Made("rle.bmp", SmallRle());
    const std::string text = Made("text.bmp", {'h', 'i'});
    const std::string absent = m_dir.File("absent.bmp");
    const std::string rgb = Made("rgb.bmp", SmallRgb(40));
    const std::string good[] = {Info(rle).out, Info(rgb).out};
    const Outcome run =
        Run("info " + Quoted(rle) + " " + Quoted(absent) + " " + Quoted(text) + " " + Quoted(rgb));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "==> " + rle + " <==\n" + good[0] + "\n==> " + absent +
                           " <==\nVerdict: cannot read: " + zeb::test::NotFoundText() + "\n\n==> " +
                           text + " <==\n" + text + ": 2 bytes\n\n==> " + rgb + " <==\n" + good[1]);
    // The messages of each, as alone.
    EXPECT_EQ(run.err, Info(absent).err + Info(text).err);
    // A refused file alone still exits 1; among good ones, so does the lot.
    EXPECT_EQ(Run("info " + Quoted(rle) + " " + Quoted(rgb) + " " + Quoted(absent)).status, 1);
    EXPECT_EQ(Run("info " + Quoted(rle) + " " + Quoted(rgb)).status, 0);
}

// A line a file, the name first, its words in the same places whatever the
// file: good, damaged, refused, of another format, or not there at all.
TEST_F(CliInfoTest, BriefGivesALineAFileInWordsScriptsCount)
{
    const std::vector<BYTE> rle = SmallRle(), cut = SmallRle(true), v5 = SmallRgb(124),
                            core = SmallRgb(12), shortened = Short();
    const std::string png =
        zeb::test::NativePath(std::string(ZEB_SOURCE_DIR) + "/tests/data/inputs/rgb.png");
    const std::string pngSize = std::to_string(std::filesystem::file_size(png)) + "B";
    const struct
    {
        std::string path;
        std::string line; // after the name
    } cases[] = {
        {Made("rle.bmp", rle), "BMP INFO/40 4x2 8-bit BI_RLE8 2c " + Size(rle) + " ok"},
        {Made("v5.bmp", v5), "BMP V5/124 2x3 24-bit BI_RGB 0c " + Size(v5) + " ok"},
        {Made("core.bmp", core), "BMP CORE/12 2x3 24-bit BI_RGB 0c " + Size(core) + " ok"},
        // No DIB header of its own; the image the commands read.
        {png, "PNG - " + std::string(zeb::test::ToolReads("PNG", m_dir.Path())
                                         ? "7x5 24-bit - 0c " + pngSize + " ok"
                                         : "- - - - " + pngSize +
                                               " refused (this build does not read PNG files)")},
        {Made("cut.bmp", cut), "BMP INFO/40 4x2 8-bit BI_RLE8 2c " + Size(cut) +
                                   " refused (it is damaged: the run-length stream ends without "
                                   "its end-of-bitmap marker after 6 of its 6 bytes; "
                                   "--accept-damage reads what is there)"},
        {Made("short.bmp", shortened),
         "BMP INFO/40 2x3 24-bit BI_RGB - " + Size(shortened) +
             " refused (the image needs 22 bytes of pixel data, the file holds 14 from offset 54)"},
        {Made("text.bmp", {'h', 'i'}),
         "- - - - - - 2B refused (" + std::string(zeb::test::kNotAnImage) + ")"},
        {m_dir.File("absent.bmp"), "- - - - - - - unreadable (" + zeb::test::NotFoundText() + ")"},
    };
    std::string args = "info --brief";
    std::string lines;
    for (const auto& c : cases)
    {
        args += " " + Quoted(c.path);
        lines += c.path + " " + c.line + "\n";
    }
    // Standard input among them, by the name it was given.
    const Outcome run = Run(args + " - < " + Quoted(cases[0].path));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, lines + "- " + cases[0].line + "\n");
    // The same messages as the full report gives.
    const std::string named = Quoted(cases[4].path) + " " + Quoted(cases[5].path) + " " +
                              Quoted(cases[6].path) + " " + Quoted(cases[7].path);
    EXPECT_EQ(run.err, Run("info " + named).err);
    EXPECT_NE(run.err, "");
    // Accepted, the damage is the file's state, not a refusal.
    EXPECT_EQ(Run("info --brief --accept-damage " + Quoted(cases[4].path)).out,
              cases[4].path + " BMP INFO/40 4x2 8-bit BI_RLE8 2c " + Size(cut) +
                  " damaged (the run-length stream ends without its end-of-bitmap marker after 6 "
                  "of its 6 bytes)\n");
    // One good file alone: one line, exit 0.
    const Outcome one = Run("info --brief " + Quoted(cases[0].path));
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, cases[0].path + " " + cases[0].line + "\n");
}

} // namespace
