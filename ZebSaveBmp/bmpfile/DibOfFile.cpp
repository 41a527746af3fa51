#include "ZebSaveBmp/bmpfile/DibOfFile.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace zeb
{
namespace
{

using bmp::Encoding;
using bmp::kFileHeaderSize;
using bmp::Layout;
using bmp::Problem;
using bmp::Refusal;

DWORD CodeOf(Refusal why)
{
    switch (why)
    {
    case Refusal::NotBitmap:
        return 0;
    case Refusal::TooLarge:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

FileDib Refused(DWORD dwError, std::string why)
{
    FileDib dib;
    dib.dwError = dwError;
    dib.why = std::move(why);
    return dib;
}

FileDib Refused(const Problem& problem)
{
    return Refused(CodeOf(problem.why), problem.message);
}

// A block that GlobalAlloc or GlobalLock refused, with their code.
FileDib Unallocated()
{
    const DWORD dwError = GetLastError();
    return Refused(dwError ? dwError : ERROR_NOT_ENOUGH_MEMORY, "not enough memory");
}

FileDib Held(OwnedBlock block, bool bStored)
{
    FileDib dib;
    dib.block = std::move(block);
    dib.bStored = bStored;
    return dib;
}

// The packed DIB's own header, when it has a 40-byte one.
std::optional<BITMAPINFOHEADER> InfoHeaderOf(std::span<const BYTE> dib)
{
    BITMAPINFOHEADER bi;
    if (dib.size() < sizeof(bi))
    {
        return std::nullopt;
    }
    std::memcpy(&bi, dib.data(), sizeof(bi)); // the DIB starts at an odd offset of a file
    if (bi.biSize != sizeof(bi))
    {
        return std::nullopt;
    }
    return bi;
}

// The compression under which the container reads the codec's encoding of
// plain or bit-field rows.
bool SameEncoding(DWORD dwCompression, Encoding encoding)
{
    return (dwCompression == BI_RGB && encoding == Encoding::Rows) ||
           (dwCompression == BI_BITFIELDS && encoding == Encoding::BitFields);
}

// Whether the DIB as stored already is the codec's image: its own header
// lays out, where the codec found them, the masks, the colour table and all
// the rows that the codec reads, counts no colours it does not hold, and the
// block holds all it lays out.
bool HeldAsStored(const Layout& layout, std::span<const BYTE> dib)
{
    const auto bi = InfoHeaderOf(dib);
    if (!bi || !SameEncoding(bi->biCompression, layout.encoding))
    {
        return false;
    }
    const DIBLAYOUT held(&*bi);
    if (held.wBitCount != layout.bitCount ||
        layout.offPixels != kFileHeaderSize + uint64_t(held.offBits))
    {
        return false;
    }
    // Above 8 bits a count of colours would still be read as a table in
    // front of the rows by the container's size helpers.
    const DWORD nColors = held.wBitCount <= 8 ? held.nColors : bi->biClrUsed;
    if (nColors != layout.palette.size())
    {
        return false;
    }
    return uint64_t(held.cbTotal) <= dib.size() &&
           uint64_t(held.offBits) + layout.cbImage <= dib.size();
}

// A 2-bit DIB, which the codec does not decode, whose rows lie where its
// header lays them out.
bool TwoBitAsStored(std::span<const BYTE> dib)
{
    const auto bi = InfoHeaderOf(dib);
    if (!bi || HeaderBits(&*bi) != 2 || bi->biCompression != BI_RGB || bi->biWidth <= 0 ||
        bi->biHeight == 0)
    {
        return false;
    }
    const DIBLAYOUT held(&*bi);
    return held.nColors <= held.nMaxColors && uint64_t(held.cbTotal) <= dib.size();
}

// The 40-byte header of the codec's image. A full colour table is counted
// as 0, as writers and the capture count it.
BITMAPINFOHEADER HeaderOfImage(const Layout& layout)
{
    const DWORD nColors = DWORD(layout.palette.size());
    const bool full = layout.bitCount <= 8 && nColors == DWORD(1) << layout.bitCount;
    BITMAPINFOHEADER bi = bmp::MakeInfoHeader(
        layout.width, layout.topDown ? -layout.height : layout.height, layout.bitCount,
        layout.encoding == Encoding::BitFields ? BI_BITFIELDS : BI_RGB, full ? 0 : nColors,
        layout.cbImage);
    bi.biXPelsPerMeter = layout.xPelsPerMeter;
    bi.biYPelsPerMeter = layout.yPelsPerMeter;
    return bi;
}

// The codec's image in a new block: the header, the colour masks, the
// entries of the table the file holds, then the decoded rows.
FileDib DecodedDib(const Layout& layout, std::span<const BYTE> pixels)
{
    const BITMAPINFOHEADER bi = HeaderOfImage(layout);
    const DIBLAYOUT held(&bi);
    OwnedBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, held.cbTotal));
    BYTE* p = block.Get() ? block.Lock() : nullptr;
    if (!p)
    {
        return Unallocated();
    }
    std::memcpy(p, &bi, sizeof(bi));
    if (held.offMasks != 0)
    {
        std::memcpy(p + held.offMasks, layout.masks, held.cbMasks);
    }
    if (held.offColors != 0)
    {
        std::memcpy(p + held.offColors, layout.palette.data(), held.cbColors);
    }
    bmp::DecodePixels(layout, pixels, p + held.offBits);
    block.Unlock();
    return Held(std::move(block), false);
}

// The pixel data of the file, where the codec found them.
std::span<const BYTE> PixelsOf(const Layout& layout, std::span<const BYTE> dib)
{
    return dib.subspan(layout.offPixels - kFileHeaderSize, layout.cbPixels);
}

// How a file is to be held, from the codec's reading of it.
struct Reading
{
    std::optional<Layout> layout; // set when the codec decodes the file
    bool bAsStored = false;       // the stored DIB is held as it is
    std::optional<Problem> problem;
};

// `head` is the first bytes of the file (as many as the codec's head needs),
// `dib` bytes 14 to the end.
Reading Read(std::span<const BYTE> head, std::span<const BYTE> dib)
{
    Reading reading;
    auto parsed = bmp::ParseHead(head, kFileHeaderSize + uint64_t(dib.size()));
    if (!parsed)
    {
        reading.bAsStored = parsed.Error().why == Refusal::Unsupported && TwoBitAsStored(dib);
        if (!reading.bAsStored)
        {
            reading.problem = parsed.Error();
        }
        return reading;
    }
    const Layout& layout = parsed.Value();
    if (auto problem = bmp::CheckPixels(layout, PixelsOf(layout, dib)))
    {
        reading.problem = std::move(problem);
        return reading;
    }
    reading.bAsStored = HeldAsStored(layout, dib);
    reading.layout = std::move(parsed.Value());
    return reading;
}

} // namespace

bool HasInfoHeader(std::span<const BYTE> dib)
{
    return InfoHeaderOf(dib).has_value();
}

FileDib DibOfFile(const BITMAPFILEHEADER& fileHeader, OwnedBlock stored, DWORD cbStored)
{
    const BYTE* p = stored.Lock();
    if (!p)
    {
        return Refused(GetLastError(), "the file's block cannot be locked");
    }
    const std::span<const BYTE> dib(p, cbStored);
    BYTE head[bmp::kMaxHeadBytes];
    std::memcpy(head, &fileHeader, kFileHeaderSize);
    const size_t cbHeadDib = std::min<size_t>(cbStored, sizeof(head) - kFileHeaderSize);
    std::memcpy(head + kFileHeaderSize, p, cbHeadDib);
    const Reading reading = Read(std::span<const BYTE>(head, kFileHeaderSize + cbHeadDib), dib);
    if (reading.problem)
    {
        return Refused(*reading.problem);
    }
    if (reading.bAsStored)
    {
        stored.Unlock();
        return Held(std::move(stored), true);
    }
    return DecodedDib(*reading.layout, PixelsOf(*reading.layout, dib));
}

FileDib DibOfFileBytes(std::span<const BYTE> file)
{
    const std::span<const BYTE> dib =
        file.size() >= kFileHeaderSize ? file.subspan(kFileHeaderSize) : std::span<const BYTE>();
    const Reading reading = Read(file.first(std::min(file.size(), bmp::kMaxHeadBytes)), dib);
    if (reading.problem)
    {
        return Refused(*reading.problem);
    }
    if (!reading.bAsStored)
    {
        return DecodedDib(*reading.layout, PixelsOf(*reading.layout, dib));
    }
    OwnedBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, dib.size()));
    BYTE* p = block.Get() ? block.Lock() : nullptr;
    if (!p)
    {
        return Unallocated();
    }
    std::memcpy(p, dib.data(), dib.size());
    block.Unlock();
    return Held(std::move(block), true);
}

} // namespace zeb
