// GetDIBits and SetDIBits: rows between a bitmap and a caller's DIB.
//
// Scan lines count from the bottom of the DIB, whatever its row order: the
// first buffer row of a bottom-up DIB holds the first line asked for, that
// of a top-down one the last. The DIB and the bitmap line up at their tops:
// line s of a DIB of h rows is row h - 1 - s of the bitmap from its top.
// The lines asked for are cut to the DIB's height; those of them that the
// bitmap has not come out 0 (GetDIBits) or are passed over (SetDIBits), and
// of each row only the pixels both are wide enough for are copied.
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
// SetDIBits decodes the biSizeImage bytes of the stream onto the whole
// image, whatever lines the call names. It cuts runs at the end of their
// rows, leaves the pixels the stream skips as they were, and refuses a
// stream that moves off the image or ends before its end-of-bitmap marker
// (ERROR_INVALID_DATA), leaving the bitmap as it was.
//
// A call that fetches no pixels (no buffer, or no lines) returns 1, the
// format query (biBitCount 0) the bitmap's height; GetDIBits' pixel call
// returns the lines it found in the bitmap, SetDIBits the lines of the DIB
// it was given (a run-length DIB's height). biClrUsed comes back 0 at every
// depth. GDI's own failures of a call leave no code unless a test injects
// one; refusals of what the caller passed leave ERROR_INVALID_HANDLE or
// ERROR_INVALID_PARAMETER. A core header (12 bytes) is worked through its
// 40-byte form (CoreHeader.h).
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

// The scan lines [first, first + count) of a DIB of `dibHeight` rows over a
// bitmap of `bitmapHeight`, and where each lies in the buffer and in the
// bitmap.
struct LineRange
{
    UINT first = 0;
    UINT count = 0;
    LONG dibHeight = 0;
    LONG bitmapHeight = 0;
    bool topDown = false;

    // The scan line in buffer row i.
    UINT LineOfRow(UINT i) const
    {
        return topDown ? first + count - 1 - i : first + i;
    }
    // The bitmap's row from its top that has scan line `line`, or -1 when it
    // has none.
    LONG BitmapRow(UINT line) const
    {
        const LONG fromTop = dibHeight - 1 - LONG(line);
        return fromTop < bitmapHeight ? fromTop : -1;
    }
    // How many of the lines the bitmap has.
    UINT InBitmap() const
    {
        const LONG past = std::max<LONG>(dibHeight - bitmapHeight, 0);
        const LONG from = std::max<LONG>(LONG(first), past);
        return UINT(std::max<LONG>(LONG(first + count) - from, 0));
    }
};

// The scan lines of [start, start + cLines) that the DIB has.
LineRange LinesWithin(UINT start, UINT cLines, const DibHeader& dib, LONG bitmapHeight)
{
    const UINT height = UINT(dib.height);
    const UINT count = start >= height ? 0 : std::min(cLines, height - start);
    return {start, count, dib.height, bitmapHeight, dib.topDown};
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
// zeros past the entries the source has. Callers must have room for the
// whole table.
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

// Converts buffer row i of `range` from the bitmap into a DIB row of the
// target. Row padding, pixels past the bitmap's width and lines the bitmap
// has not come out 0.
void ConvertLine(RowConverter& convert, const BitmapObject& b, const DibHeader& target,
                 const LineRange& range, UINT i, BYTE* row)
{
    const LONG fromTop = range.BitmapRow(range.LineOfRow(i));
    const LONG pixels = fromTop < 0 ? 0 : std::min(target.width, b.width);
    const size_t written = size_t(uint64_t(pixels) * target.bits / 8);
    std::memset(row + written, 0, size_t(target.stride) - written);
    if (pixels > 0)
    {
        convert.Convert(b.Row(fromTop), row, pixels);
    }
}

// A large image is copied in bands side by side, as a display driver may
// use the processors it has; the bands are cut by the image's size alone,
// and each converts its own rows, so the rows are the same whatever runs
// when. Rows for the caller, larger together than the caches, are written
// past them; rows that are read next (to be encoded) are not.
constexpr uint64_t kCopyPixelsPerBand = uint64_t(1) << 22;
constexpr unsigned kMostCopyBands = 4;
constexpr uint64_t kStreamedBytes = uint64_t(1) << 24;

// Converts the lines of `range` from the bitmap into the buffer's rows.
void CopyOut(const BitmapObject& b, const PixelFormat& format, const DibHeader& target,
             const LineRange& range, BYTE* buffer, bool readNext = false)
{
    const LONG pixels = std::min(target.width, b.width);
    const unsigned bands =
        zeb::BandsFor(uint64_t(pixels), range.count, kCopyPixelsPerBand, kMostCopyBands);
    const bool stream = !readNext && target.stride * range.count >= kStreamedBytes;
    // Every converter is made and given its room here, so that the bands
    // allocate nothing and cannot fail.
    std::vector<std::unique_ptr<RowConverter>> converters;
    for (unsigned i = 0; i < bands; ++i)
    {
        converters.push_back(std::make_unique<RowConverter>(b.format, format));
        converters.back()->Reserve(pixels);
        if (stream)
        {
            converters.back()->StreamOutput();
        }
    }
    auto copy = [&](unsigned band) {
        RowConverter& convert = *converters[band];
        const UINT first = UINT(zeb::BandStart(range.count, band, bands));
        const UINT last = UINT(zeb::BandStart(range.count, band + 1, bands));
        for (UINT i = first; i < last; ++i)
        {
            ConvertLine(convert, b, target, range, i, buffer + size_t(i) * target.stride);
        }
        convert.Finish();
    };
    zeb::RunBands(bands, copy);
}

// Converts the buffer's rows of `range` into the lines of the bitmap that
// has them.
void CopyIn(BitmapObject& b, const PixelFormat& format, const DibHeader& source,
            const LineRange& range, const BYTE* buffer)
{
    RowConverter convert(format, b.format);
    const LONG pixels = std::min(source.width, b.width);
    for (UINT i = 0; i < range.count; ++i)
    {
        const LONG fromTop = range.BitmapRow(range.LineOfRow(i));
        if (fromTop >= 0)
        {
            convert.Convert(buffer + size_t(i) * source.stride, b.Row(fromTop), pixels);
        }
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
    const LineRange range = LinesWithin(0, UINT(target.height), target, b.height);
    for (UINT line = 0; line < range.count; ++line)
    {
        ConvertLine(convert, b, target, range, line, row.get());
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
    // Every byte of the rows is written below, the lines the bitmap has not
    // as 0.
    const size_t bytes = size_t(target.imageBytes);
    memo->rows.reset(new (std::nothrow) BYTE[bytes]);
    if (!memo->rows)
    {
        return Fail<std::shared_ptr<RunLengthMemo>>(ERROR_NOT_ENOUGH_MEMORY);
    }
    CopyOut(b, format, target, LinesWithin(0, UINT(target.height), target, b.height),
            memo->rows.get(), true);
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
    return int(LinesWithin(0, UINT(target.height), target, b.height).InBitmap());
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
    const LineRange range = LinesWithin(start, cLines, target, b.height);
    if (range.InBitmap() == 0)
    {
        return Fail<int>(ERROR_INVALID_PARAMETER);
    }
    CopyOut(b, format, target, range, static_cast<BYTE*>(lpvBits));
    return int(range.InBitmap());
}

// The rows of a run-length stream, decoded onto a background: the pixels
// the stream writes are those that read alike over two backgrounds.
struct DecodedStream
{
    std::unique_ptr<BYTE[]> rows;     // the stream's pixels, 0 where it writes none
    std::unique_ptr<BYTE[]> inverted; // the same over all bits set

    // Whether the stream writes pixel x of row y.
    bool Writes(const DibHeader& h, UINT y, LONG x) const
    {
        const size_t at = size_t(y) * h.stride + size_t(x) * h.bits / 8;
        const BYTE mask = h.bits == 8 ? BYTE(0xFF) : (x & 1) ? BYTE(0x0F) : BYTE(0xF0);
        return ((rows[at] ^ inverted[at]) & mask) == 0;
    }
};

// The biSizeImage bytes of a stream, decoded. A stream that moves off the
// image or ends before its end-of-bitmap marker is refused with
// ERROR_INVALID_DATA, so that a damaged image is never taken for a whole
// one; runs past the end of their rows are cut there.
bool DecodeStream(const BYTE* stream, const BITMAPINFO* pInfo, const DibHeader& source,
                  DecodedStream* pOut)
{
    const DWORD cbStream = pInfo->bmiHeader.biSizeImage;
    if (cbStream == 0)
    {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    pOut->rows = RowsFor(source);
    pOut->inverted = RowsFor(source);
    if (!pOut->rows || !pOut->inverted)
    {
        return false;
    }
    std::memset(pOut->inverted.get(), 0xFF, size_t(source.imageBytes));
    for (BYTE* rows : {pOut->rows.get(), pOut->inverted.get()})
    {
        const zeb::rle::DecodeResult result =
            zeb::rle::DecodeOnto(RunLengthFormat(source), stream, cbStream, rows,
                                 ptrdiff_t(source.stride), source.width, source.height);
        if (result.status == zeb::rle::DecodeStatus::EndedEarly || result.stopped)
        {
            return Fail(ERROR_INVALID_DATA, false);
        }
    }
    return true;
}

// Copies the pixels of row y that the stream writes from `converted`, a
// row in the bitmap's format, into the bitmap's row; the others keep their
// values.
void CopyWritten(const DecodedStream& decoded, const DibHeader& source, UINT y, LONG pixels,
                 const bmp::StoragePrimitives& ops, const BYTE* converted, BYTE* row)
{
    for (LONG x = 0; x < pixels; ++x)
    {
        if (decoded.Writes(source, y, x))
        {
            ops.write(row, size_t(x), ops.read(converted, size_t(x)));
        }
    }
}

// Decodes a run-length stream onto the whole bitmap, whatever lines the
// call names; returns the lines of the DIB.
int SetRunLength(BitmapObject& b, const BYTE* stream, const BITMAPINFO* pInfo,
                 const DibHeader& source, const PixelFormat& format)
{
    DecodedStream decoded;
    if (!DecodeStream(stream, pInfo, source, &decoded))
    {
        return 0;
    }
    const size_t cbRow = size_t(bmp::Stride(b.width, b.format.bits));
    std::unique_ptr<BYTE[]> converted(new (std::nothrow) BYTE[cbRow]);
    if (!converted)
    {
        return Fail<int>(ERROR_NOT_ENOUGH_MEMORY);
    }
    std::unique_lock<std::shared_mutex> lock(b.pixelLock);
    TakeMemo(b); // the pixels it was made of change
    const LineRange range = LinesWithin(0, UINT(source.height), source, b.height);
    RowConverter convert(format, b.format);
    const bmp::StoragePrimitives& ops = *bmp::PrimitivesOf(b.format.bits);
    const LONG pixels = std::min(source.width, b.width);
    for (UINT y = 0; y < range.count; ++y)
    {
        const LONG fromTop = range.BitmapRow(y);
        if (fromTop >= 0)
        {
            convert.Convert(decoded.rows.get() + size_t(y) * source.stride, converted.get(),
                            pixels);
            CopyWritten(decoded, source, y, pixels, ops, converted.get(), b.Row(fromTop));
        }
    }
    return source.height;
}

int SetBits(BitmapObject& b, UINT start, UINT cLines, const BYTE* bits, const BITMAPINFO* pInfo)
{
    DibHeader source;
    PixelFormat format;
    if (!ParseDibHeader(pInfo->bmiHeader, &source) || !SourceFormat(pInfo, source, &format))
    {
        return 0;
    }
    if (source.RunLength())
    {
        return SetRunLength(b, bits, pInfo, source, format);
    }
    std::unique_lock<std::shared_mutex> lock(b.pixelLock);
    TakeMemo(b); // the pixels it was made of change
    const LineRange range = LinesWithin(start, cLines, source, b.height);
    if (range.count == 0)
    {
        return Fail<int>(ERROR_INVALID_PARAMETER);
    }
    CopyIn(b, format, source, range, bits);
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
