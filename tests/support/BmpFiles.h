// Hand-made .bmp files for tests: every header version, any field value,
// bytes placed where a test wants them.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <optional>
#include <string>
#include <vector>

namespace zeb::test
{

struct BmpRecipe
{
    DWORD headerSize = 40; // 12, 16, 40, 52, 56, 64, 108, 124, or any other to write
    LONG width = 1;        // 12-byte header: written as a WORD
    LONG height = 1;
    WORD planes = 1;
    WORD bitCount = 24;
    DWORD compression = BI_RGB; // not written by the 12- and 16-byte headers
    DWORD clrUsed = 0;
    // Channel masks: inside the header from 52 bytes on (as far as it holds
    // them), otherwise written after the header.
    std::vector<DWORD> masks;
    std::vector<RGBQUAD> palette; // RGBTRIPLEs for the 12-byte header
    std::vector<BYTE> gap;        // between the colour table and the pixels
    std::vector<BYTE> pixels;
    std::optional<DWORD> offBits; // default: where the pixels are
    DWORD profileData = 0;        // 124-byte header
    DWORD profileSize = 0;
};

std::vector<BYTE> BuildBmp(const BmpRecipe& kind);

// Transparent red, opaque blue, half-transparent white, 3 by 1 at 32 bits
// with an alpha mask; `alpha` replaces every pixel's alpha where given.
std::vector<BYTE> AlphaBmp(std::optional<BYTE> alpha = std::nullopt);

// Bytes of a little-endian DWORD, for patching files.
void PutDword(std::vector<BYTE>& bytes, size_t offset, DWORD value);
void PutWord(std::vector<BYTE>& bytes, size_t offset, WORD value);

RGBQUAD Quad(BYTE r, BYTE g, BYTE b);

// Writes bytes to a file; false on failure.
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);
// The whole file, or empty when it cannot be read.
std::vector<BYTE> ReadBytes(const std::string& path);

} // namespace zeb::test
