// convert IN OUT --depth N [--optimal] [--colors N] [--rle]: the image of IN
// at a depth, written with Save (run-length encoded at 4 and 8 bits with
// --rle, when that is not larger).
#include "Commands.h"
#include "Files.h"
#include "Input.h"
#include "Palette.h"
#include "ReadDib.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibRows.h"
#include "ZebSaveBmp/dib/NearestColor.h"
#include "ZebSaveBmp/dib/Scoped.h"

#include <cstdint>
#include <cstring>
#include <memory>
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

// An empty indexed DIB of the source's size with a table of exactly these
// entries; NULL with the platform's code when it cannot be made.
std::unique_ptr<CDibData> MakeIndexed(const CDibData& source, WORD wDepth,
                                      const std::vector<RGBQUAD>& table)
{
    const LONG width = source.m_pInfo->biWidth;
    const LONG height = source.m_pInfo->biHeight;
    BITMAPINFOHEADER bi;
    std::memset(&bi, 0, sizeof(bi));
    bi.biSize = sizeof(bi);
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = wDepth;
    bi.biCompression = BI_RGB;
    bi.biClrUsed = DWORD(table.size());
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

// Every pixel of the true-colour source to the nearest entry of dst, found
// as the class's own conversions find it.
void MapPixels(const CDibData& source, CDibData& dst)
{
    const int width = int(source.m_pInfo->biWidth);
    const int height =
        int(source.m_pInfo->biHeight < 0 ? -source.m_pInfo->biHeight : source.m_pInfo->biHeight);
    const zeb::PixelReader reader(source);
    zeb::PixelWriter writer(dst);
    zeb::NearestIndexCache nearest(dst.m_pColors, dst.m_nColors,
                                   uint64_t(width) * uint64_t(height));
    std::vector<COLORREF> colors(zeb::kPixelRun);
    std::vector<BYTE> indices(zeb::kPixelRun);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; x += zeb::kPixelRun)
        {
            const int n = width - x < zeb::kPixelRun ? width - x : zeb::kPixelRun;
            reader.ReadColors(y, x, n, colors.data());
            nearest.FindRun(colors.data(), n, indices.data());
            writer.WriteIndices(y, x, n, indices.data());
        }
    }
}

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

// A palette of at most o.colors entries made for the image, and its pixels
// mapped to it.
Conversion WithNewPalette(CDibData& source, const Options& o)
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
    const std::vector<RGBQUAD> table = OptimalPalette(*pWide, nAsked, nDepth, o.colorsGiven);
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
    MapPixels(*pWide, *c.owned);
    c.result = c.owned.get();
    return c;
}

// The DIB to write: a conversion, a new palette, or the held DIB itself
// when it already has the depth and nothing else was asked (it is written
// again, encoded as asked).
Conversion Converted(CDibData& source, const Options& o)
{
    if (WantsNewPalette(o) && (o.colorsGiven || source.m_wBitCount == o.depth))
    {
        return WithNewPalette(source, o);
    }
    Conversion c;
    if (source.m_wBitCount == o.depth)
    {
        c.result = &source;
        return c;
    }
    SetLastError(0);
    c.owned.reset(source.ConvertFormat(WORD(o.depth), o.optimal ? TRUE : FALSE));
    c.result = c.owned.get();
    if (!c.result)
    {
        c.why = ErrorText(GetLastError());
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
    CDibData source;
    if (const std::string unread = ReadImage(in, o, source); !unread.empty())
    {
        return FailWith("cannot read " + Shown(in), unread);
    }
    const Conversion c = Converted(source, o);
    if (!c.result)
    {
        return FailWith("cannot convert " + Shown(in) + " to " + Bits(o.depth), c.why);
    }
    SetLastError(0);
    const BOOL bSaved = c.result->Save(out.WritePath(), NULL, o.rle ? TRUE : FALSE);
    return Finish(out, path, bSaved, GetLastError(), o.verbose);
}

} // namespace zeb::tools
