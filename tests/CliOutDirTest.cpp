// zebsavebmp convert IN... --out-dir DIR, run as a user runs it on files of
// several kinds at once: each file comes out as its own convert gives it,
// with its messages, whatever the others do, and the names it would write
// are checked before anything is written.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/Dibs.h"
#include "support/Sections.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;

namespace fs = std::filesystem;

class CliOutDirTest : public zeb::test::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::create_directory(OutDir()));
    }
    Outcome Run(const std::string& args)
    {
        return zeb::test::RunTool(args, m_dir.Path());
    }
    std::string OutDir() const
    {
        return m_dir.File("out");
    }
    // The names in the output directory, temporaries included.
    std::set<std::string> Written() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(OutDir()))
        {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    zeb::test::TempDir m_dir;
};

std::string Source(const std::string& name)
{
    return zeb::test::NativePath(std::string(ZEB_SOURCE_DIR) + "/tests/data/inputs/" + name);
}

std::string Corpus(const std::string& name)
{
    return zeb::test::OwnCorpusDir() + "/" + name;
}

// Every occurrence of `from` in the text replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A photo-like image large enough that its conversion runs in several bands
// and its palette is refined over many colours, written as a 24-bit file.
std::string WritePhoto(const std::string& path)
{
    auto dib = zeb::test::MakeDib({1100, 700, 24});
    std::mt19937 rng(21);
    if (dib)
    {
        zeb::test::FillPhotoLike(*dib, rng);
        zeb::test::SavedBytes(*dib, path);
    }
    return path;
}

// Each input, good or bad, comes out as `convert IN OUT` alone gives it: the
// same bytes, the same messages (its notes naming it), told in the order of
// the inputs; the failed ones leave nothing, and the exit status is 1.
TEST_F(CliOutDirTest, EachInputComesOutAsItsOwnConvertGivesIt)
{
    const std::string camera = m_dir.File("camera.jpg");
    ASSERT_TRUE(zeb::test::WriteBytes(camera, zeb::test::ReadBytes(Source("photo.jpg"))));
    const struct
    {
        std::string in;
        const char* written;
    } inputs[] = {
        {WritePhoto(m_dir.File("photo.bmp")), "photo.bmp"},
        {Source("rgb.png"), "rgb.bmp"},
        {Source("cut.png"), "cut.bmp"}, // ends before its image
        {camera, "camera.bmp"},
        {Corpus("g/pal8rle-delta.bmp"), "pal8rle-delta.bmp"},
        {m_dir.File("gone.png"), "gone.bmp"}, // not there
        {Source("palette.gif"), "palette.bmp"},
        {Source("rgb-lzw.tif"), "rgb-lzw.bmp"},
        {Corpus("g/rgb16-565-h40.bmp"), "rgb16-565-h40.bmp"},
        {Corpus("b/rle8-cut-mid.bmp"), "rle8-cut-mid.bmp"}, // its stream is cut short
    };
    const std::string single = m_dir.File("single.bmp");
    for (const char* options : {" -d 8 -c 200 -v", " -d 4 --rle -v", " -d 1 -v"})
    {
        SCOPED_TRACE(options);
        fs::remove_all(OutDir());
        fs::create_directory(OutDir());
        std::string all;
        std::string told;
        std::set<std::string> made;
        std::map<std::string, std::vector<BYTE>> expected;
        for (const auto& input : inputs)
        {
            std::remove(single.c_str());
            const Outcome alone =
                Run("convert " + Quoted(input.in) + " " + Quoted(single) + options);
            const std::string out = OutDir() + "/" + input.written;
            told += Replaced(Replaced(alone.err, single, out),
                             "zebsavebmp: note: ", "zebsavebmp: note: " + input.in + ": ");
            if (alone.status == 0)
            {
                made.insert(input.written);
                expected[input.written] = zeb::test::ReadBytes(single);
            }
            // Appended in two steps: GCC 12 at -O3 warns, wrongly, of an
            // overlapping copy in " " + a temporary string.
            all += ' ';
            all += Quoted(input.in);
        }
        const Outcome run = Run("convert" + all + " --out-dir " + Quoted(OutDir()) + options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, told);
        EXPECT_NE(told.find("cannot read " + inputs[2].in), std::string::npos);
        EXPECT_NE(told.find("cannot read " + inputs[5].in), std::string::npos);
        EXPECT_NE(told.find("cannot read " + inputs[9].in), std::string::npos);
        EXPECT_EQ(made.size(), std::size(inputs) - 3);
        EXPECT_EQ(Written(), made);
        for (const auto& [name, bytes] : expected)
        {
            EXPECT_EQ(zeb::test::ReadBytes(OutDir() + "/" + name), bytes) << name;
        }
        // None failed: exit status 0.
        const Outcome good = Run("convert " + Quoted(camera) + " " + Quoted(inputs[0].in) +
                                 " --out-dir " + Quoted(OutDir()) + options);
        EXPECT_EQ(good.status, 0) << good.err;
        EXPECT_EQ(zeb::test::ReadBytes(OutDir() + "/camera.bmp"), expected["camera.bmp"]);
    }
}

// In a batch every note names its file, and names it once: the note of
// dropped transparency, which names the file of a single convert too, as
// well as the notes of idle options, which do not.
TEST_F(CliOutDirTest, NotesOfABatchNameTheirFileOnce)
{
    const std::string rgba = Source("rgba.png"), rgb = Source("rgb.png");
    const std::string alone =
        Run("convert " + Quoted(rgba) + " " + Quoted(m_dir.File("a.bmp")) + " -d 24 --rle").err;
    const std::string note = "zebsavebmp: note: ";
    ASSERT_EQ(alone.rfind(note + rgba + ": its transparency was dropped", 0), 0u) << alone;
    ASSERT_NE(alone.find(note + "--rle does nothing"), std::string::npos) << alone;
    const Outcome run = Run("convert " + Quoted(rgba) + " " + Quoted(rgb) + " --out-dir " +
                            Quoted(OutDir()) + " -d 24 --rle");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              Replaced(Replaced(alone, note + rgba + ": ", note), note, note + rgba + ": ") + note +
                  rgb +
                  ": --rle does nothing at 24 bits: only 4- and 8-bit images "
                  "are run-length encoded\n");
}

// What cannot be written as asked is a usage error told before any file is
// written, even those of the inputs that come first.
TEST_F(CliOutDirTest, ClashingNamesAndStandardInputAreRefusedBeforeAnythingIsWritten)
{
    fs::create_directory(m_dir.File("sub"));
    const std::string png = Source("rgb.png");
    const std::string other = m_dir.File("sub/rgb.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(other, zeb::test::ReadBytes(Corpus("g/pal8-h40.bmp"))));
    const std::string jpg = Source("photo.jpg");
    const struct
    {
        std::string inputs;
        std::string why;
    } cases[] = {
        {Quoted(jpg) + " " + Quoted(png) + " " + Quoted(other),
         png + " and " + other + " would both be written to " + OutDir() + "/rgb.bmp"},
        {Quoted(png) + " " + Quoted(jpg) + " " + Quoted(png),
         png + " and " + png + " would both be written to " + OutDir() + "/rgb.bmp"},
        {Quoted(png) + " -", "--out-dir takes files: standard input has no name to keep"},
        {"", "convert --out-dir takes one input or more"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.inputs);
        const Outcome run = Run("convert " + c.inputs + " --out-dir " + Quoted(OutDir()) + " -d 8");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "zebsavebmp: " + c.why + "\nTry 'zebsavebmp convert --help'.\n");
        EXPECT_TRUE(Written().empty());
    }
    // The directory is not made: a mistyped name would scatter the outputs.
    const Outcome missing =
        Run("convert " + Quoted(png) + " --out-dir " + Quoted(m_dir.File("none/")) + " -d 8");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "zebsavebmp: cannot write to " + m_dir.File("none/") + ": " +
                               zeb::test::NotFoundText() + "\n");
    EXPECT_FALSE(fs::exists(m_dir.File("none")));
    const Outcome file = Run("convert " + Quoted(png) + " --out-dir " + Quoted(other) + " -d 8");
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err,
              "zebsavebmp: cannot write to " + other + ": " + std::strerror(ENOTDIR) + "\n");
}

// A file already there is replaced as convert IN OUT replaces OUT, the
// input's own file too; one that is another input's file is left alone, as
// that input may not have been read yet.
TEST_F(CliOutDirTest, AnOutputThereIsReplacedUnlessItIsAnotherInput)
{
    const std::string stale = OutDir() + "/rgb.bmp";
    ASSERT_TRUE(zeb::test::WriteBytes(stale, {'o', 'l', 'd'}));
    const std::string inside = OutDir() + "/pal8rle-delta.bmp";
    ASSERT_TRUE(zeb::test::WriteBytes(inside, zeb::test::ReadBytes(Corpus("g/pal8rle-delta.bmp"))));
    const std::string single = m_dir.File("single.bmp");
    ASSERT_EQ(Run("convert " + Quoted(inside) + " " + Quoted(single) + " -d 4").status, 0);
    const std::vector<BYTE> ownExpected = zeb::test::ReadBytes(single);
    ASSERT_EQ(Run("convert " + Quoted(Source("rgb.png")) + " " + Quoted(single) + " -d 4").status,
              0);
    const std::vector<BYTE> pngExpected = zeb::test::ReadBytes(single);

    const Outcome run = Run("convert " + Quoted(Source("rgb.png")) + " " + Quoted(inside) +
                            " --out-dir " + Quoted(OutDir()) + " -d 4");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(zeb::test::ReadBytes(stale), pngExpected);
    EXPECT_EQ(zeb::test::ReadBytes(inside), ownExpected);
    EXPECT_EQ(Written(), (std::set<std::string>{"rgb.bmp", "pal8rle-delta.bmp"}));

#ifndef _WIN32
    // The name that a job writes leads to another job's input.
    const std::string before = m_dir.File("before.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(before, zeb::test::ReadBytes(Corpus("g/pal8-h40.bmp"))));
    fs::create_symlink(before, OutDir() + "/pal8-h40.bmp");
    ASSERT_EQ(Run("convert " + Quoted(before) + " " + Quoted(single) + " -d 4").status, 0);
    const std::vector<BYTE> beforeExpected = zeb::test::ReadBytes(single);
    const std::vector<BYTE> kept = zeb::test::ReadBytes(before);
    const Outcome clash = Run("convert " + Quoted(Corpus("g/pal8-h40.bmp")) + " " + Quoted(before) +
                              " --out-dir " + Quoted(OutDir()) + " -d 4");
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.err, "zebsavebmp: cannot write " + OutDir() +
                             "/pal8-h40.bmp: it is the input " + before + " as well\n");
    EXPECT_EQ(zeb::test::ReadBytes(before), kept);
    EXPECT_EQ(zeb::test::ReadBytes(OutDir() + "/before.bmp"), beforeExpected);
#endif
}

} // namespace
