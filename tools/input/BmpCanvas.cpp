#include "BmpCanvas.h"

#include <cstring>
#include <utility>

namespace zeb::input
{

std::optional<std::uint64_t> BmpFileBytes(const BmpShape& shape)
{
    if (shape.width > kMaxBmpSide || shape.height > kMaxBmpSide)
    {
        return std::nullopt;
    }
    // Neither factor exceeds 2^34, so the product cannot wrap.
    const std::uint64_t pixels = RowStride(shape.width, shape.bitCount) * shape.height;
    const std::uint64_t total = kFileHeaderBytes + kInfoHeaderBytes +
                                std::uint64_t(shape.colors) * sizeof(RGBQUAD) + pixels;
    if (pixels > kMaxBmpFileBytes || total > kMaxBmpFileBytes)
    {
        return std::nullopt;
    }
    return total;
}

BmpCanvas::BmpCanvas(const BmpShape& shape)
    : m_shape(shape), m_stride(std::size_t(RowStride(shape.width, shape.bitCount))),
      m_offBits(kFileHeaderBytes + kInfoHeaderBytes + shape.colors * sizeof(RGBQUAD))
{
    const std::size_t total = std::size_t(BmpFileBytes(shape).value_or(0));
    m_bytes.resize(total);

    BITMAPFILEHEADER file = {};
    file.bfType = kBmpSignature;
    file.bfSize = DWORD(total);
    file.bfOffBits = DWORD(m_offBits);
    std::memcpy(m_bytes.data(), &file, sizeof(file));

    BITMAPINFOHEADER info = {};
    info.biSize = DWORD(kInfoHeaderBytes);
    info.biWidth = LONG(shape.width);
    info.biHeight = LONG(shape.height); // bottom-up
    info.biPlanes = 1;
    info.biBitCount = WORD(shape.bitCount);
    info.biCompression = BI_RGB;
    info.biSizeImage = DWORD(m_stride * shape.height);
    info.biClrUsed = shape.colors;
    std::memcpy(m_bytes.data() + kFileHeaderBytes, &info, sizeof(info));
}

std::span<RGBQUAD> BmpCanvas::Colors()
{
    // RGBQUAD is four bytes without alignment needs beyond a byte's.
    auto* first = reinterpret_cast<RGBQUAD*>(m_bytes.data() + kFileHeaderBytes + kInfoHeaderBytes);
    return {first, m_shape.colors};
}

std::uint8_t* BmpCanvas::Row(std::uint32_t y)
{
    const std::size_t stored = m_shape.height - 1 - y;
    return m_bytes.data() + m_offBits + stored * m_stride;
}

std::vector<std::uint8_t> BmpCanvas::Take()
{
    return std::move(m_bytes);
}

} // namespace zeb::input
