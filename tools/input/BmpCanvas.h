// A .bmp file built in memory: the two headers, the colour table and rows
// that the decoders fill from the top. The format's facts come from the
// codec.
#pragma once

#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zeb::input
{

// biWidth and biHeight are LONGs.
constexpr std::uint64_t kMaxBmpSide = 0x7FFFFFFFu;

struct BmpShape
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bitCount = 24;   // 1, 8 or 24
    std::uint32_t colors = 0; // entries of the colour table (0 at 24 bits)
};

// The size of the whole file, or nullopt when the format, or a 32-bit
// program that holds it in one block, cannot hold it.
std::optional<std::uint64_t> BmpFileBytes(const BmpShape& shape);

class BmpCanvas
{
  public:
    // The file with zeroed rows. The shape must be one that BmpFileBytes
    // accepts; std::bad_alloc when memory runs out.
    explicit BmpCanvas(const BmpShape& shape);
    // The packed DIB alone, in the caller's zeroed memory of
    // BmpFileBytes(shape) - kFileHeaderBytes bytes; Take gives nothing.
    BmpCanvas(const BmpShape& shape, std::uint8_t* dib);

    std::span<RGBQUAD> Colors();
    // Row y counted from the top of the image.
    std::uint8_t* Row(std::uint32_t y);
    const BmpShape& Shape() const
    {
        return m_shape;
    }
    // The packed DIB: the info header, the colour table and the rows.
    const std::uint8_t* Dib() const
    {
        return m_dib;
    }
    // The finished file; the canvas is empty afterwards.
    std::vector<std::uint8_t> Take();

  private:
    void WriteHeaders();

    BmpShape m_shape;
    std::size_t m_stride = 0;
    std::size_t m_offBits = 0; // the rows, from the info header (bfOffBits less the file header)
    std::vector<std::uint8_t> m_bytes; // the whole file, when the canvas owns it
    std::uint8_t* m_dib = nullptr;     // the info header and what follows it
};

} // namespace zeb::input
