// What the image-input fuzzers share: alpha dropped and composited, into a
// file and into the caller's memory, and the check that a decoded file is a
// .bmp whose headers agree with its size.
#pragma once

#include "tools/input/BmpCanvas.h"
#include "tools/input/ImageInput.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zeb::fuzz
{

// Larger images only slow the search without reaching other paths.
constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t(1) << 20;

inline void CheckBmp(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < bmp::kFileHeaderSize + bmp::kInfoHeaderSize)
    {
        std::abort();
    }
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    std::memcpy(&file, bytes.data(), sizeof(file));
    std::memcpy(&info, bytes.data() + bmp::kFileHeaderSize, sizeof(info));
    const std::uint64_t rows =
        bmp::Stride(std::uint64_t(info.biWidth), info.biBitCount) * std::uint64_t(info.biHeight);
    const bool indexed = info.biBitCount <= 8;
    const bool ok = file.bfType == bmp::kFileType && file.bfSize == bytes.size() &&
                    info.biSize == bmp::kInfoHeaderSize && info.biWidth > 0 && info.biHeight > 0 &&
                    (info.biBitCount == 1 || info.biBitCount == 8 || info.biBitCount == 24) &&
                    info.biSizeImage == rows && file.bfOffBits + rows == bytes.size() &&
                    (indexed ? info.biClrUsed >= 1 && info.biClrUsed <= (1u << info.biBitCount)
                             : info.biClrUsed == 0) &&
                    file.bfOffBits == bmp::kFileHeaderSize + bmp::kInfoHeaderSize +
                                          info.biClrUsed * sizeof(RGBQUAD);
    if (!ok)
    {
        std::abort();
    }
}

// Bytes of another format than `format` are left alone: the other fuzzer
// covers them.
inline void DecodeBothWays(const std::uint8_t* data, std::size_t size, zeb::input::Format format)
{
    const std::span<const std::uint8_t> bytes(data, size);
    if (zeb::input::Sniff(bytes) != format)
    {
        return;
    }
    for (bool composite : {false, true})
    {
        zeb::input::DecodeOptions options;
        options.maxPixels = kMaxFuzzPixels;
        if (composite)
        {
            options.background = 0x336699;
        }
        const zeb::input::Decoded decoded = zeb::input::DecodeToBmp(bytes, options);
        if (decoded.error.empty() != !decoded.bmp.empty())
        {
            std::abort(); // an image with an error, or neither
        }
        if (!decoded.bmp.empty())
        {
            CheckBmp(decoded.bmp);
        }
        // Into the caller's memory: the same DIB, or the same refusal. The
        // rows are reported final in that memory, in order, each once, all
        // of them when the decoding succeeds.
        std::vector<std::uint8_t> memory;
        std::uint32_t reported = 0;
        zeb::input::DecodeOptions watched = options;
        watched.onRowsFinal = [&memory, &reported](const std::uint8_t* dib, std::uint32_t rows) {
            BITMAPINFOHEADER info;
            std::memcpy(&info, memory.data(), sizeof(info));
            if (dib != memory.data() || rows <= reported || rows > std::uint32_t(info.biHeight))
            {
                std::abort();
            }
            reported = rows;
        };
        const zeb::input::Decoded direct =
            zeb::input::DecodeToDib(bytes, watched, [&memory](std::size_t size) {
                memory.assign(size, 0);
                return memory.data();
            });
        if (direct.error.empty() && memory.size() >= sizeof(BITMAPINFOHEADER))
        {
            BITMAPINFOHEADER info;
            std::memcpy(&info, memory.data(), sizeof(info));
            if (reported != std::uint32_t(info.biHeight))
            {
                std::abort();
            }
        }
        const bool same =
            direct.error == decoded.error &&
            (!direct.error.empty() || (memory.size() + bmp::kFileHeaderSize == decoded.bmp.size() &&
                                       std::equal(memory.begin(), memory.end(),
                                                  decoded.bmp.begin() + bmp::kFileHeaderSize)));
        if (!same)
        {
            std::abort();
        }
    }
}

} // namespace zeb::fuzz
