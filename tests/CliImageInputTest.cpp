// zebsavebmp on PNG, JPEG, GIF and TIFF files that are part of the sources,
// run on Linux (the libraries' readers) and on Windows (the system's imaging
// component): both give the same pixels, and the same refusals.
#include "ZebSaveBmp/dib/DibData.h"

#include "support/Gdi.h"
#include "support/Sections.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <cstdlib>
#include <filesystem>

namespace
{

using zeb::test::Outcome;
using zeb::test::Quoted;

class CliImageInputTest : public zeb::test::Test
{
  protected:
    Outcome Convert(const std::string& name, const std::string& options = "")
    {
        return zeb::test::RunTool("convert " + Quoted(Input(name)) + " " + Quoted(Out()) +
                                      " --depth 24" + options,
                                  m_dir.Path());
    }
    static std::string Input(const std::string& name)
    {
        return zeb::test::NativePath(std::string(ZEB_SOURCE_DIR) + "/tests/data/inputs/" + name);
    }
    std::string Out() const
    {
        return m_dir.File("out.bmp");
    }
    bool Reads(const std::string& format)
    {
        return zeb::test::ToolReads(format, m_dir.Path());
    }
    static std::string FormatOf(const std::string& name)
    {
        const std::string suffix = name.substr(name.rfind('.') + 1);
        return suffix == "png"   ? "PNG"
               : suffix == "jpg" ? "JPEG"
               : suffix == "gif" ? "GIF"
                                 : "TIFF";
    }
    zeb::test::TempDir m_dir;
};

struct Image
{
    LONG width = 0;
    LONG height = 0;
    std::vector<COLORREF> pixels; // rows from the top
};

Image ImageOf(const std::string& path)
{
    CDibData dib;
    zeb::test::GdiBitmap section(dib.Load(path.c_str()));
    EXPECT_TRUE(section.Get()) << path;
    if (!section.Get())
    {
        return {};
    }
    return {dib.m_pInfo->biWidth, std::abs(dib.m_pInfo->biHeight), zeb::test::DibPixels(dib)};
}

// The largest difference of one channel between two images of one size.
int LargestDifference(const Image& a, const Image& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    {
        const int d[] = {GetRValue(a.pixels[i]) - GetRValue(b.pixels[i]),
                         GetGValue(a.pixels[i]) - GetGValue(b.pixels[i]),
                         GetBValue(a.pixels[i]) - GetBValue(b.pixels[i])};
        for (int channel : d)
        {
            largest = std::max(largest, std::abs(channel));
        }
    }
    return largest;
}

// Lossless inputs give their pixels exactly, with their transparency
// dropped (with a note where a pixel was not opaque) or composited; a JPEG
// file's decoders may round its transform otherwise than Pillow's libjpeg by
// a level or two.
TEST_F(CliImageInputTest, ConvertsEachFormatToThePixelsItHolds)
{
    const struct
    {
        const char* input;
        const char* options;
        const char* expected;
        int tolerance;
        bool dropped; // transparency, told on stderr
    } cases[] = {
        {"rgb.png", "", "rgb.bmp", 0, false},
        {"rgba.png", "", "rgba-dropped.bmp", 0, true},
        {"rgba.png", " --background 336699", "rgba-on-336699.bmp", 0, false},
        {"palette.gif", "", "palette.bmp", 0, false},
        {"gray.png", "", "gray.bmp", 0, false},
        {"transparent.gif", "", "transparent-dropped.bmp", 0, true},
        {"transparent.gif", " --background 336699", "transparent-gif-on-336699.bmp", 0, false},
        {"frame-on-screen.gif", "", "frame-on-screen.bmp", 0, false},
        {"frame-on-screen-transparent.gif", "", "frame-on-screen-transparent-dropped.bmp", 0, true},
        {"frame-on-screen-transparent.gif", " --background 336699",
         "frame-on-screen-transparent-on-336699.bmp", 0, false},
        {"transparent.png", "", "transparent-dropped.bmp", 0, true},
        {"transparent.png", " --background 336699", "transparent-png-on-336699.bmp", 0, false},
        {"rgb-lzw.tif", "", "rgb.bmp", 0, false},
        {"photo.jpg", "", "photo.bmp", 2, false},
        {"photo-orientation-6.jpg", "", "photo-upright.bmp", 2, false},
        {"photo-orientation-6.jpg", " --no-auto-orient", "photo.bmp", 2, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.input << c.options);
        if (!Reads(FormatOf(c.input)))
        {
            continue;
        }
        std::filesystem::remove(Out());
        const Outcome run = Convert(c.input, c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.dropped ? "zebsavebmp: note: " + Input(c.input) +
                                           ": its transparency was dropped; --background RRGGBB "
                                           "composites it on a colour\n"
                                     : "");
        const Image got = ImageOf(Out());
        const Image expected = ImageOf(Input(std::string("expected/") + c.expected));
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        ASSERT_EQ(got.pixels.size(), expected.pixels.size());
        EXPECT_LE(LargestDifference(got, expected), c.tolerance);
    }
}

// Cut files and files that claim more than their bytes can make are
// refused in words, before any memory is taken for their pixels, and leave
// no output.
TEST_F(CliImageInputTest, RefusesCutAndLyingFilesInWords)
{
    const struct
    {
        const char* input;
        const char* options;
        const char* words; // in the message on every system
    } cases[] = {
        {"cut.png", "", ": bad PNG data: "},
        {"cut.jpg", "", ": bad JPEG data: "},
        {"cut.gif", "", ": bad GIF data: "},
        {"cut.tif", "", ": bad TIFF data: "},
        {"claims-20000x20000.png", "",
         ": the image of 20000x20000 pixels is larger than the limit of 178956970 pixels; "
         "--max-pixels N raises the limit\n"},
        {"claims-20000x20000.png", " --max-pixels 400000000",
         ": bad PNG data: the file is too short for an image of 20000x20000 pixels\n"},
        {"claims-5000x5000.png", "",
         ": bad PNG data: the file is too short for an image of 5000x5000 pixels\n"},
        {"claims-5000x5000.gif", "",
         ": bad GIF data: the file is too short for an image of 5000x5000 pixels\n"},
        {"claims-5000x5000.tif", "",
         ": bad TIFF data: the file is too short for an image of 5000x5000 pixels\n"},
        {"rgb.png", " --max-pixels 34",
         ": the image of 7x5 pixels is larger than the limit of 34 pixels"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.input << c.options);
        if (!Reads(FormatOf(c.input)))
        {
            continue;
        }
        const Outcome run = Convert(c.input, c.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("zebsavebmp: cannot read ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("unknown error"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(Out()));
    }
}

} // namespace
