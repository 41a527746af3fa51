// The input of a command: read once, from a file, a pipe or standard input,
// and brought to a .bmp file in memory whatever format it was in.
#pragma once

#include "Cli.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zeb::tools
{

struct Input
{
    std::vector<BYTE> bmp;    // a .bmp file: the input itself, or its decoding
    std::string source;       // what the input was ("BMP", "PNG 8-bit RGBA", ...)
    std::uint64_t cbRead = 0; // bytes read from the input
};

// The bytes of the file (or of standard input for "-"), read once; "" on
// success, else why not, in words.
std::string ReadAll(const std::string& path, std::vector<BYTE>* pBytes);

// Whether the bytes begin as a .bmp file does.
bool LooksLikeBmp(const std::vector<BYTE>& bytes);

// Reads the input and brings it to a .bmp file that holds no more pixels
// than the options allow; "" on success, else what is wrong, in words.
std::string ReadInput(const std::string& path, const Options& o, Input* pInput);

// Brings bytes already read to a .bmp file that holds no more pixels than
// the options allow; "" on success, else what is wrong, in words.
std::string ToBmp(std::vector<BYTE> bytes, const Options& o, Input* pInput);

// "" when a .bmp file of these bytes holds no more pixels than the limit,
// else the refusal. Files the reader refuses pass: their refusal is the
// reader's to give.
std::string CheckPixelLimit(const std::vector<BYTE>& bmp, std::uint64_t maxPixels);

} // namespace zeb::tools
