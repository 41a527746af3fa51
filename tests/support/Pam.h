// Binary PAM images (P7, RGB_ALPHA, 8 bits a channel), the reference
// renderings of the BMP corpus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb::test
{

struct Pam
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // 4 * width * height bytes, rows from the top
};

// The image in the file, or nullopt (with the reason in *pWhy when given) when
// the file is missing or not a P7 RGB_ALPHA image of 8-bit channels.
std::optional<Pam> ReadPam(const std::string& path, std::string* pWhy = nullptr);

} // namespace zeb::test
