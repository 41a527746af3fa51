// Load: a .bmp file read into the object byte for byte, with a DIB section
// of the same image for the caller; run-length files end up as plain rows.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/platform/testing.h"

#include "support/Bitmaps.h"
#include "support/BmpFiles.h"
#include "support/Dibs.h"
#include "support/Gdi.h"
#include "support/Sections.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace
{

using zeb::test::BmpRecipe;
using zeb::test::BuildBmp;
using zeb::test::GdiBitmap;
using zeb::test::Quad;
using zeb::testing::Fault;

class DibLoadTest : public zeb::test::Test
{
  protected:
    std::string Write(const std::vector<BYTE>& bytes, const char* name = "in.bmp")
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(zeb::test::WriteBytes(path, bytes));
        return path;
    }
    // The pixels of the image that Load holds of the file, rows from the
    // top; none when Load refuses it. The section shows the same image.
    std::vector<COLORREF> PixelsOfFile(const std::vector<BYTE>& bytes)
    {
        CDibData dib;
        SetLastError(0);
        GdiBitmap section(dib.Load(Write(bytes, "pixels.bmp").c_str()));
        m_dwLoadError = GetLastError();
        EXPECT_EQ(section.Get() != nullptr, dib.m_pInfo != nullptr);
        if (!section.Get())
        {
            return {};
        }
        EXPECT_EQ(zeb::test::DiffSectionAndDib(section.Get(), dib), "");
        return zeb::test::DibPixels(dib);
    }
    // A file saved from a DIB of the format, its rows at random.
    std::string Saved(const zeb::test::DibFormat& f, BOOL bCompress = FALSE,
                      const char* name = "saved.bmp")
    {
        auto dib = zeb::test::MakeDib(f);
        if (!dib)
        {
            return "";
        }
        std::mt19937 rng(f.bits);
        FillRuns(*dib, rng);
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(dib->Save(path.c_str(), NULL, bCompress));
        return path;
    }
    // Rows of short runs: they compress, and each row differs.
    static void FillRuns(CDibData& dib, std::mt19937& rng)
    {
        for (size_t i = 0; i < dib.m_nColors; ++i)
        {
            dib.m_pColors[i] = Quad(BYTE(i * 37), BYTE(i * 11), BYTE(255 - i));
        }
        const int rows = int(zeb::test::DibRows(dib).size());
        const DWORD limit = dib.m_nColors ? dib.m_nColors : 0x1000000;
        for (int y = 0; y < rows; ++y)
        {
            DWORD v = rng() % limit;
            for (int x = 0; x < dib.m_pInfo->biWidth; ++x)
            {
                if (x % 5 == 0)
                {
                    v = rng() % limit;
                }
                dib.SetPixelValue(x, y, v);
            }
        }
    }
    zeb::test::TempDir m_dir;
    DWORD m_dwLoadError = 0; // what the last PixelsOfFile's Load left
};

// An 8-bit run-length file whose rows go in absolute runs only: its stream
// is longer than the plain rows it decodes to.
std::vector<BYTE> AbsoluteRle8File(LONG width, LONG height, std::vector<BYTE>* pIndices)
{
    std::vector<BYTE> stream;
    std::mt19937 rng(11);
    for (LONG y = 0; y < height; ++y)
    {
        stream.push_back(0);
        stream.push_back(BYTE(width));
        for (LONG x = 0; x < width; ++x)
        {
            const BYTE v = BYTE(rng() % 16);
            pIndices->push_back(v);
            stream.push_back(v);
        }
        if (width % 2)
        {
            stream.push_back(0);
        }
        stream.push_back(0);
        stream.push_back(y + 1 == height ? 1 : 0);
    }
    BmpRecipe s;
    s.width = width;
    s.height = height;
    s.bitCount = 8;
    s.compression = BI_RLE8;
    s.clrUsed = 16;
    for (int i = 0; i < 16; ++i)
    {
        s.palette.push_back(Quad(BYTE(i * 16), BYTE(i), BYTE(255 - i * 16)));
    }
    s.pixels = stream;
    std::vector<BYTE> file = BuildBmp(s);
    zeb::test::PutDword(file, 34, DWORD(stream.size()));
    return file;
}

TEST_F(DibLoadTest, SavedFileLoadsByteForByte)
{
    const std::string path = Saved({3, 2, 24});
    const std::vector<BYTE> file = zeb::test::ReadBytes(path);
    ASSERT_EQ(file.size(), 78u);
    CDibData dib;
    GdiBitmap section(dib.Load(path.c_str()));
    ASSERT_TRUE(section.Get());
    ASSERT_EQ(GlobalSize(dib.m_hDib), 64u);
    EXPECT_EQ(zeb::test::BlockBytes(dib), std::vector<BYTE>(file.begin() + 14, file.end()));
    const DIBSECTION ds = zeb::test::SectionOf(section.Get());
    EXPECT_EQ(ds.dsBm.bmWidth, 3);
    EXPECT_EQ(ds.dsBm.bmHeight, 2);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(zeb::test::DiffRows(zeb::test::SectionRows(section.Get()), zeb::test::DibRows(dib)),
              "");
}

TEST_F(DibLoadTest, EveryFormatRoundTripsThroughSaveAndLoad)
{
    for (const auto& f : zeb::test::AllFormats(7, 5))
    {
        if (f.bits == 8 && f.compression == BI_BITFIELDS)
        {
            continue; // GDI has no 8-bit bit-field sections to load it into
        }
        SCOPED_TRACE(zeb::test::Describe(f));
        auto original = zeb::test::MakeDib(f);
        ASSERT_TRUE(original);
        std::mt19937 rng(5);
        FillRuns(*original, rng);
        const std::string path = m_dir.File("any.bmp");
        ASSERT_TRUE(original->Save(path.c_str()));

        CDibData dib;
        GdiBitmap section(dib.Load(path.c_str()));
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(zeb::test::DibPixels(dib), zeb::test::DibPixels(*original));
        if (f.bits != 2)
        {
            EXPECT_EQ(zeb::test::BlockBytes(dib).size(), original->GetDibSize());
        }
    }
}

TEST_F(DibLoadTest, FileHeaderBeyondTheMagicIsNotConsulted)
{
    const std::string path = Saved({5, 3, 8, BI_RGB, {}, 16});
    std::vector<BYTE> file = zeb::test::ReadBytes(path);
    CDibData good;
    GdiBitmap goodSection(good.Load(path.c_str()));
    ASSERT_TRUE(goodSection.Get());

    zeb::test::PutDword(file, 2, 12345); // bfSize
    zeb::test::PutWord(file, 6, 0xBEEF); // bfReserved1
    zeb::test::PutDword(file, 10, 3);    // bfOffBits
    CDibData odd;
    GdiBitmap oddSection(odd.Load(Write(file).c_str()));
    ASSERT_TRUE(oddSection.Get());
    EXPECT_EQ(zeb::test::BlockBytes(odd), zeb::test::BlockBytes(good));
}

TEST_F(DibLoadTest, FilesThatAreNotBitmapsAreRefusedBeforeAnyAllocation)
{
    ZEB_NEED_STANDIN();
    const std::vector<BYTE> good = zeb::test::ReadBytes(Saved({3, 2, 24}));
    const struct
    {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"letters swapped", {}},
        {"lower case", {}},
        {"empty file", {}},
        {"one byte B", {'B'}},
        {"thirteen bytes", {'M', 'B', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "letters swapped")
        {
            c.bytes = good;
            std::swap(c.bytes[0], c.bytes[1]);
        }
        else if (std::string(c.what) == "lower case")
        {
            c.bytes = good;
            c.bytes[0] = 'b';
            c.bytes[1] = 'm';
        }
        const std::string path = Write(c.bytes);
        // An allocation would leave this code.
        zeb::testing::FailNext(Fault::GlobalAlloc, 0, 4321);
        SetLastError(777);
        CDibData dib;
        EXPECT_EQ(GdiBitmap(dib.Load(path.c_str())).Get(), nullptr);
        EXPECT_EQ(GetLastError(), 777u);
        EXPECT_EQ(dib.m_pInfo, nullptr);
        zeb::testing::ClearFaults();
    }
}

TEST_F(DibLoadTest, ShortFilesThatBeginWithBmAreRefusedByTheirSize)
{
    for (size_t length : {2u, 13u, 14u, 20u, 53u})
    {
        SCOPED_TRACE(length);
        std::vector<BYTE> bytes = zeb::test::ReadBytes(Saved({3, 2, 24}));
        bytes.resize(length);
        CDibData dib;
        SetLastError(0);
        EXPECT_EQ(GdiBitmap(dib.Load(Write(bytes).c_str())).Get(), nullptr);
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_EQ(dib.m_pInfo, nullptr);
        if (length < 14)
        {
            // The remainder wraps to a size no block can have.
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
        }
        else if (length > 14)
        {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        }
    }
}

TEST_F(DibLoadTest, OtherHeaderVersionsAreRefused)
{
    for (DWORD headerSize : {12u, 16u, 52u, 56u, 64u, 108u, 124u})
    {
        SCOPED_TRACE(headerSize);
        BmpRecipe s;
        s.headerSize = headerSize;
        s.width = 2;
        s.height = 2;
        s.pixels.assign(16, 0x40);
        CDibData dib;
        SetLastError(0);
        EXPECT_EQ(GdiBitmap(dib.Load(Write(BuildBmp(s)).c_str())).Get(), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(dib.m_pInfo, nullptr);
    }
}

// Files cut inside what their image needs are refused; headers that claim
// more than the file holds are read as the system's reader reads them: a
// count of colours that would run into the rows is cut at the pixels, and a
// stream's size is where it ends, not what biSizeImage says.
TEST_F(DibLoadTest, TruncatedFilesAreRefusedAndOverclaimingHeadersReadAsTheSystemReadsThem)
{
    const std::vector<BYTE> pal8 = zeb::test::ReadBytes(Saved({5, 3, 8, BI_RGB, {}, 16}));
    std::vector<BYTE> indices;
    const std::vector<BYTE> rle = AbsoluteRle8File(13, 5, &indices);
    const std::vector<COLORREF> none;
    const std::vector<COLORREF> pal8Image = PixelsOfFile(pal8);
    const std::vector<COLORREF> rleImage = PixelsOfFile(rle);
    ASSERT_FALSE(pal8Image.empty());
    ASSERT_FALSE(rleImage.empty());
    struct Case
    {
        const char* what;
        std::vector<BYTE> bytes;
        const std::vector<COLORREF>& image; // none: refused
    };
    std::vector<Case> cases;
    // The last row is 5 bytes of pixels and 3 of padding.
    cases.push_back({"last pixel byte cut", {pal8.begin(), pal8.end() - 4}, none});
    cases.push_back({"only the last row's padding cut", {pal8.begin(), pal8.end() - 3}, pal8Image});
    cases.push_back(
        {"cut inside the color table", {pal8.begin(), pal8.begin() + 14 + 40 + 30}, none});
    Case taller{"height claims more rows", pal8, none};
    zeb::test::PutDword(taller.bytes, 22, 4);
    cases.push_back(taller);
    Case table{"biClrUsed claims more colors", pal8, pal8Image};
    zeb::test::PutDword(table.bytes, 46, 200);
    cases.push_back(table);
    Case stream{"biSizeImage claims a longer stream", rle, rleImage};
    zeb::test::PutDword(stream.bytes, 34, DWORD(rle.size()));
    cases.push_back(stream);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PixelsOfFile(c.bytes), c.image);
        if (c.image.empty())
        {
            EXPECT_EQ(m_dwLoadError, DWORD(ERROR_INVALID_PARAMETER));
        }
    }
}

TEST_F(DibLoadTest, FilesOfFourGibibytesOrMoreAreRefusedBeforeAnyAllocation)
{
    ZEB_NEED_STANDIN();
    // A valid file padded so that its length's low 32 bits are its own: cut
    // to 32 bits it would read as the small image.
    const std::vector<BYTE> small = zeb::test::ReadBytes(Saved({3, 2, 24}));
    const std::string path = Write(small, "huge.bmp");
    std::error_code ec;
    std::filesystem::resize_file(path, (uint64_t(1) << 32) + small.size(), ec);
    if (ec)
    {
        GTEST_SKIP() << "the file system takes no file of 4 GiB";
    }
    zeb::testing::FailNext(Fault::GlobalAlloc, 0, 4321);
    CDibData dib;
    EXPECT_EQ(GdiBitmap(dib.Load(path.c_str())).Get(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(dib.m_pInfo, nullptr);
    std::filesystem::remove(path, ec);
}

TEST_F(DibLoadTest, RefusesWithoutPathOrWhenHolding)
{
    ZEB_NEED_STANDIN();
    CDibData dib;
    EXPECT_EQ(GdiBitmap(dib.Load(nullptr)).Get(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    const std::string path = Saved({3, 2, 24});
    GdiBitmap first(dib.Load(path.c_str()));
    ASSERT_TRUE(first.Get());
    const std::vector<BYTE> held = zeb::test::BlockBytes(dib);
    // Opening the file would leave this code.
    zeb::testing::FailNext(Fault::FileOpen, 0, 4321);
    EXPECT_EQ(GdiBitmap(dib.Load(path.c_str())).Get(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_INITIALIZED));
    EXPECT_EQ(zeb::test::BlockBytes(dib), held);
}

TEST_F(DibLoadTest, FileErrorsCloseTheFileAndFreeTheBlock)
{
    ZEB_NEED_STANDIN();
    const std::string path = Saved({6, 4, 4});
    const struct
    {
        Fault fault;
        unsigned skip;
    } cases[] = {
        {Fault::FileOpen, 0}, {Fault::FileRead, 0}, {Fault::FileRead, 1}, {Fault::FileClose, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.fault) << " skip " << c.skip);
        zeb::testing::FailNext(c.fault, c.skip, 30);
        CDibData dib;
        EXPECT_EQ(GdiBitmap(dib.Load(path.c_str())).Get(), nullptr);
        EXPECT_EQ(GetLastError(), 30u);
        EXPECT_EQ(dib.m_pInfo, nullptr);
        zeb::testing::ClearFaults();
    }
    CDibData dib;
    SetLastError(0);
    EXPECT_EQ(GdiBitmap(dib.Load(m_dir.File("missing.bmp").c_str())).Get(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// GDI has no 2-bit sections, so the system refuses the file and the
// section comes from the held DIB, which becomes 4-bit on the way.
TEST_F(DibLoadTest, TwoBitFileGetsItsSectionFromTheHeldDib)
{
    auto original = zeb::test::MakeDib({9, 4, 2});
    ASSERT_TRUE(original);
    std::mt19937 rng(2);
    FillRuns(*original, rng);
    const std::string path = m_dir.File("two.bmp");
    ASSERT_TRUE(original->Save(path.c_str()));

    CDibData dib;
    GdiBitmap section(dib.Load(path.c_str()));
    ASSERT_TRUE(section.Get());
    EXPECT_EQ(dib.m_wBitCount, 4);
    EXPECT_EQ(zeb::test::SectionOf(section.Get()).dsBmih.biBitCount, 4);
    EXPECT_EQ(zeb::test::DibPixels(dib), zeb::test::DibPixels(*original));
    EXPECT_EQ(zeb::test::DiffRows(zeb::test::SectionRows(section.Get()), zeb::test::DibRows(dib)),
              "");
}

TEST_F(DibLoadTest, NoSectionAtAllLeavesTheObjectEmpty)
{
    ZEB_NEED_STANDIN();
    const std::string plain = Saved({4, 4, 8});
    zeb::testing::FailNext(Fault::LoadImageA, 0, 1111);
    zeb::testing::FailNext(Fault::CreateDIBSection, 0, 2222);
    CDibData dib;
    EXPECT_EQ(GdiBitmap(dib.Load(plain.c_str())).Get(), nullptr);
    EXPECT_EQ(GetLastError(), 2222u);
    EXPECT_EQ(dib.m_pInfo, nullptr);

    // A section that the held pixels did not reach shows no image.
    zeb::testing::FailNext(Fault::LoadImageA, 0, 1111);
    zeb::testing::FailNext(Fault::SetDIBits, 0, 3333);
    EXPECT_EQ(GdiBitmap(dib.Load(plain.c_str())).Get(), nullptr);
    EXPECT_EQ(GetLastError(), 3333u);
    EXPECT_EQ(dib.m_pInfo, nullptr);
}

// After the decoded rows are in, header and table describe them: every
// later operation then reads plain rows.
void ExpectHoldsTheDecodedRows(const CDibData& dib, HBITMAP hSection)
{
    const DIBSECTION ds = zeb::test::SectionOf(hSection);
    EXPECT_EQ(dib.m_pInfo->biCompression, DWORD(BI_RGB));
    EXPECT_EQ(dib.m_pInfo->biSizeImage, dib.GetImageSize());
    EXPECT_EQ(dib.m_pInfo->biBitCount, ds.dsBmih.biBitCount);
    EXPECT_EQ(zeb::test::DiffRows(zeb::test::DibRows(dib), zeb::test::SectionRows(hSection)), "");
    // Some GDIs give every section a full table; the held entries lead it.
    const std::vector<RGBQUAD> held = zeb::test::DibColors(dib);
    std::vector<RGBQUAD> shown = zeb::test::SectionColors(hSection);
    ASSERT_GE(shown.size(), held.size());
    shown.resize(held.size());
    EXPECT_TRUE(zeb::test::SameColors(held, shown));
    EXPECT_EQ(GlobalSize(dib.m_hDib), dib.GetDibSize());
}

// The 4- or 8-bit DIB as a run-length file of one-pixel runs.
void WriteRunLengthFile(const CDibData& dib, const std::string& path)
{
    const int width = dib.m_pInfo->biWidth;
    const int height = zeb::AbsHeight(dib.m_pInfo->biHeight);
    std::vector<BYTE> indices;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            indices.push_back(BYTE(dib.GetPixelValue(x, y)));
        }
    }
    const bool rle8 = dib.m_wBitCount == 8;
    const std::vector<BYTE> stream = rle8 ? zeb::test::EncodeRle8Naively(indices, width, height)
                                          : zeb::test::EncodeRle4Naively(indices, width, height);
    BITMAPINFOHEADER bi = *dib.m_pInfo;
    bi.biHeight = height;
    bi.biCompression = rle8 ? BI_RLE8 : BI_RLE4;
    bi.biSizeImage = DWORD(stream.size());
    const size_t table = dib.m_nColors * sizeof(RGBQUAD);
    BITMAPFILEHEADER bf{};
    bf.bfType = 0x4D42;
    bf.bfOffBits = DWORD(sizeof(bf) + sizeof(bi) + table);
    bf.bfSize = DWORD(bf.bfOffBits + stream.size());
    // Laid out in place: g++ 12 at -O3 takes vector::insert behind the
    // 14-byte file header for an overflow (array-bounds).
    std::vector<BYTE> file(bf.bfSize);
    std::memcpy(file.data(), &bf, sizeof(bf));
    std::memcpy(file.data() + sizeof(bf), &bi, sizeof(bi));
    std::memcpy(file.data() + sizeof(bf) + sizeof(bi), dib.m_pColors, table);
    std::copy(stream.begin(), stream.end(), file.begin() + bf.bfOffBits);
    zeb::test::WriteBytes(path, file);
}

TEST_F(DibLoadTest, RunLengthFileHoldsItsDecodedRowsAndASectionOfThem)
{
    for (WORD bits : {4, 8})
    {
        SCOPED_TRACE(bits);
        auto original = zeb::test::MakeDib({61, 9, bits, BI_RGB, {}, bits == 8 ? 40u : 0u});
        ASSERT_TRUE(original);
        std::mt19937 rng(bits);
        FillRuns(*original, rng);
        const std::string path = m_dir.File("rle.bmp");
        ASSERT_TRUE(original->Save(path.c_str(), NULL, TRUE));
        if (!zeb::test::GdiGivesRunLengthPixels())
        {
            // This GDI refuses to encode, so the save wrote the plain file:
            // the run-length file is written by hand instead.
            WriteRunLengthFile(*original, path);
        }
        ASSERT_EQ(zeb::test::ReadBytes(path)[30], bits == 8 ? BI_RLE8 : BI_RLE4);

        CDibData dib;
        GdiBitmap section(dib.Load(path.c_str()));
        ASSERT_TRUE(section.Get());
        ExpectHoldsTheDecodedRows(dib, section.Get());
        EXPECT_EQ(zeb::test::DibPixels(dib), zeb::test::DibPixels(*original));

        // Saved again, it is the plain file of the same image.
        const std::vector<BYTE> again = zeb::test::SavedBytes(dib, m_dir.File("again.bmp"));
        const std::vector<BYTE> plain = zeb::test::SavedBytes(*original, m_dir.File("plain.bmp"));
        // GDI hands out the whole table of the depth when it encodes, so the
        // run-length file may carry zeros past the original's entries.
        ASSERT_GE(again.size(), plain.size());
        const size_t table = plain.size() - 54 - original->GetImageSize();
        EXPECT_EQ(std::memcmp(again.data() + 54, plain.data() + 54, table), 0);
        const size_t padding = again.size() - plain.size();
        EXPECT_EQ(std::count(again.begin() + 54 + table, again.begin() + 54 + table + padding, 0),
                  std::ptrdiff_t(padding));
        EXPECT_EQ(std::memcmp(again.data() + 54 + table + padding, plain.data() + 54 + table,
                              original->GetImageSize()),
                  0);
    }
}

TEST_F(DibLoadTest, RunLengthStreamLongerThanItsRowsLoads)
{
    std::vector<BYTE> indices;
    const std::vector<BYTE> file = AbsoluteRle8File(13, 5, &indices);
    CDibData dib;
    GdiBitmap section(dib.Load(Write(file).c_str()));
    ASSERT_TRUE(section.Get());
    ExpectHoldsTheDecodedRows(dib, section.Get());
    for (int y = 0; y < 5; ++y)
    {
        for (int x = 0; x < 13; ++x)
        {
            // The stream's first row is the bottom one.
            EXPECT_EQ(dib.GetPixelValue(x, 4 - y), indices[size_t(y) * 13 + x]);
        }
    }
}

// A few bytes of stream that claim a quarter of a billion rows: the system
// refuses to decode them, and the container never lays out (or allocates
// the row table of) the image they claim.
TEST_F(DibLoadTest, RunLengthStreamThatCannotJustifyItsImageIsRefusedFirst)
{
    ZEB_NEED_STANDIN();
    BmpRecipe s;
    s.width = 6;
    s.height = 268448259;
    s.bitCount = 4;
    s.compression = BI_RLE4;
    s.palette.assign(16, Quad(1, 2, 3));
    s.pixels = {0, 2, 40, 40, 0, 1};
    std::vector<BYTE> file = BuildBmp(s);
    zeb::test::PutDword(file, 34, DWORD(s.pixels.size()));
    // The row table's allocation would leave this code.
    zeb::testing::FailNext(Fault::ArrayNew, 0, 4321);
    CDibData dib;
    EXPECT_EQ(GdiBitmap(dib.Load(Write(file).c_str())).Get(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << "not the reader's refusal";
    EXPECT_EQ(dib.m_pInfo, nullptr);
}

// Rows of no bytes fit any file, however many the header counts; no
// section can show them, and a row table for all of them is never made.
TEST_F(DibLoadTest, RowsWithoutBytesAreRefusedBeforeTheRowTable)
{
    ZEB_NEED_STANDIN();
    for (WORD bits : {WORD(0), WORD(24)})
    {
        SCOPED_TRACE(bits);
        BmpRecipe s;
        s.width = bits == 0 ? 5 : 0;
        s.height = 268435712;
        s.bitCount = bits;
        s.pixels.assign(64, 0);
        zeb::testing::FailNext(Fault::ArrayNew, 0, 4321);
        CDibData dib;
        EXPECT_EQ(GdiBitmap(dib.Load(Write(BuildBmp(s)).c_str())).Get(), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(dib.m_pInfo, nullptr);
        zeb::testing::ClearFaults();
    }
}

// The decoded rows are the reader's, and the section is made of them, with
// the caller's code left alone; a block for the rows that cannot be had
// leaves nothing behind.
TEST_F(DibLoadTest, RunLengthFileIsHeldAsTheReaderDecodesIt)
{
    ZEB_NEED_STANDIN();
    const std::string path = Saved({40, 6, 8}, TRUE, "rle.bmp");
    zeb::testing::FailNext(Fault::LoadImageA, 0, 1111);
    SetLastError(777);
    CDibData dib;
    GdiBitmap section(dib.Load(path.c_str()));
    ASSERT_TRUE(section.Get());
    EXPECT_EQ(GetLastError(), 777u);
    // The system was not asked: its fault is still pending.
    EXPECT_EQ(
        LoadImageA(NULL, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION),
        nullptr);
    zeb::testing::ClearFaults();
    EXPECT_EQ(dib.m_pInfo->biCompression, DWORD(BI_RGB));
    EXPECT_EQ(zeb::test::DiffSectionAndDib(section.Get(), dib), "");

    // The first block holds the file as read, the second the decoded rows.
    zeb::testing::FailNext(Fault::GlobalAlloc, 1, ERROR_NOT_ENOUGH_MEMORY);
    CDibData unheld;
    EXPECT_EQ(GdiBitmap(unheld.Load(path.c_str())).Get(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(unheld.m_pInfo, nullptr);
}

// Above 8 bits a header may count a color table in front of the rows; the
// layout has none there, so the loader drops it to keep the rows in place.
TEST_F(DibLoadTest, ColorTableAboveEightBitsIsDroppedSoRowsStayInPlace)
{
    for (WORD bits : {16, 24, 32})
    {
        SCOPED_TRACE(bits);
        BmpRecipe s;
        s.width = 3;
        s.height = 2;
        s.bitCount = bits;
        s.clrUsed = 3;
        s.palette = {Quad(1, 2, 3), Quad(4, 5, 6), Quad(7, 8, 9)};
        const size_t stride = (size_t(3) * bits + 31) / 32 * 4;
        for (size_t i = 0; i < stride * 2; ++i)
        {
            s.pixels.push_back(BYTE(i * 9 + 1));
        }
        CDibData dib;
        GdiBitmap section(dib.Load(Write(BuildBmp(s)).c_str()));
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(dib.m_pInfo->biClrUsed, 0u);
        EXPECT_EQ(dib.m_pBits - reinterpret_cast<BYTE*>(dib.m_pInfo), 40);
        EXPECT_EQ(std::memcmp(dib.m_pBits, s.pixels.data(), s.pixels.size()), 0);
        EXPECT_EQ(
            zeb::test::DiffRows(zeb::test::DibRows(dib), zeb::test::SectionRows(section.Get())),
            "");
        EXPECT_EQ(dib.GetDibSize(), 40 + s.pixels.size());
    }
}

std::vector<BYTE> FromHex(const char* hex)
{
    std::vector<BYTE> bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2)
    {
        bytes.push_back(BYTE(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return bytes;
}

// A 2 x 2 8-bit file of black and white whose rows start 4 bytes behind its
// 2-entry table: bfOffBits 66. Bottom row first: white, black; then white,
// white.
const char kGapBeforePixels[] =
    "424d4a00000000000000420000002800000002000000020000000100080000000000080000000000000000000000"
    "020000000000000000000000ffffff00000000000100000001010000";

// The held DIB takes its rows from bfOffBits when that leaves a gap behind the
// table and the rows fit from there; otherwise they follow the table.
TEST_F(DibLoadTest, RowsStartAtBfOffBitsWhenItLeavesAGapTheyFitBehind)
{
    const COLORREF w = RGB(255, 255, 255), k = RGB(0, 0, 0);
    const struct
    {
        const char* name;
        DWORD bfOffBits;
        COLORREF top[2], bottom[2];
        ptrdiff_t offBits; // where the held rows start
    } cases[] = {
        {"a gap of 4 bytes", 66, {w, w}, {w, k}, 48},
        {"no gap: the gap's bytes are rows", 62, {w, k}, {k, k}, 48},
        // The table is cut where the rows start: its second entry and
        // the gap are the rows, of indices past the one entry left.
        {"into the table", 58, {k, k}, {CLR_INVALID, CLR_INVALID}, 44},
        {"rows would not fit", 70, {w, k}, {k, k}, 48},
        {"past the end of the file", 1000, {w, k}, {k, k}, 48},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> file = FromHex(kGapBeforePixels);
        ASSERT_EQ(file.size(), 74u);
        zeb::test::PutDword(file, 10, c.bfOffBits);
        CDibData dib;
        GdiBitmap section(dib.Load(Write(file).c_str()));
        ASSERT_TRUE(section.Get());
        for (int x = 0; x < 2; ++x)
        {
            EXPECT_EQ(dib.GetPixel(x, 0), c.top[x]) << x;
            EXPECT_EQ(dib.GetPixel(x, 1), c.bottom[x]) << x;
        }
        EXPECT_EQ(dib.m_pBits - reinterpret_cast<BYTE*>(dib.m_pInfo), c.offBits);
    }

    // The system reads the file with the gap alike.
    CDibData dib;
    GdiBitmap section(dib.Load(Write(FromHex(kGapBeforePixels)).c_str()));
    ASSERT_TRUE(section.Get());
    EXPECT_EQ(zeb::test::DiffSectionAndDib(section.Get(), dib), "");
}

// A 2 x 2 24-bit file whose biClrUsed counts 2 colours that it does not
// hold: its rows start at bfOffBits 54, right behind the header. Top row
// blue, white; bottom row red, green.
const char kTableCountWithoutTable[] =
    "424d460000000000000036000000280000000200000002000000010018000000000010000000130b0000130b0000"
    "02000000000000000000ff00ff000000ff0000ffffff0000";

// Files that other readers read right are held as their image, where the
// class once took the rows from the wrong place or with the wrong masks.
TEST_F(DibLoadTest, FilesOtherReadersReadRightAreHeldAsTheirImage)
{
    const COLORREF w = RGB(255, 255, 255), k = RGB(0, 0, 0);
    std::vector<BYTE> gapShort = FromHex(kGapBeforePixels);
    gapShort.pop_back(); // the last row's padding
    // Four masks behind a 40-byte header, alpha between red and green.
    BmpRecipe fourMasks;
    fourMasks.width = 2;
    fourMasks.bitCount = 32;
    fourMasks.compression = BI_ALPHABITFIELDS;
    fourMasks.masks = {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000};
    fourMasks.pixels = {0x56, 0x34, 0x78, 0x12, 0x01, 0x02, 0x03, 0x04};
    // 16 bits, four of them for each channel, widened by a plain shift.
    BmpRecipe fourMasks16 = fourMasks;
    fourMasks16.bitCount = 16;
    fourMasks16.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    fourMasks16.pixels = {0x5F, 0xA3, 0x00, 0x0F};
    // A run-length file that leaves the stream's size to its end.
    BmpRecipe rle;
    rle.width = 16;
    rle.height = 2;
    rle.bitCount = 8;
    rle.compression = BI_RLE8;
    rle.clrUsed = 2;
    rle.palette = {Quad(0, 0, 0), Quad(255, 255, 255)};
    // Bottom row first, a stream shorter than the rows it stands for.
    rle.pixels = {16, 1, 0, 0, 8, 0, 8, 1, 0, 1};
    std::vector<COLORREF> rleImage(32, w);
    std::fill(rleImage.begin(), rleImage.begin() + 8, k);
    const struct
    {
        const char* what;
        std::vector<BYTE> bytes;
        std::vector<COLORREF> image; // rows from the top
        DWORD compression;           // what the held header says
    } cases[] = {
        {"a table count without a table",
         FromHex(kTableCountWithoutTable),
         {RGB(0, 0, 255), w, RGB(255, 0, 0), RGB(0, 255, 0)},
         BI_RGB},
        {"a gap before rows that lack their last padding", gapShort, {w, w, w, k}, BI_RGB},
        {"four masks at 32 bits",
         BuildBmp(fourMasks),
         {RGB(0x12, 0x34, 0x56), RGB(0x04, 0x02, 0x01)},
         BI_BITFIELDS},
        {"four masks at 16 bits",
         BuildBmp(fourMasks16),
         {RGB(0x30, 0x50, 0xF0), RGB(0xF0, 0, 0)},
         BI_BITFIELDS},
        {"a stream of biSizeImage 0", BuildBmp(rle), rleImage, BI_RGB},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PixelsOfFile(c.bytes), c.image);
        CDibData dib;
        GdiBitmap section(dib.Load(Write(c.bytes).c_str()));
        ASSERT_TRUE(section.Get());
        EXPECT_EQ(dib.m_pInfo->biCompression, c.compression);
    }
}

// Two 32-bit pixels of white, the first with its fourth byte set, as writers
// store opaque pixels.
const char kOpaqueWhite[] =
    "424d3e000000000000003600000028000000020000000100000001002000000000000800000000000000000000"
    "000000000000000000ffffffffffffff00";

TEST_F(DibLoadTest, OpaqueWhiteStaysWhite)
{
    CDibData dib;
    GdiBitmap section(dib.Load(Write(FromHex(kOpaqueWhite)).c_str()));
    ASSERT_TRUE(section.Get());
    ASSERT_EQ(dib.GetPixelValue(0, 0), 0xFFFFFFFFu);
    for (int x = 0; x < 2; ++x)
    {
        EXPECT_EQ(dib.GetPixel(x, 0), RGB(255, 255, 255)) << x;
    }
    const struct
    {
        WORD bits;
        DWORD white;
    } targets[] = {{24, 0xFFFFFF}, {16, 0x7FFF}, {1, 1}};
    for (const auto& t : targets)
    {
        SCOPED_TRACE(t.bits);
        std::unique_ptr<CDibData> converted(dib.ConvertFormat(t.bits, FALSE));
        ASSERT_NE(converted, nullptr);
        for (int x = 0; x < 2; ++x)
        {
            EXPECT_EQ(converted->GetPixelValue(x, 0), t.white) << x;
        }
    }
    RGBQUAD palette[4] = {};
    ASSERT_EQ(dib.GetOptimalColors(palette, 4, 8), 1u);
    EXPECT_EQ(palette[0].rgbRed, 255);
    EXPECT_EQ(palette[0].rgbGreen, 255);
    EXPECT_EQ(palette[0].rgbBlue, 255);
}

// A 2 x 1 32-bit file of 10-10-10 bit fields, as scanners and HDR tools write
// them: white, then red 0x2AA, green 0x155, blue 0x0FF.
const char kTenBitChannels[] =
    "424d4a00000000000000420000002800000002000000010000000100200003000000080000000000000000000000"
    "00000000000000000000f03f00fc0f00ff030000ffffff3fff54a52a";

// Channels wider than 8 bits show their top 8 bits, in the held DIB and in
// what is made of it, not black.
TEST_F(DibLoadTest, ChannelsWiderThanEightBitsShowTheirTopBits)
{
    CDibData dib;
    GdiBitmap section(dib.Load(Write(FromHex(kTenBitChannels)).c_str()));
    ASSERT_TRUE(section.Get());
    const COLORREF expected[2] = {RGB(0xFF, 0xFF, 0xFF), RGB(0xAA, 0x55, 0x3F)};
    std::unique_ptr<CDibData> converted(dib.ConvertFormat(24, FALSE));
    ASSERT_NE(converted, nullptr);
    for (int x = 0; x < 2; ++x)
    {
        EXPECT_EQ(dib.GetPixel(x, 0), expected[x]) << x;
        EXPECT_EQ(converted->GetPixel(x, 0), expected[x]) << x;
    }
}

// Every allocation, lock, re-allocation, file operation and GDI call on the
// way: whatever fails, Load gives a section with a held DIB or nothing, and
// nothing is left alive.
TEST_F(DibLoadTest, EveryFaultOnTheWayLeavesNothingAlive)
{
    ZEB_NEED_STANDIN();
    const std::string files[] = {
        Saved({5, 3, 24}, FALSE, "rgb.bmp"),
        Saved({40, 6, 8}, TRUE, "rle8.bmp"),
        Saved({40, 6, 4}, TRUE, "rle4.bmp"),
        Saved({9, 4, 2}, FALSE, "two.bmp"),
    };
    const Fault faults[] = {Fault::GlobalAlloc,        Fault::GlobalLock, Fault::GlobalReAlloc,
                            Fault::HeapAlloc,          Fault::ArrayNew,   Fault::CreateDIBSection,
                            Fault::GetObjectA,         Fault::SetDIBits,  Fault::LoadImageA,
                            Fault::CreateCompatibleDC, Fault::FileOpen,   Fault::FileRead,
                            Fault::FileClose,          Fault::GetDIBits};
    for (const std::string& path : files)
    {
        for (Fault fault : faults)
        {
            for (unsigned skip = 0; skip < 4; ++skip)
            {
                SCOPED_TRACE(testing::Message()
                             << path << " fault " << int(fault) << " skip " << skip);
                const zeb::testing::Census census = zeb::testing::TakeCensus();
                {
                    CDibData dib;
                    zeb::testing::FailNext(fault, skip);
                    GdiBitmap section(dib.Load(path.c_str()));
                    zeb::testing::ClearFaults();
                    EXPECT_EQ(section.Get() != nullptr, dib.m_pInfo != nullptr);
                    if (section.Get() && !zeb::IsRunLength(dib.m_pInfo->biCompression))
                    {
                        EXPECT_EQ(zeb::test::DiffRows(zeb::test::DibRows(dib),
                                                      zeb::test::SectionRows(section.Get())),
                                  "");
                    }
                }
                EXPECT_EQ(zeb::testing::TakeCensus(), census);
            }
        }
    }
}

} // namespace
