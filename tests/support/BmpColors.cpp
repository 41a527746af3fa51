/*
 * Turns the bytes of a .bmp file into a list of stored channel values and compares that list with
 * the RGB image another reader gave. ReadBmpColors checks the header with KnownFormat and the
 * sizes with CheckLayout before ReadIndexed or ReadDirect touches the table, masks or pixels;
 * those two rely on the checks for their bounds. Failures travel as a text reason beside an empty
 * result. CompareColors then allows for the rounding that widening a narrow channel to 8 bits
 * brings.
 */
#include "support/BmpColors.h"

#include "support/Bitmaps.h"
#include "support/Gdi.h"

#include <bit>
#include <cstring>
#include <sstream>

namespace zeb::test
{
namespace
{

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

// Lets a caller return the empty result and set the reason in one statement; pWhy may be null.
std::optional<BmpColors> Fail(std::string* pWhy, const std::string& why)
{
    if (pWhy)
    {
        *pWhy = why;
    }
    return std::nullopt;
}

DWORD Le32(const std::vector<BYTE>& b, size_t at)
{
    // Assembled byte by byte because the fields of the file header are not aligned: bfSize sits at
    // offset 2. The caller makes sure that at + 3 is inside the file.
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

struct Channel
{
    DWORD mask = 0;
    int shift = 0;
    int bits = 0;
};

Channel ChannelOf(DWORD mask)
{
    Channel c;
    c.mask = mask;
    // A zero mask keeps shift and bits at 0. countr_zero would give 32 for it, too far to shift a
    // DWORD.
    if (mask != 0)
    {
        // The mask 0x03E0 gives shift 5 and 5 bits.
        c.shift = std::countr_zero(mask);
        c.bits = std::popcount(mask);
    }
    return c;
}

BYTE Extract(const Channel& c, DWORD raw)
{
    // The value is not widened: 0x7C00 under the mask 0x7C00 gives 31. It fits a BYTE because
    // ReadDirect refuses channels of more than 8 bits.
    return BYTE((raw & c.mask) >> c.shift);
}

std::array<Channel, 3> ChannelsOf(const BITMAPINFOHEADER& bi, const DWORD* pMasks)
{
    if (bi.biCompression == BI_BITFIELDS)
    {
        return {ChannelOf(pMasks[0]), ChannelOf(pMasks[1]), ChannelOf(pMasks[2])};
    }
    // Without masks, 16-bit pixels are 5-5-5 and the top bit is unused. The deeper formats hold
    // 0x00RRGGBB.
    if (bi.biBitCount == 16)
    {
        return {ChannelOf(0x7C00), ChannelOf(0x03E0), ChannelOf(0x001F)};
    }
    return {ChannelOf(0xFF0000), ChannelOf(0xFF00), ChannelOf(0xFF)};
}

// Palette indices of every pixel, top row first; empty with the reason when
// the pixels are not all there.
std::vector<BYTE> IndicesOf(const std::vector<BYTE>& file, const BITMAPINFOHEADER& bi,
                            size_t offBits, std::string* pWhy)
{
    const int height = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
    std::vector<BYTE> indices;
    if (bi.biCompression == BI_RLE4 || bi.biCompression == BI_RLE8)
    {
        // A run-length image has to be stored bottom-up, so a negative height counts as broken.
        // The size is tested before DecodeRle gets the pointer.
        if (bi.biHeight < 0 || offBits + bi.biSizeImage > file.size() ||
            !DecodeRle(file.data() + offBits, bi.biSizeImage, bi.biCompression, bi.biWidth, height,
                       &indices))
        {
            *pWhy = "the run-length stream is broken";
            indices.clear();
        }
        return indices;
    }
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < bi.biWidth; ++x)
        {
            indices.push_back(BYTE(RawPixel(&bi, file.data() + offBits, x, y)));
        }
    }
    return indices;
}

std::optional<BmpColors> ReadIndexed(const std::vector<BYTE>& file, const BITMAPINFOHEADER& bi,
                                     BmpColors image, size_t offBits, std::string* pWhy)
{
    // A biClrUsed of 0 stands for the full table, 16 colours at 4 bits for example. CheckLayout
    // counts the same way.
    const size_t nColors = bi.biClrUsed ? bi.biClrUsed : size_t(1) << bi.biBitCount;
    const BYTE* table = file.data() + kFileHeaderSize + kInfoHeaderSize;
    // IndicesOf writes its reason without testing the pointer, so it gets a local string and Fail
    // deals with a null pWhy.
    std::string why;
    const std::vector<BYTE> indices = IndicesOf(file, bi, offBits, &why);
    // An empty list can only mean failure here, as KnownFormat has ruled out images without
    // pixels.
    if (indices.empty())
    {
        return Fail(pWhy, why);
    }
    for (size_t i = 0; i < indices.size(); ++i)
    {
        // A table may be shorter than the bit depth allows: with 5 colours at 4 bits, indices 5 to
        // 15 have no entry to read.
        if (indices[i] >= nColors)
        {
            return Fail(pWhy, "pixel " + std::to_string(i) + " has index " +
                                  std::to_string(indices[i]) + " beyond the colour table");
        }
        const BYTE* q = table + 4 * indices[i];
        // Table entries are stored blue, green, red, reserved; pixels are kept red first.
        image.pixels.push_back({q[2], q[1], q[0]});
    }
    return image;
}

std::optional<BmpColors> ReadDirect(const std::vector<BYTE>& file, const BITMAPINFOHEADER& bi,
                                    BmpColors image, size_t offBits, std::string* pWhy)
{
    DWORD masks[3] = {0, 0, 0};
    if (bi.biCompression == BI_BITFIELDS)
    {
        // With a 40-byte header the three masks follow it directly, where an indexed image has its
        // colour table.
        std::memcpy(masks, file.data() + kFileHeaderSize + kInfoHeaderSize, sizeof(masks));
    }
    const std::array<Channel, 3> channels = ChannelsOf(bi, masks);
    for (int k = 0; k < 3; ++k)
    {
        if (channels[k].bits > 8)
        {
            return Fail(pWhy, "a channel wider than 8 bits");
        }
        image.channelBits[k] = channels[k].bits;
    }
    for (LONG y = 0; y < image.height; ++y)
    {
        for (LONG x = 0; x < image.width; ++x)
        {
            const DWORD raw = RawPixel(&bi, file.data() + offBits, x, y);
            image.pixels.push_back(
                {Extract(channels[0], raw), Extract(channels[1], raw), Extract(channels[2], raw)});
        }
    }
    return image;
}

// The table and masks end where the pixels begin; the file holds them all.
std::string CheckLayout(const std::vector<BYTE>& file, const BITMAPINFOHEADER& bi)
{
    const size_t offBits = Le32(file, 10);
    const size_t masks = bi.biCompression == BI_BITFIELDS ? 12 : 0;
    const size_t colors =
        bi.biBitCount <= 8 ? 4 * (bi.biClrUsed ? bi.biClrUsed : size_t(1) << bi.biBitCount) : 0;
    // The pixels must follow without a gap. A 4-bit image with a full table needs 14 + 40 + 64 =
    // 118, a 16-bit one with masks 14 + 40 + 12 = 66.
    if (offBits != kFileHeaderSize + kInfoHeaderSize + masks + colors)
    {
        return "bfOffBits " + std::to_string(offBits) + " is not behind the colour table";
    }
    if (Le32(file, 2) != file.size())
    {
        return "bfSize " + std::to_string(Le32(file, 2)) + " but the file has " +
               std::to_string(file.size()) + " bytes";
    }
    const size_t height = size_t(bi.biHeight < 0 ? -int64_t(bi.biHeight) : bi.biHeight);
    // Only run-length images take their size from biSizeImage; for the others it is worked out
    // from the dimensions, so the header field is not consulted.
    const size_t pixels = (bi.biCompression == BI_RLE4 || bi.biCompression == BI_RLE8)
                              ? bi.biSizeImage
                              : DwordStride(bi.biWidth, bi.biBitCount) * height;
    if (offBits + pixels > file.size())
    {
        return "the pixels run past the end of the file";
    }
    return "";
}

bool KnownFormat(const BITMAPINFOHEADER& bi)
{
    const WORD b = bi.biBitCount;
    const bool depth = b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32;
    const bool rle =
        (bi.biCompression == BI_RLE8 && b == 8) || (bi.biCompression == BI_RLE4 && b == 4);
    const bool fields = bi.biCompression == BI_BITFIELDS && (b == 16 || b == 32);
    // The colour count is limited only up to 8 bits, where it sizes the table; the test of b first
    // also keeps the shift small.
    return depth && bi.biPlanes == 1 && bi.biWidth > 0 && bi.biHeight != 0 &&
           (bi.biCompression == BI_RGB || rle || fields) && (b > 8 || bi.biClrUsed <= (1u << b));
}

} // namespace

std::optional<BmpColors> ReadBmpColors(const std::vector<BYTE>& file, std::string* pWhy)
{
    // The length is tested first, so the signature and the whole 40-byte header can be read
    // without further checks.
    if (file.size() < kFileHeaderSize + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M')
    {
        return Fail(pWhy, "not a .bmp file");
    }
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, file.data() + kFileHeaderSize, sizeof(bi));
    if (bi.biSize != kInfoHeaderSize || !KnownFormat(bi))
    {
        return Fail(pWhy, "not a 40-byte header of a format the tests know");
    }
    if (const std::string bad = CheckLayout(file, bi); !bad.empty())
    {
        return Fail(pWhy, bad);
    }
    BmpColors image;
    image.width = bi.biWidth;
    image.height = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
    image.bitCount = bi.biBitCount;
    image.compression = bi.biCompression;
    const size_t offBits = Le32(file, 10);
    return image.Indexed() ? ReadIndexed(file, bi, image, offBits, pWhy)
                           : ReadDirect(file, bi, image, offBits, pWhy);
}

namespace
{

// Whether an 8-bit value is a faithful widening of an n-bit one: within 1
// of v * 255 / (2^n - 1).
bool SameChannel(int ours, int bits, int theirs)
{
    if (bits >= 8)
    {
        return ours == theirs;
    }
    // An absent channel must show as 0. The formula below would reject even that, because top
    // would be 0.
    if (bits == 0)
    {
        return theirs == 0;
    }
    const int top = (1 << bits) - 1;
    // Both sides are multiplied by top to stay in whole numbers. For 17 of 5 bits the exact value
    // is 139.84: 139 gives -26 and 140 gives 5, both within 31, while 138 gives -57 and fails.
    const int distance = theirs * top - ours * 255;
    return distance > -top && distance < top;
}

} // namespace

std::string CompareColors(const BmpColors& ours, const RgbImage& theirs)
{
    if (theirs.width != ours.width || theirs.height != ours.height)
    {
        return "size " + std::to_string(theirs.width) + " x " + std::to_string(theirs.height) +
               " instead of " + std::to_string(ours.width) + " x " + std::to_string(ours.height);
    }
    // Guarantees three bytes for each pixel, which the indexing in the loop depends on.
    if (theirs.rgb.size() != 3 * ours.pixels.size())
    {
        return "the reader gave " + std::to_string(theirs.rgb.size()) + " bytes of pixels";
    }
    size_t differing = 0;
    std::ostringstream first;
    for (size_t i = 0; i < ours.pixels.size(); ++i)
    {
        const uint8_t* t = &theirs.rgb[3 * i];
        bool same = true;
        for (int k = 0; k < 3; ++k)
        {
            same = same && SameChannel(ours.pixels[i][k], ours.channelBits[k], t[k]);
        }
        // The counter goes up for each differing pixel, but only the first one is described.
        if (!same && differing++ == 0)
        {
            first << "pixel (" << i % ours.width << ", " << i / ours.width << ") shows "
                  << int(t[0]) << "," << int(t[1]) << "," << int(t[2]) << " for "
                  << int(ours.pixels[i][0]) << "," << int(ours.pixels[i][1]) << ","
                  << int(ours.pixels[i][2]) << " of " << ours.channelBits[0] << "-"
                  << ours.channelBits[1] << "-" << ours.channelBits[2] << " bits";
        }
    }
    if (differing == 0)
    {
        return "";
    }
    return first.str() + " (" + std::to_string(differing) + " of " +
           std::to_string(ours.pixels.size()) + " pixels differ)";
}

} // namespace zeb::test
