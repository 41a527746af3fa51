/*
 * Fills GDI bitmaps from a function of (x, y) and reads pixels and run-length streams back, so
 * that a test can state what each pixel should be. Callers count rows from the top; the code turns
 * them round where storage runs bottom-up, as in DIB sections with a positive height and in the
 * run-length streams. Packing a value into a row and taking it out again is left to WriteRaw and
 * ReadRaw. The encoders produce streams of the kind DecodeRle reads.
 */
#include "support/Bitmaps.h"
#include "support/Gdi.h"

#include <cstring>

namespace zeb::test
{

std::vector<BYTE> DdbBits(int width, int height, int bits,
                          const std::function<DWORD(int, int)>& value)
{
    // CreateBitmap expects scan lines that fill whole WORDs; the DIB functions further down use
    // DwordStride instead.
    const size_t stride = WordStride(width, WORD(bits));
    std::vector<BYTE> out(size_t(stride) * height);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            WriteRaw(&out[size_t(y) * stride], x, WORD(bits), value(x, y));
        }
    }
    return out;
}

std::unique_ptr<CBitmap> MakeDdb(int width, int height, int bits,
                                 const std::function<DWORD(int, int)>& value)
{
    const std::vector<BYTE> data = DdbBits(width, height, bits, value);
    auto bitmap = std::make_unique<CBitmap>();
    if (!bitmap->CreateBitmap(width, height, 1, UINT(bits), data.data()))
    {
        return nullptr;
    }
    return bitmap;
}

std::vector<BYTE> BitmapBytes(HBITMAP hBitmap)
{
    DIBSECTION ds;
    // For a device-dependent bitmap GetObjectA fills only the BITMAP part and leaves bmBits null,
    // which is how the two kinds are told apart below.
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(hBitmap, int(sizeof(ds)), &ds) == 0)
    {
        return {};
    }
    const size_t cb = size_t(ds.dsBm.bmWidthBytes) *
                      size_t(ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight);
    if (ds.dsBm.bmBits)
    {
        const BYTE* p = static_cast<const BYTE*>(ds.dsBm.bmBits);
        return std::vector<BYTE>(p, p + cb);
    }
    std::vector<BYTE> out(cb);
    GetBitmapBits(hBitmap, LONG(cb), out.data());
    return out;
}

HBITMAP MakeSection(const BITMAPINFOHEADER& header, const std::vector<RGBQUAD>& colors,
                    const std::vector<DWORD>& masks, const std::function<DWORD(int, int)>& value)
{
    // CreateDIBSection reads one packed block: header, masks, then colour table. Three masks and
    // no colours make 40 + 12 = 52 bytes.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 4 * masks.size() + 4 * colors.size());
    std::memcpy(info.data(), &header, sizeof(header));
    if (!masks.empty())
    {
        std::memcpy(info.data() + sizeof(header), masks.data(), 4 * masks.size());
    }
    if (!colors.empty())
    {
        std::memcpy(info.data() + sizeof(header) + 4 * masks.size(), colors.data(),
                    4 * colors.size());
    }
    void* pvBits = nullptr;
    HBITMAP h = CreateDIBSection(NULL, reinterpret_cast<const BITMAPINFO*>(info.data()),
                                 DIB_RGB_COLORS, &pvBits, NULL, 0);
    if (!h || !pvBits)
    {
        return h;
    }
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const size_t stride = DwordStride(header.biWidth, header.biBitCount);
    BYTE* bits = static_cast<BYTE*>(pvBits);
    for (int y = 0; y < height; ++y)
    {
        // With a positive height the bottom row is stored first: of 3 rows, y = 0 lands in stored
        // row 2. RawPixel uses the same mapping.
        BYTE* row = bits + size_t(header.biHeight < 0 ? y : height - 1 - y) * stride;
        std::memset(row, 0, size_t(stride));
        for (int x = 0; x < header.biWidth; ++x)
        {
            WriteRaw(row, x, header.biBitCount, value(x, y));
        }
    }
    return h;
}

DWORD RawPixel(const BITMAPINFOHEADER* pbi, const BYTE* pBits, int x, int y)
{
    const int height = pbi->biHeight < 0 ? -pbi->biHeight : pbi->biHeight;
    const size_t stride = DwordStride(pbi->biWidth, pbi->biBitCount);
    const BYTE* row = pBits + size_t(pbi->biHeight < 0 ? y : height - 1 - y) * stride;
    return ReadRaw(row, x, pbi->biBitCount);
}

bool DecodeRle(const BYTE* p, size_t cb, DWORD dwCompression, int width, int height,
               std::vector<BYTE>* pIndices)
{
    const bool four = dwCompression == BI_RLE4;
    pIndices->assign(size_t(width) * height, 0);
    int x = 0;
    int row = 0; // from the bottom
    auto put = [&](BYTE v) {
        // A pixel outside the image is dropped, but x still moves on, so later codes keep their
        // place in the stream.
        if (x < width && row < height)
        {
            (*pIndices)[size_t(height - 1 - row) * width + x] = v;
        }
        ++x;
    };
    size_t i = 0;
    while (i + 1 < cb)
    {
        const BYTE n = p[i];
        const BYTE c = p[i + 1];
        i += 2;
        if (n > 0)
        {
            for (int k = 0; k < n; ++k)
            {
                // A 4-bit run alternates the two nibbles, high one first: 5 pixels of 0x12 give 1,
                // 2, 1, 2, 1.
                put(four ? BYTE(k % 2 ? c & 0xF : c >> 4) : c);
            }
            continue;
        }
        if (c == 0)
        {
            x = 0;
            ++row;
        }
        else if (c == 1)
        {
            return true;
        }
        else if (c == 2)
        {
            if (i + 1 >= cb)
            {
                return false;
            }
            // A delta moves right and up, since row counts from the bottom. The pixels it skips
            // keep the index 0 set at the start.
            x += p[i];
            row += p[i + 1];
            i += 2;
        }
        else
        {
            const size_t bytes = four ? (c + 1) / 2 : c;
            if (i + bytes > cb)
            {
                return false;
            }
            for (int k = 0; k < c; ++k)
            {
                put(four ? BYTE(k % 2 ? p[i + k / 2] & 0xF : p[i + k / 2] >> 4) : p[i + k]);
            }
            // Literal pixels are padded to an even number of bytes: 5 pixels of 4 bits take 3
            // bytes, and i moves on by 4.
            i += (bytes + 1) & ~size_t(1);
        }
    }
    return false;
}

std::vector<BYTE> EncodeRle4Naively(const std::vector<BYTE>& indices, int width, int height)
{
    std::vector<BYTE> stream = EncodeRle8Naively(indices, width, height);
    // The same runs of one pixel: a run of one takes the high nibble.
    for (size_t i = 0; i + 1 < stream.size(); i += 2)
    {
        // Pairs start at even offsets. The marks 0 0 and 0 1 begin with 0, so this test leaves
        // them alone.
        if (stream[i] == 1)
        {
            stream[i + 1] = BYTE(stream[i + 1] << 4);
        }
    }
    return stream;
}

std::vector<BYTE> EncodeRle8Naively(const std::vector<BYTE>& indices, int width, int height)
{
    std::vector<BYTE> out;
    for (int row = 0; row < height; ++row)
    {
        const BYTE* src = &indices[size_t(height - 1 - row) * width];
        for (int x = 0; x < width; ++x)
        {
            out.push_back(1);
            out.push_back(src[x]);
        }
        out.push_back(0);
        // The last row ends with the end-of-bitmap mark instead of an end-of-line. A 2 x 2 image
        // 1, 2, 3, 4 becomes 1 3 1 4 0 0, then 1 1 1 2 0 1.
        out.push_back(BYTE(row + 1 < height ? 0 : 1));
    }
    return out;
}

} // namespace zeb::test
