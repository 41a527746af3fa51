// Load on the BMP corpora. On ours every file is held as the image its
// generator encoded or refused, as its manifest says; on the
// public one every good file with a 40-byte header reads, pixel by pixel
// through GetPixel, as its reference, the other header versions are
// refused, and every bad file is refused or loaded safely.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/testing.h"

#include "support/BmpFiles.h"
#include "support/Corpus.h"
#include "support/Gdi.h"
#include "support/Pam.h"
#include "support/Sections.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace
{

using zeb::test::CorpusEntry;
using zeb::test::GdiBitmap;

// Files that Load should hold as their images but does not yet, by what it
// has still to learn. Switch one on when Load learns it: its files then join
// the checks of every other file.
class DibLoadCorpusTest : public zeb::test::Test
{
};

DWORD HeaderSizeOf(const std::vector<BYTE>& file)
{
    if (file.size() < 18)
    {
        return 0;
    }
    return DWORD(file[14]) | DWORD(file[15]) << 8 | DWORD(file[16]) << 16 | DWORD(file[17]) << 24;
}

bool MaskCoded(const CDibData& dib)
{
    return dib.m_wBitCount == 16 || (dib.m_wBitCount == 32 && dib.m_pInfo->biCompression != BI_RGB);
}

// The width of a mask-coded channel.
int ChannelWidth(const CDibData& dib, int channel)
{
    return std::popcount(dib.m_dwMask[channel]);
}

// What GetPixel reads for a reference channel: mask-coded channels keep
// their top bits only (31 reads as 248), where the reference widened them
// with rounding. A channel wider than 8 bits reads as its top 8, which may
// lie a step below the reference's rounding.
bool ChannelMatches(const CDibData& dib, int channel, BYTE ref, BYTE got)
{
    if (!MaskCoded(dib) || ChannelWidth(dib, channel) == 8)
    {
        return got == ref;
    }
    const int width = ChannelWidth(dib, channel);
    if (width > 8)
    {
        return got == ref || got + 1 == ref;
    }
    const int loss = 8 - width;
    const int top = (1 << width) - 1;
    return got == BYTE(((ref * top + 127) / 255) << loss);
}

bool PixelMatches(const CDibData& dib, const uint8_t* px, COLORREF got)
{
    return ChannelMatches(dib, 0, px[0], GetRValue(got)) &&
           ChannelMatches(dib, 1, px[1], GetGValue(got)) &&
           ChannelMatches(dib, 2, px[2], GetBValue(got));
}

// An index past the colour table names no colour for the class, where the
// reference shows black.
bool IndexPastTable(const CDibData& dib, int x, int y)
{
    return dib.m_wBitCount <= 8 && dib.GetPixelValue(x, y) >= dib.m_nColors;
}

std::string CompareToReference(const CDibData& dib, const zeb::test::Pam& ref)
{
    const LONG height = dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight;
    if (dib.m_pInfo->biWidth != ref.width || height != ref.height)
    {
        return "size differs from the reference";
    }
    for (int y = 0; y < ref.height; ++y)
    {
        for (int x = 0; x < ref.width; ++x)
        {
            const uint8_t* px = &ref.rgba[(size_t(y) * ref.width + x) * 4];
            const COLORREF got = dib.GetPixel(x, y);
            const bool black = px[0] == 0 && px[1] == 0 && px[2] == 0;
            if (got == CLR_INVALID && black && IndexPastTable(dib, x, y))
            {
                continue;
            }
            if (got == CLR_INVALID || !PixelMatches(dib, px, got))
            {
                std::ostringstream s;
                s << "pixel (" << x << ", " << y << "): " << std::hex << got << ", reference "
                  << RGB(px[0], px[1], px[2]);
                return s.str();
            }
        }
    }
    return "";
}

const DWORD* MasksOf(const BITMAPINFOHEADER* pbi)
{
    return reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(pbi) + pbi->biSize);
}

bool SameFormat(const CDibData& dib, const DIBSECTION& ds)
{
    const BITMAPINFOHEADER* pbi = dib.m_pInfo;
    if (ds.dsBm.bmBitsPixel != pbi->biBitCount || ds.dsBmih.biCompression != pbi->biCompression)
    {
        return false;
    }
    return pbi->biCompression != BI_BITFIELDS ||
           std::memcmp(ds.dsBitfields, MasksOf(pbi), sizeof(ds.dsBitfields)) == 0;
}

// Bits a channel of the section loses against 8.
int SectionLoss(const DIBSECTION& ds, int channel)
{
    static const DWORD k555[3] = {0x7C00, 0x03E0, 0x001F};
    if (ds.dsBm.bmBitsPixel != 16 && ds.dsBmih.biCompression != BI_BITFIELDS)
    {
        return 0;
    }
    const DWORD mask =
        ds.dsBmih.biCompression == BI_BITFIELDS ? ds.dsBitfields[channel] : k555[channel];
    return std::max(0, 8 - std::popcount(mask));
}

// The section as GDI reads it against the reference, at the section's own
// precision; a step either way allows for how a GDI rounds a channel it
// narrows or widens.
std::string CompareSectionToReference(HBITMAP hSection, const zeb::test::Pam& ref)
{
    const DIBSECTION ds = zeb::test::SectionOf(hSection);
    const std::vector<COLORREF> got = zeb::test::SectionPixels(hSection);
    if (got.size() != size_t(ref.width) * size_t(ref.height))
    {
        return "size differs from the reference";
    }
    for (size_t i = 0; i < got.size(); ++i)
    {
        const BYTE channels[3] = {GetRValue(got[i]), GetGValue(got[i]), GetBValue(got[i])};
        for (int c = 0; c < 3; ++c)
        {
            const int loss = SectionLoss(ds, c);
            const int top = (1 << (8 - loss)) - 1;
            const int want = (ref.rgba[i * 4 + size_t(c)] * top + 127) / 255;
            if (std::abs((channels[c] >> loss) - want) > 1)
            {
                std::ostringstream s;
                s << "pixel " << i << " channel " << c << ": " << int(channels[c]) << ", reference "
                  << int(ref.rgba[i * 4 + size_t(c)]) << " (section of " << ds.dsBm.bmBitsPixel
                  << " bits, compression " << ds.dsBmih.biCompression << ")";
                return s.str();
            }
        }
    }
    return "";
}

// The held DIB pixel by pixel and the section against the reference;
// "" when they match. A 2-bit file is held, and shown, at 4 bits.
std::string LoadsAsReference(const std::string& path, const zeb::test::Pam& ref,
                             bool bCheckSection = true)
{
    CDibData dib;
    SetLastError(0);
    GdiBitmap section(dib.Load(path.c_str()));
    if (!section.Get())
    {
        return "not loaded, error " + std::to_string(GetLastError());
    }
    if (const std::string why = CompareToReference(dib, ref); !why.empty())
    {
        return "held: " + why;
    }
    const DIBSECTION ds = zeb::test::SectionOf(section.Get());
    if (ds.dsBm.bmWidth != ref.width || ds.dsBm.bmHeight != ref.height)
    {
        return "the section is " + std::to_string(ds.dsBm.bmWidth) + " x " +
               std::to_string(ds.dsBm.bmHeight);
    }
    if (!bCheckSection || (dib.m_pInfo->biHeight < 0 && !zeb::test::GdiLoadsTopDownFiles()))
    {
        // Some GDIs' LoadImageA loses a top-down file's pixels, or reads a
        // damaged file its own way; what Load holds is still the image, as
        // checked above.
        return "";
    }
    const bool sameFormat = SameFormat(dib, ds);
    // The stand-in's LoadImageA keeps the file's format; another GDI may
    // pick its own, where the section's pixels must still be the image's.
    if (!sameFormat && ZEB_HAS_STANDIN)
    {
        return "the section is of another format";
    }
    if (const std::string why = CompareSectionToReference(section.Get(), ref); !why.empty())
    {
        return "section: " + why;
    }
    return sameFormat ? zeb::test::DiffSectionAndDib(section.Get(), dib) : "";
}

std::optional<zeb::test::Pam> ReferenceOf(const std::string& dir, const CorpusEntry& entry)
{
    std::string why;
    auto ref = zeb::test::ReadPam(dir + "/ref/" + entry.ref + ".pam", &why);
    EXPECT_TRUE(ref) << why;
    return ref;
}

// Whatever Load makes of a file breaks nothing: it holds a DIB exactly when
// it returns a section, every pixel of it can be read, it can be saved, and
// nothing is left behind.
void ExpectLoadedSafely(const std::string& path)
{
    const zeb::testing::Census census = zeb::testing::TakeCensus();
    {
        CDibData dib;
        GdiBitmap section(dib.Load(path.c_str()));
        EXPECT_EQ(section.Get() != nullptr, dib.m_pInfo != nullptr);
        if (section.Get())
        {
            (void)zeb::test::DibPixels(dib);
            zeb::test::TempDir out;
            EXPECT_TRUE(dib.Save(out.File("again.bmp").c_str()));
        }
    }
    EXPECT_EQ(zeb::testing::TakeCensus(), census);
}

void ExpectRefused(const std::string& path, const std::string& error)
{
    CDibData dib;
    SetLastError(0);
    GdiBitmap section(dib.Load(path.c_str()));
    EXPECT_EQ(section.Get(), nullptr);
    EXPECT_EQ(dib.m_pInfo, nullptr);
    if (!error.empty())
    {
        EXPECT_EQ(GetLastError(), DWORD(std::stoul(error)));
    }
}

TEST_F(DibLoadCorpusTest, OwnCorpusFilesAreHeldAsTheirImagesOrRefusedAsTheirManifestSays)
{
    const std::string dir = zeb::test::OwnCorpusDir();
    const auto manifest = zeb::test::ReadManifest(dir);
    ASSERT_FALSE(manifest.empty()) << "no MANIFEST in " << dir;
    for (const auto& entry : manifest)
    {
        SCOPED_TRACE(entry.path);
        const std::string path = dir + "/" + entry.path;
        const std::string load = entry.Fact("load");
        // What a system's LoadImageA makes of a damaged file is its own
        // (Wine's drops the whole of a stream that ends early, and takes a
        // bfOffBits that points into the header); the held DIB is the
        // reader's image on every system.
        const bool systemSection = ZEB_HAS_STANDIN || entry.path.rfind("b/", 0) != 0;
        if (load == "ref")
        {
            const auto ref = ReferenceOf(dir, entry);
            ASSERT_TRUE(ref);
            EXPECT_EQ(LoadsAsReference(path, *ref, systemSection), "");
        }
        else
        {
            // No file may be held unless its image is checked.
            EXPECT_EQ(load, "refuse");
            ExpectRefused(path, entry.Fact("error"));
        }
        ExpectLoadedSafely(path);
    }
}

TEST_F(DibLoadCorpusTest, PublicCorpusGoodFilesLoadAsTheirReferencesOrAreRefusedByHeaderVersion)
{
    ZEB_NEED_TESTDATA();
    const std::string dir = zeb::test::TestDataDir();
    int loaded = 0;
    for (const auto& entry : zeb::test::ReadManifest(dir))
    {
        if (entry.path.rfind("g/", 0) != 0)
        {
            continue;
        }
        SCOPED_TRACE(entry.path);
        const std::string path = dir + "/" + entry.path;
        if (HeaderSizeOf(zeb::test::ReadBytes(path)) != sizeof(BITMAPINFOHEADER))
        {
            ExpectRefused(path, std::to_string(ERROR_INVALID_PARAMETER));
            continue;
        }
        const auto ref = ReferenceOf(dir, entry);
        ASSERT_TRUE(ref);
        EXPECT_EQ(LoadsAsReference(path, *ref), "");
        ++loaded;
    }
    EXPECT_GE(loaded, 20) << "too few files of the corpus were loaded";
}

TEST_F(DibLoadCorpusTest, PublicCorpusBadFilesAreRefusedOrLoadedSafely)
{
    ZEB_NEED_TESTDATA();
    const std::string dir = zeb::test::TestDataDir();
    const auto files = zeb::test::ListCorpus(dir, "b");
    ASSERT_FALSE(files.empty());
    for (const std::string& name : files)
    {
        SCOPED_TRACE(name);
        ExpectLoadedSafely(dir + "/" + name);
    }
}

} // namespace
