// convert IN OUT --depth N [--optimal] [--colors N] [--rle] [--palette KIND]
// [--dither]: the image of IN at a depth, written with Save (run-length
// encoded at 4 and 8 bits with --rle, when that is not larger). A palette
// made for the image is refined from the octree's unless --palette=octree;
// pixels go to the nearest entry, or with the error diffused.
#include "Commands.h"
#include "Dither.h"
#include "Files.h"
#include "Input.h"
#include "Os.h"
#include "Palette.h"
#include "PaletteFeed.h"
#include "ReadDib.h"
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/common/Bands.h"
#include "ZebSaveBmp/dib/DibConvert.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/Scoped.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zeb::tools
{
namespace
{

std::string Bits(int n)
{
    return std::to_string(n) + (n == 1 ? " bit" : " bits");
}

// Whether the request names a palette made for the image.
bool WantsNewPalette(const Options& o)
{
    return o.colorsGiven || (o.optimal && (o.depth == 4 || o.depth == 8));
}

// Whether the program makes the palette itself, with the class's octree,
// where the class's conversion would not (a count of entries, or a new
// palette at the file's own depth).
bool RequantizesItself(const CDibData& source, const Options& o)
{
    return WantsNewPalette(o) && (o.colorsGiven || source.m_wBitCount == o.depth);
}

// Whether the conversion makes a palette for the image, where the class
// would take its octree's: not a fixed table, nor the source's own.
bool MakesPalette(const CDibData& source, const Options& o)
{
    if (RequantizesItself(source, o))
    {
        return true;
    }
    if (source.m_wBitCount == o.depth)
    {
        return false;
    }
    return (o.depth == 8 && source.m_wBitCount >= 16) ||
           (o.depth == 4 && o.optimal && source.m_wBitCount >= 8);
}

// Diffusion is on where a fixed table of few colours would flatten the
// image (1, 2 and 4 bits), but not where --rle asks for runs that it would
// break up; a palette made for the image needs none.
bool DithersByDefault(const Options& o, bool bMakesPalette)
{
    return !bMakesPalette && o.depth <= 4 && !(o.rle && o.depth == 4);
}

// --rle asks for a small file: the octree's palette keeps an image's runs
// (on a 4096 x 4096 photo its RLE8 stream is 6.9 MB, the refined palette's
// 9.6 MB), unless --colors asks for a count that the octree may not reach.
bool RefinesByDefault(const Options& o)
{
    return !o.rle || o.colorsGiven;
}

// An empty indexed DIB of the source's size with a table of exactly these
// entries; NULL with the platform's code when it cannot be made.
std::unique_ptr<CDibData> MakeIndexed(const CDibData& source, WORD wDepth,
                                      const std::vector<RGBQUAD>& table)
{
    const LONG width = source.m_pInfo->biWidth;
    const LONG height = source.m_pInfo->biHeight;
    const BITMAPINFOHEADER bi =
        zeb::bmp::MakeInfoHeader(width, height, wDepth, BI_RGB, DWORD(table.size()));
    const DIBLAYOUT layout(&bi);
    OwnedBlock block(GlobalAlloc(GHND, layout.cbAlloc));
    BYTE* p = block.Get() ? block.Lock() : nullptr;
    if (!p)
    {
        return nullptr;
    }
    std::memcpy(p, &bi, sizeof(bi));
    std::memcpy(p + sizeof(bi), table.data(), table.size() * sizeof(RGBQUAD));
    block.Unlock();
    auto dib = std::make_unique<CDibData>();
    if (!dib->Attach(block.Get()))
    {
        return nullptr;
    }
    block.Release();
    return dib;
}

// Large images are mapped in bands, one on each processor up to a few: the
// bands cut no row, so the result is the same however they run.
constexpr std::uint64_t kPixelsPerBand = std::uint64_t(1) << 18;
constexpr unsigned kMostBands = 8;

void RunInBands(std::uint64_t width, std::int64_t rows, const zeb::RowWork& work)
{
    const unsigned processors = std::min(AvailableProcessors(), kMostBands);
    const std::uint64_t height = std::uint64_t(rows < 0 ? 0 : rows);
    const unsigned bands = zeb::BandsFor(width, height, kPixelsPerBand, processors);
    zeb::RunBands(bands, [&](unsigned i) {
        work(std::int64_t(zeb::BandStart(height, i, bands)),
             std::int64_t(zeb::BandStart(height, i + 1, bands)));
    });
}

// The octree palette that the request makes for a true-colour image, as
// the limit and depth of GetOptimalColors; nullopt when it makes none.
std::optional<std::pair<UINT, UINT>> AskedPalette(const Options& o)
{
    if (o.colorsGiven)
    {
        return std::pair<UINT, UINT>(UINT(o.colors), o.depth == 4 ? 4u : 8u);
    }
    if (o.depth == 8)
    {
        return std::pair<UINT, UINT>(256u, 8u);
    }
    if (o.depth == 4 && o.optimal)
    {
        return std::pair<UINT, UINT>(16u, 4u);
    }
    return std::nullopt;
}

// What the conversion is given: the palette worked out while the input was
// decoded, where there is one, and the mapping in bands.
struct Aids
{
    const PaletteFeed* feed = nullptr;

    zeb::ConversionAids For(const CDibData& source) const
    {
        zeb::ConversionAids aids;
        if (feed)
        {
            aids.optimalColors = feed->ColorsOf(source);
        }
        const std::uint64_t width =
            std::uint64_t(source.m_pInfo->biWidth < 0 ? 0 : source.m_pInfo->biWidth);
        aids.runBands = [width](std::int64_t rows, const zeb::RowWork& work) {
            RunInBands(width, rows, work);
        };
        return aids;
    }
};

struct Conversion
{
    std::unique_ptr<CDibData> owned;
    CDibData* result = nullptr;
    std::string why; // when there is no result
};

// The image at 24 bits, where a palette is made from.
const CDibData* TrueColor(CDibData& source, std::unique_ptr<CDibData>* pOwned)
{
    if (source.m_wBitCount >= 16)
    {
        return &source;
    }
    pOwned->reset(source.ConvertFormat(24, FALSE));
    return pOwned->get();
}

// A palette of at most o.colors entries made for the image (the octree's,
// refined unless refine is false), and its pixels mapped to it unless they
// are to be dithered.
Conversion WithNewPalette(CDibData& source, const Options& o, const Aids& aids, bool bRefine,
                          bool bMap)
{
    Conversion c;
    std::unique_ptr<CDibData> wide;
    SetLastError(0);
    const CDibData* pWide = TrueColor(source, &wide);
    if (!pWide)
    {
        c.why = ErrorText(GetLastError());
        return c;
    }
    const UINT nAsked = o.colorsGiven ? UINT(o.colors) : 1u << o.depth;
    const UINT nDepth = o.depth == 4 ? 4 : 8; // as the class's own optimal palettes
    const zeb::ConversionAids helped = aids.For(*pWide);
    const std::vector<RGBQUAD> table =
        bRefine ? RefinedPalette(*pWide, nAsked, nDepth, o.colorsGiven, helped.optimalColors)
                : OptimalPalette(*pWide, nAsked, nDepth, o.colorsGiven, helped.optimalColors);
    if (table.empty())
    {
        c.why = GetLastError() != 0 ? ErrorText(GetLastError()) : "it has no pixels";
        return c;
    }
    SetLastError(0);
    c.owned = MakeIndexed(*pWide, WORD(o.depth), table);
    if (!c.owned)
    {
        c.why = ErrorText(GetLastError());
        return c;
    }
    c.result = c.owned.get();
    if (!bMap)
    {
        return c;
    }
    const zeb::RowWork map = [&](std::int64_t first, std::int64_t last) {
        zeb::MapRowsToTable(*pWide, *c.owned, first, last);
    };
    helped.runBands(zeb::AbsHeight(c.owned->m_pInfo->biHeight), map);
    return c;
}

// The class's own result: its conversion, the octree's palette, or the held
// DIB itself when it already has the depth and nothing else was asked (it is
// written again, encoded as asked).
Conversion ClassConverted(CDibData& source, const Options& o, const Aids& aids)
{
    if (RequantizesItself(source, o))
    {
        return WithNewPalette(source, o, aids, false, true);
    }
    Conversion c;
    if (source.m_wBitCount == o.depth)
    {
        c.result = &source;
        return c;
    }
    SetLastError(0);
    c.owned.reset(
        zeb::ConvertFormatWith(source, WORD(o.depth), o.optimal ? TRUE : FALSE, aids.For(source)));
    c.result = c.owned.get();
    if (!c.result)
    {
        c.why = ErrorText(GetLastError());
    }
    return c;
}

// The DIB to write: the class's result, or a refined palette where the class
// makes one; the pixels of an indexed reduction dithered where asked.
Conversion Converted(CDibData& source, const Options& o, const Aids& aids)
{
    const bool bMakes = MakesPalette(source, o);
    const bool bDither = o.dither.value_or(DithersByDefault(o, bMakes)) && o.depth <= 8 &&
                         (bMakes || source.m_wBitCount > o.depth);
    Conversion c = bMakes && o.refined.value_or(RefinesByDefault(o))
                       ? WithNewPalette(source, o, aids, true, !bDither)
                       : ClassConverted(source, o, aids);
    if (bDither && c.owned && c.result == c.owned.get())
    {
        DitherToTable(source, *c.owned);
    }
    return c;
}

} // namespace

int RunConvert(const Options& o)
{
    const std::string& in = o.paths[0];
    const std::string& path = o.paths[1];
    Output out;
    if (const int status = PrepareOutput(out, path); status != kExitSuccess)
    {
        return status;
    }
    // The palette is made while the input is decoded, where it is decoded.
    std::optional<PaletteFeed> feed;
    if (const auto asked = AskedPalette(o))
    {
        feed.emplace(asked->first, asked->second);
    }
    CDibData source;
    if (const std::string unread = ReadImage(in, o, source, feed ? &*feed : nullptr);
        !unread.empty())
    {
        return FailWith("cannot read " + Shown(in), unread);
    }
    Aids aids;
    if (feed)
    {
        feed->Finish();
        aids.feed = &*feed;
    }
    // Without --depth the image keeps the depth it was read at: a .bmp
    // file's own, 24 bits for colour, 8 for gray and 1 for bilevel inputs.
    Options asked = o;
    if (!o.depthGiven)
    {
        asked.depth = source.m_wBitCount;
    }
    const Conversion c = Converted(source, asked, aids);
    if (!c.result)
    {
        return FailWith("cannot convert " + Shown(in) + " to " + Bits(asked.depth), c.why);
    }
    SetLastError(0);
    const BOOL bSaved = c.result->Save(out.WritePath(), NULL, o.rle ? TRUE : FALSE);
    return Finish(out, path, bSaved, GetLastError(), o.verbose);
}

} // namespace zeb::tools
