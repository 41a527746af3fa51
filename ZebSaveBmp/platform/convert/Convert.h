// Internal to the GDI stand-in's pixel formats and conversions: conversion of pixel rows between
// formats.
//
// Colours pass through 8 bits a channel, scaled by bit replication
// (bmp::Replication: 5 bits abcde become abcdeabc). A channel is the lowest
// run of its mask, whatever other bits the mask has, so that masks which
// overlap each read their own bits and a pixel written in such a format
// holds the channels' bits OR-ed together. A colour goes to a palette
// by the nearest entry in red-green-blue distance, the lowest index among
// equals; between two indexed formats each source entry is mapped once, and
// identical formats copy their bytes unchanged, so indices survive. An index
// past the end of a colour table reads as black.
#pragma once

#include "ZebSaveBmp/codec/Channel.h"
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/platform/convert/PixelFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeb::platform::gdi
{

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

    // Makes room for rows of `width` pixels, so that Convert allocates
    // nothing for them (std::bad_alloc when memory is short).
    void Reserve(LONG width);

    // Output that no one reads soon, such as an image larger than the
    // caches: copies and the 32- to 24-bit path write it past the caches.
    // Finish() must follow the last row before another thread reads it.
    void StreamOutput()
    {
        m_stream = true;
    }
    void Finish() const;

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
    void MapIndices(const BYTE* src, BYTE* dst, LONG width);
    void Decode(const BYTE* src, LONG width);
    void Encode(BYTE* dst, LONG width);

    const PixelFormat& m_from;
    const PixelFormat& m_to;
    const bmp::StoragePrimitives* m_fromOps;
    const bmp::StoragePrimitives* m_toOps;
    Path m_path = Path::General;
    bool m_fromXrgb = false;
    bool m_toXrgb = false;
    bool m_stream = false;
    std::array<uint32_t, 256> m_palette{}; // source index -> 0x00RRGGBB
    std::array<BYTE, 256> m_indexMap{};    // source index -> target index
    bmp::Replication m_fromChannels[3];
    bmp::Replication m_toChannels[3];
    std::unique_ptr<NearestIndex> m_nearest;
    std::vector<DWORD> m_row;    // one row of 0x00RRGGBB, or of stored values
    std::vector<BYTE> m_indices; // one row of indices
};

} // namespace zeb::platform::gdi
