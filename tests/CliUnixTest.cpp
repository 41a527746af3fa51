// zebsavebmp as a Unix program, run through the shell as users run it:
// standard streams and pipes, option spellings, files it must never destroy,
// inputs that are not regular files, its pixel limit, shortage of memory,
// info --json, and one verdict on a file from every command.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/FileHelpers.h"
#include "support/Gdi.h"
#include "support/ImageReaders.h"
#include "support/SaveDibModule.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;
using zeb::test::ReadBytes;

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 32;

// A 24-bit image of smooth gradients: many colours, for the palettes.
std::vector<BYTE> GradientBmp()
{
    zeb::test::BmpRecipe recipe;
    recipe.width = kWidth;
    recipe.height = kHeight;
    recipe.bitCount = 24;
    for (LONG y = 0; y < kHeight; ++y)
    {
        for (LONG x = 0; x < kWidth; ++x)
        {
            recipe.pixels.push_back(BYTE(x * 4));           // blue
            recipe.pixels.push_back(BYTE(y * 8));           // green
            recipe.pixels.push_back(BYTE(255 - x * 2 - y)); // red
        }
    }
    return zeb::test::BuildBmp(recipe);
}

// An 8-bit image of two colours in wide bands, run-length encoded: small on
// disk, large once it is 32 bits a pixel.
std::vector<BYTE> BandsRle8(LONG width, LONG height)
{
    zeb::test::BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitCount = 8;
    recipe.compression = BI_RLE8;
    recipe.clrUsed = 2;
    recipe.palette = {zeb::test::Quad(0, 0, 0), zeb::test::Quad(255, 255, 255)};
    for (LONG y = 0; y < height; ++y)
    {
        for (LONG left = width; left > 0;)
        {
            const LONG n = left < 255 ? left : 255;
            recipe.pixels.push_back(BYTE(n));
            recipe.pixels.push_back(BYTE((y / 8) % 2));
            left -= n;
        }
        recipe.pixels.push_back(0);
        recipe.pixels.push_back(y + 1 == height ? 1 : 0); // end of line, of bitmap
    }
    std::vector<BYTE> bytes = zeb::test::BuildBmp(recipe);
    zeb::test::PutDword(bytes, 34, DWORD(recipe.pixels.size())); // biSizeImage, as Load wants
    return bytes;
}

class CliUnixTest : public zeb::test::Test
{
  protected:
    void SetUp() override
    {
        zeb::test::Test::SetUp();
        std::filesystem::create_directory(m_dir.File("tmp"));
        m_in = m_dir.File("in.bmp");
        ASSERT_TRUE(zeb::test::WriteBytes(m_in, GradientBmp()));
    }

    // The program's own temporaries go to a directory of the test, which
    // must be empty again after every run.
    Outcome Shell(const std::string& command)
    {
        const Outcome run = zeb::test::RunShell(
            "cd " + Quoted(m_dir.Path()) + " && export TMPDIR=" + Quoted(m_dir.File("tmp")) +
                " && " + command,
            m_dir.Path());
        EXPECT_EQ(Leftovers(), "") << command;
        return run;
    }
    Outcome Tool(const std::string& args)
    {
        return Shell(ToolCommand() + " " + args);
    }
    static std::string ToolCommand()
    {
        return Quoted(zeb::test::ToolPath());
    }
    // Files of the program's left in the temporaries' or the test's directory.
    std::string Leftovers() const
    {
        std::string found;
        for (const std::string& dir : {m_dir.File("tmp"), m_dir.Path()})
        {
            for (const auto& entry : std::filesystem::directory_iterator(dir))
            {
                const std::string name = entry.path().filename().string();
                if (name.find("zebsavebmp") != std::string::npos)
                {
                    found += name + " ";
                }
            }
        }
        return found;
    }
    // What convert writes to a file, for the other ways of writing it.
    std::vector<BYTE> Reference(const std::string& args)
    {
        const std::string ref = m_dir.File("reference.bmp");
        const Outcome run = Tool("convert " + Quoted(m_in) + " " + Quoted(ref) + " " + args);
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadBytes(ref);
    }

    zeb::test::TempDir m_dir;
    std::string m_in;
};

TEST_F(CliUnixTest, StandardStreamsAndPipesCarryTheFileOnce)
{
    const std::vector<BYTE> expected = Reference("--depth 8");
    ASSERT_GT(expected.size(), 54u);
    const std::string tool = ToolCommand();
    const std::string in = Quoted(m_in);
    const struct
    {
        const char* how;
        std::string command; // writes out.bmp
    } cases[] = {
        {"stdin to stdout", tool + " convert - - --depth 8 <" + in + " >out.bmp"},
        {"pipes both ways", "cat " + in + " | " + tool + " convert - - --depth 8 | cat >out.bmp"},
        {"/dev/stdout to a file", tool + " convert " + in + " /dev/stdout --depth 8 >out.bmp"},
        {"/dev/stdout to a pipe",
         "timeout 30 " + tool + " convert " + in + " /dev/stdout --depth 8 | cat >out.bmp"},
        {"-v names standard output, on stderr", tool + " convert " + in +
                                                    " - --depth 8 -v >out.bmp 2>said && grep -q "
                                                    "'^standard output: ' said"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        std::filesystem::remove(m_dir.File("out.bmp"));
        const Outcome run = Shell("{ " + c.command + "; echo $? >status; }");
        EXPECT_EQ(zeb::test::Slurp(m_dir.File("status")), "0\n") << run.err;
        EXPECT_EQ(ReadBytes(m_dir.File("out.bmp")), expected);
        EXPECT_FALSE(zeb::test::FileExists(m_dir.File("-"))) << "a file named -";
    }
    // /dev/stdout is the shell's open file, written where the shell writes:
    // what follows lands behind the image, in the same file.
    const Outcome shared = Shell("{ { " + tool + " convert " + in +
                                 " /dev/stdout --depth 8; echo after; } >out.bmp; }");
    ASSERT_EQ(shared.status, 0) << shared.err;
    std::vector<BYTE> followed = expected;
    followed.insert(followed.end(), {'a', 'f', 't', 'e', 'r', '\n'});
    EXPECT_EQ(ReadBytes(m_dir.File("out.bmp")), followed);
    // A device that takes no bytes: the failure is told.
    const Outcome full = Tool("convert " + in + " /dev/full --depth 8");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "zebsavebmp: cannot write /dev/full: No space left on device\n");
    // Through a pipe the size is all that is seen: it is the file's.
    const Outcome run = Tool("convert " + in + " /dev/stdout --depth 8 | wc -c");
    EXPECT_EQ(std::stoul(run.out), expected.size());
}

TEST_F(CliUnixTest, OptionsHaveEverySpelling)
{
    const std::vector<BYTE> expected = Reference("--depth 4 --optimal --rle");
    const std::string dashed = m_dir.File("-dashed.bmp");
    std::filesystem::copy_file(m_in, dashed);
    const std::string in = Quoted(m_in);
    const std::string out = Quoted(m_dir.File("out.bmp"));
    const std::string spellings[] = {
        "convert " + in + " " + out + " --depth=4 --optimal -r",
        "convert " + in + " " + out + " -d 4 --optimal --rle",
        "convert " + in + " " + out + " -d4 -r --optimal",
        "convert --rle -d 4 --optimal " + in + " " + out,
        "convert -rd4 --optimal " + in + " " + out,
        "convert --depth 4 --optimal --rle -- ./-dashed.bmp " + out,
        "convert --depth 4 --optimal --rle -- -dashed.bmp " + out,
    };
    for (const std::string& args : spellings)
    {
        SCOPED_TRACE(args);
        std::filesystem::remove(m_dir.File("out.bmp"));
        const Outcome run = Tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(ReadBytes(m_dir.File("out.bmp")), expected);
    }
}

// The old file stays whole until the new one is complete, whatever fails.
TEST_F(CliUnixTest, AFailedWriteLeavesTheOldFileWhole)
{
    const std::string out = m_dir.File("out.bmp");
    const std::vector<BYTE> old = {'o', 'l', 'd'};
    const std::string text = m_dir.File("text.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(text, {'h', 'e', 'l', 'l', 'o'}));
    const std::string bands = m_dir.File("bands.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(bands, BandsRle8(64, 64)));
    const struct
    {
        const char* how;
        std::string command;
        const char* said; // how the message starts
    } cases[] = {
        {"an input that is no image", ToolCommand() + " convert " + Quoted(text) + " out.bmp -d 8",
         "zebsavebmp: cannot read "},
        // 16 KiB to write where 4 KiB may be: the disk filling half-way.
        {"the file growing past its limit",
         "ulimit -f 8; " + ToolCommand() + " convert " + Quoted(bands) + " out.bmp -d 32",
         "zebsavebmp: cannot save out.bmp: "},
        {"the same through SaveDIB",
         "ulimit -f 8; " + ToolCommand() + " save " + Quoted(bands) + " out.bmp --ddb",
         "zebsavebmp: cannot save out.bmp: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(zeb::test::WriteBytes(out, old));
        const Outcome run = Shell(c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
        EXPECT_EQ(ReadBytes(out), old);
    }
}

TEST_F(CliUnixTest, TheOutputKeepsItsPlaceModeAndLinks)
{
    const std::vector<BYTE> expected = Reference("--depth 24");
    // Input and output the same file.
    const std::string same = m_dir.File("same.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(same, ReadBytes(m_in)));
    Outcome run = Tool("convert same.bmp same.bmp --depth 24 --optimal");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(same), expected);

    // A file's mode stays; a new file takes the umask.
    const std::string kept = m_dir.File("kept.bmp");
    ASSERT_TRUE(zeb::test::WriteBytes(kept, {'x'}));
    ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
    run = Shell("umask 077 && " + ToolCommand() + " convert in.bmp kept.bmp -d 24 && " +
                ToolCommand() + " convert in.bmp new.bmp -d 24");
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st;
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    ASSERT_EQ(stat(m_dir.File("new.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadBytes(kept), expected);

    // Run by root, the replaced file's owner stays.
    if (geteuid() == 0)
    {
        ASSERT_EQ(chown(kept.c_str(), 4321, 4322), 0);
        run = Tool("convert in.bmp kept.bmp -d 24");
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
        EXPECT_EQ(st.st_mode & 0777, 0604u);
    }

    // A symbolic link stays a link, to the new file.
    std::filesystem::create_directory(m_dir.File("sub"));
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("sub/target.bmp"), {'x'}));
    std::filesystem::create_symlink("sub/target.bmp", m_dir.File("link.bmp"));
    run = Tool("convert in.bmp link.bmp -d 24");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.File("link.bmp")));
    EXPECT_EQ(ReadBytes(m_dir.File("sub/target.bmp")), expected);

    // The longest name a file may have takes a temporary beside it.
    const std::string longest(255, 'n');
    run = Tool("convert in.bmp " + longest + " -d 24");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(m_dir.File(longest)), expected);

    // A directory is no place for the output.
    run = Tool("convert in.bmp sub -d 24");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zebsavebmp: cannot write sub: it is a directory\n");
}

TEST_F(CliUnixTest, APipeIsReadOnce)
{
    const std::vector<BYTE> expected = Reference("--depth 8");
    const std::string fifo = m_dir.File("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* command : {"convert pipe.bmp out.bmp -d 8", "info pipe.bmp",
                                "palette pipe.bmp -c 4", "save pipe.bmp out.bmp"})
    {
        SCOPED_TRACE(command);
        const Outcome run =
            Shell("(cat in.bmp >pipe.bmp &) && timeout 30 " + ToolCommand() + " " + command);
        EXPECT_EQ(run.status, 0) << run.err;
        if (std::string(command).rfind("convert", 0) == 0)
        {
            EXPECT_EQ(ReadBytes(m_dir.File("out.bmp")), expected);
        }
        if (std::string(command).rfind("info", 0) == 0)
        {
            EXPECT_NE(run.out.find("biWidth          64\n"), std::string::npos) << run.out;
        }
    }
}

TEST_F(CliUnixTest, ThePixelLimitRefusesHugeImagesAndInfoStillTellsTheirHeaders)
{
    // 20000 x 10000 pixels in the headers, no pixel data behind them.
    zeb::test::BmpRecipe huge;
    huge.width = 20000;
    huge.height = 10000;
    huge.bitCount = 24;
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("huge.bmp"), zeb::test::BuildBmp(huge)));
    const std::string over = "the image is 20000 x 10000 pixels (200000000), more than the limit "
                             "of 178956970; --max-pixels N raises it";
    const std::string small = "the image is 64 x 32 pixels (2048), more than the limit of 2047";
    const struct
    {
        std::string args;
        int status;
        std::string said; // in the message, "" for none
    } cases[] = {
        {"save huge.bmp out.bmp", 1, over},
        {"convert huge.bmp out.bmp -d 8", 1, over},
        {"palette huge.bmp", 1, over},
        {"info huge.bmp", 1, over},
        // Raised, the limit lets the reader say what is wrong with the file.
        {"save huge.bmp out.bmp --max-pixels 200000000", 1, "pixel data"},
        {"info huge.bmp --max-pixels=200000000", 1, "pixel data"},
        {"convert in.bmp out.bmp -d 8 --max-pixels 2047", 1, small},
        {"convert in.bmp out.bmp -d 8 --max-pixels 2048", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(m_dir.File("out.bmp"));
        const Outcome run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.said.empty())
        {
            EXPECT_EQ(run.err, "");
        }
        else
        {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        }
        EXPECT_EQ(zeb::test::FileExists(m_dir.File("out.bmp")), c.status == 0);
        if (c.args.rfind("info", 0) == 0)
        {
            EXPECT_NE(run.out.find("  biWidth          20000\n"), std::string::npos) << run.out;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// With its address space cut below what the image needs, every command says
// so and leaves no output, where a bad_alloc would abort it.
TEST_F(CliUnixTest, ShortOfMemoryEveryCommandFailsCleanly)
{
    if (kUnderAddressSanitizer)
    {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
    }
    // 160 million pixels (under the pixel limit) in a 1.3 MB stream.
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("big.bmp"), BandsRle8(20000, 8000)));
    for (const char* args : {"save big.bmp out.bmp", "save big.bmp out.bmp --ddb",
                             "convert big.bmp out.bmp -d 24", "convert big.bmp out.bmp -d 4 -c 2",
                             "palette big.bmp", "info big.bmp", "info --json big.bmp"})
    {
        for (const char* limit : {"60000", "150000"})
        {
            SCOPED_TRACE(testing::Message() << args << " in " << limit << " KiB");
            const Outcome run =
                Shell("ulimit -v " + std::string(limit) + " && " + ToolCommand() + " " + args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
            // info may have told the headers before the pixels ran short.
            if (std::string(args).rfind("info", 0) != 0)
            {
                EXPECT_EQ(run.out, "");
            }
            EXPECT_FALSE(zeb::test::FileExists(m_dir.File("out.bmp")));
        }
    }
}

// The same for an input of another format: a PNG of 6000 x 6000 black
// pixels, 100 KB compressed, 108 MB decoded.
TEST_F(CliUnixTest, ShortOfMemoryADecodedInputFailsCleanly)
{
    if (kUnderAddressSanitizer)
    {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
    }
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "no python3 to write the PNG";
    }
    const char* script =
        "import struct, zlib\n"
        "def chunk(t, d):\n"
        "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
        "c = zlib.compressobj(9)\n"
        "row = bytes(1 + 3 * 6000)\n"
        "data = b''.join(c.compress(row) for _ in range(6000)) + c.flush()\n"
        "open('big.png', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR',\n"
        "    struct.pack('>IIBBBBB', 6000, 6000, 8, 2, 0, 0, 0)) + chunk(b'IDAT', data) +\n"
        "    chunk(b'IEND', b''))\n";
    ASSERT_EQ(Shell("python3 -c " + Quoted(script)).status, 0);
    const std::string told =
        "big.png: " + std::to_string(std::filesystem::file_size(m_dir.File("big.png"))) +
        " bytes\n";
    for (const char* args : {"save big.png out.bmp", "convert big.png out.bmp -d 24",
                             "palette big.png", "info big.png"})
    {
        SCOPED_TRACE(args);
        const Outcome run = Shell("ulimit -v 60000 && " + ToolCommand() + " " + args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
        // info tells the size it read; nothing else is written.
        EXPECT_EQ(run.out, std::string(args).rfind("info", 0) == 0 ? told : "");
        EXPECT_FALSE(zeb::test::FileExists(m_dir.File("out.bmp")));
    }
    // With the memory it needs, the same file converts.
    const Outcome run = Tool("convert big.png out.bmp -d 8 --rle");
    EXPECT_EQ(run.status, 0) << run.err;
}

// A script reads the facts info tells from its JSON.
std::string JsonQuery(const std::string& json, const std::string& expression,
                      const std::string& scratch)
{
    const std::string file = scratch + "/info.json";
    zeb::test::WriteBytes(file, std::vector<BYTE>(json.begin(), json.end()));
    const Outcome run = zeb::test::RunShell(
        "python3 -c " +
            Quoted("import json,sys; d=json.load(open(sys.argv[1])); print(" + expression + ")") +
            " " + Quoted(file),
        scratch);
    EXPECT_EQ(run.err, "") << json;
    return run.out.empty() ? "" : run.out.substr(0, run.out.size() - 1);
}

TEST_F(CliUnixTest, InfoJsonGivesScriptsTheFactsOfTheProse)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "no python3 to read the JSON";
    }
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("bands.bmp"), BandsRle8(300, 20)));
    const std::string scratch = m_dir.File("tmp");
    const struct
    {
        const char* file;
        const char* expression;
        const char* expected;
    } cases[] = {
        {"bands.bmp", "d['dibHeader']['width'], d['dibHeader']['compressionName']", "300 BI_RLE8"},
        {"bands.bmp", "d['stream']['ending'], d['stream']['bytesAfterEnd']", "complete 0"},
        {"bands.bmp", "d['stream']['bytes'] == d['layout']['pixels']['bytes']", "True"},
        {"bands.bmp", "d['palette']['entries'], d['palette']['maxEntries']", "2 256"},
        {"bands.bmp", "d['readable'], d['loadTakesIt'], d['damage']", "True True []"},
        {"in.bmp", "d['layout']['rowStride'], d['layout']['imageBytes']", "192 6144"},
        {"in.bmp", "d['fileHeader']['bfOffBits'], d['layout']['pixels']['offset']", "54 54"},
        {"in.bmp", "'stream' in d, d['palette']['entries']", "False 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expression);
        const Outcome run = Tool(std::string("info --json ") + c.file);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(JsonQuery(run.out, c.expression, scratch), c.expected);
    }
    // A damaged file: the damage in the JSON, the same words as the prose.
    std::vector<BYTE> cut = BandsRle8(300, 20);
    cut.resize(cut.size() - 40);
    zeb::test::PutDword(cut, 2, DWORD(cut.size()));
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("cut.bmp"), cut));
    const Outcome prose = Tool("info cut.bmp");
    const Outcome json = Tool("info --json cut.bmp");
    ASSERT_EQ(json.status, 1) << json.err; // refused, as by the other commands
    const std::string damage = JsonQuery(json.out, "d['damage'][0]", scratch);
    EXPECT_EQ(damage.rfind("the file is cut short, its run-length stream ending without its "
                           "end-of-bitmap marker after ",
                           0),
              0u)
        << damage;
    EXPECT_NE(prose.out.find("Damage: " + damage), std::string::npos) << prose.out;
    EXPECT_EQ(JsonQuery(json.out, "d['readable'], d['loadTakesIt']", scratch), "False True");
    EXPECT_EQ("zebsavebmp: cut.bmp: " + JsonQuery(json.out, "d['problem']", scratch) + "\n",
              json.err);
    const Outcome accepted = Tool("info --json --accept-damage cut.bmp");
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(
        JsonQuery(accepted.out, "d['readable'], d['damage'][0] == " + Quoted(damage), scratch),
        "True True");

    // A file with no headers to tell still gives an object, with the reason.
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("text.bmp"), {'h', 'i'}));
    const Outcome text = Tool("info --json text.bmp");
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(JsonQuery(text.out, "d['readable'], d['bytes']", scratch), "False 2");
    EXPECT_EQ("zebsavebmp: text.bmp: " + JsonQuery(text.out, "d['problem']", scratch) + "\n",
              text.err);

    // Any file name survives, bytes that are not UTF-8 as U+FFFD.
    const std::string odd = "a \"quoted\" back\\slash\ttab\nline \xff.bmp";
    std::filesystem::copy_file(m_in, m_dir.File(odd));
    const Outcome named = Tool("info --json " + Quoted(odd));
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(JsonQuery(named.out,
                        "d['file'] == " +
                            std::string("'a \"quoted\" back\\\\slash\\ttab\\nline \\ufffd.bmp'"),
                        scratch),
              "True");
}

// Of many files, one JSON array of the objects each has alone, in the order
// given; one that cannot be read holds its place with the reason.
TEST_F(CliUnixTest, InfoJsonOfManyFilesIsAnArrayOfTheirObjects)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "no python3 to read the JSON";
    }
    std::vector<BYTE> cut = BandsRle8(300, 20);
    cut.resize(cut.size() - 40);
    zeb::test::PutDword(cut, 2, DWORD(cut.size()));
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("cut.bmp"), cut));
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("text.bmp"), {'h', 'i'}));
    const std::string scratch = m_dir.File("tmp");
    std::string alone;
    for (const char* name : {"in.bmp", "cut.bmp", "text.bmp"})
    {
        const std::string json = Tool(std::string("info --json ") + name).out;
        const std::string file = scratch + "/" + name + ".json";
        ASSERT_TRUE(zeb::test::WriteBytes(file, std::vector<BYTE>(json.begin(), json.end())));
        alone += (alone.empty() ? "" : ", ") + ("'" + file + "'");
    }
    const Outcome run = Tool("info --json in.bmp cut.bmp absent.bmp text.bmp");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Tool("info cut.bmp absent.bmp text.bmp").err);
    EXPECT_EQ(JsonQuery(run.out,
                        "type(d).__name__, len(d), [x == json.load(open(p)) for x, p in "
                        "zip(d[:2] + d[3:], [" +
                            alone + "])], sorted(d[2].items())",
                        scratch),
              "list 4 [True, True, True] [('file', 'absent.bmp'), ('problem', 'cannot read: " +
                  zeb::test::NotFoundText() + "'), ('readable', False)]");
    // Alone, a file that cannot be read has nothing on standard output, as
    // ever; a good one its object.
    EXPECT_EQ(Tool("info --json absent.bmp").out, "");
    EXPECT_EQ(JsonQuery(Tool("info --json in.bmp").out, "type(d).__name__", scratch), "dict");
}

// info, save, convert and palette agree on whether a file can be read.
TEST_F(CliUnixTest, EveryCommandGivesAFileTheSameVerdict)
{
    std::vector<std::string> files;
    for (const std::string& corpus : zeb::test::CorpusDirs())
    {
        const size_t before = files.size();
        for (const char* dir : {"b", "q", "g"})
        {
            for (const std::string& name : zeb::test::ListCorpus(corpus, dir))
            {
                files.push_back(corpus + "/" + name);
            }
        }
        EXPECT_GT(files.size(), before) << "no files in " << corpus;
    }
    // Made files: a stream cut short and an index past a short table, which
    // the commands read only with --accept-damage; a table too long for the
    // depth, which none reads.
    std::vector<BYTE> cut = BandsRle8(40, 16);
    cut.resize(cut.size() - 30);
    zeb::test::BmpRecipe index;
    index.width = 2;
    index.bitCount = 8;
    index.clrUsed = 1;
    index.palette = {zeb::test::Quad(1, 2, 3)};
    index.pixels = {0, 7, 0, 0};
    zeb::test::BmpRecipe table = index;
    table.bitCount = 1;
    table.clrUsed = 3;
    table.palette.assign(3, zeb::test::Quad(1, 2, 3));
    const std::pair<const char*, std::vector<BYTE>> made[] = {
        {"cut.bmp", cut},
        {"index.bmp", zeb::test::BuildBmp(index)},
        {"table.bmp", zeb::test::BuildBmp(table)},
    };
    for (const auto& [name, bytes] : made)
    {
        ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File(name), bytes));
        files.push_back(m_dir.File(name));
    }
    for (const std::string& file : files)
    {
        for (const char* accept : {"", " --accept-damage"})
        {
            SCOPED_TRACE(file + accept);
            const std::string in = Quoted(file) + accept;
            const int verdict = Tool("info " + in).status;
            EXPECT_TRUE(verdict == 0 || verdict == 1) << verdict;
            for (const std::string& args :
                 {"save " + in + " out.bmp", "convert " + in + " out.bmp -d 24", "palette " + in})
            {
                EXPECT_EQ(Tool(args).status, verdict) << args;
            }
        }
    }
    EXPECT_EQ(Tool("info table.bmp").status, 1);
    EXPECT_EQ(Tool("info table.bmp --accept-damage").status, 1);
    EXPECT_EQ(Tool("info cut.bmp").status, 1);
    EXPECT_EQ(Tool("info index.bmp").status, 1);
    EXPECT_EQ(Tool("info cut.bmp --accept-damage").status, 0);
    EXPECT_EQ(Tool("info index.bmp --accept-damage").status, 0);
}

// The manual page tells of every option that a command's --help lists.
TEST_F(CliUnixTest, TheManualPageCoversEveryOption)
{
    const std::string page = zeb::test::Slurp(ZEB_BINARY_DIR "/tools/zebsavebmp.1");
    ASSERT_FALSE(page.empty());
    std::string plain; // roff's escaped minus as the minus it prints
    for (size_t i = 0; i < page.size(); ++i)
    {
        if (page.compare(i, 2, "\\-") == 0)
        {
            plain += '-';
            ++i;
        }
        else
        {
            plain += page[i];
        }
    }
    const std::regex option(R"(--[a-z][a-z-]+)");
    for (const char* command : {"demo", "save", "convert", "palette", "info"})
    {
        SCOPED_TRACE(command);
        const Outcome help = Tool(std::string(command) + " --help");
        ASSERT_EQ(help.status, 0);
        EXPECT_NE(plain.find(std::string(".B ") + command), std::string::npos);
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end;
             ++it)
        {
            const std::string name = it->str().substr(2);
            EXPECT_NE(plain.find("--" + name), std::string::npos) << name;
        }
    }
    // groff, where it is, renders the page without a warning.
    if (std::system("command -v groff >/dev/null 2>&1") == 0)
    {
        const Outcome run =
            Shell("groff -man -Tutf8 -ww -z " + Quoted(ZEB_BINARY_DIR "/tools/zebsavebmp.1"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// Every command says in words what is wrong with an input, the same words.
TEST_F(CliUnixTest, MessagesSayWhatIsWrongInWords)
{
    zeb::test::BmpRecipe absurd;
    absurd.bitCount = 8;
    absurd.clrUsed = 0x7FFFFFFF;
    absurd.palette.assign(2, zeb::test::Quad(0, 0, 0));
    absurd.pixels = {0, 0, 0, 0};
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("absurd.bmp"), zeb::test::BuildBmp(absurd)));
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("empty.bmp"), {}));
    // A sparse file past what bfSize can count.
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("huge.bmp"), {'B', 'M'}));
    std::filesystem::resize_file(m_dir.File("huge.bmp"), std::uintmax_t(5) << 30);
    const struct
    {
        const char* file;
        const char* why;
    } cases[] = {
        {"absurd.bmp", "a colour table of 2147483647 entries is more than 256 colours of 8 bits"},
        {"huge.bmp", "it has 5368709120 bytes, more than a .bmp file can hold (4 GiB)"},
        {"/dev/zero", "it is a device, not a file"},
        {"empty.bmp", "it is empty"},
        {".", "it is a directory"},
    };
    for (const auto& c : cases)
    {
        for (const std::string command : {"info", "save", "convert", "palette"})
        {
            SCOPED_TRACE(command + " " + c.file);
            const std::string out = command == "save" || command == "convert" ? " out.bmp" : "";
            const Outcome run =
                Tool(command + " " + c.file + out + (command == "convert" ? " -d 24" : ""));
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(std::string(c.file) + ": " + c.why + "\n"), std::string::npos)
                << run.err;
            EXPECT_FALSE(zeb::test::FileExists(m_dir.File("out.bmp")));
        }
    }
}

// Stopped while it waits for its input, the program leaves no temporary
// beside the output it had prepared.
TEST_F(CliUnixTest, AnInterruptedRunLeavesNoTemporary)
{
    ASSERT_EQ(mkfifo(m_dir.File("silent.bmp").c_str(), 0600), 0);
    for (const char* signal : {"INT", "TERM", "HUP"})
    {
        SCOPED_TRACE(signal);
        // Shell() checks that nothing of the program's is left.
        const Outcome run = Shell("timeout -s " + std::string(signal) + " 1 " + ToolCommand() +
                                  " convert silent.bmp out.bmp -d 8");
        EXPECT_EQ(run.status, 124);
        EXPECT_FALSE(zeb::test::FileExists(m_dir.File("out.bmp")));
    }
}

// A reader that closes the pipe early ends the program as it ends cat: by
// SIGPIPE, without a word, and with no temporary left.
TEST_F(CliUnixTest, AClosedPipeEndsTheProgramQuietly)
{
    zeb::test::BmpRecipe big;
    big.width = big.height = 512; // 768 KiB of rows, more than a pipe holds
    big.pixels.assign(size_t(512) * 512 * 3, 0x5A);
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("big.bmp"), zeb::test::BuildBmp(big)));
    // Shell() checks that nothing of the program's is left.
    const Outcome run = Shell("{ " + ToolCommand() +
                              " convert big.bmp - -d 24 2>said; echo $? >status; } | head -c 10 "
                              ">/dev/null");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(zeb::test::Slurp(m_dir.File("status")), "141\n");
    EXPECT_EQ(zeb::test::Slurp(m_dir.File("said")), "");
}

// The program's files in the test's directory, by name.
std::vector<std::string> NamesWith(const std::string& dir, const std::string& part)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (name.find(part) != std::string::npos)
        {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run killed outright leaves its temporary, named so that it is known and
// drawn at random: a later run writing to the same directory removes it once
// it is a day old, unless a run still holds it, and leaves alone what only
// looks like it.
TEST_F(CliUnixTest, TemporariesOfKilledRunsAreRemovedOnceStale)
{
    ASSERT_EQ(mkfifo(m_dir.File("silent.bmp").c_str(), 0600), 0);
    const std::string cd = "cd " + Quoted(m_dir.Path()) + " && ";
    for (int run = 0; run < 2; ++run)
    {
        zeb::test::RunShell(cd + "timeout -s KILL 1 " + ToolCommand() +
                                " convert silent.bmp out.bmp -d 8",
                            m_dir.Path());
    }
    const std::vector<std::string> killed = NamesWith(m_dir.Path(), "zebsavebmp");
    ASSERT_EQ(killed.size(), 2u);
    const std::regex temporary(R"(\.out\.bmp\.zebsavebmp-[a-z0-9]{12})");
    for (const std::string& name : killed)
    {
        EXPECT_TRUE(std::regex_match(name, temporary)) << name;
    }
    const char* fresh = ".fresh.bmp.zebsavebmp-aaaaaaaaaaaa";
    const char* held = ".held.bmp.zebsavebmp-bbbbbbbbbbbb";
    const char* link = ".link.bmp.zebsavebmp-cccccccccccc";
    const char* plain = "plain.bmp.zebsavebmp-dddddddddddd";
    for (const char* name : {fresh, held, plain})
    {
        ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File(name), {1, 2, 3}));
    }
    std::filesystem::create_symlink(m_in, m_dir.File(link));
    std::string old = "touch -h -d '2 days ago'";
    for (const std::string& name : killed)
    {
        old += " " + Quoted(name);
    }
    for (const char* name : {held, link, plain})
    {
        old += " " + std::string(name);
    }
    ASSERT_EQ(zeb::test::RunShell(cd + old, m_dir.Path()).status, 0);
    // Another run holds this one for as long as the lock lasts.
    ASSERT_EQ(zeb::test::RunShell(cd + "{ flock -s " + std::string(held) +
                                      " sleep 30 >/dev/null 2>&1 & echo $! > holder.pid; } && "
                                      "sleep 0.3",
                                  m_dir.Path())
                  .status,
              0);
    const Outcome run =
        zeb::test::RunShell(cd + ToolCommand() + " convert in.bmp out.bmp -d 8", m_dir.Path());
    zeb::test::RunShell(cd + "kill $(cat holder.pid)", m_dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> kept = {held, link, fresh, plain};
    std::vector<std::string> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(NamesWith(m_dir.Path(), "zebsavebmp"), sorted);
    EXPECT_FALSE(ReadBytes(m_in).empty()) << "the link's target is gone";
    for (const std::string& name : kept)
    {
        std::filesystem::remove(m_dir.File(name));
    }
}

// PNM and PNG in through a pipe, a .bmp out through a pipe: netpbm reads the
// pixels back whole, and every BMP reader there is shows the file's colours.
TEST_F(CliUnixTest, OtherFormatsFlowThroughPipes)
{
    if (std::system("command -v pnmtopng bmptopnm pnmtoplainpnm >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "no netpbm tools";
    }
    const std::string plain =
        "P3\n3 2\n255\n255 0 0 0 255 0 90 80 70 \n0 0 255 255 255 255 10 20 30 \n";
    ASSERT_TRUE(
        zeb::test::WriteBytes(m_dir.File("in.ppm"), std::vector<BYTE>(plain.begin(), plain.end())));
    const std::string tool = ToolCommand();
    const struct
    {
        const char* how;
        std::string pipeline;
    } cases[] = {
        {"plain PPM", "cat in.ppm | " + tool + " convert - - -d 24"},
        {"raw PPM", "pnmtopnm <in.ppm | " + tool + " save - -"},
        {"PNG", "pnmtopng <in.ppm 2>/dev/null | " + tool + " convert - - -d 8 --rle"},
        {"PNG to 32 bits",
         "pnmtopng <in.ppm 2>/dev/null | " + tool + " convert - /dev/stdout -d 32"},
        {"PNG to 4 bits",
         "pnmtopng <in.ppm 2>/dev/null | " + tool + " convert - - -d 4 --optimal --rle"},
    };
    std::vector<std::string> written;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        const std::string out = m_dir.File("piped" + std::to_string(written.size()) + ".bmp");
        const Outcome run =
            Shell(c.pipeline + " | tee " + Quoted(out) + " | bmptopnm 2>/dev/null | pnmtoplainpnm");
        EXPECT_EQ(run.out, plain) << run.err;
        written.push_back(out);
    }
    for (zeb::test::ImageReader reader : zeb::test::kImageReaders)
    {
        SCOPED_TRACE(zeb::test::ReaderName(reader));
        std::string why;
        if (!zeb::test::ReaderInstalled(reader, &why))
        {
            EXPECT_FALSE(zeb::test::ReadersRequired()) << why;
            continue;
        }
        size_t checked = 0;
        EXPECT_EQ(zeb::test::CheckWithReader(reader, written, &checked), "");
        EXPECT_GT(checked, 0u);
    }
}

// Transparent pixels: alpha dropped, or composited on --background.
TEST_F(CliUnixTest, BackgroundReachesTheDecoder)
{
    // A 2x1 PAM: blue fully transparent, then green half covered.
    const std::string head = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE "
                             "RGB_ALPHA\nENDHDR\n";
    std::vector<BYTE> pam(head.begin(), head.end());
    pam.insert(pam.end(), {0, 0, 255, 0, 0, 255, 0, 128});
    ASSERT_TRUE(zeb::test::WriteBytes(m_dir.File("alpha.pam"), pam));
    const struct
    {
        const char* options;
        COLORREF left;
        COLORREF right;
    } cases[] = {
        {"", RGB(0, 0, 255), RGB(0, 255, 0)},
        {" --background ff0000", RGB(255, 0, 0), RGB(127, 128, 0)},
        {" --background=#FFFFFF", RGB(255, 255, 255), RGB(127, 255, 127)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        const Outcome run = Tool(std::string("convert - out.bmp -d 24 <alpha.pam") + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, *c.options ? ""
                                      : "zebsavebmp: note: standard input: its transparency was "
                                        "dropped; --background RRGGBB composites it on a colour\n");
        CDibData back;
        zeb::test::GdiBitmap section(back.Load(m_dir.File("out.bmp").c_str()));
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(back.GetPixel(0, 0), c.left);
        // Composited with rounding either way.
        const COLORREF right = back.GetPixel(1, 0);
        for (int shift : {0, 8, 16})
        {
            EXPECT_NEAR(int((right >> shift) & 0xFF), int((c.right >> shift) & 0xFF), 1) << shift;
        }
    }
}

} // namespace
