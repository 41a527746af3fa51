// GDI bitmaps with known pixels for the capture, writer and export tests.
#pragma once

#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zeb::test
{

// Device-dependent bits, top row first, where pixel (x, y) holds
// value(x, y): a palette index at 8 bits or fewer, else the raw pixel
// (16 bits 5-5-5, 24 and 32 bits 0x00RRGGBB).
std::vector<BYTE> DdbBits(int width, int height, int bits,
                          const std::function<DWORD(int, int)>& value);

// A device-dependent bitmap wrapped in a CBitmap, made from DdbBits.
std::unique_ptr<CBitmap> MakeDdb(int width, int height, int bits,
                                 const std::function<DWORD(int, int)>& value);

// Everything GDI gives back of a bitmap: GetBitmapBits of a device-dependent
// one, the rows of a section. Compared before and after a call to prove the
// caller's bitmap unchanged.
std::vector<BYTE> BitmapBytes(HBITMAP hBitmap);

// A DIB section with the header (and masks), the color table and the pixels
// given; the caller owns it.
HBITMAP MakeSection(const BITMAPINFOHEADER& header, const std::vector<RGBQUAD>& colors,
                    const std::vector<DWORD>& masks, const std::function<DWORD(int, int)>& value);

// The raw value of pixel (x, y), y from the top, of an uncompressed packed DIB.
DWORD RawPixel(const BITMAPINFOHEADER* pbi, const BYTE* pBits, int x, int y);

// Decodes a BI_RLE8 or BI_RLE4 stream of a width x height image into one
// index per pixel, top row first; false when the stream is malformed or ends
// without an end-of-bitmap mark. A reader of our own, independent of the
// stand-in's codec.
bool DecodeRle(const BYTE* pStream, size_t cbStream, DWORD dwCompression, int width, int height,
               std::vector<BYTE>* pIndices);

// A well-formed BI_RLE8 stream of the indices (top row first), each pixel its
// own encoded run of 1: the largest a sensible encoder would make.
std::vector<BYTE> EncodeRle8Naively(const std::vector<BYTE>& indices, int width, int height);
// The same for BI_RLE4 (indices below 16).
std::vector<BYTE> EncodeRle4Naively(const std::vector<BYTE>& indices, int width, int height);

} // namespace zeb::test
