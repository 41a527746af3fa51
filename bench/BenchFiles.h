// Input files of the benchmarks, in $ZEB_BENCH_WORK (set by bench/compare):
// where they are, and the run-length files that the programs make once from
// an index plane, since Pillow writes none.
#pragma once

#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zeb::bench
{

inline std::string WorkFile(const char* name)
{
    const char* work = std::getenv("ZEB_BENCH_WORK");
    return std::string(work && *work ? work : ".") + "/" + name;
}

inline bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0;
}

// Grows the vector and copies into the new room: g++ 12 at -O3 takes
// vector::insert of a few header bytes for an overflow (array-bounds).
inline void Append(std::vector<BYTE>& out, const void* p, size_t n)
{
    const size_t at = out.size();
    out.resize(at + n);
    if (n != 0)
    {
        std::memcpy(out.data() + at, p, n);
    }
}

// A bottom-up BI_RLE8 file of `height` rows of `width` indices; row i of the
// stream (the bottom row for i = 0) starts at rows + i * stride.
inline bool WriteRle8Bmp(const std::string& path, const BYTE* rows, ptrdiff_t stride, LONG width,
                         LONG height, const std::vector<RGBQUAD>& palette)
{
    std::vector<BYTE> stream;
    zeb::rle::Encode(zeb::rle::Format::Rle8, rows, stride, width, height, stream);

    const BITMAPINFOHEADER bi = zeb::bmp::MakeInfoHeader(
        width, height, 8, BI_RLE8, DWORD(palette.size()), DWORD(stream.size()));
    const DWORD offBits =
        DWORD(zeb::bmp::kFileHeaderSize + sizeof(bi) + palette.size() * sizeof(RGBQUAD));
    BITMAPFILEHEADER fh{};
    fh.bfType = zeb::bmp::kFileType;
    fh.bfSize = DWORD(offBits + stream.size());
    fh.bfOffBits = offBits;

    std::vector<BYTE> file;
    Append(file, &fh, sizeof(fh));
    Append(file, &bi, sizeof(bi));
    Append(file, palette.data(), palette.size() * sizeof(RGBQUAD));
    Append(file, stream.data(), stream.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

} // namespace zeb::bench
