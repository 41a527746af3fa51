// Conversions and optimal palettes of the good images of the BMP corpora
// (ours always, the public one when it is there), loaded through LoadImageA
// and captured from the section, against the pixel-by-pixel forms.
#include "ZebSaveBmp/dib/DibData.h"
#include "support/Corpus.h"
#include "support/Dibs.h"
#include "support/Gdi.h"
#include "support/Reference.h"
#include "support/ZebTest.h"

#include <cstring>
#include <memory>

namespace
{

class DibConvertCorpusTest : public zeb::test::Test
{
};

// Every depth, with and without an optimal palette, and the optimal
// palettes themselves, as the pixel-by-pixel forms make them.
void ExpectConversionsAsPixelByPixel(const CDibData& src)
{
    for (UINT limit : {16u, 256u})
    {
        RGBQUAD fast[256], slow[256];
        std::memset(fast, 0xA5, sizeof(fast));
        std::memset(slow, 0xA5, sizeof(slow));
        const UINT depth = limit == 16 ? 4 : 8;
        ASSERT_EQ(src.GetOptimalColors(fast, limit, depth),
                  zeb::test::ReferenceOptimalColors(src, slow, limit, depth));
        ASSERT_EQ(std::memcmp(fast, slow, sizeof(fast)), 0);
    }
    for (WORD d : {1, 2, 4, 8, 16, 24, 32})
    {
        for (BOOL optimal : {FALSE, TRUE})
        {
            SCOPED_TRACE(testing::Message()
                         << src.m_wBitCount << " to " << d << (optimal ? " optimal" : ""));
            std::unique_ptr<CDibData> a(src.ConvertFormat(d, optimal));
            std::unique_ptr<CDibData> b(zeb::test::ReferenceConvert(src, d, optimal));
            ASSERT_EQ(!a, !b);
            if (a)
            {
                ASSERT_EQ(zeb::test::BlockBytes(*a), zeb::test::BlockBytes(*b));
            }
        }
    }
}

// The good files of a corpus, but those its manifest says the reader
// refuses (why=); returns how many were converted.
int ConvertEveryGoodImage(const std::string& dir)
{
    int images = 0;
    for (const auto& entry : zeb::test::ReadManifest(dir))
    {
        if (entry.path.rfind("g/", 0) != 0 || !entry.Fact("why").empty())
        {
            continue;
        }
        SCOPED_TRACE(entry.path);
        zeb::test::GdiBitmap section(
            static_cast<HBITMAP>(LoadImageA(nullptr, (dir + "/" + entry.path).c_str(), IMAGE_BITMAP,
                                            0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
        // The stand-in reads every version of the format; a system's
        // LoadImageA may refuse some headers (Wine's takes neither the 16-
        // nor the 52- and 56-byte ones), and conversions are not about that.
        EXPECT_TRUE(section.Get() || !ZEB_HAS_STANDIN);
        if (!section.Get())
        {
            continue;
        }
        CDibData src;
        EXPECT_TRUE(src.CreateFromHandle(section.Get(), FALSE));
        ++images;
        ExpectConversionsAsPixelByPixel(src);
    }
    return images;
}

TEST_F(DibConvertCorpusTest, EveryImageOfTheOwnCorpusConvertsAsPixelByPixel)
{
    EXPECT_GT(ConvertEveryGoodImage(zeb::test::OwnCorpusDir()), ZEB_HAS_STANDIN ? 100 : 50);
}

TEST_F(DibConvertCorpusTest, EveryImageOfThePublicCorpusConvertsAsPixelByPixel)
{
    ZEB_NEED_TESTDATA();
    EXPECT_GT(ConvertEveryGoodImage(zeb::test::TestDataDir()), 20);
}

} // namespace
