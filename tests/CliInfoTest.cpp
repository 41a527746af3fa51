// zebsavebmp info, run as a user runs it: what it tells of good files, and
// how plainly it says what is wrong with bad ones.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;

class CliInfoTest : public zeb::test::Test
{
  protected:
    Outcome Info(const std::string& path)
    {
        return zeb::test::RunTool("info " + Quoted(path), m_dir.Path());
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
    // Damaged files that the commands read as LoadImageA does: the damage is
    // told, and they are not called invalid.
    const struct
    {
        const char* own;
        const char* pub;
        const char* damage;
    } damaged[] = {
        {"b/rle8-delta-above.bmp", nullptr,
         "Damage: the run-length stream runs off the image after 6 of its 10 bytes"},
        {nullptr, "b/badrle.bmp",
         "Damage: the run-length stream runs off the image after 3156 of its 8146 bytes"},
        {"b/pal8-badindex.bmp", nullptr, "pixels name entries beyond the 10 of the color table"},
        {nullptr, "b/pal8badindex.bmp", "pixels name entries beyond the 101 of the color table"},
        // biSizeImage is no measure of the rows.
        {"b/sizeimage-huge.bmp", "b/badbitssize.bmp", "CDibData::Load: takes it\n"},
    };
    for (const auto& c : damaged)
    {
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            SCOPED_TRACE(in);
            const Outcome run = Info(in);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            ExpectLines(run.out, {c.damage, "Verdict: read by every command\n"});
        }
    }
}

TEST_F(CliInfoTest, MadeFilesOfEveryKind)
{
    // A truncated run-length stream ends without its marker.
    zeb::test::BmpRecipe rle;
    rle.width = 4;
    rle.height = 2;
    rle.bitCount = 8;
    rle.compression = BI_RLE8;
    rle.clrUsed = 2;
    rle.palette = {zeb::test::Quad(0, 0, 0), zeb::test::Quad(255, 255, 255)};
    rle.pixels = {4, 1, 0, 0, 4, 0};
    std::vector<BYTE> bytes = zeb::test::BuildBmp(rle);
    zeb::test::PutDword(bytes, 34, 6);
    const std::string cut = m_dir.File("cut.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(cut, bytes));
    Outcome run = Info(cut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("ends without its end-of-bitmap marker after 6 of its 6 bytes"),
              std::string::npos)
        << run.out;

    const std::string text = m_dir.File("text.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(text, {'G', 'I', 'F', '9', '0', 'a'}));
    run = Info(text);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "zebsavebmp: " + text +
                  ": not an image this program reads: it is neither BMP, PNG, PNM, JPEG, GIF, "
                  "TIFF nor WebP\n");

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

} // namespace
