// Save of a held 4- or 8-bit DIB with compression: GDI encodes a section of
// it into Save's temporary; the object's own DIB never changes.
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/testing.h"

#include "support/BmpFiles.h"
#include "support/Dibs.h"
#include "support/Gdi.h"
#include "support/Sections.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace
{

using zeb::test::DibFormat;
using zeb::testing::Fault;

class CompressedSaveTest : public zeb::test::Test
{
  protected:
    std::string Path(const char* name = "out.bmp") const
    {
        return m_dir.File(name);
    }
    zeb::test::TempDir m_dir;
};

DWORD DwordAt(const std::vector<BYTE>& b, size_t off)
{
    return DWORD(b[off]) | DWORD(b[off + 1]) << 8 | DWORD(b[off + 2]) << 16 |
           DWORD(b[off + 3]) << 24;
}

// Long runs of few colors: they compress well at 4 and 8 bits.
std::unique_ptr<CDibData> RunsDib(const DibFormat& f)
{
    auto dib = zeb::test::MakeDib(f);
    if (!dib)
    {
        return nullptr;
    }
    for (DWORD i = 0; i < dib->m_nColors; ++i)
    {
        dib->m_pColors[i] = {BYTE(i * 13), BYTE(i * 7), BYTE(255 - i), 0};
    }
    const int rows = int(zeb::test::DibRows(*dib).size());
    const DWORD n = dib->m_nColors ? dib->m_nColors : 0xFFFFFF;
    for (int y = 0; y < rows; ++y)
    {
        for (int x = 0; x < dib->m_pInfo->biWidth; ++x)
        {
            dib->SetPixelValue(x, y, DWORD((x / 9 + y) % n));
        }
    }
    return dib;
}

std::unique_ptr<CDibData> NoiseDib(const DibFormat& f)
{
    auto dib = RunsDib(f);
    std::mt19937 rng(9);
    if (dib)
    {
        zeb::test::FillRandomPixels(*dib, rng);
    }
    return dib;
}

// The file's rows as the reader decodes them, rows from the top.
zeb::test::Rows DecodedRows(const std::vector<BYTE>& file)
{
    const auto image = zeb::bmp::Decode(file);
    if (!image.Ok())
    {
        ADD_FAILURE() << image.Error().message;
        return {};
    }
    const zeb::bmp::Layout& l = image.Value().layout;
    zeb::test::Rows rows;
    const size_t bytes = (size_t(l.width) * l.bitCount + 7) / 8;
    for (LONG y = 0; y < l.height; ++y)
    {
        const LONG stored = l.topDown ? y : l.height - 1 - y;
        const BYTE* row = image.Value().bits.data() + size_t(stored) * l.cbStride;
        rows.emplace_back(row, row + bytes);
        if (const unsigned used = unsigned((size_t(l.width) * l.bitCount) % 8))
        {
            rows.back().back() &= BYTE(0xFF << (8 - used));
        }
    }
    return rows;
}

TEST_F(CompressedSaveTest, FourAndEightBitDibsAreWrittenRunLengthEncoded)
{
    const struct
    {
        DibFormat format;
        DWORD compression;
    } cases[] = {
        {{100, 40, 8}, BI_RLE8},
        // GDI reports the top-down section made of it as bottom-up, which is
        // how it is captured, and so it is encoded like any other.
        {{100, -40, 8}, BI_RLE8},
        {{64, 20, 8, BI_RGB, {}, 16}, BI_RLE8},
        {{100, 40, 4}, BI_RLE4},
        {{33, 7, 4, BI_RGB, {}, 5}, BI_RLE4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(zeb::test::Describe(c.format));
        auto dib = RunsDib(c.format);
        ASSERT_TRUE(dib);
        const std::vector<BYTE> before = zeb::test::BlockBytes(*dib);
        const zeb::testing::Census census = zeb::testing::TakeCensus();

        const std::vector<BYTE> file = zeb::test::SavedBytes(*dib, Path(), TRUE);
        ASSERT_GT(file.size(), 54u);
        EXPECT_EQ(zeb::testing::TakeCensus(), census) << "the rule left something alive";
        EXPECT_EQ(DwordAt(file, 30), c.compression);
        const DWORD offBits = DwordAt(file, 10);
        const DWORD sizeImage = DwordAt(file, 34);
        EXPECT_EQ(DwordAt(file, 2), file.size());
        EXPECT_EQ(offBits + sizeImage, file.size());
        if (c.compression != BI_RGB)
        {
            EXPECT_LT(sizeImage, dib->GetImageSize());
        }
        EXPECT_EQ(zeb::test::DiffRows(DecodedRows(file), zeb::test::DibRows(*dib)), "");
        EXPECT_EQ(zeb::test::BlockBytes(*dib), before) << "the object's DIB changed";
        EXPECT_EQ(dib->m_pInfo->biCompression, DWORD(BI_RGB));
    }
}

TEST_F(CompressedSaveTest, NoiseThatDoesNotCompressIsWrittenPlain)
{
    for (WORD bits : {4, 8})
    {
        SCOPED_TRACE(bits);
        auto dib = NoiseDib({61, 9, bits});
        ASSERT_TRUE(dib);
        const std::vector<BYTE> file = zeb::test::SavedBytes(*dib, Path(), TRUE);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(DwordAt(file, 30), DWORD(BI_RGB));
        EXPECT_EQ(zeb::test::DiffRows(DecodedRows(file), zeb::test::DibRows(*dib)), "");
    }
}

// At other depths, and for a DIB that is already encoded, no section is
// made: a fault armed on CreateDIBSection would otherwise leave its code.
TEST_F(CompressedSaveTest, RuleDoesNotApplyToOtherDepthsOrEncodedDibs)
{
    std::vector<std::unique_ptr<CDibData>> dibs;
    for (WORD bits : {1, 2, 16, 24, 32})
    {
        dibs.push_back(RunsDib({20, 6, bits}));
    }
    // An encoded DIB of its own: capture a section with compression.
    auto plain8 = RunsDib({100, 40, 8});
    ASSERT_TRUE(plain8);
    zeb::test::GdiBitmap section(plain8->CreateSection());
    auto encoded = std::make_unique<CDibData>();
    ASSERT_TRUE(encoded->CreateFromHandle(section.Get(), TRUE));
    ASSERT_EQ(encoded->m_pInfo->biCompression, DWORD(BI_RLE8));
    dibs.push_back(std::move(encoded));

    for (auto& dib : dibs)
    {
        ASSERT_TRUE(dib);
        SCOPED_TRACE(dib->m_pInfo->biBitCount);
        const std::vector<BYTE> plain = zeb::test::SavedBytes(*dib, Path("plain.bmp"), FALSE);
        zeb::testing::FailNext(Fault::CreateDIBSection, 0, 4321);
        SetLastError(777);
        const std::vector<BYTE> asked = zeb::test::SavedBytes(*dib, Path("asked.bmp"), TRUE);
        EXPECT_EQ(GetLastError(), 777u) << "a section was made";
        zeb::testing::ClearFaults();
        EXPECT_EQ(asked, plain);
        const std::vector<BYTE> block = zeb::test::BlockBytes(*dib);
        ASSERT_EQ(asked.size(), 14 + dib->GetDibSize());
        EXPECT_TRUE(std::equal(asked.begin() + 14, asked.end(), block.begin()));
    }
}

// Without a section that holds the image, the DIB is written as held: a
// section that the pixels did not reach would be encoded as a blank image.
TEST_F(CompressedSaveTest, WithoutASectionOfTheImageTheDibIsWrittenAsHeld)
{
    auto dib = RunsDib({100, 40, 8});
    ASSERT_TRUE(dib);
    const std::vector<BYTE> plain = zeb::test::SavedBytes(*dib, Path("plain.bmp"), FALSE);
    for (Fault fault : {Fault::CreateDIBSection, Fault::SetDIBits})
    {
        SCOPED_TRACE(int(fault));
        zeb::testing::FailNext(fault);
        const std::vector<BYTE> asked = zeb::test::SavedBytes(*dib, Path("asked.bmp"), TRUE);
        EXPECT_EQ(asked, plain);
    }
}

// Whatever fails inside the rule, Save writes a file of the same image,
// encoded or not, and nothing made on the way stays alive.
TEST_F(CompressedSaveTest, EveryFaultInsideTheRuleStillWritesTheImage)
{
    const Fault faults[] = {Fault::GlobalAlloc,        Fault::GlobalLock, Fault::ArrayNew,
                            Fault::CreateDIBSection,   Fault::SetDIBits,  Fault::GetObjectA,
                            Fault::CreateCompatibleDC, Fault::GetDIBits,  Fault::GetDIBitsRle};
    for (WORD bits : {4, 8})
    {
        auto dib = RunsDib({50, 12, bits});
        ASSERT_TRUE(dib);
        const std::vector<BYTE> before = zeb::test::BlockBytes(*dib);
        for (Fault fault : faults)
        {
            for (unsigned skip = 0; skip < 4; ++skip)
            {
                SCOPED_TRACE(testing::Message()
                             << bits << " bits, fault " << int(fault) << " skip " << skip);
                const zeb::testing::Census census = zeb::testing::TakeCensus();
                zeb::testing::FailNext(fault, skip);
                const std::vector<BYTE> file = zeb::test::SavedBytes(*dib, Path(), TRUE);
                zeb::testing::ClearFaults();
                ASSERT_FALSE(file.empty());
                EXPECT_EQ(zeb::test::DiffRows(DecodedRows(file), zeb::test::DibRows(*dib)), "");
                EXPECT_EQ(DwordAt(file, 2), file.size());
                EXPECT_EQ(zeb::test::BlockBytes(*dib), before);
                EXPECT_EQ(zeb::testing::TakeCensus(), census);
            }
        }
    }
}

} // namespace
