// GetDIBits and SetDIBits: rows between a bitmap and a caller's DIB.
//
// Scan lines count from the bottom of a bottom-up DIB and from the top of a
// top-down one; scan line 0 of a bottom-up DIB is the bitmap's bottom row.
// Only the lines that both the DIB and the bitmap have are copied, and of
// each row only the pixels both are wide enough for.
//
// The colour table of an indexed GetDIBits target is the bitmap's own when
// it has the target's depth and a palette, else the default palette of the
// target's depth; the whole table of the depth is written, whatever the
// caller's biClrUsed says, and biClrUsed comes back 0. The
// masks of a BI_BITFIELDS target are the caller's when the pixel call finds
// them behind the header; the sizing call, or a call that finds them all 0,
// writes the bitmap's own (same depth) or the device masks of the depth.
//
// Run-length DIBs are bottom-up and whole: GetDIBits encodes the entire
// image (its sizing call too, to measure the stream) and fails with
// ERROR_INSUFFICIENT_BUFFER when the caller's biSizeImage cannot hold it;
// SetDIBits decodes the biSizeImage bytes of the stream and refuses one that
// runs off the image or ends before its end-of-bitmap marker
// (ERROR_INVALID_DATA), leaving the bitmap as it was.
//
// A call that fetches no pixels (no buffer, or no lines) returns 1, the
// format query (biBitCount 0) the bitmap's height, the pixel calls the lines
// copied. biClrUsed comes back 0 at every depth. GDI's own failures of a
// call leave no code unless a test injects one; refusals of what the caller
// passed leave ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER. A core
// header (12 bytes) is worked through its 40-byte form (CoreHeader.h).
#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/common/Bands.h"
#include "ZebSaveBmp/platform/convert/Convert.h"
#include "ZebSaveBmp/platform/convert/CoreHeader.h"
#include "ZebSaveBmp/platform/convert/DibHeader.h"
#include "ZebSaveBmp/platform/gdi/Bitmap.h"
#include "ZebSaveBmp/platform/gdi/DeviceContext.h"
#include "ZebSaveBmp/platform/gdi/Failure.h"
#include "ZebSaveBmp/platform/testing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zeb::platform::gdi
{
namespace
{

struct LineRange
{
    UINT first = 0;
    UINT count = 0;
};

// The scan lines of [start, start + cLines) that both the DIB and the bitmap
// have.
LineRange LinesWithin(UINT start, UINT cLines, LONG dibHeight, LONG bitmapHeight)
{
    const UINT limit = UINT(std::min(dibHeight, bitmapHeight));
    if (start >= limit)
    {
        return {start, 0};
    }
    return {start, std::min(cLines, limit - start)};
}

// Scan line `scanLine` of a DIB of the row order, in the bitmap.
BYTE* BitmapLine(const BitmapObject& b, UINT scanLine, bool dibTopDown)
{
    const bmp::ScanRows rows = b.Rows();
    return dibTopDown ? rows[scanLine] : rows.FromBottom(scanLine);
}

BYTE* At(void* base, size_t offset)
{
    return static_cast<BYTE*>(base) + offset;
}

// biBitCount 0: the header of the bitmap's own format, nothing behind it.
// The masks of 16 and 32 bits come with the next call, which must leave room
// for them: the answer is BI_BITFIELDS at those depths. The height is the
// row count, whatever a section's row order.
int DescribeOwnFormat(const BitmapObject& b, BITMAPINFOHEADER& h)
{
    const WORD bits = b.format.bits;
    h = bmp::ReformattedHeader(h, b.width, b.height, bits,
                               bmp::TakesMasks(bits) ? BI_BITFIELDS : BI_RGB, 0,
                               DWORD(bmp::Stride(b.width, bits) * uint64_t(b.height)));
    return b.height;
}

// The colour table of an indexed target, written behind the header: always
// the whole table of the depth, whatever room the caller's biClrUsed claims,
// zeros past the entries the source has; biClrUsed then reads 0. Callers
// must have room for the whole table.
std::vector<RGBQUAD> TargetColors(const BitmapObject& b, const DibHeader& target, BITMAPINFO* pInfo)
{
    const bool own = b.format.Indexed() && b.format.bits == target.bits;
    const size_t full = size_t(1) << target.bits;
    const std::vector<RGBQUAD>& chosen = own ? b.format.colors : DefaultPalette(target.bits);
    std::vector<RGBQUAD> colors(chosen.begin(),
                                chosen.begin() + std::min<size_t>(chosen.size(), full));
    std::vector<RGBQUAD> table(colors);
    table.resize(full, RGBQUAD{0, 0, 0, 0});
    std::memcpy(At(pInfo, target.offColors), table.data(), table.size() * sizeof(RGBQUAD));
    pInfo->bmiHeader.biClrUsed = 0;
    return colors;
}

// The masks of a BI_BITFIELDS target: the caller's, or written behind the
// header. False for masks no format has.
bool TargetMasks(const BitmapObject& b, WORD bits, BITMAPINFO* pInfo, bool pixelCall,
                 DWORD masks[3])
{
    std::memcpy(masks, MasksOf(pInfo), 3 * sizeof(DWORD));
    const bool given = pixelCall && (masks[0] | masks[1] | masks[2]) != 0;
    if (given)
    {
        return ValidMasks(bits, masks) ? true : Fail(ERROR_INVALID_PARAMETER, false);
    }
    if (!b.format.Indexed() && b.format.bits == bits)
    {
        std::copy_n(b.format.masks, 3, masks);
    }
    else
    {
        DeviceMasks(bits, masks);
    }
    std::memcpy(At(pInfo, sizeof(BITMAPINFOHEADER)), masks, 3 * sizeof(DWORD));
    return true;
}

// The format GetDIBits writes, with the colour table or masks it writes into
// the caller's BITMAPINFO. False (with a code) when the masks are unusable.
bool TargetFormat(const BitmapObject& b, const DibHeader& target, BITMAPINFO* pInfo, bool pixelCall,
                  PixelFormat* pOut)
{
    pOut->bits = target.bits;
    if (pOut->Indexed())
    {
        pOut->colors = TargetColors(b, target, pInfo);
        return true;
    }
    if (target.compression == BI_BITFIELDS)
    {
        return TargetMasks(b, target.bits, pInfo, pixelCall, pOut->masks);
    }
    DefaultDibMasks(target.bits, pOut->masks);
    return true;
}

// Converts scan line `line` of the bitmap into a DIB row of the target.
// Row padding and pixels past the bitmap's width come out 0.
void ConvertLine(RowConverter& convert, const BitmapObject& b, const DibHeader& target, UINT line,
                 BYTE* row)
{
    const LONG pixels = std::min(target.width, b.width);
    const size_t written = size_t(uint64_t(pixels) * target.bits / 8);
    std::memset(row + written, 0, size_t(target.stride) - written);
    convert.Convert(BitmapLine(b, line, target.topDown), row, pixels);
}

// Converts the lines of `range` from the bitmap into DIB rows; the first
// buffer row holds scan line range.first.
void CopyOut(const BitmapObject& b, const PixelFormat& format, const DibHeader& target,
             LineRange range, BYTE* buffer)
{
    RowConverter convert(b.format, format);
    for (UINT i = 0; i < range.count; ++i)
    {
        ConvertLine(convert, b, target, range.first + i, buffer + size_t(i) * target.stride);
    }
}

// Converts DIB rows into the bitmap; scan line `bufferFirst` is the buffer's
// first row.
void CopyIn(BitmapObject& b, const PixelFormat& format, const DibHeader& source, LineRange range,
            const BYTE* buffer, UINT bufferFirst)
{
    RowConverter convert(format, b.format);
    const LONG pixels = std::min(source.width, b.width);
    for (UINT i = 0; i < range.count; ++i)
    {
        const UINT line = range.first + i;
        const BYTE* row = buffer + size_t(line - bufferFirst) * source.stride;
        convert.Convert(row, BitmapLine(b, line, source.topDown), pixels);
    }
}

zeb::rle::Format RunLengthFormat(const DibHeader& h)
{
    return h.compression == BI_RLE8 ? zeb::rle::Format::Rle8 : zeb::rle::Format::Rle4;
}

// Zeroed memory for the uncompressed rows of a header; NULL (with a code)
// when there is not that much.
std::unique_ptr<BYTE[]> RowsFor(const DibHeader& h)
{
    std::unique_ptr<BYTE[]> rows(new (std::nothrow) BYTE[size_t(h.imageBytes)]());
    return rows ? std::move(rows) : Fail<std::unique_ptr<BYTE[]>>(ERROR_NOT_ENOUGH_MEMORY);
}

// A large image is encoded in bands side by side, as a display driver may
// use the processors it has; the bands are cut by the image's size alone
// and joined in order, so the stream is the same whatever runs when.
constexpr uint64_t kPixelsPerBand = uint64_t(1) << 21;
constexpr unsigned kMostBands = 4;

// The stream of the rows, appended to `out`; std::bad_alloc when memory is
// short.
void EncodeInBands(zeb::rle::Format format, const BYTE* rows, ptrdiff_t stride, LONG width,
                   LONG height, std::vector<BYTE>& out)
{
    const unsigned bands =
        zeb::BandsFor(uint64_t(width > 0 ? width : 0), uint64_t(height > 0 ? height : 0),
                      kPixelsPerBand, kMostBands);
    if (bands == 1)
    {
        zeb::rle::Encode(format, rows, stride, width, height, out);
        return;
    }
    std::vector<std::vector<BYTE>> streams(bands);
    std::unique_ptr<std::atomic<bool>[]> failed(new std::atomic<bool>[bands]);
    auto encode = [&](unsigned i) {
        const LONG first = LONG(zeb::BandStart(uint64_t(height), i, bands));
        const LONG last = LONG(zeb::BandStart(uint64_t(height), i + 1, bands));
        try
        {
            zeb::rle::EncodeBand(format, rows + ptrdiff_t(first) * stride, stride, width,
                                 last - first, i + 1 == bands, streams[i]);
            failed[i] = false;
        }
        catch (const std::bad_alloc&)
        {
            failed[i] = true;
        }
    };
    zeb::RunBands(bands, encode);
    size_t total = 0;
    for (unsigned i = 0; i < bands; ++i)
    {
        if (failed[i])
        {
            throw std::bad_alloc();
        }
        total += streams[i].size();
    }
    out.reserve(out.size() + total);
    for (const std::vector<BYTE>& stream : streams)
    {
        out.insert(out.end(), stream.begin(), stream.end());
    }
}

} // namespace

// Callers size a run-length image and then fetch it, and the stream is the
// costly part of both calls: the second one takes the first one's stream
// when the rows it would encode are byte for byte those the first encoded.
struct RunLengthMemo
{
    zeb::rle::Format format = zeb::rle::Format::Rle8;
    LONG width = 0;
    LONG height = 0;
    uint64_t stride = 0;
    std::unique_ptr<BYTE[]> rows; // the target's rows, bottom-up, whole
    std::vector<BYTE> stream;

    bool Fits(const DibHeader& target) const
    {
        return format == RunLengthFormat(target) && width == target.width &&
               height == target.height && stride == target.stride;
    }
};

namespace
{

std::shared_ptr<RunLengthMemo> TakeMemo(BitmapObject& b)
{
    std::lock_guard<std::mutex> lock(b.memoLock);
    return std::exchange(b.runLengthMemo, nullptr);
}

void KeepMemo(BitmapObject& b, std::shared_ptr<RunLengthMemo> memo)
{
    std::lock_guard<std::mutex> lock(b.memoLock);
    b.runLengthMemo = std::move(memo);
}

// Whether the bitmap's lines, in the target's format, are the memo's rows;
// the rows past the bitmap's height are 0 in both.
bool StillMatches(const BitmapObject& b, const PixelFormat& format, const DibHeader& target,
                  const RunLengthMemo& memo)
{
    if (!memo.Fits(target))
    {
        return false;
    }
    std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[size_t(target.stride)]);
    if (!row)
    {
        return false;
    }
    RowConverter convert(b.format, format);
    const LineRange range = LinesWithin(0, UINT(target.height), target.height, b.height);
    for (UINT line = 0; line < range.count; ++line)
    {
        ConvertLine(convert, b, target, line, row.get());
        if (std::memcmp(row.get(), memo.rows.get() + size_t(line) * target.stride,
                        size_t(target.stride)) != 0)
        {
            return false;
        }
    }
    return true;
}

// The whole image in the target's format as a run-length stream: its rows,
// bottom-up (the lines past the bitmap's height 0), through the encoder, or
// the memo's stream when those rows are the memo's. NULL (with a code) when
// memory is short.
std::shared_ptr<RunLengthMemo> EncodeImage(BitmapObject& b, const PixelFormat& format,
                                           const DibHeader& target)
{
    std::shared_ptr<RunLengthMemo> memo = TakeMemo(b);
    if (memo && StillMatches(b, format, target, *memo))
    {
        return memo;
    }
    memo.reset(new (std::nothrow) RunLengthMemo);
    if (!memo)
    {
        return Fail<std::shared_ptr<RunLengthMemo>>(ERROR_NOT_ENOUGH_MEMORY);
    }
    memo->format = RunLengthFormat(target);
    memo->width = target.width;
    memo->height = target.height;
    memo->stride = target.stride;
    // Every byte of the lines the bitmap has is written below: only the
    // lines past its height are cleared.
    const size_t bytes = size_t(target.imageBytes);
    memo->rows.reset(new (std::nothrow) BYTE[bytes]);
    if (!memo->rows)
    {
        return Fail<std::shared_ptr<RunLengthMemo>>(ERROR_NOT_ENOUGH_MEMORY);
    }
    const LineRange lines = LinesWithin(0, UINT(target.height), target.height, b.height);
    const size_t copied = size_t(lines.count) * size_t(target.stride);
    std::memset(memo->rows.get() + copied, 0, bytes - copied);
    CopyOut(b, format, target, lines, memo->rows.get());
    try
    {
        // The stream rarely outgrows the plain rows; growing it by steps
        // would copy it several times over.
        memo->stream.reserve(bytes);
    }
    catch (const std::bad_alloc&)
    {
    }
    try
    {
        EncodeInBands(memo->format, memo->rows.get(), ptrdiff_t(target.stride), target.width,
                      target.height, memo->stream);
    }
    catch (const std::bad_alloc&)
    {
        return Fail<std::shared_ptr<RunLengthMemo>>(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memo;
}

// A run-length target is always the whole image; the sizing call measures
// the stream by making it (and keeps it for the pixel call, unless it is
// larger than the plain rows, which callers then fetch instead), and the
// pixel call fails when the caller's biSizeImage cannot hold it.
int GetRunLength(BitmapObject& b, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* pInfo,
                 const DibHeader& target, const PixelFormat& format)
{
    if (lpvBits && (start != 0 || cLines < UINT(target.height)))
    {
        return Fail<int>(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<RunLengthMemo> memo = EncodeImage(b, format, target);
    if (!memo)
    {
        return 0;
    }
    const std::vector<BYTE>& stream = memo->stream;
    BITMAPINFOHEADER& header = pInfo->bmiHeader;
    if (!lpvBits)
    {
        header.biSizeImage = DWORD(stream.size());
        if (stream.size() <= target.imageBytes)
        {
            KeepMemo(b, std::move(memo));
        }
        return 1;
    }
    if (stream.size() > header.biSizeImage)
    {
        return Fail<int>(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(lpvBits, stream.data(), stream.size());
    header.biSizeImage = DWORD(stream.size());
    return int(LinesWithin(0, UINT(target.height), target.height, b.height).count);
}

int GetBits(BitmapObject& b, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* pInfo)
{
    DibHeader target;
    if (!ParseDibHeader(pInfo->bmiHeader, &target))
    {
        return 0;
    }
    std::shared_lock<std::shared_mutex> lock(b.pixelLock);
    PixelFormat format;
    if (!TargetFormat(b, target, pInfo, lpvBits != nullptr, &format))
    {
        return 0;
    }
    // What the rows are is the header's and the tables' business: a count of
    // colours the caller left there means nothing for the target.
    pInfo->bmiHeader.biClrUsed = 0;
    if (target.RunLength())
    {
        return GetRunLength(b, start, cLines, lpvBits, pInfo, target, format);
    }
    pInfo->bmiHeader.biSizeImage = DWORD(target.imageBytes);
    // A call without pixels (no buffer, or no lines) has done its work once
    // the header and the tables behind it are written.
    if (!lpvBits || cLines == 0)
    {
        return 1;
    }
    const LineRange range = LinesWithin(start, cLines, target.height, b.height);
    if (range.count == 0)
    {
        return Fail<int>(ERROR_INVALID_PARAMETER);
    }
    CopyOut(b, format, target, range, static_cast<BYTE*>(lpvBits));
    return int(range.count);
}

// The rows a run-length stream of biSizeImage bytes decodes to. A stream
// that runs off the image or ends before its end-of-bitmap marker is
// refused with ERROR_INVALID_DATA, so that a damaged image is never taken
// for a whole one.
std::unique_ptr<BYTE[]> DecodeStream(const BYTE* stream, const BITMAPINFO* pInfo,
                                     const DibHeader& source)
{
    const DWORD cbStream = pInfo->bmiHeader.biSizeImage;
    if (cbStream == 0)
    {
        return Fail<std::unique_ptr<BYTE[]>>(ERROR_INVALID_PARAMETER);
    }
    std::unique_ptr<BYTE[]> rows = RowsFor(source);
    if (!rows)
    {
        return nullptr;
    }
    const zeb::rle::DecodeResult result =
        zeb::rle::Decode(RunLengthFormat(source), stream, cbStream, rows.get(),
                         ptrdiff_t(source.stride), source.width, source.height);
    if (result.status != zeb::rle::DecodeStatus::Complete)
    {
        return Fail<std::unique_ptr<BYTE[]>>(ERROR_INVALID_DATA);
    }
    return rows;
}

int SetBits(BitmapObject& b, UINT start, UINT cLines, const BYTE* bits, const BITMAPINFO* pInfo)
{
    DibHeader source;
    PixelFormat format;
    if (!ParseDibHeader(pInfo->bmiHeader, &source) || !SourceFormat(pInfo, source, &format))
    {
        return 0;
    }
    // A stream holds every line: its rows start at scan line 0.
    std::unique_ptr<BYTE[]> decoded;
    UINT bufferFirst = start;
    if (source.RunLength())
    {
        decoded = DecodeStream(bits, pInfo, source);
        if (!decoded)
        {
            return 0;
        }
        bits = decoded.get();
        bufferFirst = 0;
    }
    std::unique_lock<std::shared_mutex> lock(b.pixelLock);
    TakeMemo(b); // the pixels it was made of change
    const LineRange range = LinesWithin(start, cLines, source.height, b.height);
    if (range.count == 0)
    {
        return Fail<int>(ERROR_INVALID_PARAMETER);
    }
    CopyIn(b, format, source, range, bits, bufferFirst);
    return int(range.count);
}

} // namespace
} // namespace zeb::platform::gdi

using namespace zeb::platform::gdi;

extern "C"
{

    int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                         LPBITMAPINFO lpbmi, UINT usage)
    {
        if (IsCoreInfo(lpbmi))
        {
            return GetCoreDIBits(hdc, hbm, start, cLines, lpvBits, lpbmi, usage);
        }
        if (Injected(zeb::testing::Fault::GetDIBits, 0) || !CheckDc(hdc, false))
        {
            return 0;
        }
        std::shared_ptr<BitmapObject> b = LookUpBitmap(hbm);
        if (!b)
        {
            return 0;
        }
        if (!lpbmi || usage != DIB_RGB_COLORS || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        {
            return Fail<int>(ERROR_INVALID_PARAMETER);
        }
        if (lpbmi->bmiHeader.biBitCount == 0)
        {
            return DescribeOwnFormat(*b, lpbmi->bmiHeader); // a buffer gets no pixels
        }
        const DWORD compression = lpbmi->bmiHeader.biCompression;
        if ((compression == BI_RLE8 || compression == BI_RLE4) &&
            Injected(zeb::testing::Fault::GetDIBitsRle, 0))
        {
            return 0;
        }
        return GetBits(*b, start, cLines, lpvBits, lpbmi);
    }

    int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                         const BITMAPINFO* lpbmi, UINT ColorUse)
    {
        if (IsCoreInfo(lpbmi))
        {
            return SetCoreDIBits(hdc, hbm, start, cLines, lpBits, lpbmi, ColorUse);
        }
        if (Injected(zeb::testing::Fault::SetDIBits, 0) || !CheckDc(hdc, true))
        {
            return 0;
        }
        std::shared_ptr<BitmapObject> b = LookUpBitmap(hbm);
        if (!b)
        {
            return 0;
        }
        if (b->kind == BitmapKind::Stock || !lpBits || !lpbmi || ColorUse != DIB_RGB_COLORS)
        {
            return Fail<int>(ERROR_INVALID_PARAMETER);
        }
        return SetBits(*b, start, cLines, static_cast<const BYTE*>(lpBits), lpbmi);
    }

} // extern "C"
