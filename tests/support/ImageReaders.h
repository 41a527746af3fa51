// BMP readers that we did not write, run as programs: ImageMagick, Pillow
// (Debian's, through /usr/bin/python3) and netpbm's bmptopnm. Each decodes
// files to 8-bit RGB, which the tests hold against their own reading.
#pragma once

#include "support/BmpColors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zeb::test
{

enum class ImageReader
{
    ImageMagick,
    Pillow,
    Netpbm,
};

constexpr ImageReader kImageReaders[] = {ImageReader::ImageMagick, ImageReader::Pillow,
                                         ImageReader::Netpbm};

const char* ReaderName(ImageReader reader);

// Whether the reader can be run; when not, *pWhy says what is missing and
// which Debian package brings it.
bool ReaderInstalled(ImageReader reader, std::string* pWhy);

// Whether a missing reader fails the tests instead of skipping them: the
// environment variable ZEB_CI is 1 (CI installs every reader).
bool ReadersRequired();

// Whether the reader is known to decode files of the image's format
// faithfully: ImageMagick and Pillow every one (Pillow's BI_RLE4 only
// without absolute runs of odd length, which our encoder never writes),
// bmptopnm palette and run-length images.
bool ReaderTakes(ImageReader reader, const BmpColors& image);

struct Decoding
{
    std::optional<RgbImage> image;
    std::string error; // why there is no image
};

// Each file as the reader decodes it, in the order given.
std::vector<Decoding> DecodeWith(ImageReader reader, const std::vector<std::string>& paths);

// "" when the reader shows, for every file it takes, the colours of our own
// reading; else one line per file that it shows otherwise or cannot read.
// *pChecked counts the files held against the reader.
std::string CheckWithReader(ImageReader reader, const std::vector<std::string>& paths,
                            size_t* pChecked);

// The binary PNM image (P4, P5 or P6 of maxval 255) at *pPos in the bytes, as
// RGB; *pPos moves behind it. nullopt with the reason when there is none.
std::optional<RgbImage> ParsePnm(const std::string& bytes, size_t* pPos, std::string* pWhy);

} // namespace zeb::test

// Ends the current test when the reader is missing: a skip, or a failure when
// the readers are required.
#define ZEB_NEED_READER(reader)                                                                    \
    do                                                                                             \
    {                                                                                              \
        std::string zebWhyMissing;                                                                 \
        if (!zeb::test::ReaderInstalled(reader, &zebWhyMissing))                                   \
        {                                                                                          \
            if (zeb::test::ReadersRequired())                                                      \
            {                                                                                      \
                FAIL() << zebWhyMissing << " (ZEB_CI=1 requires every reader)";                    \
            }                                                                                      \
            GTEST_SKIP() << zebWhyMissing;                                                         \
        }                                                                                          \
    } while (0)
