// convert IN OUT --depth N [--optimal] [--colors N] [--rle] [--palette KIND]
// [--dither], or IN... --out-dir DIR: the image of IN at a depth, written
// with Save (run-length encoded at 4 and 8 bits with --rle, when that is not
// larger). A palette made for the image is refined from the octree's unless
// --palette=octree; pixels go to the nearest entry, or with the error
// diffused. Each input of --out-dir is a run of its own (OutDir.cpp).
#include "Command.h"
#include "Dither.h"
#include "Os.h"
#include "Palette.h"
#include "PaletteFeed.h"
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

constexpr char kConvertHelp[] =
    "Usage: zebsavebmp convert IN OUT.bmp [-d|--depth 1|2|4|8|16|24|32] [--optimal]\n"
    "                  [-c|--colors N] [-r|--rle] [--palette refined|octree]\n"
    "                  [--dither|--no-dither] [-v]\n"
    "       zebsavebmp convert IN... --out-dir DIR [the same options]\n"
    "\n"
    "Brings the image of IN to the depth and saves it with CDibData. Without\n"
    "--depth it keeps the depth it has: a .bmp file's own, 24 bits for colour,\n"
    "8 for gray and 1 for bilevel images. At the depth the file already has,\n"
    "it is re-quantized (with --optimal or --colors) or written again as it\n"
    "is (to re-encode it). An option that does nothing at the depth written\n"
    "says so on standard error and is left out.\n"
    "  --optimal      at 4 bits: a palette made for the image in place of the\n"
    "                 sixteen standard colours; at the file's own depth:\n"
    "                 a new palette made for the image\n"
    "  -c, --colors N at 4 or 8 bits: a palette of at most N entries made for\n"
    "                 the image (fewer when the image has fewer colours)\n"
    "  -r, --rle      run-length encode 4- and 8-bit results when not larger\n"
    "  --palette KIND a palette made for the image: refined (the default),\n"
    "                 the octree's refined by k-means over the image's colours,\n"
    "                 or octree, the class's own, byte for byte\n"
    "  --dither       Floyd-Steinberg error diffusion onto the table; on by\n"
    "                 default with the fixed tables of 1, 2 and 4 bits (not\n"
    "                 with --rle at 4 bits, whose runs it would break)\n"
    "  --no-dither    each pixel to the nearest entry (the default with a\n"
    "                 palette made for the image)\n"
    "  --out-dir DIR  convert each IN to DIR/NAME.bmp, NAME its own name with\n"
    "                 .bmp for its extension (a .bmp input keeps its name); DIR\n"
    "                 must exist. Each file is a job of its own, the jobs side\n"
    "                 by side on the processors the process may use; a failure\n"
    "                 is told with its file's name and the others go on. Two\n"
    "                 inputs of one output name, or - among them, are a usage\n"
    "                 error. An output there is replaced as OUT is; one that is\n"
    "                 another input's file is refused. Exit status 1 when any\n"
    "                 file failed\n";

constexpr char kDitherIdle[] = "only results of 8 bits or fewer, from deeper images or with a "
                               "palette made for them, are dithered";

// --colors counts entries of the palettes made for 4- and 8-bit results;
// at other depths it does nothing.
bool ColorsAct(int depth)
{
    return depth == 4 || depth == 8;
}

// Done unless --colors asks for more entries than the depth, where it acts,
// holds. Without --depth the depth is known once the image is read.
Status CheckColorsAt(const Options& o, int depth)
{
    if (!o.colorsGiven || !ColorsAct(depth) || o.colors <= (1 << depth))
    {
        return Status::Ok();
    }
    return Status::Usage("--colors takes 1 to " + std::to_string(1 << depth) + " at " +
                         Bits(depth));
}

Status CheckConvert(const Options& o)
{
    if (o.outDir && o.paths.empty())
    {
        return Status::Usage("convert --out-dir takes one input or more");
    }
    if (!o.outDir && o.paths.size() != 2)
    {
        return Status::Usage("convert takes an input and an output file, or inputs and --out-dir");
    }
    if (o.depthGiven && !OneOf(o.depth, {1, 2, 4, 8, 16, 24, 32}))
    {
        return Status::Usage("--depth takes 1, 2, 4, 8, 16, 24 or 32");
    }
    if (o.colorsGiven && (o.colors < 1 || o.colors > 256))
    {
        return Status::Usage("--colors takes 1 to 256");
    }
    return o.depthGiven ? CheckColorsAt(o, o.depth) : Status::Ok();
}

// Whether the request names a palette made for the image.
bool WantsNewPalette(const Options& o)
{
    return o.colorsGiven || (o.optimal && (o.depth == 4 || o.depth == 8));
}

// Whether the program makes the palette itself, with the class's octree,
// where the class's conversion would not (a count of entries, or a new
// palette at the file's own depth).
bool RequantizesItself(int sourceBits, const Options& o)
{
    return WantsNewPalette(o) && (o.colorsGiven || sourceBits == o.depth);
}

// Whether the conversion of an image of sourceBits makes a palette for the
// image, where the class would take its octree's: not a fixed table, nor the
// source's own.
bool MakesPalette(int sourceBits, const Options& o)
{
    if (RequantizesItself(sourceBits, o))
    {
        return true;
    }
    if (sourceBits == o.depth)
    {
        return false;
    }
    return (o.depth == 8 && sourceBits >= 16) || (o.depth == 4 && o.optimal && sourceBits >= 8);
}

// Whether the pixels can be diffused onto the table: an indexed result of
// fewer bits than the image, or of a palette made for it.
bool CanDither(int sourceBits, const Options& o)
{
    return o.depth <= 8 && (MakesPalette(sourceBits, o) || sourceBits > o.depth);
}

// The options as they act when written at d.out bits: --colors is left out
// at the depths where it does nothing.
Options At(const Options& o, const Depths& d)
{
    Options at = o;
    at.depth = d.out;
    at.colorsGiven = o.colorsGiven && ColorsAct(d.out);
    return at;
}

bool ColorsActAt(const Options&, const Depths& d)
{
    return ColorsAct(d.out);
}

// --optimal acts where it changes whether a palette is made for the image;
// with --colors, which asks for one too, it is taken to ask the same.
bool OptimalActsAt(const Options& o, const Depths& d)
{
    Options with = At(o, d);
    if (!WantsNewPalette(with))
    {
        return false;
    }
    if (with.colorsGiven)
    {
        return true;
    }
    Options without = with;
    without.optimal = false;
    return MakesPalette(d.in, with) != MakesPalette(d.in, without);
}

bool PaletteKindActsAt(const Options& o, const Depths& d)
{
    return MakesPalette(d.in, At(o, d));
}

bool DitherActsAt(const Options& o, const Depths& d)
{
    return CanDither(d.in, At(o, d));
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
// entries, to *pDib.
Status MakeIndexed(const CDibData& source, WORD wDepth, const std::vector<RGBQUAD>& table,
                   std::unique_ptr<CDibData>* pDib)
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
        return Status::OfCode(GetLastError());
    }
    std::memcpy(p, &bi, sizeof(bi));
    std::memcpy(p + sizeof(bi), table.data(), table.size() * sizeof(RGBQUAD));
    block.Unlock();
    auto dib = std::make_unique<CDibData>();
    if (!dib->Attach(block.Get()))
    {
        return Status::OfCode(GetLastError());
    }
    block.Release();
    *pDib = std::move(dib);
    return Status::Ok();
}

// Large images are mapped in bands, one on each processor up to a few: the
// bands cut no row, so the result is the same however they run.
constexpr std::uint64_t kPixelsPerBand = std::uint64_t(1) << 18;
constexpr unsigned kMostBands = 8;

void RunInBands(std::uint64_t width, std::int64_t rows, const zeb::RowWork& work)
{
    const unsigned processors = std::min(WorkProcessors(), kMostBands);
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
    if (!o.depthGiven)
    {
        return std::nullopt; // the image's own depth is not known yet
    }
    if (o.colorsGiven && ColorsAct(o.depth))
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
    // ConvertFormat may fail with the code a platform call left, or none.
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
    std::vector<RGBQUAD> table;
    const Status made =
        bRefine
            ? RefinedPalette(*pWide, nAsked, nDepth, o.colorsGiven, &table, helped.optimalColors)
            : OptimalPalette(*pWide, nAsked, nDepth, o.colorsGiven, &table, helped.optimalColors);
    if (!made.IsOk())
    {
        c.why = made.Message();
        return c;
    }
    if (const Status indexed = MakeIndexed(*pWide, WORD(o.depth), table, &c.owned); !indexed.IsOk())
    {
        c.why = indexed.Message();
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
    if (RequantizesItself(source.m_wBitCount, o))
    {
        return WithNewPalette(source, o, aids, false, true);
    }
    Conversion c;
    if (source.m_wBitCount == o.depth)
    {
        c.result = &source;
        return c;
    }
    // ConvertFormat may fail with the code a platform call left, or none.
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
    const bool bMakes = MakesPalette(source.m_wBitCount, o);
    const bool bDither =
        o.dither.value_or(DithersByDefault(o, bMakes)) && CanDither(source.m_wBitCount, o);
    Conversion c = bMakes && o.refined.value_or(RefinesByDefault(o))
                       ? WithNewPalette(source, o, aids, true, !bDither)
                       : ClassConverted(source, o, aids);
    if (bDither && c.owned && c.result == c.owned.get())
    {
        DitherToTable(source, *c.owned);
    }
    return c;
}

Status RunConvert(Job& job)
{
    const Options& o = job.options;
    const std::string& in = job.In();
    // The palette is made while the input is decoded, where it is decoded.
    std::optional<PaletteFeed> feed;
    if (const auto asked = AskedPalette(o))
    {
        feed.emplace(asked->first, asked->second);
    }
    CDibData source;
    if (Status read = job.ReadImage(source, feed ? &*feed : nullptr); !read.IsOk())
    {
        return read;
    }
    Aids aids;
    if (feed)
    {
        feed->Finish();
        aids.feed = &*feed;
    }
    // Without --depth the image keeps the depth it was read at: a .bmp
    // file's own, 24 bits for colour, 8 for gray and 1 for bilevel inputs.
    const Depths depths{source.m_wBitCount, o.depthGiven ? o.depth : source.m_wBitCount};
    if (Status colors = CheckColorsAt(o, depths.out); !colors.IsOk())
    {
        return colors;
    }
    NoteIdleOptions(kConvertCommand, o, depths);
    const Options asked = At(o, depths);
    const Conversion c = Converted(source, asked, aids);
    if (!c.result)
    {
        return Status::Failure(c.why).About("cannot convert " + Shown(in) + " to " +
                                            Bits(asked.depth));
    }
    return job.Written([&] { return c.result->Save(job.WritePath(), NULL, o.rle ? TRUE : FALSE); });
}

} // namespace

const Command kConvertCommand = {
    .name = "convert",
    .synopsis = "IN OUT.bmp [--depth 1|2|4|8|16|24|32] [--optimal]\n"
                "                  [--colors N] [--rle] [--palette refined|octree]\n"
                "                  [--dither|--no-dither]\n"
                "       zebsavebmp convert IN... --out-dir DIR [the same options]\n",
    .summary = "read IN, bring it to a depth (and palette) and save it\n",
    .help = kConvertHelp,
    .reads = true,
    .writes = true,
    .options =
        {
            kOptDepth,
            {kOptRle, RunLengthActs, kRunLengthIdle},
            {kOptOptimal, OptimalActsAt,
             "it changes the palette only at 4 bits from a deeper image and at a 4- or 8-bit "
             "image's own depth"},
            {kOptColors, ColorsActAt, "only 4- and 8-bit results have palettes of a chosen size"},
            {kOptPalette, PaletteKindActsAt, "no palette is made for this image at that depth"},
            {kOptDither, DitherActsAt, kDitherIdle},
            {kOptNoDither, DitherActsAt, kDitherIdle},
            kOptOutDir,
        },
    .check = CheckConvert,
    .run = RunConvert,
};

} // namespace zeb::tools
