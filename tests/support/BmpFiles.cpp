/*
 * Assembles .bmp files field by field from a BmpRecipe, without checking that the fields agree, so
 * tests can also make inconsistent files. BuildBmp joins the information header, trailing masks,
 * colour table, gap and pixels, and puts the 14-byte file header in front once the sizes are
 * known. The remaining functions patch, write and read such byte lists. Numbers are written low
 * byte first, whatever the machine's own order.
 */
#include "support/BmpFiles.h"

#include <fstream>
#include <iterator>

namespace zeb::test
{
namespace
{

void AppendWord(std::vector<BYTE>& out, WORD v)
{
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}

void AppendDword(std::vector<BYTE>& out, DWORD v)
{
    AppendWord(out, WORD(v));
    AppendWord(out, WORD(v >> 16));
}

std::vector<BYTE> InfoHeader(const BmpRecipe& s)
{
    std::vector<BYTE> h;
    AppendDword(h, s.headerSize);
    // The 12-byte header ends after four WORDs: 4 + 4 * 2 = 12. It has no compression or colour
    // count.
    if (s.headerSize == 12)
    {
        AppendWord(h, WORD(s.width));
        AppendWord(h, WORD(s.height));
        AppendWord(h, s.planes);
        AppendWord(h, s.bitCount);
        return h;
    }
    AppendDword(h, DWORD(s.width));
    AppendDword(h, DWORD(s.height));
    AppendWord(h, s.planes);
    AppendWord(h, s.bitCount);
    AppendDword(h, s.compression);
    AppendDword(h, 0); // biSizeImage
    AppendDword(h, 2835);
    AppendDword(h, 2835);
    AppendDword(h, s.clrUsed);
    AppendDword(h, 0); // biClrImportant
    const bool windows = s.headerSize != 16 && s.headerSize != 64;
    // Masks go in while there is room: none at 40 bytes, three at 52, four at 56.
    for (size_t i = 0; windows && i < s.masks.size() && h.size() + 4 <= s.headerSize; ++i)
    {
        AppendDword(h, s.masks[i]);
    }
    if (s.headerSize == 124)
    {
        // Fills up to offset 112, where the 124-byte header keeps the position and then the size
        // of the colour profile.
        h.resize(112, 0);
        AppendDword(h, s.profileData);
        AppendDword(h, s.profileSize);
    }
    // Cuts as well as pads: a 16-byte header keeps the fields up to the bit count, and a 64-byte
    // one gets zeros behind the first 40 bytes.
    h.resize(s.headerSize, 0);
    return h;
}

std::vector<BYTE> TrailingMasks(const BmpRecipe& s)
{
    std::vector<BYTE> m;
    if (s.headerSize < 52)
    {
        for (DWORD mask : s.masks)
        {
            AppendDword(m, mask);
        }
    }
    return m;
}

std::vector<BYTE> ColourTable(const BmpRecipe& s)
{
    std::vector<BYTE> t;
    for (const RGBQUAD& q : s.palette)
    {
        t.push_back(q.rgbBlue);
        t.push_back(q.rgbGreen);
        t.push_back(q.rgbRed);
        // Entries are 3 bytes with the 12-byte header and 4 with the others.
        if (s.headerSize != 12)
        {
            t.push_back(q.rgbReserved);
        }
    }
    return t;
}

} // namespace

std::vector<BYTE> BuildBmp(const BmpRecipe& s)
{
    std::vector<BYTE> body = InfoHeader(s);
    const std::vector<BYTE> masks = TrailingMasks(s);
    const std::vector<BYTE> table = ColourTable(s);
    body.insert(body.end(), masks.begin(), masks.end());
    body.insert(body.end(), table.begin(), table.end());
    body.insert(body.end(), s.gap.begin(), s.gap.end());
    // Taken before the pixels are appended, so body.size() is still their position. An explicit
    // offBits changes only the field, not where the pixels go.
    const DWORD offBits = s.offBits.value_or(DWORD(14 + body.size()));
    body.insert(body.end(), s.pixels.begin(), s.pixels.end());

    std::vector<BYTE> file;
    // Low byte first, this gives the letters B and M.
    AppendWord(file, 0x4D42);
    AppendDword(file, DWORD(14 + body.size()));
    AppendDword(file, 0);
    AppendDword(file, offBits);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void PutDword(std::vector<BYTE>& bytes, size_t offset, DWORD value)
{
    for (int i = 0; i < 4; ++i)
    {
        // at() throws when the offset lies outside the file, so a wrong patch position fails the
        // test instead of corrupting memory.
        bytes.at(offset + i) = BYTE(value >> (8 * i));
    }
}

void PutWord(std::vector<BYTE>& bytes, size_t offset, WORD value)
{
    bytes.at(offset) = BYTE(value);
    bytes.at(offset + 1) = BYTE(value >> 8);
}

RGBQUAD Quad(BYTE r, BYTE g, BYTE b)
{
    RGBQUAD q{};
    q.rgbRed = r;
    q.rgbGreen = g;
    q.rgbBlue = b;
    return q;
}

bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    // If the file cannot be opened the stream is already in a failed state, write does nothing and
    // the result is false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<BYTE> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<BYTE> AlphaBmp(std::optional<BYTE> alpha)
{
    BmpRecipe s;
    s.width = 3;
    s.bitCount = 32;
    s.compression = BI_ALPHABITFIELDS;
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // Four bytes a pixel in the order blue, green, red, alpha, as the masks above lay down. The
    // alpha is therefore every fourth byte, starting at 3.
    s.pixels = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
    if (alpha)
    {
        for (size_t i = 3; i < s.pixels.size(); i += 4)
        {
            s.pixels[i] = *alpha;
        }
    }
    return BuildBmp(s);
}

} // namespace zeb::test
