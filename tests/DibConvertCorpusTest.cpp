// Conversions and optimal palettes of the real images of the bmpsuite corpus,
// loaded through LoadImageA and captured from the section, against the
// pixel-by-pixel forms.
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

TEST_F(DibConvertCorpusTest, EveryImageConvertsAsPixelByPixel)
{
    ZEB_NEED_TESTDATA();
    const std::string dir = zeb::test::TestDataDir();
    int images = 0;
    for (const std::string& path : zeb::test::ListCorpus(dir, "g"))
    {
        SCOPED_TRACE(path);
        zeb::test::GdiBitmap section(
            static_cast<HBITMAP>(LoadImageA(nullptr, (dir + "/" + path).c_str(), IMAGE_BITMAP, 0, 0,
                                            LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
        ASSERT_TRUE(section.Get());
        CDibData src;
        ASSERT_TRUE(src.CreateFromHandle(section.Get(), FALSE));
        ++images;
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
    EXPECT_GT(images, 20);
}

} // namespace
