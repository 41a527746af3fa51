/*
 * Checks the BITMAPINFO a caller supplies and turns it first into a DibHeader, then into a
 * PixelFormat. ParseDibHeader has to run first, since its bits, compression, offColors and
 * colorRoom tell SourceFormat what to read behind the header and how much. Both build a local
 * result and store it through pOut only on success. A refusal goes through Refuse, which sets the
 * last error.
 */
#include "ZebSaveBmp/platform/convert/DibHeader.h"
#include "ZebSaveBmp/codec/BmpHeaders.h"
#include "ZebSaveBmp/codec/PixelStorage.h"

#include <cstring>

namespace zeb::platform::gdi
{
namespace
{

bool CompressionFits(DWORD compression, WORD bits)
{
    switch (compression)
    {
    case BI_RGB:
        return true;
    case BI_BITFIELDS:
        return bmp::TakesMasks(bits);
    case BI_RLE8:
        return bits == 8;
    case BI_RLE4:
        return bits == 4;
    default:
        return false;
    }
}

bool Refuse()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

} // namespace

bool ParseDibHeader(const BITMAPINFOHEADER& header, DibHeader* pOut)
{
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biWidth <= 0 ||
        header.biHeight == 0 || !IsSupportedDepth(header.biBitCount) ||
        !CompressionFits(header.biCompression, header.biBitCount))
    {
        return Refuse();
    }
    DibHeader h;
    h.width = header.biWidth;
    h.topDown = header.biHeight < 0;
    // Widened before the negation, because a 32-bit LONG cannot hold the negative of -2147483648.
    const int64_t rows = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
    h.bits = header.biBitCount;
    h.compression = header.biCompression;
    h.stride = bmp::Stride(h.width, h.bits);
    h.imageBytes = h.stride * uint64_t(rows);
    // Run-length streams describe bottom-up images only.
    if (h.imageBytes > kMaxImageBytes || (h.RunLength() && h.topDown))
    {
        return Refuse();
    }
    h.height = LONG(rows);
    h.offColors = header.biSize + bmp::TrailingMaskBytes(header.biSize, h.compression);
    if (h.bits <= 8)
    {
        // A count of 0 or one past the depth's range means the full table: at 8 bits, 0 and 300
        // both give 256, while 10 gives 10.
        const DWORD full = DWORD(1) << h.bits;
        h.colorRoom = header.biClrUsed != 0 && header.biClrUsed < full ? header.biClrUsed : full;
    }
    *pOut = h;
    return true;
}

const BYTE* MasksOf(const BITMAPINFO* pInfo)
{
    return reinterpret_cast<const BYTE*>(pInfo) + sizeof(BITMAPINFOHEADER);
}

bool SourceFormat(const BITMAPINFO* pInfo, const DibHeader& header, PixelFormat* pOut)
{
    PixelFormat f;
    f.bits = header.bits;
    if (f.Indexed())
    {
        f.colors.resize(header.colorRoom);
        // The caller's table must really hold colorRoom entries of 4 bytes: 10 colours read 40
        // bytes from offColors on.
        std::memcpy(f.colors.data(), reinterpret_cast<const BYTE*>(pInfo) + header.offColors,
                    header.colorRoom * sizeof(RGBQUAD));
    }
    else if (header.compression == BI_BITFIELDS)
    {
        std::memcpy(f.masks, MasksOf(pInfo), sizeof(f.masks));
        if (!ValidMasks(f.bits, f.masks))
        {
            return Refuse();
        }
    }
    else
    {
        DefaultDibMasks(f.bits, f.masks);
    }
    *pOut = std::move(f);
    return true;
}

} // namespace zeb::platform::gdi
