// Images that are not .bmp files, read into a .bmp file in memory so that the
// program handles every input through one path. The format is chosen by the
// bytes, never by the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zeb::input
{

enum class Format
{
    Bmp,
    Png,
    Pnm, // PBM, PGM, PPM (plain and raw) and PAM: P1 to P7
    Jpeg,
    Gif,
    Tiff, // and BigTIFF
    Webp,
    Unknown,
};

// What the first bytes say the file is.
Format Sniff(std::span<const std::uint8_t> bytes);

// The name users know the format by ("BMP", "PNG", "PNM", "JPEG", ...).
const char* FormatName(Format format);

// Whether this build reads the format at all (a build may leave one out).
bool CanRead(Format format);

struct DecodeOptions
{
    // Alpha is dropped unless a background is given; then every pixel is
    // composited on it. 0xRRGGBB.
    std::optional<std::uint32_t> background;
    // Images of more pixels are refused before their pixels are decoded.
    std::uint64_t maxPixels = 0; // 0: no limit
    // A JPEG file is turned as its EXIF orientation says, as cameras mean
    // it to be seen; false keeps the rows as stored.
    bool autoOrient = true;
    // Told on the decoding thread, while it decodes, that rows [0, rows)
    // from the top of the packed DIB at `dib` (its 40-byte header first)
    // hold their final pixels, so that work on them can start before the
    // last row is in. Every row has been reported when a decoding succeeds;
    // an interlaced image, whose rows are final only after the last pass,
    // reports them all at once.
    std::function<void(const std::uint8_t* dib, std::uint32_t rows)> onRowsFinal;
};

struct Decoded
{
    // A complete .bmp file (14-byte file header, 40-byte info header, colour
    // table, bottom-up rows): 1 bit for bilevel images, 8 bits with a gray or
    // the image's own table for gray and palette images, 24 bits otherwise.
    std::vector<std::uint8_t> bmp;
    // "" on success, else what is wrong with the input, in words.
    std::string error;
    // The input's own description, for -v and info ("PNG 8-bit RGBA", ...).
    std::string source;
    // The refusal was the pixel limit (the caller may say how to raise it).
    bool tooManyPixels = false;
    // Memory ran out while decoding.
    bool outOfMemory = false;
    // The input's alpha (or transparent colour) held a pixel that was not
    // opaque, and was dropped, as no background was given.
    bool alphaDropped = false;
};

// Decodes a PNG, PNM/PAM, JPEG, GIF (its first frame), TIFF (its first
// image) or WebP file held in memory, or a .bmp file with its
// alpha composited (the library holds other .bmp files itself). Bytes of
// another format give an error.
Decoded DecodeToBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// Whether the bytes are a .bmp file whose channel masks include alpha.
bool BmpHasAlpha(std::span<const std::uint8_t> bytes);
// Whether they are one whose alpha is below opaque in a pixel that the file
// holds.
bool BmpAlphaShows(std::span<const std::uint8_t> bytes);

// Memory for the packed DIB (the .bmp file less its 14-byte file header) of
// `size` bytes, all zero, that the caller keeps; nullptr when there is none.
// Called at most once, after the header has been read and accepted.
using DibAllocator = std::function<std::uint8_t*(std::size_t size)>;

// The same decoding, written straight into the caller's memory (a global
// block the caller will attach, say), which saves a copy of the image.
// Decoded::bmp stays empty; the memory holds the packed DIB when error is
// "". A nullptr from `allocate` fails with outOfMemory.
Decoded DecodeToDib(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                    const DibAllocator& allocate);

} // namespace zeb::input
