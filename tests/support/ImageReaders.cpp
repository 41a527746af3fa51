/*
 * Holds the project's own reading of BMP files against the output of external decoders.
 * CheckWithReader reads the paths, keeps the images the reader takes, hands them to DecodeWith and
 * compares the two results index by index. DecodeWith starts one process per file, or a single one
 * for all files with Pillow; both ways end in ParsePnm, which moves a position forward so that
 * several images can follow one another in one output. The search for installed readers runs once
 * and its result is shared by all later calls.
 */
#include "support/ImageReaders.h"

#include "support/BmpFiles.h"
#include "support/Tool.h"
#include "support/ZebTest.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zeb::test
{
namespace
{

constexpr char kPython[] = "/usr/bin/python3";

// Decodes every file named on its command line and writes, for each in turn,
// a binary PPM image or a line "E <reason>".
constexpr char kPillowScript[] = R"(import sys
from PIL import Image
out = sys.stdout.buffer
for path in sys.argv[1:]:
    try:
        with Image.open(path) as im:
            rgb = im.convert("RGB")
        out.write(b"P6\n%d %d\n255\n" % rgb.size + rgb.tobytes())
    except Exception as e:
        out.write(b"E " + repr(e).replace("\n", " ").encode() + b"\n")
)";

// The path of an executable on PATH, or "" when there is none.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
    {
        // An empty PATH entry means the current directory, so "/a::/b" tries /a, then ".", then
        // /b.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st
        {
        };
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
        {
            return candidate;
        }
    }
    return "";
}

// Runs the words as one command, no word taken apart by the shell.
Outcome RunProgram(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& w : words)
    {
        line += Quoted(w) + " ";
    }
    const TempDir scratch;
    // Standard input is empty, so a program that tries to read it sees end of file instead of
    // waiting. The scratch directory object lives until the command has finished.
    return RunShell(line + "</dev/null", scratch.Path());
}

struct Installation
{
    std::vector<std::string> command; // empty when the reader is missing
    std::string why;
};

Installation FindImageMagick()
{
    if (const std::string magick = FindProgram("magick"); !magick.empty())
    {
        return {{magick}, ""};
    }
    const std::string convert = FindProgram("convert");
    // Other programs may bear the name convert, so it counts as found when its version text names
    // ImageMagick.
    if (!convert.empty() &&
        RunProgram({convert, "-version"}).out.find("ImageMagick") != std::string::npos)
    {
        return {{convert}, ""};
    }
    return {{}, "ImageMagick is not installed (Debian package imagemagick)"};
}

Installation FindPillow()
{
    // With -I Python ignores the PYTHON variables and the user's own site directory, so the probe
    // and the later decoding see the same modules. Importing the plugin tests the interpreter and
    // Pillow at once.
    if (RunProgram({kPython, "-I", "-c", "import PIL.BmpImagePlugin"}).status == 0)
    {
        // Arguments after the -c script become sys.argv[1:], which is why callers can simply
        // append paths to this command.
        return {{kPython, "-I", "-c", kPillowScript}, ""};
    }
    return {{},
            std::string("Pillow is not installed for ") + kPython +
                " (Debian package python3-pil)"};
}

Installation FindNetpbm()
{
    if (const std::string bmptopnm = FindProgram("bmptopnm"); !bmptopnm.empty())
    {
        return {{bmptopnm}, ""};
    }
    return {{}, "netpbm's bmptopnm is not installed (Debian package netpbm)"};
}

const Installation& InstallationOf(ImageReader reader)
{
    // The first call probes all three readers, whichever one is asked for, and later changes to
    // PATH go unnoticed. The map lives as long as the process, so references into it stay valid.
    static const std::map<ImageReader, Installation> found = {
        {ImageReader::ImageMagick, FindImageMagick()},
        {ImageReader::Pillow, FindPillow()},
        {ImageReader::Netpbm, FindNetpbm()},
    };
    return found.at(reader);
}

Decoding DecodeOne(const std::vector<std::string>& command, const std::string& path)
{
    const Outcome run = RunProgram(command);
    Decoding d;
    std::string why;
    size_t pos = 0;
    // The output of a failed run is not parsed, even if it holds an image. The reason then stays
    // empty and the message relies on the exit status and the error stream.
    if (run.status == 0)
    {
        d.image = ParsePnm(run.out, &pos, &why);
    }
    if (!d.image)
    {
        d.error = path + ": exit status " + std::to_string(run.status) + ", " +
                  (run.err.empty() ? why : run.err);
    }
    return d;
}

std::vector<Decoding> DecodeEach(ImageReader reader, const std::vector<std::string>& paths)
{
    const std::vector<std::string>& base = InstallationOf(reader).command;
    std::vector<Decoding> all;
    for (const std::string& path : paths)
    {
        std::vector<std::string> command = base;
        // Switching alpha off and asking for 8-bit samples yields the P6 image of maxval 255 that
        // ParsePnm accepts.
        if (reader == ImageReader::ImageMagick)
        {
            // The decoder is named: no guessing from the contents.
            command.insert(command.end(), {"BMP:" + path, "-alpha", "off", "-depth", "8", "ppm:-"});
        }
        else
        {
            command.push_back(path);
        }
        all.push_back(DecodeOne(command, path));
    }
    return all;
}

// One interpreter for all files: starting Python is what takes the time.
std::vector<Decoding> DecodeWithPillow(const std::vector<std::string>& paths)
{
    std::vector<std::string> command = InstallationOf(ImageReader::Pillow).command;
    command.insert(command.end(), paths.begin(), paths.end());
    const Outcome run = RunProgram(command);
    std::vector<Decoding> all;
    size_t pos = 0;
    for (const std::string& path : paths)
    {
        Decoding d;
        // If the interpreter stopped early, pos may equal the output's size; the comparison then
        // sees an empty string and ParsePnm reports a missing image for this path and those after
        // it.
        if (run.out.compare(pos, 2, "E ") == 0)
        {
            const size_t end = run.out.find('\n', pos);
            // The script keeps a reason on one line. For "E bad\n" at pos 0 the newline is at 5,
            // so three characters from 2 on give "bad" and pos becomes 6.
            d.error = path + ": " + run.out.substr(pos + 2, end - pos - 2);
            pos = end == std::string::npos ? run.out.size() : end + 1;
        }
        else
        {
            std::string why;
            // On failure pos stays where it was, so one damaged record also fails the paths behind
            // it rather than pairing them with the wrong image.
            d.image = ParsePnm(run.out, &pos, &why);
            if (!d.image)
            {
                d.error = path + ": " + why + "; exit status " + std::to_string(run.status) + ", " +
                          run.err;
            }
        }
        all.push_back(std::move(d));
    }
    return all;
}

// Skips blanks and comments, then reads a decimal number; -1 when there is none.
long PnmNumber(const std::string& b, size_t* pPos)
{
    size_t& i = *pPos;
    while (i < b.size() && (std::isspace(static_cast<unsigned char>(b[i])) || b[i] == '#'))
    {
        if (b[i] == '#')
        {
            // Stops on the newline itself, which the next round skips as a blank.
            i = b.find('\n', i);
            i = i == std::string::npos ? b.size() : i;
        }
        else
        {
            ++i;
        }
    }
    long n = -1;
    // The bound ends the loop after at most seven significant digits, so n stays at or below
    // 9999999 and fits the int it is later cast to.
    while (i < b.size() && std::isdigit(static_cast<unsigned char>(b[i])) && n < 1000000)
    {
        // The first digit replaces the -1 that stands for no number: "25" gives 2, then 20 + 5.
        n = (n < 0 ? 0 : 10 * n) + (b[i++] - '0');
    }
    return n;
}

std::optional<RgbImage> Fail(std::string* pWhy, const std::string& why)
{
    *pWhy = why;
    return std::nullopt;
}

// Reads without bounds checks, so the caller must have made sure that the whole raster lies in b
// from at on. P6 samples are copied, while a P5 sample or P4 bit is repeated in the three
// channels.
void ExpandRaster(const std::string& b, size_t at, char kind, RgbImage* pImage)
{
    const size_t w = size_t(pImage->width);
    const size_t pbmStride = (w + 7) / 8;
    pImage->rgb.resize(3 * w * size_t(pImage->height));
    for (size_t y = 0; y < size_t(pImage->height); ++y)
    {
        for (size_t x = 0; x < w; ++x)
        {
            uint8_t* out = &pImage->rgb[3 * (y * w + x)];
            if (kind == '6')
            {
                for (int k = 0; k < 3; ++k)
                {
                    out[k] = uint8_t(b[at + 3 * (y * w + x) + k]);
                }
                continue;
            }
            // P4 rows are padded to whole bytes, the leftmost pixel is the high bit, and a set bit
            // is black. With w = 10 the stride is 2, and x = 9 is bit 6 of the row's second byte.
            const uint8_t v = kind == '5' ? uint8_t(b[at + y * w + x])
                              : (uint8_t(b[at + y * pbmStride + x / 8]) >> (7 - x % 8)) & 1 ? 0
                                                                                            : 255;
            out[0] = out[1] = out[2] = v;
        }
    }
}

} // namespace

const char* ReaderName(ImageReader reader)
{
    switch (reader)
    {
    case ImageReader::ImageMagick:
        return "ImageMagick";
    case ImageReader::Pillow:
        return "Pillow";
    case ImageReader::Netpbm:
        return "netpbm's bmptopnm";
    }
    return "?";
}

bool ReaderInstalled(ImageReader reader, std::string* pWhy)
{
    const Installation& found = InstallationOf(reader);
    // The reason is written only for a missing reader, and callers that don't need it may pass
    // null.
    if (found.command.empty() && pWhy)
    {
        *pWhy = found.why;
    }
    return !found.command.empty();
}

bool ReadersRequired()
{
    const char* ci = std::getenv("ZEB_CI");
    return ci && std::string(ci) == "1";
}

bool ReaderTakes(ImageReader reader, const BmpColors& image)
{
    switch (reader)
    {
    case ImageReader::ImageMagick:
        return true;
    case ImageReader::Pillow:
        return true;
    case ImageReader::Netpbm:
        return image.Indexed();
    }
    return false;
}

std::vector<Decoding> DecodeWith(ImageReader reader, const std::vector<std::string>& paths)
{
    if (paths.empty() || !ReaderInstalled(reader, nullptr))
    {
        // Even without the reader there is one result per path, so callers can index the answer by
        // path.
        return std::vector<Decoding>(paths.size(), Decoding{std::nullopt, "not installed"});
    }
    return reader == ImageReader::Pillow ? DecodeWithPillow(paths) : DecodeEach(reader, paths);
}

std::string CheckWithReader(ImageReader reader, const std::vector<std::string>& paths,
                            size_t* pChecked)
{
    std::string problems;
    std::vector<std::string> taken;
    std::vector<BmpColors> ours;
    for (const std::string& path : paths)
    {
        std::string why;
        std::optional<BmpColors> image = ReadBmpColors(ReadBytes(path), &why);
        if (!image)
        {
            problems += path + ": our own reading: " + why + "\n";
        }
        else if (ReaderTakes(reader, *image))
        {
            // Both lists grow together, so index i means the same file in taken, ours and theirs.
            // A file that our own reading rejects becomes a problem line and is left out of
            // *pChecked.
            taken.push_back(path);
            ours.push_back(std::move(*image));
        }
    }
    const std::vector<Decoding> theirs = DecodeWith(reader, taken);
    for (size_t i = 0; i < taken.size(); ++i)
    {
        if (!theirs[i].image)
        {
            problems += theirs[i].error + "\n";
            continue;
        }
        if (const std::string d = CompareColors(ours[i], *theirs[i].image); !d.empty())
        {
            problems += taken[i] + ": " + d + "\n";
        }
    }
    *pChecked = taken.size();
    return problems;
}

std::optional<RgbImage> ParsePnm(const std::string& b, size_t* pPos, std::string* pWhy)
{
    size_t i = *pPos;
    if (b.size() < i + 2 || b[i] != 'P' || (b[i + 1] != '4' && b[i + 1] != '5' && b[i + 1] != '6'))
    {
        return Fail(pWhy, "no binary PNM image");
    }
    const char kind = b[i + 1];
    i += 2;
    RgbImage image;
    image.width = int(PnmNumber(b, &i));
    image.height = int(PnmNumber(b, &i));
    // P4 has no maxval field; 255 lets it pass the check shared with the other two kinds.
    const long maxval = kind == '4' ? 255 : PnmNumber(b, &i);
    if (image.width <= 0 || image.height <= 0 || maxval != 255 || i >= b.size() ||
        !std::isspace(static_cast<unsigned char>(b[i])))
    {
        return Fail(pWhy, "a PNM header that is not of 8-bit samples");
    }
    // Exactly one white-space byte ends the header. Skipping more could eat raster bytes that
    // happen to have the value of a blank.
    ++i;
    const size_t w = size_t(image.width);
    const size_t h = size_t(image.height);
    // A 10 by 3 image takes 6 bytes as P4, 30 as P5 and 90 as P6.
    const size_t raster = kind == '4' ? (w + 7) / 8 * h : kind == '5' ? w * h : 3 * w * h;
    // This check is what allows ExpandRaster to index freely. Since i was below the size before
    // its increment, the subtraction cannot wrap.
    if (b.size() - i < raster)
    {
        return Fail(pWhy, "the PNM raster is cut short");
    }
    ExpandRaster(b, i, kind, &image);
    *pPos = i + raster;
    return image;
}

} // namespace zeb::test
