// LoadImageA(NULL, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE |
// LR_CREATEDIBSECTION): a DIB section of the file's own format holding the
// reader's pixels, or NULL with a last-error code that says why.
//
// The scenes run on the stand-in and natively (under Wine) with the same
// expectations. The stand-in serves only that one call; the others, which
// Windows serves, are checked natively for what Windows gives. The codes of
// refused calls bind on the stand-in only, as Windows' are not known here.
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/platform/win32.h"
#if ZEB_HAS_STANDIN
#include "ZebSaveBmp/platform/gdi/LoadImage.h"
#endif

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/ZebTest.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace
{

using zeb::test::BmpRecipe;
using zeb::test::BuildBmp;
using zeb::test::Quad;

constexpr UINT kFromFile = LR_LOADFROMFILE | LR_CREATEDIBSECTION;

class LoadImageTest : public zeb::test::Test
{
  protected:
    std::string Write(const std::vector<BYTE>& bytes, const char* name = "image.bmp")
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(zeb::test::WriteBytes(path, bytes));
        return path;
    }
    zeb::test::TempDir m_dir;
};

HBITMAP Load(const std::string& path)
{
    return static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile));
}

// Deletes the section when the test ends.
class Section
{
  public:
    explicit Section(HBITMAP h) : m_h(h)
    {
    }
    ~Section()
    {
        if (m_h)
        {
            DeleteObject(m_h);
        }
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    HBITMAP Get() const
    {
        return m_h;
    }

  private:
    HBITMAP m_h;
};

std::vector<RGBQUAD> ColourTableOf(HBITMAP section)
{
    std::vector<RGBQUAD> table(256);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    table.resize(GetDIBColorTable(dc, 0, 256, table.data()));
    SelectObject(dc, old);
    DeleteDC(dc);
    return table;
}

bool SameColours(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(RGBQUAD)) == 0;
}

// The Wine deviations of these scenes: what Wine's loader does where Windows'
// does otherwise. Natively such a case checks only the section's size and
// depth; the stand-in is held to Windows' answer.
constexpr const char* kWineCoreHeader =
    "Wine deviation: Wine reads a 12-byte header's colour triples as quads and maps the pixels "
    "to that table; Windows takes the file's colours and indices";
// What Wine does where Windows' answer is not known here: these bind on the
// stand-in only.
// A blank section for a file that holds pixels is no loader's answer, but
// whether Windows gives the pixels or refuses the file is not known here.
constexpr const char* kWineTopDown =
    "Wine gives a blank section for a top-down file; Windows' answer unknown";
constexpr const char* kWineRunLength =
    "Wine gives a blank section for a run-length file; Windows' answer unknown";
constexpr const char* kWineMasks =
    "Wine converts a 5-6-5 file to a 5-5-5 section; Windows' answer unknown";
constexpr const char* kWine16Bits =
    "Wine reports a 16-bit BI_RGB section as BI_BITFIELDS; Windows' answer unknown";
constexpr const char* kWineAlpha =
    "Wine gives a blank 32-bit BI_RGB section for alpha bit fields; Windows' answer unknown";

// The section holds exactly what the reader decodes from the same bytes, in
// the file's own format. A palette section's colour table is the file's; Wine
// gives the depth's whole table, the file's colours first (the rest black,
// or whatever bytes follow a table shorter than the header says), and
// Windows' answer is unknown, so natively the file's colours are checked at
// the front of the table. Natively, a case with a note of how Wine differs
// (`wine`, "" for one not to print) checks the section's size and depth only.
void ExpectSectionOfFile(HBITMAP section, const std::vector<BYTE>& file, const char* wine = nullptr)
{
    ASSERT_NE(section, nullptr) << "last error " << GetLastError();
    const auto decoded = zeb::bmp::Decode(file);
    ASSERT_TRUE(decoded.Ok()) << decoded.Error().message;
    const zeb::bmp::Layout& l = decoded.Value().layout;

    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(section, sizeof(ds), &ds), int(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmWidth, l.width);
    EXPECT_EQ(ds.dsBm.bmHeight, l.height);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, l.bitCount);
    EXPECT_EQ(ds.dsBmih.biWidth, l.width);
    EXPECT_EQ(ds.dsBmih.biHeight, l.height) << "the record gives no row order";
    EXPECT_EQ(ds.dsBmih.biBitCount, l.bitCount);
    if (!ZEB_HAS_STANDIN && wine)
    {
        if (*wine)
        {
            std::printf("%s\n", wine);
        }
        return;
    }
    const bool fields = l.encoding == zeb::bmp::Encoding::BitFields;
    EXPECT_EQ(ds.dsBmih.biCompression, DWORD(fields ? BI_BITFIELDS : BI_RGB));
    if (fields)
    {
        EXPECT_EQ(ds.dsBitfields[0], l.masks[0]);
        EXPECT_EQ(ds.dsBitfields[1], l.masks[1]);
        EXPECT_EQ(ds.dsBitfields[2], l.masks[2]);
    }
    if (l.bitCount <= 8)
    {
        std::vector<RGBQUAD> table = ColourTableOf(section);
        if (!ZEB_HAS_STANDIN && table.size() > l.palette.size())
        {
            table.resize(l.palette.size());
        }
        EXPECT_TRUE(SameColours(table, l.palette));
    }
    ASSERT_NE(ds.dsBm.bmBits, nullptr);
    ASSERT_EQ(decoded.Value().bits.size(), size_t(l.cbImage));
    EXPECT_EQ(std::memcmp(ds.dsBm.bmBits, decoded.Value().bits.data(), l.cbImage), 0);
}

const std::vector<RGBQUAD> kFour = {Quad(0, 0, 0), Quad(255, 0, 0), Quad(0, 255, 0),
                                    Quad(0, 0, 255)};

BmpRecipe Eight(DWORD headerSize = 40)
{
    BmpRecipe s;
    s.headerSize = headerSize;
    s.width = 3;
    s.height = 2;
    s.bitCount = 8;
    s.clrUsed = 4;
    s.palette = kFour;
    s.pixels = {2, 3, 0, 0, 1, 0, 2, 0};
    return s;
}

// What Windows gives for a call that the stand-in does not serve.
enum class Windows
{
    Refuses,    // NULL, as the stand-in
    Unknown,    // Wine serves it; Windows' answer is unknown
    Bitmap,     // a device-dependent bitmap of the file's size
    Monochrome, // a section of the file's size, 1 bit a pixel
    Scaled,     // a section of the size asked for
};

struct ArgumentCase
{
    const char* name;
    HINSTANCE hInst;
    bool withName;
    UINT type;
    int cx;
    int cy;
    UINT flags;
    DWORD error; // the stand-in's code; Wine's where it differs in the comments
    Windows windows = Windows::Refuses;
};

constexpr const char* kWineMonochrome =
    "Wine deviation: Wine loads an LR_MONOCHROME image in colour, at the file's depth; Windows "
    "loads it in black and white, 1 bit a pixel";

// What a call that Windows serves gave natively: a 3-by-2 image of 8 bits.
void ExpectServed(HBITMAP bitmap, Windows kind)
{
    ASSERT_NE(bitmap, nullptr) << "last error " << GetLastError();
    DIBSECTION ds{};
    const int size = GetObjectA(bitmap, sizeof(ds), &ds);
    const bool section = kind != Windows::Bitmap;
    EXPECT_EQ(size, int(section ? sizeof(DIBSECTION) : sizeof(BITMAP)));
    EXPECT_EQ(ds.dsBm.bmWidth, kind == Windows::Scaled ? 8 : 3);
    EXPECT_EQ(ds.dsBm.bmHeight, kind == Windows::Scaled ? 8 : 2);
    EXPECT_EQ(ds.dsBm.bmBits == nullptr, !section);
    if (kind == Windows::Monochrome)
    {
        std::printf("%s\n", kWineMonochrome);
        return;
    }
    if (section)
    {
        EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    }
}

// The stand-in serves the one call that the library makes and refuses the
// others with ERROR_NOT_SUPPORTED; natively those that Windows serves are
// checked for what it gives.
TEST_F(LoadImageTest, OnlyTheFileDibSectionCallIsServed)
{
    const std::string path = Write(BuildBmp(Eight()));
    HINSTANCE module = reinterpret_cast<HINSTANCE>(0x1000);
    const std::vector<ArgumentCase> cases = {
        // Wine: ERROR_PATH_NOT_FOUND.
        {"NULL name", nullptr, false, IMAGE_BITMAP, 0, 0, kFromFile, ERROR_INVALID_PARAMETER},
        // Wine: none, here and for the unknown type, the icon and the cursor.
        {"negative width", nullptr, true, IMAGE_BITMAP, -1, 0, kFromFile, ERROR_INVALID_PARAMETER},
        {"negative height", nullptr, true, IMAGE_BITMAP, 0, -1, kFromFile, ERROR_INVALID_PARAMETER,
         Windows::Unknown},
        {"unknown type", nullptr, true, 7, 0, 0, kFromFile, ERROR_INVALID_PARAMETER},
        {"module with a file", module, true, IMAGE_BITMAP, 0, 0, kFromFile, ERROR_INVALID_PARAMETER,
         Windows::Unknown},
        {"icon", nullptr, true, IMAGE_ICON, 0, 0, kFromFile, ERROR_NOT_SUPPORTED},
        {"cursor", nullptr, true, IMAGE_CURSOR, 0, 0, kFromFile, ERROR_NOT_SUPPORTED},
        // Wine: ERROR_RESOURCE_DATA_NOT_FOUND.
        {"resource", module, true, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION, ERROR_NOT_SUPPORTED},
        {"device-dependent bitmap", nullptr, true, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE,
         ERROR_NOT_SUPPORTED, Windows::Bitmap},
        {"monochrome", nullptr, true, IMAGE_BITMAP, 0, 0, kFromFile | LR_MONOCHROME,
         ERROR_NOT_SUPPORTED, Windows::Monochrome},
        {"scaled", nullptr, true, IMAGE_BITMAP, 8, 8, kFromFile, ERROR_NOT_SUPPORTED,
         Windows::Scaled},
    };
    for (const ArgumentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        const Section image(static_cast<HBITMAP>(
            LoadImageA(c.hInst, c.withName ? path.c_str() : nullptr, c.type, c.cx, c.cy, c.flags)));
        if (!ZEB_HAS_STANDIN && c.windows == Windows::Unknown)
        {
            continue;
        }
        if (!ZEB_HAS_STANDIN && c.windows != Windows::Refuses)
        {
            ExpectServed(image.Get(), c.windows);
            continue;
        }
        EXPECT_EQ(image.Get(), nullptr);
        ZEB_EXPECT_STANDIN_CODE(c.error);
    }
}

TEST_F(LoadImageTest, FilesThatCannotBeOpenedLeaveTheFileSystemsReason)
{
    std::vector<std::pair<std::string, DWORD>> cases = {
        {m_dir.File("missing.bmp"), ERROR_FILE_NOT_FOUND},
        {m_dir.File("no/such/dir.bmp"), ERROR_PATH_NOT_FOUND},
        {m_dir.Path(), ERROR_ACCESS_DENIED},
    };
#if !defined(_WIN32)
    const std::string fifo = m_dir.File("fifo.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.emplace_back(fifo, ERROR_ACCESS_DENIED); // and does not wait for a writer
#endif
    for (const auto& [path, error] : cases)
    {
        SCOPED_TRACE(path);
        SetLastError(0);
        EXPECT_EQ(Load(path), nullptr);
        ZEB_EXPECT_STANDIN_CODE(error);
    }
}

TEST_F(LoadImageTest, AFileHeldWithoutSharingIsASharingViolation)
{
    const std::string path = Write(BuildBmp(Eight()));
    {
        CFile held;
        ASSERT_TRUE(held.Open(path.c_str(), CFile::modeRead | CFile::shareExclusive));
        SetLastError(0);
        EXPECT_EQ(Load(path), nullptr);
        ZEB_EXPECT_STANDIN_CODE(ERROR_SHARING_VIOLATION);
    }
    const Section section(Load(path));
    EXPECT_NE(section.Get(), nullptr) << "once the file is let go";
}

TEST_F(LoadImageTest, UnreadableFileIsAccessDenied)
{
    const std::string path = Write(BuildBmp(Eight()));
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::none);
    if (!zeb::test::ReadBytes(path).empty())
    {
        fs::permissions(path, fs::perms::owner_all);
        GTEST_SKIP() << "the file is still readable (root, or no such permission here)";
    }
    SetLastError(0);
    EXPECT_EQ(Load(path), nullptr);
    ZEB_EXPECT_STANDIN_CODE(ERROR_ACCESS_DENIED);
    fs::permissions(path, fs::perms::owner_all);
}

TEST_F(LoadImageTest, RefusedContentLeavesItsCode)
{
    BmpRecipe huge = Eight();
    huge.width = 100000;
    huge.height = 100000;
    BmpRecipe twoBits = Eight();
    twoBits.bitCount = 2;
    BmpRecipe planes = Eight();
    planes.planes = 2;
    BmpRecipe rleTopDown = Eight();
    rleTopDown.compression = BI_RLE8;
    rleTopDown.height = -2;
    std::vector<BYTE> cut = BuildBmp(Eight());
    cut.resize(cut.size() - 3);
    // A large run-length image whose stream ends at once, padded behind its
    // end-of-bitmap marker to the length the image would need.
    BmpRecipe padded = Eight();
    padded.compression = BI_RLE8;
    padded.width = 4096;
    padded.height = 2048;
    padded.pixels.assign(4096 * 2048 / 256 + 8, 0);
    padded.pixels[1] = 1;
    struct Case
    {
        std::vector<BYTE> file;
        DWORD error;
        // Wine loads these; Windows' answer is unknown, so their refusal
        // binds on the stand-in only.
        bool wineTakes = false;
    };
    // Wine's codes: ERROR_FILE_INVALID for the empty file, none for the bare
    // signature and the huge image, ERROR_INVALID_PARAMETER for 2 bits.
    const Case cases[] = {
        {{}, ERROR_INVALID_DATA},
        {{'B', 'M'}, ERROR_INVALID_DATA},
        {cut, ERROR_INVALID_DATA, true},
        {BuildBmp(planes), ERROR_INVALID_DATA, true},
        {BuildBmp(rleTopDown), ERROR_INVALID_DATA, true},
        {BuildBmp(huge), ERROR_NOT_ENOUGH_MEMORY},
        {BuildBmp(twoBits), ERROR_NOT_SUPPORTED},
        {BuildBmp(padded), ERROR_INVALID_DATA, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        SetLastError(0);
        const Section section(Load(Write(cases[i].file)));
        if (!ZEB_HAS_STANDIN && cases[i].wineTakes)
        {
            continue;
        }
        EXPECT_EQ(section.Get(), nullptr);
        ZEB_EXPECT_STANDIN_CODE(cases[i].error);
    }
}

#if ZEB_HAS_STANDIN
// Every refusal of the reader has the code of its kind.
TEST_F(LoadImageTest, RefusalsMapToTheirLastErrorCodes)
{
    using zeb::bmp::Refusal;
    EXPECT_EQ(zeb::platform::gdi::LastErrorOf(Refusal::TooLarge), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(zeb::platform::gdi::LastErrorOf(Refusal::Unsupported), DWORD(ERROR_NOT_SUPPORTED));
    for (Refusal why :
         {Refusal::NotBitmap, Refusal::Truncated, Refusal::HeaderSize, Refusal::Dimensions,
          Refusal::Planes, Refusal::BitCount, Refusal::Compression, Refusal::Palette,
          Refusal::Masks, Refusal::RleTopDown, Refusal::PixelsMissing, Refusal::Unjustified})
    {
        EXPECT_EQ(zeb::platform::gdi::LastErrorOf(why), DWORD(ERROR_INVALID_DATA))
            << zeb::bmp::NameOf(why);
    }
}
#endif

TEST_F(LoadImageTest, SectionHasTheImagesOwnFormatAndPixels)
{
    BmpRecipe topDown = Eight();
    topDown.height = -2;
    BmpRecipe shortTable = Eight();
    shortTable.clrUsed = 2;
    shortTable.palette.resize(2);
    BmpRecipe one;
    one.width = 9;
    one.bitCount = 1;
    one.palette = {Quad(0, 0, 0), Quad(255, 255, 255)};
    one.pixels = {0xA5, 0x80, 0, 0};
    BmpRecipe four = one;
    four.bitCount = 4;
    four.palette = kFour;
    four.pixels = {0x01, 0x23, 0x01, 0x23, 0x10, 0, 0, 0};
    BmpRecipe rgb16;
    rgb16.width = 2;
    rgb16.bitCount = 16;
    rgb16.pixels = {0x00, 0x7C, 0xE0, 0x03};
    BmpRecipe rgb565 = rgb16;
    rgb565.compression = BI_BITFIELDS;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    BmpRecipe rgb24;
    rgb24.width = 2;
    rgb24.height = -2;
    rgb24.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    BmpRecipe rgb32;
    rgb32.headerSize = 124;
    rgb32.width = 2;
    rgb32.bitCount = 32;
    rgb32.compression = BI_ALPHABITFIELDS;
    rgb32.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    rgb32.pixels = {1, 2, 3, 4, 5, 6, 7, 8};

    struct Case
    {
        const char* name;
        BmpRecipe kind;
        const char* wine = nullptr;
    };
    const Case cases[] = {
        {"8 bits", Eight()},
        {"8 bits, 12-byte header", Eight(12), kWineCoreHeader},
        {"8 bits, top-down", topDown, kWineTopDown},
        {"8 bits, two colours", shortTable},
        {"1 bit", one},
        {"4 bits", four},
        {"16 bits", rgb16, kWine16Bits},
        {"16 bits 5-6-5", rgb565, kWineMasks},
        {"24 bits, top-down", rgb24, kWineTopDown},
        {"32 bits, alpha bit fields, 124-byte header", rgb32, kWineAlpha},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> file = BuildBmp(c.kind);
        const Section section(Load(Write(file)));
        ExpectSectionOfFile(section.Get(), file, c.wine);
    }
}

TEST_F(LoadImageTest, RunLengthFileGivesAPlainSectionOfItsDepth)
{
    BmpRecipe rle8 = Eight();
    rle8.compression = BI_RLE8;
    rle8.pixels = {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1};
    BmpRecipe rle4 = rle8;
    rle4.bitCount = 4;
    rle4.compression = BI_RLE4;
    rle4.pixels = {3, 0x12, 0, 0, 2, 0x33, 0, 1};
    for (const BmpRecipe& kind : {rle8, rle4})
    {
        SCOPED_TRACE(kind.bitCount);
        const std::vector<BYTE> file = BuildBmp(kind);
        const Section section(Load(Write(file)));
        ExpectSectionOfFile(section.Get(), file, kWineRunLength);
        DIBSECTION ds{};
        ASSERT_NE(GetObjectA(section.Get(), sizeof(ds), &ds), 0);
        EXPECT_EQ(ds.dsBmih.biCompression, DWORD(BI_RGB));
        EXPECT_GT(ds.dsBmih.biHeight, 0);
        if (!ZEB_HAS_STANDIN)
        {
            continue; // the pixels: kWineRunLength
        }
        // The bottom row holds the first run.
        EXPECT_EQ(static_cast<const BYTE*>(ds.dsBm.bmBits)[0], kind.bitCount == 8 ? 1 : 0x12);
    }
}

// Wine sets the code to 0 on success; Windows' answer is unknown, so this
// binds on the stand-in only.
TEST_F(LoadImageTest, SuccessLeavesTheLastErrorCodeAlone)
{
    const std::string path = Write(BuildBmp(Eight()));
    SetLastError(1234);
    const Section section(Load(path));
    EXPECT_NE(section.Get(), nullptr);
    if (ZEB_HAS_STANDIN)
    {
        EXPECT_EQ(GetLastError(), 1234u);
    }
}

TEST_F(LoadImageTest, PlatformFailuresGiveNullAndLeaveNothingBehind)
{
    ZEB_NEED_STANDIN();
    const std::string path = Write(BuildBmp(Eight()));

    zeb::testing::FailNext(zeb::testing::Fault::LoadImageA, 0, ERROR_BUSY);
    EXPECT_EQ(Load(path), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));

    zeb::testing::FailNext(zeb::testing::Fault::LoadImageA);
    EXPECT_EQ(Load(path), nullptr);
    EXPECT_NE(GetLastError(), 0u);

    zeb::testing::FailNext(zeb::testing::Fault::CreateDIBSection, 0, ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_EQ(Load(path), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));

    const Section again(Load(path)); // the faults were one-shot
    EXPECT_NE(again.Get(), nullptr);
}

// Natively, Wine's loader differs from the reader on files of many kinds
// (the deviations above, header sizes of 16 and 52 bytes it refuses, damaged
// files it takes), where Windows' answers are not known here: a file that
// Wine loads has the reader's size and depth, and the rest binds on the
// stand-in only.
void ExpectCorpusLoadsAsTheReaderDecodesIt(const std::string& dir)
{
    const auto manifest = zeb::test::ReadManifest(dir);
    ASSERT_FALSE(manifest.empty()) << "no MANIFEST in " << dir;
    size_t loaded = 0;
    for (const auto& entry : manifest)
    {
        SCOPED_TRACE(entry.path);
        const std::vector<BYTE> file = zeb::test::ReadBytes(dir + "/" + entry.path);
        const auto decoded = zeb::bmp::Decode(file);
        SetLastError(0);
        const Section section(Load(dir + "/" + entry.path));
        if (!ZEB_HAS_STANDIN)
        {
            if (decoded.Ok() && section.Get())
            {
                ++loaded;
                ExpectSectionOfFile(section.Get(), file, "");
            }
            continue;
        }
        if (decoded.Ok())
        {
            ExpectSectionOfFile(section.Get(), file);
        }
        else
        {
            EXPECT_EQ(section.Get(), nullptr);
#if ZEB_HAS_STANDIN
            EXPECT_EQ(GetLastError(), zeb::platform::gdi::LastErrorOf(decoded.Error().why));
#endif
        }
    }
    EXPECT_TRUE(ZEB_HAS_STANDIN || loaded > 0) << "Wine loads none of the files the reader takes";
}

TEST_F(LoadImageTest, OwnCorpusFilesLoadAsTheReaderDecodesThem)
{
    ExpectCorpusLoadsAsTheReaderDecodesIt(zeb::test::OwnCorpusDir());
}

TEST_F(LoadImageTest, PublicCorpusFilesLoadAsTheReaderDecodesThem)
{
    ZEB_NEED_TESTDATA();
    ExpectCorpusLoadsAsTheReaderDecodesIt(zeb::test::TestDataDir());
}

} // namespace
