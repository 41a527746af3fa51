/*
 * Turns DIB sections and held DIBs into plain vectors of rows, pixels or colors, so that tests can
 * compare them with simple loops. DiffSectionAndDib prefers stored bytes, from SectionRows and
 * DibRows, and falls back to colors, from SectionPixels and DibPixels, when no rows come back.
 * PixelsOf normalizes both sides' rows, so padding never counts as a difference. An empty result
 * stands for failure in the functions that read through GDI.
 */
#include "support/Sections.h"
#include "support/Blocks.h"
#include "support/BmpFiles.h"
#include "support/Gdi.h"
#include "support/ZebTest.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zeb::test
{
namespace
{

// Rounds up to whole bytes: five pixels of 4 bits are 20 bits, so 3 bytes.
size_t PixelBytes(LONG width, WORD bits)
{
    return (size_t(width) * bits + 7) / 8;
}

// The row's pixel bytes, the bits behind its last pixel cleared: they are
// padding, which no copy has to keep.
std::vector<BYTE> PixelsOf(const BYTE* row, LONG width, WORD bits)
{
    std::vector<BYTE> out(row, row + PixelBytes(width, bits));
    const unsigned used = unsigned((size_t(width) * bits) % 8);
    // Pixels fill a byte from its high bits. Five 4-bit pixels use 4 bits of the third byte, so
    // the mask is 0xF0. A width of zero leaves used at 0, and back() is not called on an empty
    // vector.
    if (used != 0)
    {
        out.back() &= BYTE(0xFF << (8 - used));
    }
    return out;
}

// DIB rows are padded to 32 bits: three 24-bit pixels are 72 bits, and (72 + 31) / 32 * 4 gives 12
// bytes.
size_t Stride(LONG width, WORD bits)
{
    return (size_t(width) * bits + 31) / 32 * 4;
}

} // namespace

DIBSECTION SectionOf(HBITMAP hSection)
{
    DIBSECTION ds;
    // For a bitmap that is no section GetObjectA fills just the BITMAP part, so the rest must
    // already be zero.
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(hSection, int(sizeof(ds)), &ds) == 0)
    {
        std::memset(&ds, 0, sizeof(ds));
    }
    return ds;
}

// GetObjectA gives a section's row count, never its row order: the rows come
// through GDI, in the section's own format, into a top-down buffer.
Rows SectionRows(HBITMAP hSection)
{
    const DIBSECTION ds = SectionOf(hSection);
    const BITMAPINFOHEADER& h = ds.dsBmih;
    if (!ds.dsBm.bmBits)
    {
        return {};
    }
    const LONG rows = ds.dsBm.bmHeight;
    const size_t stride = Stride(h.biWidth, h.biBitCount);
    // GetDIBits writes a color table behind the header for depths up to 8 bits, so there must be
    // room for 256 entries; a plain BITMAPINFO has one.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    // The negative height asks for rows from the top, whatever order the section itself uses.
    const BITMAPINFOHEADER own = Header(h.biWidth, -rows, h.biBitCount, h.biCompression);
    std::memcpy(info.data(), &own, sizeof(own));
    if (h.biCompression == BI_BITFIELDS)
    {
        // With BI_BITFIELDS the three channel masks stand where the color table would begin.
        std::memcpy(info.data() + sizeof(own), ds.dsBitfields, sizeof(ds.dsBitfields));
    }
    std::vector<BYTE> bits(stride * size_t(rows));
    HDC hdc = CreateCompatibleDC(NULL);
    // The bitmap must not be selected into a DC during GetDIBits, so hdc is passed without a
    // SelectObject.
    const int n = GetDIBits(hdc, hSection, 0, UINT(rows), bits.data(),
                            reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    DeleteDC(hdc);
    if (n != rows)
    {
        return {};
    }
    Rows out;
    for (LONG y = 0; y < rows; ++y)
    {
        out.push_back(PixelsOf(bits.data() + size_t(y) * stride, h.biWidth, h.biBitCount));
    }
    return out;
}

Rows DibRows(const CDibData& dib)
{
    const BITMAPINFOHEADER& h = *dib.m_pInfo;
    // A negative height marks a top-down DIB; here it matters for the row count alone.
    const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    Rows out;
    for (LONG y = 0; y < rows; ++y)
    {
        out.push_back(PixelsOf(dib.m_pRows[y], h.biWidth, h.biBitCount));
    }
    return out;
}

std::string DiffRows(const Rows& got, const Rows& want)
{
    // Row counts, then row lengths, are compared before the bytes, so no index runs past the
    // shorter side.
    if (got.size() != want.size())
    {
        return std::to_string(got.size()) + " rows, wanted " + std::to_string(want.size());
    }
    for (size_t y = 0; y < got.size(); ++y)
    {
        if (got[y].size() != want[y].size())
        {
            return "row " + std::to_string(y) + " has " + std::to_string(got[y].size()) +
                   " bytes, wanted " + std::to_string(want[y].size());
        }
        for (size_t i = 0; i < got[y].size(); ++i)
        {
            if (got[y][i] != want[y][i])
            {
                return "row " + std::to_string(y) + " byte " + std::to_string(i) + ": " +
                       std::to_string(got[y][i]) + ", wanted " + std::to_string(want[y][i]);
            }
        }
    }
    return "";
}

std::vector<RGBQUAD> SectionColors(HBITMAP hSection)
{
    std::vector<RGBQUAD> table(256);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, hSection);
    // GetDIBColorTable reads the section selected into the DC and returns the number of entries, 0
    // on failure, which leaves the vector empty.
    table.resize(GetDIBColorTable(dc, 0, 256, table.data()));
    SelectObject(dc, old);
    DeleteDC(dc);
    return table;
}

std::vector<RGBQUAD> DibColors(const CDibData& dib)
{
    if (!dib.m_pColors)
    {
        return {};
    }
    return std::vector<RGBQUAD>(dib.m_pColors, dib.m_pColors + dib.m_nColors);
}

bool SameColors(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b)
{
    // rgbReserved takes part in the comparison, as memcmp covers all four bytes of an entry.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(RGBQUAD)) == 0;
}

bool SectionTableHolds(const std::vector<RGBQUAD>& table, const std::vector<RGBQUAD>& colors)
{
    // The size test comes first because both memcmp and the iterator offset below need at least
    // colors.size() entries. With two colors and a table of 256, entries 2 to 255 must be zero.
    if (table.size() < colors.size() ||
        std::memcmp(table.data(), colors.data(), colors.size() * sizeof(RGBQUAD)) != 0)
    {
        return false;
    }
    return std::all_of(
        table.begin() + std::ptrdiff_t(colors.size()), table.end(), [](const RGBQUAD& q) {
            return q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0 && q.rgbReserved == 0;
        });
}

std::vector<COLORREF> DibPixels(const CDibData& dib)
{
    std::vector<COLORREF> out;
    const LONG rows = dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight;
    for (int y = 0; y < rows; ++y)
    {
        for (int x = 0; x < dib.m_pInfo->biWidth; ++x)
        {
            out.push_back(dib.GetPixel(x, y));
        }
    }
    return out;
}

std::vector<COLORREF> SectionPixels(HBITMAP hSection)
{
    const DIBSECTION ds = SectionOf(hSection);
    const LONG width = ds.dsBm.bmWidth;
    const LONG height = ds.dsBm.bmHeight;
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    // At 32 bits a row has no padding, so one DWORD per pixel matches the buffer exactly.
    bmi.bmiHeader = Header(width, -height, 32);
    std::vector<DWORD> raw(size_t(width) * size_t(height));
    HDC hdc = CreateCompatibleDC(NULL);
    const int n = GetDIBits(hdc, hSection, 0, UINT(height), raw.data(), &bmi, DIB_RGB_COLORS);
    DeleteDC(hdc);
    if (n != height)
    {
        return {};
    }
    std::vector<COLORREF> out;
    for (DWORD v : raw)
    {
        // A 32-bit DIB pixel holds red in bits 16 to 23, a COLORREF in its lowest byte, so red and
        // blue change places: 0x00FF8000 becomes 0x000080FF. The top byte is dropped.
        out.push_back(RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v)));
    }
    return out;
}

std::string DiffSectionAndDib(HBITMAP hSection, const CDibData& dib)
{
    const Rows section = SectionRows(hSection);
    if (!section.empty())
    {
        return DiffRows(section, DibRows(dib));
    }
    const std::vector<COLORREF> got = SectionPixels(hSection);
    const std::vector<COLORREF> want = DibPixels(dib);
    // std::mismatch walks want as far as got reaches, so the sizes must agree first.
    if (got.size() != want.size())
    {
        return "the section has " + std::to_string(got.size()) + " pixels, the DIB " +
               std::to_string(want.size());
    }
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    if (diff.first == got.end())
    {
        return "";
    }
    // The number counts row by row from the top: in an image four pixels wide, pixel 5 is the
    // second of the second row.
    return "pixel " + std::to_string(diff.first - got.begin()) + " differs";
}

bool GdiLoadsTopDownFiles()
{
    // Two rows of two pixels, white only at the top left.
    BmpRecipe file;
    file.width = 2;
    file.height = -2;
    file.bitCount = 8;
    file.palette = {Quad(0, 0, 0), Quad(255, 255, 255)};
    // Each row is two index bytes and two of padding. A section without the pixels would read all
    // black, and one with its rows swapped would have white third, so both fail the comparison
    // below.
    file.pixels = {1, 0, 0, 0, 0, 0, 0, 0};
    TempDir dir;
    const std::string path = dir.File("topdown.bmp");
    if (!WriteBytes(path, BuildBmp(file)))
    {
        return false;
    }
    GdiBitmap section(static_cast<HBITMAP>(
        LoadImageA(NULL, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    const COLORREF white = RGB(255, 255, 255);
    return section.Get() && SectionPixels(section.Get()) == std::vector<COLORREF>{white, 0, 0, 0};
}

std::vector<BYTE> SavedBytes(CDibData& dib, const std::string& path, BOOL bCompress)
{
    if (!dib.Save(path.c_str(), NULL, bCompress))
    {
        return {};
    }
    return ReadBytes(path);
}

} // namespace zeb::test
