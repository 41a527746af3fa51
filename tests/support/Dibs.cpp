/*
 * Builds in-memory DIBs for tests and fills them with reproducible content. A DibFormat, often
 * taken from AllFormats, goes to MakeDib, which lays out a global block and attaches it to a
 * CDibData; the fill functions then write into that object. They draw from the caller's generator,
 * so the content depends on its state and on the order of the calls.
 */
#include "support/Dibs.h"
#include "support/Blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zeb::test
{

std::unique_ptr<CDibData> MakeDib(const DibFormat& f)
{
    BITMAPINFOHEADER h = Header(f.width, f.height, f.bits, f.compression, f.clrUsed);
    h.biClrImportant = f.clrImportant;
    std::vector<BYTE> tail;
    if (f.compression == BI_BITFIELDS)
    {
        // The three DWORD masks take 12 bytes directly behind the header, at 8 bits per pixel as
        // well.
        tail.resize(12);
        std::memcpy(tail.data(), f.masks, 12);
    }
    GlobalBlock block(MakeBlock(h, DIBLAYOUT(&h).cbAlloc, tail));
    auto dib = std::make_unique<CDibData>();
    if (!block.Get() || !dib->Attach(block.Get()))
    {
        ADD_FAILURE() << "cannot attach " << Describe(f);
        return nullptr;
    }
    // Release comes only after Attach has succeeded, as the DIB holds the block from here on; on
    // the failing path above, block still has it.
    block.Release();
    return dib;
}

void FillRandomPixels(CDibData& dib, std::mt19937& rng)
{
    const LONG rows = dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight;
    // Rounds up to whole bytes: 3 pixels at 4 bits are 12 bits, so 2 bytes. Unused bits in the
    // last byte become random too, but the row padding is left alone.
    const size_t bytes = (size_t(dib.m_pInfo->biWidth) * dib.m_wBitCount + 7) / 8;
    for (LONG y = 0; y < rows; ++y)
    {
        for (size_t i = 0; i < bytes; ++i)
        {
            dib.m_pRows[y][i] = BYTE(rng());
        }
    }
}

void FillRandomTable(CDibData& dib, std::mt19937& rng, bool bWithTies)
{
    for (DWORD i = 0; i < dib.m_nColors; ++i)
    {
        RGBQUAD& e = dib.m_pColors[i];
        // About one entry in four repeats an earlier one. The test for i > 0 also keeps rng() % i
        // from dividing by zero.
        if (bWithTies && i > 0 && rng() % 4 == 0)
        {
            e = dib.m_pColors[rng() % i]; // the same color at a higher index
            continue;
        }
        // Coarse values make equal distances to different entries common.
        const BYTE step = bWithTies ? 32 : 1;
        // Dividing and multiplying by 32 leaves the eight levels 0 to 224, e.g. 200 becomes 192; a
        // step of 1 changes nothing. The reserved byte is random in both cases.
        e = {BYTE(rng() % 256 / step * step), BYTE(rng() % 256 / step * step),
             BYTE(rng() % 256 / step * step), BYTE(rng())};
    }
}

void FillPhotoLike(CDibData& dib, std::mt19937& rng)
{
    const int w = dib.m_pInfo->biWidth;
    const int h = dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight;
    const int fx = 1 + int(rng() % 7), fy = 1 + int(rng() % 7);
    const COLORREF flat = RGB(rng(), rng(), rng());
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            COLORREF c;
            // Tiles of 16 x 16 pixels whose column and row add up to a multiple of 5 are flat,
            // which forms diagonals such as (5, 0), (4, 1), (3, 2).
            if ((x / 16 + y / 16) % 5 == 0)
            {
                c = flat; // a flat patch
            }
            else
            {
                const int noise = int(rng() % 9) - 4;
                // Noise runs from -4 to 4, so at x = 0 red could reach -4, which a bare BYTE cast
                // would turn into 252.
                auto clamp = [](int v) { return BYTE(v < 0 ? 0 : (v > 255 ? 255 : v)); };
                c = RGB(clamp(x * 255 / (w + 1) + noise), clamp((x * fx + y * fy) % 256 + noise),
                        clamp(255 - y * 255 / (h + 1) + noise));
            }
            dib.SetPixel(x, y, c);
        }
    }
}

std::vector<BYTE> BlockBytes(const CDibData& dib)
{
    // GlobalSize may exceed the size asked for, so the copy can end in a few bytes of slack.
    const SIZE_T n = GlobalSize(dib.m_hDib);
    const BYTE* p = reinterpret_cast<const BYTE*>(dib.m_pInfo);
    return std::vector<BYTE>(p, p + n);
}

std::vector<DibFormat> AllFormats(LONG w, LONG h)
{
    std::vector<DibFormat> v;
    for (LONG height : {h, -h})
    {
        for (WORD bits : {1, 2, 4, 8, 16, 24, 32})
        {
            // Members not named here keep their defaults: BI_RGB, zero masks and a zero clrUsed.
            v.push_back({w, height, bits});
        }
        v.push_back({w, height, 1, BI_RGB, {}, 1});  // index 1 lies beyond the table
        v.push_back({w, height, 4, BI_RGB, {}, 5});  // shortened table
        v.push_back({w, height, 8, BI_RGB, {}, 77}); // shortened table
        v.push_back({w, height, 8, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}});
        v.push_back({w, height, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}});
        v.push_back({w, height, 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}});
        v.push_back({w, height, 16, BI_BITFIELDS, {0xFFC0, 0x003F, 0}}); // 10-bit red, no blue
        v.push_back({w, height, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}});
        v.push_back({w, height, 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}});
        v.push_back({w, height, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}});
    }
    return v;
}

const char* Describe(const DibFormat& f)
{
    // One buffer per thread: the next call on the same thread overwrites the text, so use or copy
    // it before describing another format.
    thread_local char text[160];
    std::snprintf(text, sizeof(text),
                  "%dx%d %u bits compression %u masks %08X %08X %08X clrUsed %u", int(f.width),
                  int(f.height), unsigned(f.bits), unsigned(f.compression), unsigned(f.masks[0]),
                  unsigned(f.masks[1]), unsigned(f.masks[2]), unsigned(f.clrUsed));
    return text;
}

} // namespace zeb::test
