// Internal to the GDI stand-in: conversion of pixel rows between formats.
//
// Colours pass through 8 bits a channel. A channel narrower than 8 bits
// widens by bit replication (5 bits abcde become abcdeabc), a wider one keeps
// its top 8 bits; going the other way a channel keeps the top bits of the 8
// (and replicates them when it is wider than 8). A colour goes to a palette
// by the nearest entry in red-green-blue distance, the lowest index among
// equals; between two indexed formats each source entry is mapped once, and
// identical formats copy their bytes unchanged, so indices survive. An index
// past the end of a colour table reads as black.
#pragma once

#include "ZebSaveBmp/platform/gdi/PixelFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeb::platform::gdi
{

// One channel of a 16- or 32-bit pixel.
class Channel
{
  public:
    explicit Channel(DWORD mask = 0);

    BYTE Decode(DWORD pixel) const
    {
        const DWORD c = (pixel & m_mask) >> m_shift;
        return m_length >= 8 ? BYTE(c >> (m_length - 8)) : m_widen[c];
    }
    DWORD Encode(BYTE value) const
    {
        return m_narrow[value];
    }

  private:
    DWORD m_mask;
    unsigned m_shift = 0;
    unsigned m_length = 0;
    std::array<BYTE, 256> m_widen{};   // channel value of < 8 bits -> 8 bits
    std::array<DWORD, 256> m_narrow{}; // 8 bits -> channel value in place
};

// The index of the nearest palette entry, remembered for colours seen
// before.
class NearestIndex
{
  public:
    explicit NearestIndex(const std::vector<RGBQUAD>& colors);
    BYTE operator()(uint32_t rgb); // rgb: 0x00RRGGBB

  private:
    BYTE Search(uint32_t rgb) const;

    static constexpr unsigned kCacheBits = 12;
    std::vector<RGBQUAD> m_colors;
    std::vector<uint32_t> m_keys; // rgb | 0x80000000 once filled
    std::vector<BYTE> m_values;
};

// Converts rows from one format to another. A converter serves one call on
// one thread: it keeps scratch space and a colour cache.
class RowConverter
{
  public:
    RowConverter(const PixelFormat& from, const PixelFormat& to);

    // Writes `width` pixels of src, converted, to dst. The bits of dst past
    // those pixels keep their values.
    void Convert(const BYTE* src, BYTE* dst, LONG width);

  private:
    enum class Path
    {
        Copy,
        IndexMap,
        Xrgb32ToRgb24,
        Rgb24ToXrgb32,
        General,
    };

    void CopyPixels(const BYTE* src, BYTE* dst, LONG width) const;
    void MapIndices(const BYTE* src, BYTE* dst, LONG width) const;
    void Decode(const BYTE* src, LONG width);
    void Encode(BYTE* dst, LONG width);

    const PixelFormat& m_from;
    const PixelFormat& m_to;
    Path m_path = Path::General;
    bool m_fromXrgb = false;
    bool m_toXrgb = false;
    std::array<uint32_t, 256> m_palette{}; // source index -> 0x00RRGGBB
    std::array<BYTE, 256> m_indexMap{};    // source index -> target index
    Channel m_fromChannels[3];
    Channel m_toChannels[3];
    std::unique_ptr<NearestIndex> m_nearest;
    std::vector<uint32_t> m_row; // one row of 0x00RRGGBB
};

} // namespace zeb::platform::gdi
