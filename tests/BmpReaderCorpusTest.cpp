// The .bmp reader on the BMP corpora. On ours every file decodes to the image
// its generator encoded, or is refused for the reason the generator gave it,
// and run-length streams end as it wrote them; on the public one every good
// file matches its reference rendering and every bad one is refused or
// decoded safely, as its MANIFEST classes them.
#include "ZebSaveBmp/codec/BmpReader.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{

using zeb::bmp::Refusal;
using zeb::test::CorpusEntry;

class BmpReaderCorpusTest : public zeb::test::Test
{
};

// What a reference may differ by per channel. The public suite widens
// channels narrower than 8 bits (16-bit images) with a rounding of its own;
// our generator rounds as the format's readers do, so its references are
// exact.
struct Tolerance
{
    int sixteenBits = 0;
};

int ToleranceFor(const zeb::bmp::Layout& layout, Tolerance tolerance)
{
    return layout.bitCount == 16 ? tolerance.sixteenBits : 0;
}

const char* NameOf(zeb::rle::DecodeStatus status)
{
    switch (status)
    {
    case zeb::rle::DecodeStatus::Complete:
        return "Complete";
    case zeb::rle::DecodeStatus::EndedEarly:
        return "EndedEarly";
    case zeb::rle::DecodeStatus::RanOffImage:
        return "RanOffImage";
    }
    return "?";
}

std::string CompareToReference(const std::string& dir, const zeb::bmp::Image& image,
                               const std::string& ref, Tolerance tolerance)
{
    std::string why;
    const auto pam = zeb::test::ReadPam(dir + "/ref/" + ref + ".pam", &why);
    if (!pam)
    {
        return why;
    }
    return zeb::test::CompareRgba(zeb::bmp::ToRgba(image), image.layout.width, image.layout.height,
                                  *pam, ToleranceFor(image.layout, tolerance));
}

// One file against its manifest line: the refusal it names (why=), else the
// class of the line, the reference, and how a stream ends (rle=).
void CheckEntry(const std::string& dir, const CorpusEntry& entry, Tolerance tolerance)
{
    SCOPED_TRACE(entry.path + " (" + entry.kind + ")");
    const std::vector<BYTE> bytes = zeb::test::ReadBytes(dir + "/" + entry.path);
    ASSERT_FALSE(bytes.empty());
    const auto result = zeb::bmp::Decode(bytes);
    if (const std::string why = entry.Fact("why"); !why.empty())
    {
        ASSERT_FALSE(result.Ok()) << "decoded, where it is refused as " << why;
        EXPECT_EQ(zeb::bmp::NameOf(result.Error().why), why) << result.Error().message;
        EXPECT_FALSE(result.Error().message.empty());
        return;
    }
    ASSERT_NE(entry.kind, "reject") << "a refused file names its refusal";
    if (entry.kind == "decode")
    {
        ASSERT_TRUE(result.Ok()) << result.Error().message;
    }
    if (!result.Ok())
    {
        EXPECT_NE(entry.kind, "decode");
        return;
    }
    if (entry.kind == "reject-or-any")
    {
        const auto& layout = result.Value().layout;
        EXPECT_EQ(zeb::bmp::ToRgba(result.Value()).size(),
                  size_t(layout.width) * size_t(layout.height) * 4);
        return;
    }
    EXPECT_EQ(CompareToReference(dir, result.Value(), entry.ref, tolerance), "");
    if (const std::string rle = entry.Fact("rle"); !rle.empty())
    {
        EXPECT_EQ(NameOf(result.Value().rleStatus), rle);
    }
}

void CheckManifest(const std::string& dir, Tolerance tolerance)
{
    const auto manifest = zeb::test::ReadManifest(dir);
    ASSERT_FALSE(manifest.empty()) << "no MANIFEST in " << dir;
    for (const auto& entry : manifest)
    {
        CheckEntry(dir, entry, tolerance);
    }
}

void CheckEveryFileIsListed(const std::string& dir)
{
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

TEST_F(BmpReaderCorpusTest, OwnCorpusFilesDecodeOrAreRefusedAsTheirManifestSays)
{
    CheckManifest(zeb::test::OwnCorpusDir(), Tolerance{0});
}

TEST_F(BmpReaderCorpusTest, PublicCorpusFilesFollowTheirManifestClass)
{
    ZEB_NEED_TESTDATA();
    CheckManifest(zeb::test::TestDataDir(), Tolerance{1});
}

TEST_F(BmpReaderCorpusTest, EveryFileOfTheOwnCorpusIsInTheManifest)
{
    CheckEveryFileIsListed(zeb::test::OwnCorpusDir());
}

TEST_F(BmpReaderCorpusTest, EveryFileOfThePublicCorpusIsInTheManifest)
{
    ZEB_NEED_TESTDATA();
    CheckEveryFileIsListed(zeb::test::TestDataDir());
}

// Where the pixels of a file would start with no gap before them: behind
// its headers, masks and colour table.
size_t EndOfTable(const zeb::bmp::Layout& l)
{
    size_t masks = 0;
    if (l.headerSize == 40 && l.encoding == zeb::bmp::Encoding::BitFields)
    {
        masks = l.fileCompression == BI_ALPHABITFIELDS ? 16 : 12;
    }
    const size_t entry = l.headerSize == 12 ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD);
    return sizeof(BITMAPFILEHEADER) + l.headerSize + masks + l.palette.size() * entry;
}

// The generator is held to what the corpus is for: a good file of every
// header version, depth, encoding and row order, short tables and gaps
// before the pixels, a refusal of every kind and every end of a stream.
TEST_F(BmpReaderCorpusTest, OwnCorpusHoldsEveryKindOfFileAndDamage)
{
    const std::string dir = zeb::test::OwnCorpusDir();
    std::set<DWORD> headers, compressions;
    std::set<WORD> depths;
    std::set<std::string> refusals, streamEnds;
    bool topDown = false, shortTable = false, gap = false, twoBits = false;
    for (const auto& entry : zeb::test::ReadManifest(dir))
    {
        if (!entry.Fact("why").empty())
        {
            refusals.insert(entry.Fact("why"));
        }
        if (!entry.Fact("rle").empty())
        {
            streamEnds.insert(entry.Fact("rle"));
        }
        const std::vector<BYTE> file = zeb::test::ReadBytes(dir + "/" + entry.path);
        // biBitCount of a 40-byte header: the reader does not take 2 bits
        twoBits |= file.size() > 30 && file[14] == 40 && file[28] == 2 && file[29] == 0;
        const auto layout = zeb::bmp::Parse(file);
        if (entry.path.rfind("g/", 0) != 0 || !layout.Ok())
        {
            continue;
        }
        const auto& l = layout.Value();
        headers.insert(l.headerSize);
        depths.insert(l.bitCount);
        compressions.insert(l.fileCompression);
        topDown |= l.topDown;
        shortTable |= l.bitCount <= 8 && l.palette.size() < (size_t(1) << l.bitCount);
        gap |= l.offPixels > EndOfTable(l);
    }
    EXPECT_EQ(headers, (std::set<DWORD>{12, 16, 40, 52, 56, 64, 108, 124}));
    EXPECT_EQ(depths, (std::set<WORD>{1, 4, 8, 16, 24, 32}));
    EXPECT_EQ(compressions,
              (std::set<DWORD>{BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_ALPHABITFIELDS}));
    EXPECT_TRUE(twoBits);
    EXPECT_TRUE(topDown);
    EXPECT_TRUE(shortTable);
    EXPECT_TRUE(gap);
    for (int r = int(Refusal::NotBitmap); r <= int(Refusal::Unsupported); ++r)
    {
        const char* name = zeb::bmp::NameOf(Refusal(r));
        EXPECT_TRUE(refusals.count(name)) << "no file is refused as " << name;
    }
    EXPECT_EQ(streamEnds, (std::set<std::string>{"Complete", "EndedEarly", "RanOffImage"}));
}

// What this reader makes of each bad file of the public corpus: the rules
// for damage, pinned on real files.
TEST_F(BmpReaderCorpusTest, PublicCorpusBadFilesMeetTheRulesForTheirDamage)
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
