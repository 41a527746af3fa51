#include "BmpCanvas.h"

#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zeb::input
{
namespace
{

// Asks for huge pages behind a large buffer before it is first touched:
// a 4096 x 4096 image then faults in a few dozen times, not ten thousand.
// A hint only; where the system has none, nothing happens.
void AdviseHugePages([[maybe_unused]] std::uint8_t* p, [[maybe_unused]] std::size_t n)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(p) + n) / page * page;
    if (last > first)
    {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

std::size_t StrideOf(const BmpShape& shape)
{
    return std::size_t(bmp::Stride(shape.width, shape.bitCount));
}

// Sides below 2^31 at 24 bits or fewer: the rows take less than 2^64 bytes,
// so no figure wraps.
bmp::DibGeometry CanvasGeometry(const BmpShape& shape)
{
    return bmp::GeometryOf({
        .nColors = shape.colors,
        .nColorRoom = shape.colors,
        .cbStride = bmp::Stride(shape.width, shape.bitCount),
        .rows = shape.height,
    });
}

} // namespace

std::optional<std::uint64_t> BmpFileBytes(const BmpShape& shape)
{
    if (shape.width > kMaxBmpSide || shape.height > kMaxBmpSide)
    {
        return std::nullopt;
    }
    const bmp::DibGeometry g = CanvasGeometry(shape);
    const std::uint64_t total = bmp::kFileHeaderSize + g.cbTotal;
    if (g.cbRows > bmp::kMaxImageBytes || total > bmp::kMaxImageBytes)
    {
        return std::nullopt;
    }
    return total;
}

BmpCanvas::BmpCanvas(const BmpShape& shape)
    : m_shape(shape), m_stride(StrideOf(shape)),
      m_offBits(std::size_t(CanvasGeometry(shape).offBits))
{
    const std::size_t total = std::size_t(BmpFileBytes(shape).value_or(0));
    m_bytes.reserve(total);
    AdviseHugePages(m_bytes.data(), total);
    m_bytes.resize(total);
    m_dib = m_bytes.data() + bmp::kFileHeaderSize;
    WriteHeaders();
}

BmpCanvas::BmpCanvas(const BmpShape& shape, std::uint8_t* dib)
    : m_shape(shape), m_stride(StrideOf(shape)),
      m_offBits(std::size_t(CanvasGeometry(shape).offBits)), m_dib(dib)
{
    WriteHeaders();
}

void BmpCanvas::WriteHeaders()
{
    const std::size_t total = std::size_t(BmpFileBytes(m_shape).value_or(0));
    if (!m_bytes.empty())
    {
        BITMAPFILEHEADER file = {};
        file.bfType = bmp::kFileType;
        file.bfSize = DWORD(total);
        file.bfOffBits = DWORD(bmp::kFileHeaderSize + m_offBits);
        std::memcpy(m_bytes.data(), &file, sizeof(file));
    }
    const BITMAPINFOHEADER info = bmp::MakeInfoHeader(
        LONG(m_shape.width), LONG(m_shape.height) /* bottom-up */, WORD(m_shape.bitCount), BI_RGB,
        m_shape.colors, DWORD(m_stride * m_shape.height));
    std::memcpy(m_dib, &info, sizeof(info));
}

std::span<RGBQUAD> BmpCanvas::Colors()
{
    // RGBQUAD is four bytes without alignment needs beyond a byte's.
    auto* first = reinterpret_cast<RGBQUAD*>(m_dib + bmp::kInfoHeaderSize);
    return {first, m_shape.colors};
}

std::uint8_t* BmpCanvas::Row(std::uint32_t y)
{
    const std::size_t stored = m_shape.height - 1 - y;
    return m_dib + m_offBits + stored * m_stride;
}

std::vector<std::uint8_t> BmpCanvas::Take()
{
    return std::move(m_bytes);
}

} // namespace zeb::input
