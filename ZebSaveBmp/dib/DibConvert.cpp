// Conversion of the held image to another depth: palette widening, direct
// color, and palette reduction to fixed, gray or optimal tables.
#include "ZebSaveBmp/dib/DibConvert.h"
#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/DibRows.h"
#include "ZebSaveBmp/dib/NearestColor.h"
#include "ZebSaveBmp/dib/Scoped.h"

#include <cstring>
#include <memory>

namespace
{

// Entries as RGBQUAD: blue, green, red, reserved.
const RGBQUAD kTwoColors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};

const RGBQUAD kFourGrays[4] = {
    {0, 0, 0, 0}, {128, 128, 128, 0}, {192, 192, 192, 0}, {255, 255, 255, 0}};

const RGBQUAD kSixteenColors[16] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0}, {128, 128, 0, 0}, {128, 128, 128, 0},
    {192, 192, 192, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}};

bool AllGray(const RGBQUAD* pColors, UINT n)
{
    for (UINT i = 0; i < n; ++i)
    {
        if (pColors[i].rgbRed != pColors[i].rgbGreen || pColors[i].rgbGreen != pColors[i].rgbBlue)
        {
            return false;
        }
    }
    return true;
}

// Calls f(y, x, n) for every run of at most kPixelRun pixels of rows
// [first, last) of the image, rows from the top, each from the left.
template <class F>
void ForEachRunIn(const BITMAPINFOHEADER& header, int64_t first, int64_t last, F f)
{
    const int64_t width = header.biWidth;
    for (int64_t y = first; y < last; ++y)
    {
        for (int64_t x = 0; x < width; x += zeb::kPixelRun)
        {
            f(int(y), int(x), int(width - x < zeb::kPixelRun ? width - x : zeb::kPixelRun));
        }
    }
}

template <class F> void ForEachRun(const BITMAPINFOHEADER& header, F f)
{
    ForEachRunIn(header, 0, zeb::AbsHeight(header.biHeight), f);
}

uint64_t PixelCount(const BITMAPINFOHEADER& header, int64_t rows)
{
    const int64_t width = header.biWidth < 0 ? 0 : header.biWidth;
    return uint64_t(width) * uint64_t(rows < 0 ? 0 : rows);
}

UINT OptimalColors(const CDibData& src, const zeb::ConversionAids& aids, RGBQUAD* pColors,
                   UINT nLimit, UINT nDepth)
{
    return aids.optimalColors ? aids.optimalColors(pColors, nLimit, nDepth)
                              : src.GetOptimalColors(pColors, nLimit, nDepth);
}

void WidenInto(const CDibData& src, CDibData& dst)
{
    dst.SetColorTable(0, src.m_nColors, src.m_pColors);
    // The empty copy kept the source's biClrImportant.
    const bool bCountsGiven = src.m_pInfo->biClrUsed != 0 || src.m_pInfo->biClrImportant != 0;
    dst.SetColorsInUse(bCountsGiven ? src.m_pInfo->biClrUsed : src.m_nColors);
    const zeb::PixelReader reader(src);
    zeb::PixelWriter writer(dst);
    BYTE indices[zeb::kPixelRun];
    ForEachRun(*dst.m_pInfo, [&](int y, int x, int n) {
        reader.ReadIndices(y, x, n, indices);
        writer.WriteIndices(y, x, n, indices);
    });
}

void CopyColorsInto(const CDibData& src, CDibData& dst)
{
    const zeb::PixelReader reader(src);
    zeb::PixelWriter writer(dst);
    COLORREF colors[zeb::kPixelRun];
    ForEachRun(*dst.m_pInfo, [&](int y, int x, int n) {
        if (reader.HoldsColorBytes())
        {
            writer.WriteColorsOfBytes(y, x, n, reader.RowBytes(y, x), reader.BytesPerPixel());
            return;
        }
        reader.ReadColors(y, x, n, colors);
        writer.WriteColors(y, x, n, colors);
    });
}

void TakeOptimalUpTo256(const CDibData& src, CDibData& dst, const zeb::ConversionAids& aids)
{
    RGBQUAD palette[256];
    UINT n = OptimalColors(src, aids, palette, 256, 8);
    // Grays alone, or no colors at all, get the full ramp.
    if (n < 256 && AllGray(palette, n))
    {
        for (UINT j = 0; j < 256; ++j)
        {
            palette[j] = {BYTE(j), BYTE(j), BYTE(j), 0};
        }
        n = 256;
    }
    dst.SetColorTable(0, n, palette);
    if (n < 256)
    {
        dst.SetColorsInUse(n);
    }
}

void TakeSixteen(const CDibData& src, CDibData& dst, BOOL bOptimal, const zeb::ConversionAids& aids)
{
    if (!bOptimal)
    {
        dst.SetColorTable(0, 16, kSixteenColors);
        return;
    }
    RGBQUAD palette[16];
    std::memcpy(palette, kSixteenColors, sizeof(palette));
    const UINT n = OptimalColors(src, aids, palette, 16, 4);
    dst.SetColorTable(0, n >= 1 ? n : 16, palette);
    if (n < 16)
    {
        dst.SetColorsInUse(n); // 0 stands for the full sixteen
    }
}

// Every pixel to the nearest entry of the new table, in bands where the
// caller runs them.
void MapInto(const CDibData& src, CDibData& dst, const zeb::ConversionAids& aids)
{
    const int64_t rows = zeb::AbsHeight(dst.m_pInfo->biHeight);
    const zeb::RowWork work = [&](int64_t first, int64_t last) {
        zeb::MapRowsToTable(src, dst, first, last);
    };
    if (aids.runBands)
    {
        aids.runBands(rows, work);
    }
    else
    {
        work(0, rows);
    }
}

BOOL ReduceInto(const CDibData& src, CDibData& dst, BOOL bOptimal, const zeb::ConversionAids& aids)
{
    const WORD s = src.m_wBitCount;
    const WORD d = dst.m_wBitCount;
    if (s >= 16 && d == 8)
    {
        TakeOptimalUpTo256(src, dst, aids);
    }
    else if (d == 1)
    {
        dst.SetColorTable(0, 2, kTwoColors);
    }
    else if (d == 2)
    {
        dst.SetColorTable(0, 4, kFourGrays);
    }
    else if (d == 4 && s >= 8)
    {
        TakeSixteen(src, dst, bOptimal, aids);
    }
    else
    {
        return FALSE;
    }
    MapInto(src, dst, aids);
    return TRUE;
}

} // namespace

// Every pixel to the nearest entry of the new table, as GetNearestIndex of
// the new image finds it; a pixel that GetPixel cannot read (an index past
// the table) is taken as white, as GetNearestIndex takes CLR_INVALID.
void zeb::MapRowsToTable(const CDibData& src, CDibData& dst, int64_t first, int64_t last)
{
    const zeb::PixelReader reader(src);
    zeb::PixelWriter writer(dst);
    zeb::NearestIndexCache nearest(dst.m_pColors, zeb::SearchedEntries(dst),
                                   PixelCount(*dst.m_pInfo, last - first));
    COLORREF colors[zeb::kPixelRun];
    BYTE indices[zeb::kPixelRun];
    ForEachRunIn(*dst.m_pInfo, first, last, [&](int y, int x, int n) {
        if (reader.HoldsColorBytes())
        {
            nearest.FindRunOfBytes(reader.RowBytes(y, x), reader.BytesPerPixel(), n, indices);
        }
        else
        {
            reader.ReadColors(y, x, n, colors);
            nearest.FindRun(colors, n, indices);
        }
        writer.WriteIndices(y, x, n, indices);
    });
}

CDibData* CDibData::CreateEmptyCopy(WORD wBitCount) const
{
    if (!m_pInfo)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return NULL;
    }
    const WORD d = NormaliseBitCount(wBitCount);
    BITMAPINFOHEADER header =
        zeb::bmp::ReformattedHeader(*m_pInfo, m_pInfo->biWidth, m_pInfo->biHeight, d,
                                    zeb::bmp::TakesMasks(d) ? BI_BITFIELDS : BI_RGB);
    const DIBLAYOUT layout(&header);
    header.biSizeImage = layout.cbImage;
    header.biClrUsed = layout.nColors;
    // A geometry that no held DIB has (a header changed after Attach) can
    // wrap the size at 32 bits below the header that the block must carry;
    // whatever else is wrong with it, Attach refuses.
    if (layout.cbAlloc < sizeof(header))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    zeb::OwnedBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, layout.cbAlloc));
    if (!block.Get())
    {
        return NULL;
    }
    BYTE* p = block.Lock();
    if (!p)
    {
        return NULL;
    }
    std::memcpy(p, &header, sizeof(header));
    // The unlock keeps the caller's last-error code, which the platform's
    // GlobalUnlock clears when the last lock goes.
    block.Unlock();

    std::unique_ptr<CDibData> pNew(zeb::NewNoThrow<CDibData>());
    if (!pNew)
    {
        SetLastError(ERROR_OUTOFMEMORY);
        return NULL;
    }
    if (!pNew->Attach(block.Get()))
    {
        return NULL;
    }
    block.Release();
    return pNew.release();
}

CDibData* CDibData::ConvertFormat(WORD wBitCount, BOOL bOptimal) const
{
    return zeb::ConvertFormatWith(*this, wBitCount, bOptimal, zeb::ConversionAids());
}

CDibData* zeb::ConvertFormatWith(const CDibData& source, WORD wBitCount, BOOL bOptimal,
                                 const ConversionAids& aids)
{
    if (!source.m_pInfo || zeb::IsRunLength(source.m_pInfo->biCompression))
    {
        return NULL;
    }
    // The target takes the geometry and the table length that the header
    // claims now; rows and entries that the block was not found to hold
    // cannot be read into it.
    if (!zeb::ReachesWholeImage(source) ||
        (source.m_pColors && source.m_pInfo->biClrUsed > source.m_nColors))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    std::unique_ptr<CDibData> pNew(source.CreateEmptyCopy(wBitCount));
    if (!pNew)
    {
        return NULL;
    }
    const WORD s = source.m_wBitCount;
    const WORD d = pNew->m_wBitCount;
    if (d == s && source.m_pInfo->biCompression == BI_RGB)
    {
        return NULL;
    }
    if (s < d && d <= 8)
    {
        WidenInto(source, *pNew);
    }
    else if (d >= 16)
    {
        CopyColorsInto(source, *pNew);
    }
    else if (!ReduceInto(source, *pNew, bOptimal, aids))
    {
        return NULL;
    }
    return pNew.release();
}
