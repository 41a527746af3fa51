// Integers of a file's bytes in either byte order, as TIFF and EXIF store
// them ("MM" big-endian, "II" little-endian) and as PNG, JPEG and GIF fix
// them.
#pragma once

#include <cstdint>

namespace zeb::input
{

inline std::uint32_t Read16(const std::uint8_t* p, bool big)
{
    return big ? std::uint32_t(p[0]) << 8 | p[1] : std::uint32_t(p[1]) << 8 | p[0];
}

inline std::uint32_t Read32(const std::uint8_t* p, bool big)
{
    return big ? Read16(p, true) << 16 | Read16(p + 2, true)
               : Read16(p + 2, false) << 16 | Read16(p, false);
}

} // namespace zeb::input
