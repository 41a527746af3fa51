// zebsavebmp convert and palette, run as a user runs them on corpus files
// and made files: exit codes, messages, and results equal to what the class
// gives in this process.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/Dibs.h"
#include "support/Gdi.h"
#include "support/SaveDibModule.h"
#include "support/Sections.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;

// Fixture behind the tests below. GoogleTest builds a new object for each test, so each starts in
// a temporary directory of its own. Within one test the directory is shared by its cases, so an
// output left by one case is still there for the next unless the test removes it.
class CliConvertTest : public zeb::test::Test
{
  protected:
    // Runs the program with `args` as the rest of its command line. The string passes through a
    // shell, as the `<` redirection in the damage test shows, so callers put paths through Quoted.
    // The captured output shows up in the directory as files named stdout and stderr, which the
    // tests for leftovers have to allow.
    Outcome Run(const std::string& args)
    {
        return zeb::test::RunTool(args, m_dir.Path());
    }
    // The default name is the same on each call, so successive runs overwrite one file. A test
    // that expects no output must either start without this file or pass another name, as the
    // cut-rows test does with cut-out.bmp.
    std::string Out(const char* name = "out.bmp") const
    {
        return m_dir.File(name);
    }
    zeb::test::TempDir m_dir;
};

// The class's own result: its octree palette, each pixel to the nearest entry.
constexpr char kClassOwn[] = " --palette=octree --no-dither";

// The file as the program reads it: Load for a 40-byte header, the
// system's section captured for the others.
std::unique_ptr<CDibData> ReadHere(const std::string& path)
{
    auto dib = std::make_unique<CDibData>();
    const std::vector<BYTE> bytes = zeb::test::ReadBytes(path);
    // The header's size field follows the 14-byte file header, so its low bytes are at offsets 14
    // and 15. The length check comes first because the indexing relies on it: a file of fewer than
    // 18 bytes has no complete size field and goes to the system loader. Header sizes 12, 108 and
    // 124 go there too, since byte 14 is then not 40.
    const bool info = bytes.size() >= 18 && bytes[14] == 40 && bytes[15] == 0;
    if (info)
    {
        // Holds the handle that Load returns and serves as the test for success, a null handle
        // meaning failure. On return the dib is moved out before this wrapper is destroyed, so
        // callers get the dib without the section.
        zeb::test::GdiBitmap section(dib->Load(path.c_str()));
        return section.Get() ? std::move(dib) : nullptr;
    }
    // LR_CREATEDIBSECTION keeps the bitmap at the file's own depth. Without it LoadImage gives a
    // bitmap matched to the display, and the depth and color table that the tests compare would be
    // lost. The sizes 0, 0 without LR_DEFAULTSIZE ask for the image's actual size.
    zeb::test::GdiBitmap section(static_cast<HBITMAP>(LoadImageA(
        nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    // CreateFromHandle runs only when the system loaded the file. A failure of either step gives
    // null, which callers must check before they use the result.
    return section.Get() && dib->CreateFromHandle(section.Get(), FALSE) ? std::move(dib) : nullptr;
}

// What the program should write: the conversion made here, saved here.
std::vector<BYTE> ExpectedFile(const std::string& in, WORD depth, BOOL optimal, BOOL rle,
                               const std::string& scratch)
{
    auto source = ReadHere(in);
    if (!source)
    {
        // ADD_FAILURE and a return stand in for ASSERT here, because gtest's fatal assertions need
        // a function that returns void. The empty vector then also differs from what the program
        // wrote, so the caller's comparison fails as well.
        ADD_FAILURE() << "cannot read " << in;
        return {};
    }
    std::unique_ptr<CDibData> converted(source->ConvertFormat(depth, optimal));
    if (!converted)
    {
        ADD_FAILURE() << "cannot convert " << in;
        return {};
    }
    // `scratch` must not be the program's own output path, or the expected file would overwrite
    // the one under test. Callers pass expected.bmp in the same directory.
    return zeb::test::SavedBytes(*converted, scratch, rle);
}

// Builds the line that -v prints, for example "out.bmp: 102 bytes, 8 x 2, 24 bits, BI_RGB".
// `image` supplies only width and height, so the unconverted source will do, while depth and
// compression come from the caller. The word is "bits" even for a depth of 1, unlike in the note
// about --colors, which says "1 bit".
std::string ReportLine(const std::string& path, size_t bytes, const CDibData& image, int bits,
                       const char* compression)
{
    return path + ": " + std::to_string(bytes) + " bytes, " +
           std::to_string(image.m_pInfo->biWidth) + " x " +
           std::to_string(image.m_pInfo->biHeight) + ", " + std::to_string(bits) + " bits, " +
           compression + "\n";
}

// What the program said, less its notes: the options of kClassOwn are noted
// at the depths where they do nothing.
std::string WithoutNotes(const std::string& err)
{
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
    {
        // rfind with position 0 matches only at the start of the line, so a report line that
        // merely contains the words is kept. Each kept line gets back the newline that getline
        // removed, which lets the result be compared with ReportLine as a whole.
        if (line.rfind("zebsavebmp: note: ", 0) != 0)
        {
            kept += line + "\n";
        }
    }
    return kept;
}

TEST_F(CliConvertTest, ConvertsCorpusFilesOfEveryHeaderVersionToEveryDepth)
{
    const struct
    {
        const char* own; // the file of that kind in our corpus and in the public one
        const char* pub;
        int depth;
        // Selects --optimal on the command line and, in the same run, the second argument of
        // ConvertFormat in ExpectedFile. The two have to change together for the files to match.
        bool optimal;
    } cases[] = {
        {"g/rgb24-many.bmp", "g/rgb24.bmp", 8, false},
        {"g/rgb24-many.bmp", "g/rgb24.bmp", 4, true},
        {"g/rgb24-many.bmp", "g/rgb24.bmp", 4, false},
        {"g/rgb24-many.bmp", "g/rgb24.bmp", 1, false},
        {"g/rgb24-many.bmp", "g/rgb24.bmp", 2, false},
        {"g/rgb32-888bf-h40.bmp", "g/rgb32bf.bmp", 16, false},
        {"g/pal8-h40.bmp", "g/pal8.bmp", 24, false},
        {"g/pal8rle-h40.bmp", "g/pal8rle.bmp", 32, false},
        {"g/pal4rle-h40.bmp", "g/pal4rle.bmp", 8, false},
        {"g/pal1-h40.bmp", "g/pal1.bmp", 4, false},
        {"g/rgb16-565-h40.bmp", "g/rgb16-565.bmp", 24, false},
        {"g/pal8-h12.bmp", "g/pal8os2.bmp", 4, false},
        {"g/pal8-h108.bmp", "g/pal8v4.bmp", 24, false},
        {"g/pal8-h124.bmp", "g/pal8v5.bmp", 4, true},
    };
    for (const auto& c : cases)
    {
        // A case runs once for each file that CorpusFiles returns. If it returns none the body is
        // skipped and the case passes without having tested anything.
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            SCOPED_TRACE(testing::Message() << in << " --depth " << c.depth);
            const std::string out = Out();
            // kClassOwn is needed for the byte comparison below: ExpectedFile uses the class's
            // conversion alone, and another palette method or dithering would give other pixels.
            // The -v option adds the report line checked at the end.
            const Outcome run =
                Run("convert " + Quoted(in) + " " + Quoted(out) + " --depth " +
                    std::to_string(c.depth) + (c.optimal ? " --optimal" : "") + " -v" + kClassOwn);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "");
            const std::vector<BYTE> written = zeb::test::ReadBytes(out);
            // Compares whole files, so headers, table, padding and pixels must all agree, not just
            // the picture.
            EXPECT_EQ(written, ExpectedFile(in, WORD(c.depth), c.optimal, FALSE,
                                            m_dir.File("expected.bmp")));
            auto source = ReadHere(in);
            ASSERT_TRUE(source);
            // Results of 16 and 32 bits are saved with channel masks, hence BI_BITFIELDS. The
            // other depths in the table are plain BI_RGB, because this test does not pass --rle.
            const char* compression = c.depth == 16 || c.depth == 32 ? "BI_BITFIELDS" : "BI_RGB";
            EXPECT_EQ(WithoutNotes(run.err),
                      ReportLine(out, written.size(), *source, c.depth, compression));
        }
    }
}

TEST_F(CliConvertTest, RleWritesFourAndEightBitResultsEncoded)
{
    const struct
    {
        const char* own;
        const char* pub;
        int depth;
        // The 24-bit case passes --rle too but expects BI_RGB: run-length encoding exists only for
        // 4 and 8 bits, and the option neither fails nor changes the result elsewhere.
        // ExpectedFile is given TRUE in all three cases for the same reason.
        const char* compression;
    } cases[] = {
        {"g/pal4-bands.bmp", "g/pal4.bmp", 8, "BI_RLE8"},
        {"g/pal8-bands.bmp", "g/pal8.bmp", 4, "BI_RLE4"},
        {"g/pal8-bands.bmp", "g/pal8.bmp", 24, "BI_RGB"},
    };
    for (const auto& c : cases)
    {
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            SCOPED_TRACE(testing::Message() << in << " --depth " << c.depth);
            const Outcome run = Run("convert " + Quoted(in) + " " + Quoted(Out()) + " --depth " +
                                    std::to_string(c.depth) + " --rle -v");
            ASSERT_EQ(run.status, 0) << run.err;
            // A search within stderr is enough here, because the exact report line is covered by
            // the previous test. No palette options are given, so the comparison that follows
            // holds the program's defaults to the class's result for these inputs.
            EXPECT_NE(run.err.find(c.compression), std::string::npos) << run.err;
            EXPECT_EQ(zeb::test::ReadBytes(Out()),
                      ExpectedFile(in, WORD(c.depth), FALSE, TRUE, m_dir.File("expected.bmp")));
        }
    }
}

// At the depth a file already has, convert writes it again (re-encoded as
// asked) or, with a palette asked for, quantizes it anew.
TEST_F(CliConvertTest, SameDepthReencodesOrRequantizes)
{
    for (const std::string& in : zeb::test::CorpusFiles("g/pal8-bands.bmp", "g/pal8.bmp"))
    {
        SCOPED_TRACE(in);
        auto source = ReadHere(in);
        ASSERT_TRUE(source);
        for (bool rle : {false, true})
        {
            SCOPED_TRACE(rle);
            const Outcome run = Run("convert " + Quoted(in) + " " + Quoted(Out()) + " --depth 8" +
                                    (rle ? " --rle" : ""));
            ASSERT_EQ(run.status, 0) << run.err;
            // Without -v a successful conversion says nothing on either stream. Joining the two
            // strings checks both at once.
            EXPECT_EQ(run.out + run.err, "");
            // The source is saved directly, without ConvertFormat, so the file must keep its own
            // table and indices. Only the encoding may differ between the two passes.
            EXPECT_EQ(zeb::test::ReadBytes(Out()),
                      zeb::test::SavedBytes(*source, m_dir.File("expected.bmp"), rle));
        }
        const Outcome run =
            Run("convert " + Quoted(in) + " " + Quoted(Out()) + " --depth 8 --optimal");
        ASSERT_EQ(run.status, 0) << run.err;
        CDibData back;
        zeb::test::GdiBitmap section(back.Load(Out().c_str()));
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(back.m_wBitCount, 8);
        std::vector<RGBQUAD> colors(256);
        // Checks how many colors the new palette has, not which ones. The limit of 256 is the most
        // that an 8-bit table can hold, so the buffer has room for any count returned.
        EXPECT_EQ(back.m_nColors, source->GetOptimalColors(colors.data(), 256, 8));
    }
}

// The system cannot load 2-bit files, so Load holds them at 4 bits already:
// that is the conversion asked for.
TEST_F(CliConvertTest, TwoBitFileConvertsToFourBits)
{
    // At 2 bits per pixel neither 9 nor 5 pixels fill whole bytes: 18 bits and 10 bits both leave
    // a byte partly used and the row padded. An error in unpacking or in the row length therefore
    // shows up in the pixels.
    auto dib = zeb::test::MakeDib({9, 5, 2});
    ASSERT_TRUE(dib);
    // A constant seed gives the same image on each run, and the standard defines the mt19937
    // sequence, so a failure can be repeated.
    std::mt19937 rng(4);
    zeb::test::FillRandomPixels(*dib, rng);
    zeb::test::FillRandomTable(*dib, rng, false);
    const std::string in = m_dir.File("two.bmp");
    ASSERT_TRUE(dib->Save(in.c_str()));
    const Outcome run = Run("convert " + Quoted(in) + " " + Quoted(Out()) + " --depth 4");
    ASSERT_EQ(run.status, 0) << run.err;
    CDibData back;
    zeb::test::GdiBitmap section(back.Load(Out().c_str()));
    ASSERT_TRUE(section.Get());
    EXPECT_EQ(back.m_wBitCount, 4);
    // Compares colors rather than indices, so the result passes as long as each pixel looks the
    // same, however the 4-bit table is laid out.
    EXPECT_EQ(zeb::test::DibPixels(back), zeb::test::DibPixels(*dib));
}

// The pixels of a file the program wrote, rows from the top, read back by
// the class.
std::vector<COLORREF> PixelsOf(const std::string& path)
{
    CDibData dib;
    zeb::test::GdiBitmap section(dib.Load(path.c_str()));
    // A file that cannot be loaded is reported here, and the empty vector returned then fails the
    // caller's comparison with a non-empty image. Execution goes on because an ASSERT cannot be
    // used in a function with a return value.
    EXPECT_TRUE(section.Get()) << path;
    return section.Get() ? zeb::test::DibPixels(dib) : std::vector<COLORREF>();
}

// An output named for another format is refused in words, and nothing is
// written, unless --force; a directory's name does not count.
TEST_F(CliConvertTest, AnOutputNamedForAnotherFormatNeedsForce)
{
    const std::string in = m_dir.File("in.bmp");
    auto dib = zeb::test::MakeDib({9, 5, 24});
    ASSERT_TRUE(dib);
    ASSERT_TRUE(dib->Save(in.c_str()));
    // The upper-case JPG shows that the extension is matched without regard to case.
    for (const char* name : {"out.png", "out.JPG", "out.tiff", "out.webp"})
    {
        SCOPED_TRACE(name);
        const std::string out = m_dir.File(name);
        for (const std::string& command :
             {"convert " + Quoted(in) + " " + Quoted(out), "save " + Quoted(in) + " " + Quoted(out),
              "demo " + Quoted(out)})
        {
            const Outcome refused = Run(command);
            // Exit code 2 marks a usage error, as in the last test of this file, while 1 stands
            // for a file that cannot be read. The refusal is about the command line, although the
            // input itself is good.
            EXPECT_EQ(refused.status, 2) << command;
            EXPECT_NE(refused.err.find("writes BMP files only"), std::string::npos) << refused.err;
            EXPECT_TRUE(zeb::test::ReadBytes(out).empty()) << command;
            const Outcome forced = Run(command + " --force");
            EXPECT_EQ(forced.status, 0) << forced.err;
            const std::vector<BYTE> written = zeb::test::ReadBytes(out);
            // --force lifts only the check of the name. The content is still a BMP, as its first
            // two bytes show, whatever the extension says.
            EXPECT_TRUE(written.size() > 2 && written[0] == 'B' && written[1] == 'M') << command;
            // Needed before the next command: it writes to the same path, and its check that the
            // refusal wrote nothing would otherwise find this file.
            std::filesystem::remove(out);
        }
    }
    const Outcome plain = Run("convert " + Quoted(in) + " " + Quoted(m_dir.File("a.png.bmp")));
    // Only the last extension counts, so a.png.bmp passes without --force.
    EXPECT_EQ(plain.status, 0) << plain.err;
}

// Without --depth the image keeps its depth: a .bmp file's own, 24 bits
// for colour, 8 for gray and 1 for bilevel inputs.
TEST_F(CliConvertTest, WithoutADepthTheImageKeepsItsOwn)
{
    struct Case
    {
        const char* name;
        std::vector<BYTE> bytes;
        WORD depth;
    };
    std::vector<Case> cases;
    // The casts make the loop variable a WORD. With plain integers it would be an int, and putting
    // that into the WORD member inside braces below is a narrowing conversion that does not
    // compile.
    for (WORD bits : {WORD(1), WORD(4), WORD(8), WORD(16), WORD(24), WORD(32)})
    {
        auto dib = zeb::test::MakeDib({9, 5, bits});
        ASSERT_TRUE(dib);
        const std::string saved = m_dir.File("made.bmp");
        ASSERT_TRUE(dib->Save(saved.c_str()));
        cases.push_back({"a .bmp file", zeb::test::ReadBytes(saved), bits});
    }
#if !defined(_WIN32)
    // Joins a text header and raw samples into one of the binary netpbm formats. The sample bytes
    // must match the header: P6 takes three bytes per pixel, so 2 x 1 needs 6, P5 takes one, and
    // P4 packs eight pixels into a byte, so 8 x 1 needs a single byte.
    const auto pnm = [](const std::string& head, std::vector<BYTE> pixels) {
        std::vector<BYTE> bytes(head.begin(), head.end());
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        return bytes;
    };
    cases.push_back({"colour", pnm("P6\n2 1\n255\n", {255, 0, 0, 0, 0, 255}), 24});
    cases.push_back({"gray", pnm("P5\n2 1\n255\n", {10, 200}), 8});
    cases.push_back({"bilevel", pnm("P4\n8 1\n", {0xA5}), 1});
#endif
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.depth << " bits");
        // The input has no extension, so its format has to be recognized from its content. Each
        // case overwrites the same file, and the check after the loop relies on finding the last
        // one there.
        const std::string in = m_dir.File("in");
        ASSERT_TRUE(zeb::test::WriteBytes(in, c.bytes));
        const Outcome run = Run("convert " + Quoted(in) + " " + Quoted(Out()));
        ASSERT_EQ(run.status, 0) << run.err;
        CDibData back;
        zeb::test::GdiBitmap section(back.Load(Out().c_str()));
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(back.m_wBitCount, c.depth);
    }
    // The depth kept decides what the options do: --colors has no palette to
    // size at the last input's.
    const Outcome colors =
        Run("convert " + Quoted(m_dir.File("in")) + " " + Quoted(Out()) + " -c 4");
    EXPECT_EQ(colors.status, 0) << colors.err;
    // The last case depends on the platform: the 1-bit netpbm image where those are added,
    // otherwise the 32-bit bitmap. Taking the depth from the list keeps the expected note right
    // for both, with "1 bit" in one and "32 bits" in the other. Neither depth has a palette whose
    // size can be chosen.
    const WORD kept = cases.back().depth;
    EXPECT_EQ(colors.err, "zebsavebmp: note: --colors does nothing at " + std::to_string(kept) +
                              (kept == 1 ? " bit" : " bits") +
                              ": only 4- and 8-bit results have palettes of a chosen size\n");
}

// Files whose rows or masks the program once took from the wrong place
// convert to the image that other readers see.
TEST_F(CliConvertTest, FilesOtherReadersReadRightConvertToTheirImage)
{
    const COLORREF white = RGB(255, 255, 255);
    // 2 x 2 at 24 bits, biClrUsed 2 and no table; top row blue, white.
    const std::vector<BYTE> countWithoutTable = {
        0x42, 0x4d, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
        0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x00,
        0x13, 0x0b, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xff, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00};
    zeb::test::BmpRecipe fourMasks;
    fourMasks.width = 2;
    fourMasks.bitCount = 32;
    // This compression puts four masks after the 40-byte header, where BI_BITFIELDS puts three. A
    // reader that skips only three starts the pixels four bytes too early.
    fourMasks.compression = BI_ALPHABITFIELDS;
    fourMasks.masks = {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000};
    // Pixels are little-endian, so the first one is 0x12783456. The masks, in the order red,
    // green, blue and alpha, take 0x12, 0x34 and 0x56 for the color and 0x78 for the alpha. The
    // second is 0x04030201, which gives red 4, green 2 and blue 1. The unusual mask order shows
    // that the masks are really applied.
    fourMasks.pixels = {0x56, 0x34, 0x78, 0x12, 0x01, 0x02, 0x03, 0x04};
    const struct
    {
        const char* what;
        std::vector<BYTE> bytes;
        std::vector<COLORREF> image;
    } cases[] = {
        {"a table count without a table",
         countWithoutTable,
         {RGB(0, 0, 255), white, RGB(255, 0, 0), RGB(0, 255, 0)}},
        {"four masks", zeb::test::BuildBmp(fourMasks), {RGB(0x12, 0x34, 0x56), RGB(4, 2, 1)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string in = m_dir.File("in.bmp");
        ASSERT_TRUE(zeb::test::WriteBytes(in, c.bytes));
        const Outcome run = Run("convert " + Quoted(in) + " " + Quoted(Out()) + " --depth 24");
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected images list the top row first, as PixelsOf returns them, although a
        // bottom-up file stores its last row first.
        EXPECT_EQ(PixelsOf(Out()), c.image);
    }
}

// An alpha mask is composited on the background asked for, as alpha of
// other inputs is; without one it is dropped.
TEST_F(CliConvertTest, BackgroundShowsThroughTheAlphaOfABmpFile)
{
    // Transparent red, opaque blue, half-transparent white.
    const std::string in = m_dir.File("alpha.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(in, zeb::test::AlphaBmp()));
    const struct
    {
        const char* options;
        // On green the transparent red vanishes and the opaque blue stays. The half-transparent
        // white becomes RGB(128, 255, 128): an alpha of 128 out of 255 gives 128 where the
        // background has 0, and green stays at 255 because both colors have it in full.
        std::vector<COLORREF> image;
        bool noted;
    } cases[] = {
        {"", {RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 255)}, true},
        {" --background 00FF00", {RGB(0, 255, 0), RGB(0, 0, 255), RGB(128, 255, 128)}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        const Outcome run =
            Run("convert " + Quoted(in) + " " + Quoted(Out()) + " --depth 24" + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(PixelsOf(Out()), c.image);
        // The whole of stderr is compared, so the note must appear when transparency is lost and
        // must be absent once a background was given.
        EXPECT_EQ(run.err, c.noted ? "zebsavebmp: note: " + in +
                                         ": its transparency was dropped; --background RRGGBB "
                                         "composites it on a colour\n"
                                   : "");
    }
}

// Files that a system's own loader would read past their end, or take on
// trust: every command refuses them with the reader's words, on every
// system, and leaves nothing behind.
TEST_F(CliConvertTest, HostileFilesAreRefusedAlikeOnEverySystem)
{
    // Gives a file with headers but no pixel data. The sizes expected below are those of 24-bit
    // rows: 40 x 40 x 3 is 4800 bytes and 32 x 32 x 3 is 3072, and neither width needs row
    // padding.
    const auto headerOnly = [](LONG side) {
        zeb::test::BmpRecipe s;
        s.width = s.height = side;
        return zeb::test::BuildBmp(s);
    };
    // A tiny file that claims 13000 x 13000 pixels, 169000000 in all. Its stream holds two runs of
    // 255 pixels and the end marker, so it describes 510 of them. The reader must refuse it on
    // that disproportion instead of allocating the image.
    zeb::test::BmpRecipe bomb;
    bomb.width = bomb.height = 13000;
    bomb.bitCount = 8;
    bomb.compression = BI_RLE8;
    bomb.clrUsed = 2;
    bomb.palette = {zeb::test::Quad(0, 0, 0), zeb::test::Quad(255, 255, 255)};
    bomb.pixels = {255, 1, 255, 1, 0, 1};
    std::vector<BYTE> cut = headerOnly(32);
    // Leaves the 14-byte file header and only 26 of the 40 bytes of the info header, so the file
    // ends before its fields are complete.
    cut.resize(40);
    const struct
    {
        const char* name;
        std::vector<BYTE> bytes;
        const char* why;
    } cases[] = {
        {"header-40.bmp", headerOnly(40),
         "the image needs 4800 bytes of pixel data, the file holds 0"},
        {"header-32.bmp", headerOnly(32),
         "the image needs 3072 bytes of pixel data, the file holds 0"},
        {"cut.bmp", cut, "the file ends inside its 40-byte header"},
        {"bomb.bmp", zeb::test::BuildBmp(bomb), "cannot describe 169000000 pixels"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string in = m_dir.File(c.name);
        ASSERT_TRUE(zeb::test::WriteBytes(in, c.bytes));
        for (const std::string& command : {"info " + Quoted(in), "palette " + Quoted(in),
                                           "convert " + Quoted(in) + " " + Quoted(Out()) + " -d 8",
                                           "save " + Quoted(in) + " " + Quoted(Out())})
        {
            SCOPED_TRACE(command);
            const Outcome run = Run(command);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
            EXPECT_TRUE(zeb::test::ReadBytes(Out()).empty());
        }
        // The input is removed first so that the directory should hold nothing but the captured
        // streams. Any other name found below is then something the program left, such as a
        // temporary file.
        ASSERT_TRUE(std::filesystem::remove(in));
        for (const auto& left : std::filesystem::directory_iterator(m_dir.Path()))
        {
            const std::string name = left.path().filename().string();
            EXPECT_TRUE(name == "stdout" || name == "stderr") << name << " was left";
        }
    }
}

TEST_F(CliConvertTest, UnreadableFilesSayWhy)
{
    zeb::test::WriteBytes(m_dir.File("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
    struct Case
    {
        std::string in;
        std::string why;
    };
    // Each of these fails for a different reason before any pixels are decoded: no such file, a
    // directory, a device, and a file whose content is no known image. The user should be told
    // which one it was.
    std::vector<Case> cases = {
        {m_dir.File("absent.bmp"), zeb::test::NotFoundText()},
        {m_dir.Path(), "it is a directory"},
        {"/dev/null", "it is a device, not a file"},
        {m_dir.File("text.bmp"), zeb::test::kNotAnImage},
    };
    // A null name means that this kind of file exists in only one of the two collections. The
    // files found are added to the list above, so all inputs go through the same checks.
    const struct
    {
        const char* own;
        const char* pub;
        const char* why;
    } corpus[] = {
        {"b/pixels-cut.bmp", nullptr, "the image needs 39 bytes of pixel data"},
        {nullptr, "b/shortfile.bmp", "the image needs 1024 bytes of pixel data"},
        {"b/rle8-topdown.bmp", "b/rletopdown.bmp", "cannot be stored top-down"},
    };
    for (const auto& c : corpus)
    {
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            cases.push_back({in, c.why});
        }
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        for (const char* command : {"convert", "palette"})
        {
            // Appended piece by piece: g++ 12 at -O3 takes " " + a temporary
            // string for overlapping copies (restrict).
            std::string args = std::string(command) + " " + Quoted(c.in);
            // Of the two commands only convert begins with c, and only it takes an output path and
            // is given a depth here. The palette command would take a second path as a usage error
            // and exit with 2 instead of 1.
            if (command[0] == 'c')
            {
                args += ' ';
                args += Quoted(Out());
                args += " --depth 8";
            }
            const Outcome run = Run(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            // The message must begin with these words and the input's path. The reason is searched
            // for separately, because its exact wording may continue after the part listed.
            EXPECT_EQ(run.err.rfind("zebsavebmp: cannot read " + c.in + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
            EXPECT_TRUE(zeb::test::ReadBytes(Out()).empty());
        }
    }
}

// A run-length file of 13 x 6 pixels whose table has `entries` entries.
std::vector<BYTE> RunLengthFile(WORD bits, std::vector<BYTE> stream, DWORD entries = 16)
{
    zeb::test::BmpRecipe r;
    r.width = 13;
    r.height = 6;
    r.bitCount = bits;
    // Any depth other than 8 is treated as RLE4, so callers must pass 4 or 8.
    r.compression = bits == 8 ? BI_RLE8 : BI_RLE4;
    r.clrUsed = entries;
    for (DWORD i = 0; i < entries; ++i)
    {
        // Sixteen entries is the most that keeps these values within a byte, i * 16 reaching 240
        // at i = 15. A larger table would wrap and repeat colors in two of the channels.
        r.palette.push_back(zeb::test::Quad(BYTE(i * 16), BYTE(255 - i * 16), BYTE(i * 7)));
    }
    r.pixels = std::move(stream);
    std::vector<BYTE> bytes = zeb::test::BuildBmp(r);
    // The field lies 20 bytes into the info header, after the 14 bytes of the file header. It
    // holds the length of the stream as built, so a file shortened afterwards still claims the
    // full length, and the damage messages depend on that.
    zeb::test::PutDword(bytes, 34, DWORD(r.pixels.size())); // biSizeImage, as writers give it
    return bytes;
}

// Six rows of 13 pixels, one run each of an index below 4, the last row of
// `lastIndex`.
std::vector<BYTE> SixRows(BYTE lastIndex = 5)
{
    std::vector<BYTE> stream;
    for (BYTE y = 0; y < 6; ++y)
    {
        // Each row takes four bytes: a run of 13 pixels of one index, then 0, 0 for end of line
        // or, in the last row, 0, 1 for end of bitmap. That makes 24 bytes. The rows use indices
        // 0, 1, 2, 3, 0 and then `lastIndex`, so a table of 4 entries covers all but the last row.
        stream.insert(stream.end(),
                      {13, y == 5 ? lastIndex : BYTE(y % 4), 0, BYTE(y == 5 ? 1 : 0)});
    }
    return stream;
}

// Plain rows of 8 bits per pixel (or 1), with a table of `entries` gray entries.
std::vector<BYTE> PlainFile(WORD bits, LONG width, LONG height, DWORD entries,
                            std::vector<BYTE> rows)
{
    zeb::test::BmpRecipe r;
    r.width = width;
    r.height = height;
    r.bitCount = bits;
    r.clrUsed = entries;
    for (DWORD i = 0; i < entries; ++i)
    {
        // Multiples of 90 stay within a byte for up to three entries, which is more than the
        // callers ask for.
        r.palette.push_back(zeb::test::Quad(BYTE(i * 90), BYTE(i * 90), BYTE(i * 90)));
    }
    // Stored as given, so the caller must pad each row to a multiple of four bytes. A single row
    // of eight 1-bit pixels is therefore written as one byte of pixels and three of padding.
    r.pixels = std::move(rows);
    return zeb::test::BuildBmp(r);
}

// A file the reader decodes although it is damaged is refused by every
// command that reads it, with the damage in words and no output; with
// --accept-damage each reads what the reader decodes, as CDibData::Load does.
TEST_F(CliConvertTest, DamagedFilesAreRefusedUnlessDamageIsAccepted)
{
    std::vector<BYTE> cut = SixRows();
    // Cuts the 24-byte stream before the file is built, so biSizeImage agrees with the 15 bytes
    // that remain. These are three whole rows and three bytes of the fourth, without an end
    // marker.
    cut.resize(15);
    // A whole file cut short, as a broken download or copy leaves it: its
    // headers still promise the whole stream.
    std::vector<BYTE> fileCut = RunLengthFile(8, SixRows());
    // Removing 9 bytes from the finished file leaves the same 15 stream bytes, but biSizeImage
    // still says 24. That difference is what lets the reader call the file cut short rather than
    // just unterminated.
    fileCut.resize(fileCut.size() - 9);
    const struct
    {
        const char* name;
        std::vector<BYTE> bytes;
        // The expected counts follow from the data. A run of 20 does not fit a row of 13. The
        // delta 0, 2, 0, 9 moves up nine rows in an image of six and is found after 2 + 4 = 6
        // bytes. In the plain 8-bit file only the values 5 and 7 lie beyond a table of two, hence
        // 2 pixels. The byte 0x0F has four set bits, which name entry 1 of a table holding only
        // entry 0.
        const char* damage;
    } cases[] = {
        {"rle8-file-cut.bmp", fileCut,
         "the file is cut short, its run-length stream ending without its end-of-bitmap marker "
         "after 15 of the 24 bytes that biSizeImage gives it"},
        {"rle8-cut.bmp", RunLengthFile(8, cut),
         "the run-length stream ends without its end-of-bitmap marker after 15 of its 15 bytes"},
        // Two kinds at once: the second row names entries 2 and 3 of 2.
        {"rle4-no-end.bmp", RunLengthFile(4, {13, 0x01, 0, 0, 13, 0x23}, 2),
         "the run-length stream ends without its end-of-bitmap marker after 6 of its 6 bytes; "
         "13 pixels name entries beyond the 2 of the color table"},
        {"rle8-run-past-row.bmp", RunLengthFile(8, {20, 1, 0, 0, 13, 2, 0, 1}),
         "the run-length stream runs off the image after 8 of its 8 bytes"},
        {"rle8-delta-above.bmp", RunLengthFile(8, {3, 1, 0, 2, 0, 9, 3, 2, 0, 1}),
         "the run-length stream runs off the image after 6 of its 10 bytes"},
        {"rle8-index-past-table.bmp", RunLengthFile(8, SixRows(9), 4),
         "13 pixels name entries beyond the 4 of the color table"},
        {"pal8-index-past-table.bmp", PlainFile(8, 4, 2, 2, {0, 1, 5, 1, 0, 7, 0, 0}),
         "2 pixels name entries beyond the 2 of the color table"},
        {"pal1-index-past-table.bmp", PlainFile(1, 8, 1, 1, {0x0F, 0, 0, 0}),
         "4 pixels name entries beyond the 1 of the color table"},
    };
    const std::string out = Out();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string in = m_dir.File(c.name);
        ASSERT_TRUE(zeb::test::WriteBytes(in, c.bytes));
        // The same ending is expected from a named file, from standard input and from info, so the
        // wording is built once and only what precedes it differs.
        const std::string why =
            std::string("it is damaged: ") + c.damage + "; --accept-damage reads what is there\n";
        for (const std::string& command :
             {"save " + Quoted(in) + " " + Quoted(out), "convert " + Quoted(in) + " " + Quoted(out),
              "palette " + Quoted(in)})
        {
            SCOPED_TRACE(command);
            const Outcome refused = Run(command);
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "zebsavebmp: cannot read " + in + ": " + why);
            // Tests for the file itself rather than its bytes, so even an empty output would count
            // as something written.
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_EQ(Run(command + " --accept-damage").status, 0);
            // Clears what --accept-damage wrote, or the next command's refusal would seem to have
            // left an output. After the palette command there is nothing to remove, and remove
            // then simply returns false.
            std::filesystem::remove(out);
        }
        // From a pipe alike.
        const Outcome piped = Run("convert - " + Quoted(out) + " < " + Quoted(in));
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, "zebsavebmp: cannot read standard input: " + why);
        EXPECT_FALSE(std::filesystem::exists(out));
        // info tells it all, and exits as the other commands do.
        const Outcome info = Run("info " + Quoted(in));
        EXPECT_EQ(info.status, 1);
        // info reports the damage without "cannot read", since it did examine the file. It still
        // puts its full findings on stdout, unlike the other commands, whose stdout stays empty
        // when they refuse.
        EXPECT_EQ(info.err, "zebsavebmp: " + in + ": " + why);
        EXPECT_NE(info.out.find("Damage: "), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Verdict: refused: " + why), std::string::npos) << info.out;
        // The class decodes such files without being asked to accept damage. The refusal is a
        // decision of the program, and info shows both answers side by side.
        EXPECT_NE(info.out.find("CDibData::Load: takes it\n"), std::string::npos) << info.out;
        const Outcome accepted = Run("info " + Quoted(in) + " --accept-damage");
        EXPECT_EQ(accepted.status, 0) << accepted.err;
        EXPECT_NE(accepted.out.find("Verdict: read by every command\n"), std::string::npos);
        // What is there, as the class reads it, written again as it is.
        auto source = ReadHere(in);
        ASSERT_TRUE(source);
        ASSERT_EQ(Run("convert " + Quoted(in) + " " + Quoted(out) + " --accept-damage").status, 0);
        // Without --depth and --rle the result keeps its depth and is saved plain, so it must
        // equal the class's dib saved with default arguments.
        EXPECT_EQ(zeb::test::ReadBytes(out),
                  zeb::test::SavedBytes(*source, m_dir.File("expected.bmp")));
        std::filesystem::remove(out);
    }
    // The refusals left no temporary behind.
    for (const auto& left : std::filesystem::directory_iterator(m_dir.Path()))
    {
        const std::string name = left.path().filename().string();
        const bool input = std::any_of(std::begin(cases), std::end(cases),
                                       [&](const auto& c) { return name == c.name; });
        // The inputs stay in the directory and expected.bmp comes from the comparisons above.
        // out.bmp is not allowed, which is why each pass has to remove it at its end.
        EXPECT_TRUE(input || name == "stdout" || name == "stderr" || name == "expected.bmp")
            << name << " was left";
    }
}

// Files without damage read as before, whatever the option; a file whose
// plain rows are cut has no image to accept.
TEST_F(CliConvertTest, UndamagedFilesReadAsBeforeAndCutRowsStayRefused)
{
    const struct
    {
        const char* name;
        // The RLE4 stream names only entries 0 and 1 and ends with its marker after two of the six
        // rows. That is no damage: a stream may end early as long as it says so. Likewise a short
        // table is fine while no pixel goes beyond it.
        std::vector<BYTE> bytes;
    } good[] = {
        {"rle8.bmp", RunLengthFile(8, SixRows())},
        {"rle4-short-table.bmp", RunLengthFile(4, {13, 0x01, 0, 0, 13, 0x10, 0, 1}, 2)},
        {"pal8-short-table.bmp", PlainFile(8, 4, 2, 2, {0, 1, 1, 1, 0, 1, 0, 0})},
    };
    for (const auto& c : good)
    {
        SCOPED_TRACE(c.name);
        const std::string in = m_dir.File(c.name);
        ASSERT_TRUE(zeb::test::WriteBytes(in, c.bytes));
        auto source = ReadHere(in);
        ASSERT_TRUE(source);
        const std::vector<BYTE> expected =
            zeb::test::SavedBytes(*source, m_dir.File("expected.bmp"));
        // The option must make no difference for an undamaged file, so both runs are compared with
        // the same expected bytes.
        for (const char* option : {"", " --accept-damage"})
        {
            const Outcome run = Run("convert " + Quoted(in) + " " + Quoted(Out()) + option);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(zeb::test::ReadBytes(Out()), expected);
            const Outcome info = Run("info " + Quoted(in) + option);
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_EQ(info.out.find("Damage:"), std::string::npos) << info.out;
        }
    }
    std::vector<BYTE> rows = PlainFile(8, 4, 4, 2, std::vector<BYTE>(16, 1));
    // Sixteen bytes of rows less 6 leave the 10 named in the message. They begin at offset 62,
    // which is 14 + 40 bytes of headers and two table entries of 4 bytes.
    rows.resize(rows.size() - 6);
    const std::string in = m_dir.File("rows-cut.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(in, rows));
    for (const char* option : {"", " --accept-damage"})
    {
        // A separate output name, because the loop above left its last result under the default
        // one and the check for absence would find it.
        const Outcome run =
            Run("convert " + Quoted(in) + " " + Quoted(Out("cut-out.bmp")) + option);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zebsavebmp: cannot read " + in +
                               ": the image needs 16 bytes of pixel data, the file holds 10 from "
                               "offset 62\n");
        EXPECT_FALSE(std::filesystem::exists(Out("cut-out.bmp")));
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty last line, and empty text gives no lines, so the size of the
    // result is the number of lines printed. A carriage return stays in the line, which matters
    // for output taken from a terminal.
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// Formats an entry as the palette command prints it: entry 7 with red 255, green 128 and blue 0
// becomes "  7  #FF8000". The reserved byte is left out, so comparing entries through this
// function ignores it.
std::string EntryLine(UINT i, const RGBQUAD& c)
{
    char line[32];
    std::snprintf(line, sizeof(line), "%3u  #%02X%02X%02X", i, c.rgbRed, c.rgbGreen, c.rgbBlue);
    return line;
}

TEST_F(CliConvertTest, PalettePrintsTheOptimalColorsOneALine)
{
    const struct
    {
        const char* own;
        const char* pub;
        const char* options;
        // The limit handed to GetOptimalColors. It is 256 where --colors is not given, even in the
        // case with --depth 2, because the depth alone does not lower the limit.
        UINT colors;
        UINT depth;
    } cases[] = {
        {"g/rgb24-many.bmp", "g/rgb24.bmp", "", 256, 8},
        {"g/rgb24-many.bmp", "g/rgb24.bmp", " --colors 16 --depth 4", 16, 4},
        {"g/pal8-h124.bmp", "g/pal8v5.bmp", " --colors 5", 5, 8},
        {"g/pal4rle-h40.bmp", "g/pal4rle.bmp", " --depth 2", 256, 2},
    };
    for (const auto& c : cases)
    {
        for (const std::string& in : zeb::test::CorpusFiles(c.own, c.pub))
        {
            SCOPED_TRACE(testing::Message() << in << c.options);
            const Outcome run = Run("palette " + Quoted(in) + c.options + " --palette=octree");
            ASSERT_EQ(run.status, 0) << run.err;
            auto dib = ReadHere(in);
            ASSERT_TRUE(dib);
            std::vector<RGBQUAD> colors(c.colors);
            const UINT n = dib->GetOptimalColors(colors.data(), c.colors, c.depth);
            ASSERT_GT(n, 0u);
            // Fewer entries than asked for are noted, and only then.
            const bool asked = std::string(c.options).find("--colors") != std::string::npos;
            // stderr must be empty unless a count was asked for and fewer entries came out. With
            // the default limit a smaller palette is normal and passes without a note.
            EXPECT_EQ(run.err.empty(), !asked || n == c.colors) << run.err;
            std::vector<std::string> expected;
            for (UINT i = 0; i < n; ++i)
            {
                expected.push_back(EntryLine(i, colors[i]));
            }
            EXPECT_EQ(Lines(run.out), expected);
        }
    }
}

// On a terminal each entry gets a swatch in its own 24-bit color.
TEST_F(CliConvertTest, PaletteShowsSwatchesOnATerminal)
{
    // script(1) runs a command on a pseudo-terminal, which the swatches need because captured
    // output is not a terminal. The test is skipped where the lookup fails.
    if (std::system("command -v script >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    }
    // The sequence beginning with 48;2 sets a 24-bit background, the spaces after it show it, and
    // the last sequence resets it. The carriage return is optional at the end because a terminal
    // turns each newline into a pair, and Lines removes only the newline.
    const std::regex line(
        R"(  [01]  #([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})  \x1b\[48;2;(\d+);(\d+);(\d+)m      \x1b\[0m\r?)");
    for (const std::string& in : zeb::test::CorpusFiles("g/pal1-h40.bmp", "g/pal1.bmp"))
    {
        SCOPED_TRACE(in);
        // Quoted twice on purpose: here each path for the inner shell, and below the whole command
        // as the single argument of -c. The -e option passes on the program's exit code, without
        // which the status check would say nothing about it.
        const std::string inner =
            Quoted(zeb::test::ToolPath()) + " palette " + Quoted(in) + " --colors 2";
        const Outcome run =
            zeb::test::RunShell("script -qec " + Quoted(inner) + " /dev/null", m_dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        for (const std::string& l : lines)
        {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << l;
            for (int c = 0; c < 3; ++c)
            {
                // Groups 1 to 3 are the printed channels in hexadecimal and groups 4 to 6 those of
                // the swatch in decimal, so each pair must have the same value. FF, for example,
                // must go with 255.
                EXPECT_EQ(std::stoi(m[1 + c], nullptr, 16), std::stoi(m[4 + c]));
            }
        }
    }
}

// NO_COLOR, TERM=dumb or no TERM at all: a terminal without escape codes.
TEST_F(CliConvertTest, PaletteSwatchesHonourNoColorAndDumbTerminals)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    }
    for (const std::string& in : zeb::test::CorpusFiles("g/pal1-h40.bmp", "g/pal1.bmp"))
    {
        // Each string is a set of arguments for env. The first names a capable terminal, so only
        // NO_COLOR can be the cause of plain output, and the last removes TERM from the
        // environment.
        for (const char* env : {"NO_COLOR=1 TERM=xterm", "TERM=dumb", "-u TERM"})
        {
            SCOPED_TRACE(testing::Message() << in << ", " << env);
            const std::string inner = "env " + std::string(env) + " " +
                                      Quoted(zeb::test::ToolPath()) + " palette " + Quoted(in) +
                                      " --colors 2";
            const Outcome run =
                zeb::test::RunShell("script -qec " + Quoted(inner) + " /dev/null", m_dir.Path());
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
            EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        }
    }
}

// A two-colour image: every --colors from 2 up gives its two colours.
std::vector<BYTE> TwoColorBmp()
{
    zeb::test::BmpRecipe recipe;
    recipe.width = 8;
    recipe.height = 2;
    recipe.bitCount = 24;
    for (int i = 0; i < 16; ++i)
    {
        // Gives two pixel values, (200, 100, 30) and (10, 5, 30), for six and ten of the sixteen
        // pixels. A row of 8 pixels takes 24 bytes, already a multiple of four, so the pixels can
        // be appended without padding.
        const BYTE v = i % 3 == 0 ? 200 : 10;
        recipe.pixels.insert(recipe.pixels.end(), {v, BYTE(v / 2), 30});
    }
    return zeb::test::BuildBmp(recipe);
}

TEST_F(CliConvertTest, ColorsLimitsThePaletteAndSaysWhenItCameOutSmaller)
{
    const std::string two = m_dir.File("two.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(two, TwoColorBmp()));
    struct Case
    {
        std::string in;
        int depth;
        UINT colors;
        const char* note; // in the note on stderr when the palette is shorter
    };
    // Sixteen entries are asked for but the image has two colors, so the palette comes out short
    // because of the image and not because of the octree's way of merging. The note has to tell
    // these two reasons apart.
    std::vector<Case> cases = {{two, 8, 16, "the octree kept no more"}};
    for (const std::string& card : zeb::test::CorpusFiles("g/rgb24-many.bmp", "g/rgb24.bmp"))
    {
        cases.insert(cases.end(),
                     {
                         {card, 8, 16, ""},
                         {card, 8, 100, ""},
                         {card, 4, 9, ""},
                         {card, 8, 256, ""},
                         {card, 8, 3,
                          "merges colours eight at a time, so a limit below eight can collapse "
                          "them; --colors 8 gives 8"},
                     });
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.in << " --depth " << c.depth << " --colors " << c.colors);
        const Outcome run =
            Run("convert " + Quoted(c.in) + " " + Quoted(Out()) + " -d " + std::to_string(c.depth) +
                " -c " + std::to_string(c.colors) + kClassOwn);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        // The table is the image's optimal palette of that many entries, and
        // every pixel the entry nearest its colour.
        auto source = ReadHere(c.in);
        ASSERT_TRUE(source);
        // The buffer has exactly as many entries as the limit passed along with it. The count
        // returned decides below whether a note is expected, so the test does not state in advance
        // which corpus images fall short.
        std::vector<RGBQUAD> optimal(c.colors);
        const UINT n = source->GetOptimalColors(optimal.data(), c.colors, c.depth == 4 ? 4 : 8);
        // A shorter palette than asked for is noted, and only that.
        if (n < c.colors)
        {
            EXPECT_EQ(run.err.rfind("zebsavebmp: note: the palette has " + std::to_string(n) +
                                        " of the " + std::to_string(c.colors) +
                                        " entries asked for: ",
                                    0),
                      0u)
                << run.err;
            EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        }
        else
        {
            EXPECT_EQ(run.err, "");
        }
        CDibData back;
        zeb::test::GdiBitmap section(back.Load(Out().c_str()));
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(back.m_wBitCount, c.depth);
        // Must hold before going on, since the table is read and compared with `n` as its length.
        ASSERT_EQ(back.m_nColors, n);
        std::vector<RGBQUAD> table(n);
        ASSERT_TRUE(back.GetColorTable(0, n, table.data()));
        for (UINT i = 0; i < n; ++i)
        {
            EXPECT_EQ(EntryLine(i, table[i]), EntryLine(i, optimal[i]));
        }
        const LONG width = source->m_pInfo->biWidth;
        const LONG height = source->m_pInfo->biHeight;
        for (LONG y = 0; y < height; ++y)
        {
            for (LONG x = 0; x < width; ++x)
            {
                // The nearest entry is looked up in the table of the written file and compared
                // with the index stored there. This works only because kClassOwn turns dithering
                // off: with dithering an index would also depend on neighbouring pixels. ASSERT
                // stops at the first wrong pixel instead of reporting thousands.
                const int nearest = back.GetNearestIndex(source->GetPixel(x, y));
                ASSERT_EQ(back.GetPixelValue(x, y), DWORD(nearest)) << x << "," << y;
            }
        }
    }
}

TEST_F(CliConvertTest, PaletteTellsWhatTheOctreeGaveBelowEight)
{
    for (const std::string& in : zeb::test::CorpusFiles("g/rgb24-many.bmp", "g/rgb24.bmp"))
    {
        for (int colors : {2, 3, 7})
        {
            SCOPED_TRACE(testing::Message() << in << " -c " << colors);
            const Outcome run = Run("palette " + Quoted(in) + " -c " + std::to_string(colors) +
                                    " --palette=octree");
            ASSERT_EQ(run.status, 0) << run.err;
            const size_t n = Lines(run.out).size();
            // A limit below eight must give strictly fewer entries than asked for on these images,
            // otherwise there would be no note to compare. The count is taken from the printed
            // lines, so the note has to agree with the list itself.
            ASSERT_LT(n, size_t(colors));
            EXPECT_EQ(run.err, "zebsavebmp: note: the palette has " + std::to_string(n) +
                                   " of the " + std::to_string(colors) +
                                   " entries asked for: the octree merges colours eight at a "
                                   "time, so a limit below eight can collapse them; --colors 8 "
                                   "gives 8\n");
        }
    }
}

TEST_F(CliConvertTest, UsageErrorsOfTheFileCommandsExitWithTwo)
{
    // None of the files named here exists in the test directory, so exit code 2 rather than 1
    // shows that arguments are checked before a file is opened. The cases include limits tied to
    // the depth, such as 17 colors at 4 bits where 16 fit, standard input named twice, and options
    // that belong to another command.
    const char* bad[] = {
        "convert a.bmp --depth 8",
        "convert a.bmp b.bmp --depth 3",
        "convert a.bmp b.bmp --depth 24 --colors 300",
        "convert a.bmp b.bmp --depth 4 --colors 17",
        "convert a.bmp b.bmp --depth=x",
        "convert a.bmp b.bmp --depth 8 --max-pixels -3",
        "convert a.bmp b.bmp --depth 8 --background red",
        "convert a.bmp b.bmp --depth x",
        "palette",
        "palette a.bmp --colors 0",
        "palette a.bmp --colors 257",
        "palette a.bmp --depth 9",
        "palette a.bmp --rle",
        "palette a.bmp --optimal",
        "info",
        "info a.bmp - b.bmp -",
        "info a.bmp b.bmp --brief --json",
        "info a.bmp --depth 8",
        "save a.bmp b.bmp --brief",
        "demo a.bmp --optimal",
        "demo a.bmp --accept-damage",
        "save a.bmp b.bmp --colors 3",
    };
    for (const char* args : bad)
    {
        const Outcome run = Run(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.err.rfind("zebsavebmp: ", 0), 0u) << args;
        // Nothing may reach stdout, so a script that reads the program's output does not take an
        // error for a result.
        EXPECT_EQ(run.out, "") << args;
    }
}

} // namespace
