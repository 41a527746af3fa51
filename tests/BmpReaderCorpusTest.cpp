// The .bmp reader on the bmpsuite corpus: every good file matches its
// reference rendering, every bad one is refused or decoded safely, as the
// corpus's MANIFEST classes them.
#include "ZebSaveBmp/codec/BmpReader.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <map>

namespace
{

using zeb::bmp::Refusal;

class BmpReaderCorpusTest : public zeb::test::Test
{
};

// Channels narrower than 8 bits are widened by the reference with rounding.
int ToleranceFor(const zeb::bmp::Layout& layout)
{
    return layout.bitCount == 16 ? 1 : 0;
}

std::string CompareToReference(const std::string& dir, const zeb::bmp::Image& image,
                               const std::string& ref)
{
    std::string why;
    const auto pam = zeb::test::ReadPam(dir + "/ref/" + ref + ".pam", &why);
    if (!pam)
    {
        return why;
    }
    return zeb::test::CompareRgba(zeb::bmp::ToRgba(image), image.layout.width, image.layout.height,
                                  *pam, ToleranceFor(image.layout));
}

TEST_F(BmpReaderCorpusTest, EveryFileFollowsItsManifestClass)
{
    ZEB_NEED_TESTDATA();
    const std::string dir = zeb::test::TestDataDir();
    const auto manifest = zeb::test::ReadManifest(dir);
    ASSERT_FALSE(manifest.empty()) << "no MANIFEST in " << dir;
    for (const auto& entry : manifest)
    {
        SCOPED_TRACE(entry.path + " (" + entry.kind + ")");
        const std::vector<BYTE> bytes = zeb::test::ReadBytes(dir + "/" + entry.path);
        ASSERT_FALSE(bytes.empty());
        const auto result = zeb::bmp::Decode(bytes);
        if (entry.kind == "decode")
        {
            ASSERT_TRUE(result.Ok()) << result.Error().message;
        }
        if (!result.Ok())
        {
            EXPECT_NE(entry.kind, "decode");
            continue;
        }
        if (entry.kind == "reject-or-any")
        {
            const auto& layout = result.Value().layout;
            EXPECT_EQ(zeb::bmp::ToRgba(result.Value()).size(),
                      size_t(layout.width) * size_t(layout.height) * 4);
            continue;
        }
        EXPECT_EQ(CompareToReference(dir, result.Value(), entry.ref), "");
    }
}

TEST_F(BmpReaderCorpusTest, EveryFileOfTheCorpusIsInTheManifest)
{
    ZEB_NEED_TESTDATA();
    const std::string dir = zeb::test::TestDataDir();
    std::vector<std::string> listed;
    for (const auto& entry : zeb::test::ReadManifest(dir))
    {
        listed.push_back(entry.path);
    }
    for (const char* sub : {"g", "b"})
    {
        const auto files = zeb::test::ListCorpus(dir, sub);
        EXPECT_FALSE(files.empty()) << sub;
        for (const std::string& file : files)
        {
            EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file;
        }
    }
}

// What this reader makes of each bad file: the rules for damage, pinned on
// real files.
TEST_F(BmpReaderCorpusTest, BadFilesMeetTheRulesForTheirDamage)
{
    ZEB_NEED_TESTDATA();
    const std::string dir = zeb::test::TestDataDir();
    const std::map<std::string, std::optional<Refusal>> expected = {
        {"badbitcount", Refusal::BitCount},
        {"badbitssize", std::nullopt}, // biSizeImage is not consulted
        {"baddens1", std::nullopt},
        {"baddens2", std::nullopt},
        {"badfilesize", std::nullopt}, // nor is bfSize
        {"badheadersize", Refusal::HeaderSize},
        {"badpalettesize", Refusal::Palette},
        {"badplanes", Refusal::Planes},
        {"badrle", std::nullopt}, // damaged streams keep what they decode
        {"badrlebis", std::nullopt},
        {"badrleter", std::nullopt},
        {"badrle4", std::nullopt},
        {"badrle4bis", std::nullopt},
        {"badrle4ter", std::nullopt},
        {"badwidth", Refusal::Dimensions},
        {"pal8badindex", std::nullopt}, // indices beyond the table are kept
        {"reallybig", Refusal::TooLarge},
        {"rgb16-880", std::nullopt},
        {"rletopdown", Refusal::RleTopDown},
        {"shortfile", Refusal::PixelsMissing},
    };
    for (const auto& [name, why] : expected)
    {
        SCOPED_TRACE(name);
        const auto result = zeb::bmp::Decode(zeb::test::ReadBytes(dir + "/b/" + name + ".bmp"));
        if (why)
        {
            ASSERT_FALSE(result.Ok());
            EXPECT_STREQ(zeb::bmp::NameOf(result.Error().why), zeb::bmp::NameOf(*why))
                << result.Error().message;
        }
        else
        {
            EXPECT_TRUE(result.Ok()) << result.Error().message;
        }
    }
}

} // namespace
