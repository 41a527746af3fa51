// PNG, JPEG, GIF and TIFF on Windows, through the system's imaging component
// (windowscodecs), which every Windows user has: the Windows program needs no
// decoding library of its own. The component brings every pixel format to
// 32-bit BGRA, the one target that each of its decoders converts to (Wine's
// gives 24-bit BGR for JPEG only), so gray and palette images come out as
// 24-bit colour here, where the Linux readers keep them at 8 bits.
//
// The component may decode a whole image as it opens the file, before its
// size can be asked (Wine's refuses a cut PNG or JPEG there, and runs out of
// memory on a PNG that claims 20000 x 20000 pixels): the size that the
// file's header claims is checked against the pixel limit and against what
// the file's bytes can make before the component sees them, as the Linux
// readers check it, so that a few bytes that claim a large image take no
// memory. The component gives a GIF file's first frame at its own size; it
// is placed on the file's screen here, as on Linux.
//
// Wine's metadata reader answers no EXIF query of a JPEG file
// ("/app1/ifd/{ushort=274}" is WINCODEC_ERR_PROPERTYNOTFOUND), so a JPEG
// file's orientation is read from its APP1 marker here, as on Linux.
#include "Decoders.h"

#ifdef _WIN32

#include "Bytes.h"
#include "Orientation.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace zeb::input
{
namespace
{

// One reference to a COM object, released when it goes.
template <class T> class ComRef
{
  public:
    ComRef() = default;
    ~ComRef()
    {
        Reset();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* operator->() const
    {
        return m_p;
    }
    T* Get() const
    {
        return m_p;
    }
    // Where a call that makes the object puts it.
    T** Out()
    {
        Reset();
        return &m_p;
    }

  private:
    void Reset()
    {
        if (m_p)
        {
            m_p->Release();
            m_p = nullptr;
        }
    }

    T* m_p = nullptr;
};

// COM on the decoding thread. A thread that its caller put in a
// single-threaded apartment (RPC_E_CHANGED_MODE) makes in-process objects
// all the same; COM is left as found.
class ComApartment
{
  public:
    ComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
    {
    }
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
        {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const
    {
        return m_hr == RPC_E_CHANGED_MODE ? S_OK : m_hr;
    }

  private:
    HRESULT m_hr;
};

struct KnownResult
{
    HRESULT hr;
    const char* words;
};

// The component's own codes, which the system's message table may not
// hold, and the generic ones its decoders give for bad data.
const KnownResult kKnownResults[] = {
    {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "the system's decoders refuse the data"},
    {WINCODEC_ERR_COMPONENTNOTFOUND, "the system has no decoder for it"},
    {WINCODEC_ERR_BADIMAGE, "the image data is bad"},
    {WINCODEC_ERR_BADHEADER, "the image's header is bad"},
    {WINCODEC_ERR_FRAMEMISSING, "the file holds no image"},
    {WINCODEC_ERR_BADMETADATAHEADER, "a metadata header is bad"},
    {WINCODEC_ERR_BADSTREAMDATA, "the compressed data is bad"},
    {WINCODEC_ERR_STREAMREAD, "the file ends before its image does"},
    {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "its pixel format cannot be converted"},
    {WINCODEC_ERR_UNSUPPORTEDOPERATION, "the decoder cannot convert its pixels"},
    {WINCODEC_ERR_UNSUPPORTEDVERSION, "its version of the format is not supported"},
    {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "the image is too large for the decoder"},
    {WINCODEC_ERR_INTERNALERROR, "the decoder failed inside"},
    {WINCODEC_ERR_COMPONENTINITIALIZEFAILURE, "the decoder could not start"},
    {E_FAIL, "the decoder gave up on it"},
    {E_INVALIDARG, "the decoder took its data for invalid"},
    {E_NOTIMPL, "the decoder does not implement what it needs"},
};

// The result in words, with its code: the table's, else the system's.
std::string Words(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
    for (const KnownResult& known : kKnownResults)
    {
        if (known.hr == hr)
        {
            return std::string(known.words) + " (" + code + ")";
        }
    }
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(hr), 0, text, sizeof(text), nullptr);
    std::string words(text, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
    {
        words.pop_back();
    }
    return (words.empty() ? std::string("the decoder refused it") : words) + " (" + code + ")";
}

// A refusal by the component, in words; running out of memory is marked so.
std::string Refused(Format format, HRESULT hr, Decoded* pDecoded)
{
    if (hr == E_OUTOFMEMORY)
    {
        pDecoded->outOfMemory = true;
        return "out of memory";
    }
    return std::string("bad ") + FormatName(format) +
           " data: Windows Imaging Component: " + Words(hr);
}

// What the file's header claims before a decoder has seen it.
struct Claim
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // The most pixels one byte of the file can make; 0 when unbounded.
    std::uint64_t pixelsPerByte = 0;
    // Bytes of one row in the file's format, for the PNG bound.
    std::uint64_t pngRowBytes = 0;
    unsigned orientation = 1; // of a JPEG file
    // A TIFF file's Compression tag, its samples and the bytes of its
    // strips or tiles that the file holds.
    unsigned tiffCompression = 1;
    unsigned bitsPerSample = 1;
    unsigned samples = 1;
    std::uint64_t tiffHeld = 0;
    // A GIF file's first frame on its screen, and the screen's colour
    // around it as RGBA.
    std::uint64_t frameLeft = 0;
    std::uint64_t frameTop = 0;
    std::uint64_t frameWidth = 0;
    std::uint64_t frameHeight = 0;
    std::array<std::uint8_t, 4> fill = {0, 0, 0, 255};
    bool known = false;
};

// IHDR, the first chunk of every PNG file.
Claim ClaimOfPng(std::span<const std::uint8_t> bytes)
{
    Claim claim;
    constexpr std::size_t kIhdrAt = 8;
    static constexpr std::uint8_t kIhdr[] = {'I', 'H', 'D', 'R'};
    if (bytes.size() < kIhdrAt + 8 + 13 || std::memcmp(&bytes[kIhdrAt + 4], kIhdr, 4) != 0)
    {
        return claim;
    }
    const std::uint8_t* body = &bytes[kIhdrAt + 8];
    claim.width = Read32(body, true);
    claim.height = Read32(body + 4, true);
    const unsigned depth = body[8];
    const unsigned samples = body[9] == 2 ? 3 : body[9] == 4 ? 2 : body[9] == 6 ? 4 : 1;
    claim.pngRowBytes = (claim.width * samples * depth + 7) / 8;
    claim.known = true;
    return claim;
}

// The frame header and the EXIF orientation among the markers before the
// first scan.
Claim ClaimOfJpeg(std::span<const std::uint8_t> bytes)
{
    constexpr std::uint8_t kApp1 = 0xE1;
    constexpr std::uint8_t kStartOfScan = 0xDA;
    Claim claim;
    std::size_t at = 2; // past SOI
    while (at + 4 <= bytes.size())
    {
        if (bytes[at] != 0xFF)
        {
            break;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) // fill
        {
            ++at;
            continue;
        }
        if (marker == kStartOfScan)
        {
            break;
        }
        const std::size_t length = Read16(&bytes[at + 2], true);
        if (length < 2 || at + 2 + length > bytes.size())
        {
            break;
        }
        const std::span<const std::uint8_t> body = bytes.subspan(at + 4, length - 2);
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && body.size() >= 5)
        {
            claim.height = Read16(&body[1], true);
            claim.width = Read16(&body[3], true);
            // Arithmetic coding (SOF9 and up) has no floor of bits a block.
            claim.pixelsPerByte = marker >= 0xC9 ? 0 : kMaxHuffmanPixelsPerByte;
            claim.known = true;
        }
        if (marker == kApp1 && claim.orientation == 1)
        {
            claim.orientation = ExifOrientation(body);
        }
        at += 2 + length;
    }
    return claim;
}

// The bytes of a GIF colour table whose flags byte is `flags`, 0 when
// there is none.
std::size_t GifTableBytes(std::uint8_t flags)
{
    return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
}

// The logical screen, widened by the first frame as the Linux reader does,
// where that frame lies on it, and the colour of the screen around it: the
// frame's transparent entry, or the screen's background entry.
Claim ClaimOfGif(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t kScreenAt = 6;
    constexpr std::size_t kHeaderBytes = 13;
    constexpr std::uint8_t kExtension = 0x21;
    constexpr std::uint8_t kGraphicControl = 0xF9;
    constexpr std::uint8_t kImage = 0x2C;
    constexpr std::size_t kImageHeaderBytes = 10;
    Claim claim;
    if (bytes.size() < kHeaderBytes)
    {
        return claim;
    }
    claim.width = Read16(&bytes[kScreenAt], false);
    claim.height = Read16(&bytes[kScreenAt + 2], false);
    claim.pixelsPerByte = kMaxLzwPixelsPerByte;
    claim.known = true;
    const std::uint8_t screenFlags = bytes[kScreenAt + 4];
    const unsigned screenIndex = bytes[kScreenAt + 5];
    const std::size_t globalAt = kHeaderBytes;
    std::size_t at = globalAt + GifTableBytes(screenFlags);
    int transparent = -1;
    while (at + 1 < bytes.size() && bytes[at] == kExtension)
    {
        if (bytes[at + 1] == kGraphicControl && at + 7 <= bytes.size() && bytes[at + 2] == 4 &&
            (bytes[at + 3] & 1))
        {
            transparent = bytes[at + 6];
        }
        at += 2; // introducer and label, then sub-blocks to an empty one
        while (at < bytes.size() && bytes[at] != 0)
        {
            at += 1 + bytes[at];
        }
        ++at;
    }
    if (at + kImageHeaderBytes > bytes.size() || bytes[at] != kImage)
    {
        return claim;
    }
    const std::uint8_t* desc = &bytes[at + 1];
    claim.frameLeft = Read16(desc, false);
    claim.frameTop = Read16(desc + 2, false);
    claim.frameWidth = Read16(desc + 4, false);
    claim.frameHeight = Read16(desc + 6, false);
    claim.width = std::max(claim.width, claim.frameLeft + claim.frameWidth);
    claim.height = std::max(claim.height, claim.frameTop + claim.frameHeight);
    const std::uint8_t frameFlags = desc[8];
    const bool local = GifTableBytes(frameFlags) != 0;
    const std::size_t tableAt = local ? at + kImageHeaderBytes : globalAt;
    const std::size_t tableBytes = GifTableBytes(local ? frameFlags : screenFlags);
    const unsigned entries =
        unsigned(std::min(tableBytes, bytes.size() - std::min(tableAt, bytes.size())) / 3);
    const bool keyed = transparent >= 0 && unsigned(transparent) < entries;
    const unsigned index = keyed ? unsigned(transparent) : screenIndex < entries ? screenIndex : 0;
    if (index < entries)
    {
        const std::uint8_t* rgb = &bytes[tableAt + 3 * index];
        claim.fill = {rgb[0], rgb[1], rgb[2], std::uint8_t(keyed ? 0 : 255)};
    }
    return claim;
}

// The values of one field of a TIFF directory, SHORTs or LONGs, read
// within the file.
class TiffField
{
  public:
    TiffField() = default;
    TiffField(std::span<const std::uint8_t> file, bool big, std::size_t entry)
        : m_file(file), m_big(big)
    {
        const unsigned type = Word(entry + 2);
        m_size = type == kShort ? 2 : type == kLong ? 4 : 0;
        m_count = Dword(entry + 4);
        m_at = m_size * m_count <= 4 ? entry + 8 : Dword(entry + 8);
    }
    std::uint64_t Count() const
    {
        return m_size ? m_count : 0;
    }
    // Value i, or nullopt when the file ends before it.
    std::optional<std::uint32_t> Value(std::uint64_t i) const
    {
        if (i >= Count() || m_at + (i + 1) * m_size > m_file.size())
        {
            return std::nullopt;
        }
        const std::size_t at = std::size_t(m_at + i * m_size);
        return m_size == 2 ? Word(at) : Dword(at);
    }

  private:
    static constexpr unsigned kShort = 3;
    static constexpr unsigned kLong = 4;

    std::uint32_t Word(std::size_t at) const
    {
        return Read16(&m_file[at], m_big);
    }
    std::uint32_t Dword(std::size_t at) const
    {
        return Read32(&m_file[at], m_big);
    }

    std::span<const std::uint8_t> m_file;
    bool m_big = false;
    unsigned m_size = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_at = 0;
};

// The bytes of the strips or tiles that the file holds, each counted up to
// the file's end.
std::uint64_t TiffHeldBytes(const TiffField& offsets, const TiffField& counts,
                            std::size_t fileBytes)
{
    std::uint64_t held = 0;
    for (std::uint64_t i = 0; i < offsets.Count(); ++i)
    {
        const std::optional<std::uint32_t> offset = offsets.Value(i);
        const std::optional<std::uint32_t> count = counts.Value(i);
        if (!offset || !count)
        {
            break;
        }
        if (*offset < fileBytes)
        {
            held += std::min<std::uint64_t>(*count, fileBytes - *offset);
        }
    }
    return held;
}

// The first directory of a classic TIFF file: the size, how the strips are
// coded and how much of them the file holds. A BigTIFF file's size is the
// component's to tell; its decoder reads strips as they are asked for.
Claim ClaimOfTiff(std::span<const std::uint8_t> bytes)
{
    enum : unsigned
    {
        kWidth = 256,
        kHeight = 257,
        kBitsPerSample = 258,
        kCompression = 259,
        kStripOffsets = 273,
        kSamplesPerPixel = 277,
        kStripByteCounts = 279,
        kTileOffsets = 324,
        kTileByteCounts = 325,
    };
    Claim claim;
    const bool big = bytes.size() >= 8 && bytes[0] == 'M';
    if (bytes.size() < 8 || Read16(&bytes[2], big) != 42)
    {
        return claim;
    }
    const std::uint64_t ifd = Read32(&bytes[4], big);
    if (ifd + 2 > bytes.size())
    {
        return claim;
    }
    const std::uint32_t entries = Read16(&bytes[ifd], big);
    TiffField fields[kTileByteCounts + 1 - kWidth];
    for (std::uint64_t i = 0, at = ifd + 2; i < entries && at + 12 <= bytes.size(); ++i, at += 12)
    {
        const std::uint32_t tag = Read16(&bytes[at], big);
        if (tag >= kWidth && tag <= kTileByteCounts)
        {
            fields[tag - kWidth] = TiffField(bytes, big, std::size_t(at));
        }
    }
    auto field = [&](unsigned tag) -> const TiffField& { return fields[tag - kWidth]; };
    const std::optional<std::uint32_t> width = field(kWidth).Value(0);
    const std::optional<std::uint32_t> height = field(kHeight).Value(0);
    if (!width || !height)
    {
        return claim;
    }
    claim.width = *width;
    claim.height = *height;
    claim.tiffCompression = field(kCompression).Value(0).value_or(1);
    claim.bitsPerSample = field(kBitsPerSample).Value(0).value_or(1);
    claim.samples = field(kSamplesPerPixel).Value(0).value_or(1);
    const bool tiled = field(kTileOffsets).Count() != 0;
    claim.tiffHeld = TiffHeldBytes(field(tiled ? kTileOffsets : kStripOffsets),
                                   field(tiled ? kTileByteCounts : kStripByteCounts), bytes.size());
    claim.known = true;
    return claim;
}

Claim ClaimOf(Format format, std::span<const std::uint8_t> bytes)
{
    switch (format)
    {
    case Format::Png:
        return ClaimOfPng(bytes);
    case Format::Jpeg:
        return ClaimOfJpeg(bytes);
    case Format::Gif:
        return ClaimOfGif(bytes);
    case Format::Tiff:
        return ClaimOfTiff(bytes);
    default:
        return Claim();
    }
}

// The shape of the file for an image of w x h pixels as the component
// gives them.
BmpShape ShapeOf(const RowPlan& plan, std::uint64_t width, std::uint64_t height)
{
    return ShapeFor(plan, std::uint32_t(std::min(width, kMaxBmpSide + 1)),
                    std::uint32_t(std::min(height, kMaxBmpSide + 1)), 0);
}

// "" when the claimed image may be given to the component.
std::string CheckClaim(Format format, const Claim& claim, std::size_t inputBytes,
                       const RowPlan& plan, const DecodeOptions& options, Decoded* pDecoded)
{
    if (!claim.known)
    {
        return "";
    }
    const bool swap = SwapsSides(claim.orientation);
    const std::uint64_t width = swap ? claim.height : claim.width;
    const std::uint64_t height = swap ? claim.width : claim.height;
    std::string problem = CheckSize(width, height, ShapeOf(plan, width, height), options, pDecoded);
    if (!problem.empty())
    {
        return problem;
    }
    if (format == Format::Png)
    {
        // A filter byte starts every row.
        return CheckInputHolds((claim.pngRowBytes + 1) * claim.height, inputBytes,
                               kMaxDeflatePixelsPerByte, "PNG", claim.width, claim.height);
    }
    if (format == Format::Tiff)
    {
        return CheckTiffHeld(claim.tiffCompression, claim.tiffHeld, std::uint32_t(claim.width),
                             std::uint32_t(claim.height), claim.bitsPerSample, claim.samples);
    }
    if (claim.pixelsPerByte != 0)
    {
        return CheckInputHolds(width * height, inputBytes, claim.pixelsPerByte, FormatName(format),
                               claim.width, claim.height);
    }
    return "";
}

// The component's decoder of the bytes and the first frame's pixels as
// 32-bit BGRA.
struct WicImage
{
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
};

HRESULT OpenFrame(std::span<const std::uint8_t> bytes, WicImage* pImage)
{
    if (bytes.size() > MAXDWORD)
    {
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    }
    HRESULT hr =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(pImage->factory.Out()));
    if (SUCCEEDED(hr))
    {
        hr = pImage->factory->CreateStream(pImage->stream.Out());
    }
    if (SUCCEEDED(hr))
    {
        // The stream only reads the bytes, which outlive it.
        hr = pImage->stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                                  DWORD(bytes.size()));
    }
    if (SUCCEEDED(hr))
    {
        hr = pImage->factory->CreateDecoderFromStream(
            pImage->stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, pImage->decoder.Out());
    }
    if (SUCCEEDED(hr))
    {
        hr = pImage->decoder->GetFrame(0, pImage->frame.Out());
    }
    if (SUCCEEDED(hr))
    {
        hr = pImage->frame->GetSize(&pImage->width, &pImage->height);
    }
    return hr;
}

HRESULT StartConversion(WicImage* pImage)
{
    HRESULT hr = pImage->factory->CreateFormatConverter(pImage->converter.Out());
    if (SUCCEEDED(hr))
    {
        hr = pImage->converter->Initialize(pImage->frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                           WICBitmapDitherTypeNone, nullptr, 0.0,
                                           WICBitmapPaletteTypeCustom);
    }
    return hr;
}

// The bits of a pixel of the frame's own format, 0 when it cannot be told.
UINT BitsPerPixel(const WicImage& image)
{
    WICPixelFormatGUID format = {};
    ComRef<IWICComponentInfo> info;
    ComRef<IWICPixelFormatInfo> pixelInfo;
    UINT bits = 0;
    if (FAILED(image.frame->GetPixelFormat(&format)) ||
        FAILED(image.factory->CreateComponentInfo(format, info.Out())) ||
        FAILED(info->QueryInterface(IID_IWICPixelFormatInfo,
                                    reinterpret_cast<void**>(pixelInfo.Out()))) ||
        FAILED(pixelInfo->GetBitsPerPixel(&bits)))
    {
        return 0;
    }
    return bits;
}

std::string Describe(Format format, const WicImage& image, unsigned orientation)
{
    std::string text = FormatName(format);
    if (const UINT bits = BitsPerPixel(image))
    {
        text += " " + std::to_string(bits) + "-bit";
    }
    text += " (Windows Imaging Component)";
    if (orientation != 1)
    {
        text += ", EXIF orientation " + std::to_string(orientation);
    }
    return text;
}

// BGRA as the component gives it, to the RGBA of Channels::RgbAlpha.
void SwapRedBlue(std::uint8_t* pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, pixels += 4)
    {
        std::swap(pixels[0], pixels[2]);
    }
}

// Strips of about this many bytes keep the calls few and the memory small.
constexpr std::size_t kStripBytes = 1u << 20;

// Rows [top, top + rows) of the converted frame, as RGBA.
HRESULT CopyRows(const WicImage& image, UINT top, UINT rows, std::uint8_t* out)
{
    const std::uint64_t stride = std::uint64_t(image.width) * 4;
    if (stride * rows > MAXUINT)
    {
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    }
    const WICRect rect = {0, INT(top), INT(image.width), INT(rows)};
    const HRESULT hr = image.converter->CopyPixels(&rect, UINT(stride), UINT(stride * rows), out);
    if (SUCCEEDED(hr))
    {
        SwapRedBlue(out, std::size_t(image.width) * rows);
    }
    return hr;
}

UINT StripRows(const WicImage& image)
{
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    return UINT(std::clamp<std::size_t>(kStripBytes / rowBytes, 1, image.height));
}

HRESULT DecodeUpright(const WicImage& image, const RowPlan& plan, const DecodeOptions& options,
                      BmpCanvas& canvas)
{
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    const UINT stripRows = StripRows(image);
    std::vector<std::uint8_t> strip(rowBytes * stripRows);
    for (UINT top = 0; top < image.height; top += stripRows)
    {
        const UINT rows = std::min(stripRows, image.height - top);
        const HRESULT hr = CopyRows(image, top, rows, strip.data());
        if (FAILED(hr))
        {
            return hr;
        }
        for (UINT y = 0; y < rows; ++y)
        {
            WriteRow(plan, &strip[y * rowBytes], image.width, canvas.Row(top + y));
        }
        ReportRowsFinal(options, canvas, top + rows);
    }
    return S_OK;
}

// The whole frame as RGBA, in strips.
HRESULT CopyFrame(const WicImage& image, std::vector<std::uint8_t>* pStored)
{
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    pStored->resize(rowBytes * image.height);
    const UINT stripRows = StripRows(image);
    for (UINT top = 0; top < image.height; top += stripRows)
    {
        const HRESULT hr = CopyRows(image, top, std::min(stripRows, image.height - top),
                                    &(*pStored)[top * rowBytes]);
        if (FAILED(hr))
        {
            return hr;
        }
    }
    return S_OK;
}

// A turned image is whole before its first row is known.
HRESULT DecodeTurned(const WicImage& image, unsigned orientation, const RowPlan& plan,
                     const DecodeOptions& options, BmpCanvas& canvas)
{
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    std::vector<std::uint8_t> stored;
    const HRESULT hr = CopyFrame(image, &stored);
    if (FAILED(hr))
    {
        return hr;
    }
    const BmpShape& shape = canvas.Shape();
    std::vector<std::uint8_t> turned(std::size_t(shape.width) * 4);
    for (std::uint32_t y = 0; y < shape.height; ++y)
    {
        TurnedRow(orientation, stored.data(), w, h, 4, y, shape.width, turned.data());
        WriteRow(plan, turned.data(), shape.width, canvas.Row(y));
        ReportRowsFinal(options, canvas, y + 1);
    }
    return S_OK;
}

// Whether the component gave a GIF file's first frame alone, which lies on
// a larger screen.
bool FrameOnScreen(Format format, const Claim& claim, const WicImage& image)
{
    return format == Format::Gif && claim.frameWidth == image.width &&
           claim.frameHeight == image.height &&
           (claim.width != image.width || claim.height != image.height);
}

// The frame at its place on the screen, the rest of which shows the fill.
HRESULT DecodeOnScreen(const WicImage& image, const Claim& claim, const RowPlan& plan,
                       const DecodeOptions& options, BmpCanvas& canvas)
{
    std::vector<std::uint8_t> frame;
    const HRESULT hr = CopyFrame(image, &frame);
    if (FAILED(hr))
    {
        return hr;
    }
    const BmpShape& shape = canvas.Shape();
    const std::size_t frameRowBytes = std::size_t(image.width) * 4;
    std::vector<std::uint8_t> row(std::size_t(shape.width) * 4);
    for (std::uint32_t y = 0; y < shape.height; ++y)
    {
        for (std::size_t x = 0; x < shape.width; ++x)
        {
            std::memcpy(&row[x * 4], claim.fill.data(), 4);
        }
        if (y >= claim.frameTop && y - claim.frameTop < image.height)
        {
            std::memcpy(&row[claim.frameLeft * 4], &frame[(y - claim.frameTop) * frameRowBytes],
                        frameRowBytes);
        }
        WriteRow(plan, row.data(), shape.width, canvas.Row(y));
        ReportRowsFinal(options, canvas, y + 1);
    }
    return S_OK;
}

} // namespace

bool WicReads(Format format)
{
    return format == Format::Png || format == Format::Jpeg || format == Format::Gif ||
           format == Format::Tiff;
}

Decoded DecodeWic(Format format, std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate)
{
    Decoded result;
    const RowPlan plan = PlanRows(Channels::RgbAlpha, options.background, &result.alphaDropped);
    Claim claim = ClaimOf(format, bytes);
    if (!options.autoOrient)
    {
        claim.orientation = 1;
    }
    result.error = CheckClaim(format, claim, bytes.size(), plan, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    const ComApartment apartment;
    if (FAILED(apartment.Result()))
    {
        result.error =
            "cannot start COM for Windows Imaging Component: " + Words(apartment.Result());
        return result;
    }
    WicImage image;
    HRESULT hr = OpenFrame(bytes, &image);
    if (FAILED(hr))
    {
        result.error = Refused(format, hr, &result);
        return result;
    }
    const unsigned orientation = claim.orientation;
    result.source = Describe(format, image, orientation);
    const bool swap = SwapsSides(orientation);
    const bool onScreen = FrameOnScreen(format, claim, image);
    const std::uint64_t width = onScreen ? claim.width : swap ? image.height : image.width;
    const std::uint64_t height = onScreen ? claim.height : swap ? image.width : image.height;
    const BmpShape shape = ShapeOf(plan, width, height);
    result.error = CheckSize(width, height, shape, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    hr = StartConversion(&image);
    if (FAILED(hr))
    {
        result.error = Refused(format, hr, &result);
        return result;
    }
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    hr = onScreen           ? DecodeOnScreen(image, claim, plan, options, *canvas)
         : orientation == 1 ? DecodeUpright(image, plan, options, *canvas)
                            : DecodeTurned(image, orientation, plan, options, *canvas);
    if (FAILED(hr))
    {
        result.error = Refused(format, hr, &result);
        return result;
    }
    result.bmp = canvas->Take();
    return result;
}

} // namespace zeb::input

#else // only Windows has the component

namespace zeb::input
{

bool WicReads(Format)
{
    return false;
}

Decoded DecodeWic(Format format, std::span<const std::uint8_t>, const DecodeOptions&,
                  const DibAllocator*)
{
    return NotBuilt(format);
}

} // namespace zeb::input

#endif
