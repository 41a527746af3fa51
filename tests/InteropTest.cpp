// The files that SaveDIB and CDibData::Save write, opened by readers that we
// did not write: ImageMagick, Pillow and netpbm's bmptopnm must show the
// colours that the file's own colour table, masks and rows (or run-length
// stream) hold, at every depth, from device-dependent bitmaps, DIB sections
// and held DIBs, in both row orders and both run-length forms.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "support/Bitmaps.h"
#include "support/Blocks.h"
#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/Dibs.h"
#include "support/ImageReaders.h"
#include "support/SaveDibModule.h"
#include "support/ZebTest.h"
#include "tools/TestCard.h"

#include <cstring>
#include <set>

namespace
{

using zeb::test::ImageReader;

constexpr LONG kOddWidths[] = {1, 3, 5, 33};

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// Rows of runs of one value, 1 to 12 pixels long, with a lone odd pixel here
// and there: both the encoded and the absolute runs of a run-length stream,
// and a stream shorter than the rows once they are wide enough.
std::function<DWORD(int, int)> Runs(uint32_t seed, DWORD range)
{
    return [seed, range](int x, int y) {
        const int length = 1 + int(Hash(seed, uint32_t(y), 1) % 12);
        const uint32_t run = Hash(seed, uint32_t(y), uint32_t(x / length) + 2);
        const bool odd = Hash(seed ^ 0xABCDu, uint32_t(y), uint32_t(x)) % 9 == 0;
        const uint32_t v = odd ? Hash(seed, uint32_t(x), uint32_t(y)) : run;
        return range ? DWORD(v % range) : DWORD(v);
    };
}

// Indices below the table's size; any raw value at more than 8 bits (0:
// every 32-bit value, the unused top byte included).
DWORD RangeOf(WORD bits, DWORD nColors = 0)
{
    if (bits <= 8)
    {
        return nColors ? nColors : DWORD(1) << bits;
    }
    return bits == 32 ? 0 : DWORD(1) << bits;
}

std::vector<RGBQUAD> RandomTable(size_t n, uint32_t seed)
{
    std::vector<RGBQUAD> table(n);
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t v = Hash(seed, uint32_t(i), 77);
        table[i] = RGBQUAD{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), 0};
    }
    return table;
}

struct SectionFormat
{
    const char* name;
    WORD bits;
    DWORD compression;
    std::vector<DWORD> masks;
    DWORD clrUsed = 0;
};

const std::vector<SectionFormat>& SectionFormats()
{
    static const std::vector<SectionFormat> formats = {
        {"1", 1, BI_RGB, {}},
        {"4", 4, BI_RGB, {}},
        {"4 clrUsed 5", 4, BI_RGB, {}, 5},
        {"8", 8, BI_RGB, {}},
        {"8 clrUsed 77", 8, BI_RGB, {}, 77},
        {"16 5-5-5", 16, BI_RGB, {}},
        {"16 5-5-5 fields", 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}},
        {"16 5-6-5 fields", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
        {"24", 24, BI_RGB, {}},
        {"32", 32, BI_RGB, {}},
        {"32 8-8-8 fields", 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
    };
    return formats;
}

class InteropTest : public zeb::test::Test
{
  protected:
    void SetUp() override
    {
        zeb::test::Test::SetUp();
        std::string error;
        m_saveDib = zeb::test::BindSaveDib(&error);
        ASSERT_NE(m_saveDib, nullptr) << error;
    }

    std::string NextPath(const std::string& what)
    {
        std::string name = std::to_string(m_files.size()) + "-" + what + ".bmp";
        for (char& c : name)
        {
            c = (c == ' ' || c == '/') ? '_' : c;
        }
        return m_dir.File(name);
    }

    // SaveDIB through the module's export, as a host calls it.
    void SaveDib(const std::string& what, CBitmap* pBitmap, int bCompress)
    {
        const std::string path = NextPath(what);
        ASSERT_TRUE(m_saveDib(path.c_str(), pBitmap, bCompress)) << what << GetLastError();
        m_files.push_back(path);
    }

    // CDibData::Save of a capture.
    void SaveCapture(const std::string& what, CBitmap* pBitmap, BOOL bCompress)
    {
        const std::string path = NextPath(what);
        CDibData dib;
        ASSERT_TRUE(dib.Save(path.c_str(), pBitmap, bCompress)) << what << GetLastError();
        m_files.push_back(path);
    }

    // CDibData::Save of the DIB it holds.
    void SaveHeld(const std::string& what, CDibData& dib, BOOL bCompress)
    {
        const std::string path = NextPath(what);
        ASSERT_TRUE(dib.Save(path.c_str(), NULL, bCompress)) << what << GetLastError();
        m_files.push_back(path);
    }

    void SaveTestCards()
    {
        const LONG width = 333;
        const LONG height = 211;
        const std::vector<DWORD> pixels = zeb::tools::DrawTestCard(width, height, "INTEROP");
        BITMAPINFO bmi;
        std::memset(&bmi, 0, sizeof(bmi));
        bmi.bmiHeader = zeb::test::Header(width, -height, 32);
        for (int bits : {1, 4, 8, 16, 24, 32})
        {
            CBitmap card;
            ASSERT_TRUE(card.CreateBitmap(width, height, 1, UINT(bits), NULL));
            ASSERT_NE(SetDIBits(NULL, card, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS),
                      0);
            SaveDib("card " + std::to_string(bits), &card, FALSE);
            if (bits == 4 || bits == 8)
            {
                SaveDib("card rle " + std::to_string(bits), &card, TRUE);
                SaveCapture("card rle save " + std::to_string(bits), &card, TRUE);
            }
        }
    }

    void SaveDeviceBitmaps()
    {
        uint32_t seed = 1;
        for (int bits : {1, 4, 8, 16, 24, 32})
        {
            for (LONG width : kOddWidths)
            {
                const auto ddb =
                    zeb::test::MakeDdb(int(width), 5, bits, Runs(seed++, RangeOf(WORD(bits))));
                ASSERT_NE(ddb, nullptr);
                SaveDib("ddb " + std::to_string(bits) + " w" + std::to_string(width), ddb.get(),
                        bits == 8);
            }
        }
    }

    void SaveSections()
    {
        uint32_t seed = 100;
        for (const SectionFormat& f : SectionFormats())
        {
            for (LONG width : kOddWidths)
            {
                for (bool topDown : {false, true})
                {
                    const std::string what = std::string("section ") + f.name + " w" +
                                             std::to_string(width) + (topDown ? " top-down" : "");
                    BITMAPINFOHEADER header =
                        zeb::test::Header(width, topDown ? -4 : 4, f.bits, f.compression);
                    header.biClrUsed = f.clrUsed;
                    const size_t n = f.bits > 8 ? 0 : f.clrUsed ? f.clrUsed : size_t(1) << f.bits;
                    CBitmap section;
                    section.Attach(zeb::test::MakeSection(header, RandomTable(n, seed), f.masks,
                                                          Runs(seed, RangeOf(f.bits, f.clrUsed))));
                    ++seed;
                    ASSERT_NE(section.m_hObject, nullptr) << what;
                    if (width == 33 && topDown)
                    {
                        SaveCapture(what, &section, FALSE);
                    }
                    else
                    {
                        SaveDib(what, &section, FALSE);
                    }
                }
            }
        }
    }

    // 4- and 8-bit images with bCompress, wide enough for runs to pay, and
    // narrow ones that fall back to plain rows; top-down sections, which no
    // run-length stream can describe.
    void SaveRunLengthCandidates()
    {
        uint32_t seed = 500;
        for (WORD bits : {WORD(4), WORD(8)})
        {
            for (LONG width : {LONG(1), LONG(3), LONG(5), LONG(33), LONG(97)})
            {
                const std::string size = std::to_string(bits) + " w" + std::to_string(width);
                const auto ddb = zeb::test::MakeDdb(int(width), 9, bits, Runs(seed++, 1u << bits));
                ASSERT_NE(ddb, nullptr);
                SaveDib("rle ddb " + size, ddb.get(), TRUE);
                for (LONG height : {LONG(7), LONG(-7)})
                {
                    const BITMAPINFOHEADER header = zeb::test::Header(width, height, bits);
                    CBitmap section;
                    section.Attach(zeb::test::MakeSection(header, RandomTable(1u << bits, seed), {},
                                                          Runs(seed, 1u << bits)));
                    ++seed;
                    ASSERT_NE(section.m_hObject, nullptr);
                    SaveDib("rle section " + size + (height < 0 ? " top-down" : ""), &section,
                            TRUE);
                }
            }
        }
    }

    // Held DIBs of every depth and both row orders, with shortened tables,
    // written as held; the 4- and 8-bit ones with bCompress as well.
    void SaveHeldDibs()
    {
        uint32_t seed = 900;
        for (const SectionFormat& f : SectionFormats())
        {
            for (LONG width : kOddWidths)
            {
                for (LONG height : {LONG(3), LONG(-3)})
                {
                    zeb::test::DibFormat format{width, height, f.bits, f.compression};
                    for (size_t k = 0; k < f.masks.size(); ++k)
                    {
                        format.masks[k] = f.masks[k];
                    }
                    format.clrUsed = f.clrUsed;
                    const auto dib = zeb::test::MakeDib(format);
                    ASSERT_NE(dib, nullptr) << zeb::test::Describe(format);
                    FillHeld(*dib, f, seed++);
                    const std::string what = std::string("held ") + f.name + " w" +
                                             std::to_string(width) +
                                             (height < 0 ? " top-down" : "");
                    SaveHeld(what, *dib, FALSE);
                    if (f.bits == 4 || f.bits == 8)
                    {
                        SaveHeld(what + " compress", *dib, TRUE);
                    }
                }
            }
        }
    }

    static void FillHeld(CDibData& dib, const SectionFormat& f, uint32_t seed)
    {
        if (f.bits <= 8)
        {
            const std::vector<RGBQUAD> table =
                RandomTable(f.clrUsed ? f.clrUsed : size_t(1) << f.bits, seed);
            ASSERT_TRUE(dib.SetColorTable(0, UINT(table.size()), table.data()));
        }
        const auto value = Runs(seed, RangeOf(f.bits, f.clrUsed));
        const int height =
            int(dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < int(dib.m_pInfo->biWidth); ++x)
            {
                ASSERT_TRUE(dib.SetPixelValue(x, y, value(x, y)));
            }
        }
    }

    const std::vector<std::string>& SaveEverything()
    {
        SaveTestCards();
        SaveDeviceBitmaps();
        SaveSections();
        SaveRunLengthCandidates();
        SaveHeldDibs();
        return m_files;
    }

    // How many of the files the reader was held against.
    size_t ExpectReaderShowsOurColours(ImageReader reader)
    {
        const std::vector<std::string>& files = SaveEverything();
        size_t checked = 0;
        if (!HasFatalFailure())
        {
            EXPECT_EQ(zeb::test::CheckWithReader(reader, files, &checked), "");
        }
        return checked;
    }

    zeb::test::SaveDibFn m_saveDib = nullptr;
    zeb::test::TempDir m_dir;
    std::vector<std::string> m_files;
};

// What the readers are held against: if the capture stopped compressing or
// turning sections top-down, the readers would no longer see those forms.
TEST_F(InteropTest, TheFilesCoverEveryDepthBothRowOrdersAndBothRunLengthForms)
{
    std::set<std::string> forms;
    for (const std::string& path : SaveEverything())
    {
        const std::vector<BYTE> file = zeb::test::ReadBytes(path);
        std::string why;
        const auto image = zeb::test::ReadBmpColors(file, &why);
        ASSERT_TRUE(image) << path << ": " << why;
        LONG height;
        std::memcpy(&height, &file[22], sizeof(height));
        forms.insert(std::to_string(image->bitCount) + "/" + std::to_string(image->compression) +
                     (height < 0 ? " top-down" : "") + " " + std::to_string(image->channelBits[1]));
    }
    for (const char* form :
         {"1/0 8", "1/0 top-down 8", "4/0 8", "4/0 top-down 8", "4/2 8", "8/0 8", "8/0 top-down 8",
          "8/1 8", "16/3 5", "16/3 6", "16/3 top-down 5", "16/3 top-down 6", "24/0 8",
          "24/0 top-down 8", "32/0 8", "32/3 8", "32/3 top-down 8"})
    {
        EXPECT_EQ(forms.count(form), 1u) << form;
    }
}

TEST_F(InteropTest, ImageMagickShowsOurColoursInEveryFile)
{
    ZEB_NEED_READER(ImageReader::ImageMagick);
    const size_t checked = ExpectReaderShowsOurColours(ImageReader::ImageMagick);
    EXPECT_EQ(checked, m_files.size());
}

TEST_F(InteropTest, PillowShowsOurColoursInEveryFile)
{
    ZEB_NEED_READER(ImageReader::Pillow);
    const size_t checked = ExpectReaderShowsOurColours(ImageReader::Pillow);
    EXPECT_EQ(checked, m_files.size());
}

// What our encoder avoids: Pillow refuses or misplaces the pixels of an RLE4
// absolute run of odd length, and shows the same seven pixels written with
// an even absolute run and an encoded run of one. Should a newer Pillow read
// the odd run right, the first expectation fails: the encoder may then use
// odd runs again where they are smaller.
TEST_F(InteropTest, PillowMisreadsAnOddRle4AbsoluteRunButNotAnEvenOne)
{
    ZEB_NEED_READER(ImageReader::Pillow);
    struct Case
    {
        const char* name;
        std::vector<BYTE> stream; // one line of the seven pixels 1..7
    };
    const Case odd = {"odd", {0, 7, 0x12, 0x34, 0x56, 0x70, 0, 1}};
    const Case even = {"even", {0, 6, 0x12, 0x34, 0x56, 0, 1, 0x77, 0, 1}};
    std::string problems[2];
    for (int i = 0; i < 2; ++i)
    {
        const Case& c = i ? even : odd;
        zeb::test::BmpRecipe recipe;
        recipe.width = 7;
        recipe.bitCount = 4;
        recipe.compression = BI_RLE4;
        recipe.palette = RandomTable(16, 4242);
        recipe.pixels = c.stream;
        const std::string path = m_dir.File(std::string(c.name) + ".bmp");
        std::vector<BYTE> file = zeb::test::BuildBmp(recipe);
        zeb::test::PutDword(file, 14 + 20, DWORD(c.stream.size())); // biSizeImage
        ASSERT_TRUE(zeb::test::WriteBytes(path, file));
        std::string why;
        ASSERT_TRUE(zeb::test::ReadBmpColors(zeb::test::ReadBytes(path), &why)) << c.name << why;
        size_t checked = 0;
        problems[i] = zeb::test::CheckWithReader(ImageReader::Pillow, {path}, &checked);
        EXPECT_EQ(checked, 1u) << c.name;
    }
    EXPECT_NE(problems[0], "") << "Pillow now reads an odd RLE4 absolute run right";
    EXPECT_EQ(problems[1], "");
}

TEST_F(InteropTest, BmptopnmShowsOurColoursInEveryPaletteFile)
{
    ZEB_NEED_READER(ImageReader::Netpbm);
    // 1-, 4- and 8-bit files, plain and run-length, are half of them.
    EXPECT_GE(ExpectReaderShowsOurColours(ImageReader::Netpbm), m_files.size() / 2);
}

// Pillow refuses our corpus's RLE4 file ("not enough image data") and
// misreads the public one, whose stream has absolute runs of odd length; it
// reads each RLE8 file right. Should a newer Pillow read an RLE4 file as its
// reference shows, this fails.
TEST_F(InteropTest, PillowMisreadsTheCorpusRle4FileButNotItsRle8File)
{
    ZEB_NEED_READER(ImageReader::Pillow);
    struct Files
    {
        std::string dir;
        const char* rle4;
        const char* ref4;
        bool refuses4;
        const char* rle8;
        const char* ref8;
    };
    std::vector<Files> corpora = {{zeb::test::OwnCorpusDir(), "g/pal4rle-h40.bmp",
                                   "ref/pal4rle-h40.pam", true, "g/pal8rle-h40.bmp",
                                   "ref/pal8rle-h40.pam"}};
    if (const std::string pub = zeb::test::TestDataDir(); !pub.empty())
    {
        corpora.push_back(
            {pub, "g/pal4rle.bmp", "ref/pal4.pam", false, "g/pal8rle.bmp", "ref/pal8.pam"});
    }
    for (const Files& f : corpora)
    {
        SCOPED_TRACE(f.dir);
        const std::vector<zeb::test::Decoding> decoded = zeb::test::DecodeWith(
            ImageReader::Pillow, {f.dir + "/" + f.rle4, f.dir + "/" + f.rle8});
        ASSERT_EQ(decoded.size(), 2u);
        // How far Pillow's pixels are from the reference, "" when they match.
        const auto difference = [&](const zeb::test::Decoding& d, const char* ref) {
            std::string why;
            const auto pam = zeb::test::ReadPam(f.dir + "/" + ref, &why);
            if (!pam)
            {
                return "no reference: " + why;
            }
            const zeb::test::RgbImage& image = *d.image;
            std::vector<uint8_t> rgba;
            for (size_t p = 0; p < image.rgb.size(); p += 3)
            {
                rgba.insert(rgba.end(), {image.rgb[p], image.rgb[p + 1], image.rgb[p + 2], 255});
            }
            return zeb::test::CompareRgba(rgba, image.width, image.height, *pam, 0);
        };
        if (f.refuses4)
        {
            EXPECT_FALSE(decoded[0].image) << "Pillow now reads " << f.rle4;
        }
        else
        {
            ASSERT_TRUE(decoded[0].image) << decoded[0].error;
            EXPECT_NE(difference(decoded[0], f.ref4), "")
                << "Pillow now reads " << f.rle4 << " as its reference shows";
        }
        ASSERT_TRUE(decoded[1].image) << decoded[1].error;
        EXPECT_EQ(difference(decoded[1], f.ref8), "");
    }
}

} // namespace
