// Reading back what a DIB section or a held DIB holds, row by row from the
// top, for tests that compare the two.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/win32.h"

#include <string>
#include <vector>

namespace zeb::test
{

// The section's record; zero when GetObjectA refuses the handle.
DIBSECTION SectionOf(HBITMAP hSection);

// Rows from the top, padding excluded: the pixel bytes as stored, the bits
// behind the last pixel of a row cleared.
using Rows = std::vector<std::vector<BYTE>>;
Rows SectionRows(HBITMAP hSection);
Rows DibRows(const CDibData& dib);
// "" when equal, else where the first difference is.
std::string DiffRows(const Rows& got, const Rows& want);

// Every pixel's color as GDI reads the section through GetDIBits, rows from
// the top, to compare with DibPixels.
std::vector<COLORREF> SectionPixels(HBITMAP hSection);
// "" when the section holds the DIB's rows: byte for byte as GDI copies them
// out in the section's own format, else (where GDI cannot) pixel by pixel.
std::string DiffSectionAndDib(HBITMAP hSection, const CDibData& dib);

// Whether LoadImageA keeps the pixels of a top-down file in the section it
// makes; some GDIs give a section of the right size with none of them.
bool GdiLoadsTopDownFiles();

// The section's color table as GDI keeps it.
std::vector<RGBQUAD> SectionColors(HBITMAP hSection);
// The held color table, m_nColors entries.
std::vector<RGBQUAD> DibColors(const CDibData& dib);
bool SameColors(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b);
// Whether a section's table holds `colors`: the same entries first, and
// nothing but zeros past them, where the platform keeps the whole table of
// the depth for a section made with a counted one.
bool SectionTableHolds(const std::vector<RGBQUAD>& table, const std::vector<RGBQUAD>& colors);

// Every pixel's color through GetPixel, rows from the top.
std::vector<COLORREF> DibPixels(const CDibData& dib);

// A file from Save of the DIB, read back whole; empty when Save fails.
std::vector<BYTE> SavedBytes(CDibData& dib, const std::string& path, BOOL bCompress = FALSE);

} // namespace zeb::test
