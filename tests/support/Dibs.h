// Held DIBs of any format for tests, filled by hand or at random.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace zeb::test
{

struct DibFormat
{
    LONG width;
    LONG height; // negative: top-down
    WORD bits;
    DWORD compression = BI_RGB;
    DWORD masks[3] = {0, 0, 0}; // written behind the header with BI_BITFIELDS
    DWORD clrUsed = 0;
    DWORD clrImportant = 0;
};

// An attached DIB of the format, pixels and color table zero; NULL (the test
// failing) when it cannot be attached.
std::unique_ptr<CDibData> MakeDib(const DibFormat& format);

// The pixel bytes of every row, padding excluded, and the color table.
void FillRandomPixels(CDibData& dib, std::mt19937& rng);
void FillRandomTable(CDibData& dib, std::mt19937& rng, bool bWithTies);
// Smooth gradients with noise, flat patches and long runs of one color, as
// photographs and drawings have; written through SetPixel.
void FillPhotoLike(CDibData& dib, std::mt19937& rng);

// The whole block, header to its last byte.
std::vector<BYTE> BlockBytes(const CDibData& dib);

// Every format the container holds, as a list to walk in tests: each depth,
// both row orders, bit fields at 16 and 32 bits (5-5-5, 5-6-5, 8-8-8, wide
// channels), shortened color tables.
std::vector<DibFormat> AllFormats(LONG width, LONG height);

const char* Describe(const DibFormat& format);

} // namespace zeb::test
