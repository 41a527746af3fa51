/*
 * Models in plain arithmetic how GDI pixel formats store and show colours, and makes bitmaps whose
 * contents that model knows. MakeBitmap creates a section or a device-dependent bitmap, records
 * its palette or masks in a Format, and writes the same raw rows to the bitmap and to the returned
 * TestBitmap. Tests can then read pixels through ReadRaw and ColorOf, or predict stored values
 * with RawFor, and compare them with a conversion's result. The random content comes from a seed
 * alone, so equal arguments give equal rows.
 */
#include "support/Gdi.h"

#include "support/Blocks.h"

#include <algorithm>
#include <cstring>

namespace zeb::test
{
namespace
{

unsigned LowestBit(DWORD mask)
{
    unsigned n = 0;
    // The test for a nonzero mask ends the loop for an empty channel, which gets shift 0.
    while (mask && !(mask & 1))
    {
        mask >>= 1;
        ++n;
    }
    return n;
}

// The bits of the run that starts at the mask's lowest set bit: GDI reads a
// channel from that run alone, whatever bits lie above a gap.
unsigned RunLength(DWORD mask)
{
    unsigned n = 0;
    // mask & (0u - mask) isolates the lowest set bit. For 0xF0F0 that is 0x10, and the run ends at
    // the gap after 4 bits. A run up to bit 31 ends when the shift makes bit zero.
    for (DWORD bit = mask & (0u - mask); bit && (mask & bit); bit <<= 1)
    {
        ++n;
    }
    return n;
}

// The channel's value in `raw`: the bits of its run moved down to bit 0.
DWORD RunValue(uint32_t raw, DWORD mask)
{
    const unsigned length = RunLength(mask);
    if (length == 0)
    {
        return 0;
    }
    // Computed in 64 bits because a run may be 32 long, and shifting a 32-bit 1 that far is
    // undefined.
    const uint64_t run = ((uint64_t(1) << length) - 1) << LowestBit(mask);
    return DWORD((raw & run) >> LowestBit(mask));
}

// A channel of `length` bits as 8: a narrower value at the top, followed by
// one copy of its top bits (abcde as abcdeabc, ab as abab0000); a wider one
// gives its top 8 bits.
BYTE Widen(DWORD value, unsigned length)
{
    if (length == 0)
    {
        return 0;
    }
    if (length >= 8)
    {
        return BYTE(value >> (length - 8));
    }
    // Five bits 10110 (22) move up to 10110000 (176); OR with 176 >> 5 = 5 gives 10110101 (181).
    const unsigned top = value << (8 - length);
    return BYTE(top | (top >> length));
}

// 8 bits as a channel of `length` bits: the top bits of the 8, or the 8 at
// the top of a wider channel, its low bits 0.
DWORD Narrow(BYTE value, unsigned length)
{
    if (length <= 8)
    {
        return length ? DWORD(value) >> (8 - length) : 0;
    }
    // For a 10-bit channel 255 becomes 1020, not the full 1023; Widen takes it back to 255.
    return DWORD(value) << (length - 8);
}

BYTE Channel(uint32_t rgb, int i)
{
    // i counts red, green, blue as 0, 1, 2, the same order as Format::masks.
    return BYTE(rgb >> (16 - 8 * i));
}

} // namespace

DibInfo::DibInfo(LONG width, LONG height, WORD bits, DWORD compression)
{
    Header() = zeb::bmp::MakeInfoHeader(width, height, bits, compression);
}

RGBQUAD* DibInfo::Colors()
{
    // With bit fields the table starts at byte 52, behind the masks, otherwise at byte 40. The
    // header's compression must therefore be set before the table is written.
    const size_t extra = Header().biCompression == BI_BITFIELDS ? 12 : 0;
    return reinterpret_cast<RGBQUAD*>(m_bytes.data() + sizeof(BITMAPINFOHEADER) + extra);
}

void DibInfo::SetMasks(DWORD r, DWORD g, DWORD b)
{
    // Written whatever the compression is. Without bit fields these 12 bytes are the first three
    // colour entries, so SetMasks has to run before SetColors.
    Masks()[0] = r;
    Masks()[1] = g;
    Masks()[2] = b;
}

void DibInfo::SetColors(const std::vector<RGBQUAD>& colors)
{
    if (!colors.empty())
    {
        // Copies without a bound check: the buffer has room for 256 entries.
        std::memcpy(Colors(), colors.data(), colors.size() * sizeof(RGBQUAD));
    }
}

size_t WordStride(LONG width, WORD bits)
{
    // Rounds up to 16 bits, the row alignment of GetBitmapBits and SetBitmapBits: 3 pixels at 24
    // bits are 72 bits, so 10 bytes, where DwordStride gives 12.
    return (size_t(width) * bits + 15) / 16 * 2;
}

size_t DwordStride(LONG width, WORD bits)
{
    return (size_t(width) * bits + 31) / 32 * 4;
}

uint32_t ReadRaw(const BYTE* row, LONG x, WORD bits)
{
    if (bits < 8)
    {
        const size_t bit = size_t(x) * bits;
        // The leftmost pixel sits in the highest bits: at 1 bit, x = 5 needs a shift of 2; at 4
        // bits, x = 3 is the low half of byte 1.
        const unsigned shift = 8 - bits - unsigned(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < bits / 8u; ++i)
    {
        // Bytes are stored lowest first, so the blue, green, red bytes of a 24-bit pixel read as
        // 0xRRGGBB, which ColorOf can return as it is.
        v |= uint32_t(row[size_t(x) * (bits / 8) + i]) << (8 * i);
    }
    return v;
}

void WriteRaw(BYTE* row, LONG x, WORD bits, uint32_t value)
{
    if (bits < 8)
    {
        const size_t bit = size_t(x) * bits;
        const unsigned shift = 8 - bits - unsigned(bit % 8);
        const unsigned mask = ((1u << bits) - 1) << shift;
        // Only this pixel's bits change; its neighbours in the byte stay, and excess high bits of
        // value are dropped.
        row[bit / 8] = BYTE((row[bit / 8] & ~mask) | ((value << shift) & mask));
        return;
    }
    for (unsigned i = 0; i < bits / 8u; ++i)
    {
        row[size_t(x) * (bits / 8) + i] = BYTE(value >> (8 * i));
    }
}

uint32_t Rgb(BYTE r, BYTE g, BYTE b)
{
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

uint32_t ColorOf(const Format& f, uint32_t raw)
{
    if (f.Indexed())
    {
        if (raw >= f.colors.size())
        {
            return 0;
        }
        const RGBQUAD& q = f.colors[raw];
        return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (f.bits == 24)
    {
        return raw & 0xFFFFFF;
    }
    BYTE c[3];
    for (int i = 0; i < 3; ++i)
    {
        // An empty mask has run length 0 and shows as 0 in that channel.
        c[i] = Widen(RunValue(raw, f.masks[i]), RunLength(f.masks[i]));
    }
    return Rgb(c[0], c[1], c[2]);
}

uint32_t RawFor(const Format& f, uint32_t rgb)
{
    if (f.Indexed())
    {
        uint32_t best = 0;
        long bestDistance = -1;
        for (uint32_t i = 0; i < f.colors.size(); ++i)
        {
            const long dr = long(Channel(rgb, 0)) - f.colors[i].rgbRed;
            const long dg = long(Channel(rgb, 1)) - f.colors[i].rgbGreen;
            const long db = long(Channel(rgb, 2)) - f.colors[i].rgbBlue;
            const long d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index among equal distances, and -1 marks
            // that no entry has been tried. An empty table gives 0.
            if (bestDistance < 0 || d < bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    if (f.bits == 24)
    {
        return rgb;
    }
    uint32_t raw = 0;
    for (int i = 0; i < 3; ++i)
    {
        // In 5-6-5, 0xFF8040 becomes 31 << 11 | 32 << 5 | 8, which is 0xFC08.
        raw |= Narrow(Channel(rgb, i), RunLength(f.masks[i])) << LowestBit(f.masks[i]);
    }
    return raw;
}

bool SameEncoding(const Format& a, const Format& b)
{
    if (a.bits != b.bits)
    {
        return false;
    }
    if (a.Indexed())
    {
        if (a.colors.size() != b.colors.size())
        {
            return false;
        }
        for (size_t i = 0; i < a.colors.size(); ++i)
        {
            // Compared as colours, so the reserved byte of an entry does not matter.
            if (ColorOf(a, uint32_t(i)) != ColorOf(b, uint32_t(i)))
            {
                return false;
            }
        }
        return true;
    }
    return std::memcmp(a.masks, b.masks, sizeof(a.masks)) == 0;
}

std::vector<RGBQUAD> ExpectedDefaultPalette(WORD bits)
{
    // Takes red, green, blue, whereas RGBQUAD stores blue first.
    auto q = [](BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; };
    if (bits == 1)
    {
        return {q(0, 0, 0), q(255, 255, 255)};
    }
    const std::vector<RGBQUAD> vga = {
        q(0, 0, 0),       q(128, 0, 0),   q(0, 128, 0),   q(128, 128, 0),
        q(0, 0, 128),     q(128, 0, 128), q(0, 128, 128), q(128, 128, 128),
        q(192, 192, 192), q(255, 0, 0),   q(0, 255, 0),   q(255, 255, 0),
        q(0, 0, 255),     q(255, 0, 255), q(0, 255, 255), q(255, 255, 255),
    };
    if (bits == 4)
    {
        return vga;
    }
    // The system palette's 20 static colours, ten first and ten last, and
    // between them a spread of 3-3-2 bits over red, green and blue.
    std::vector<RGBQUAD> colors = {
        q(0, 0, 0),     q(128, 0, 0),   q(0, 128, 0),     q(128, 128, 0),   q(0, 0, 128),
        q(128, 0, 128), q(0, 128, 128), q(192, 192, 192), q(192, 220, 192), q(166, 202, 240),
    };
    for (int i = 10; i < 246; ++i)
    {
        // Entry 10 gives (64, 32, 0) and entry 245 gives (160, 192, 192). These 236 entries and
        // the ten on each side make 256.
        colors.push_back(q(BYTE(i % 8 * 32), BYTE(i / 8 % 8 * 32), BYTE(i / 64 * 64)));
    }
    const std::vector<RGBQUAD> high = {
        q(255, 251, 240), q(160, 160, 164), q(128, 128, 128), q(255, 0, 0),   q(0, 255, 0),
        q(255, 255, 0),   q(0, 0, 255),     q(255, 0, 255),   q(0, 255, 255), q(255, 255, 255),
    };
    colors.insert(colors.end(), high.begin(), high.end());
    return colors;
}

namespace
{

uint32_t Next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    // Low bits of such a generator repeat after short periods, so higher bits are mixed in; only
    // the returned value is mixed, not the state.
    return state ^ (state >> 15);
}

std::vector<RGBQUAD> RandomColors(size_t n, uint32_t seed)
{
    std::vector<RGBQUAD> colors(n);
    for (RGBQUAD& c : colors)
    {
        const uint32_t v = Next(seed);
        c = RGBQUAD{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), 0};
    }
    return colors;
}

} // namespace

TestBitmap MakeBitmap(const BitmapRecipe& kind, LONG width, LONG height, uint32_t seed, bool fill)
{
    TestBitmap t;
    t.width = width;
    t.height = height;
    t.format.bits = kind.bits;
    if (kind.section)
    {
        DibInfo info(width, kind.topDown ? -height : height, kind.bits, kind.compression);
        info.SetMasks(kind.masks[0], kind.masks[1], kind.masks[2]);
        if (kind.bits <= 8)
        {
            const size_t n = kind.clrUsed ? kind.clrUsed : size_t(1) << kind.bits;
            // The changed seed gives the palette a different sequence from the pixel noise below,
            // and the seed itself stays as it was because RandomColors takes a copy.
            t.format.colors = RandomColors(n, seed ^ 0x5A5A5A5Au);
            info.Header().biClrUsed = kind.clrUsed;
            info.SetColors(t.format.colors);
        }
        t.handle =
            GdiBitmap(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0));
        const bool bitfields = kind.compression == BI_BITFIELDS;
        const DWORD rgb16[3] = {0x7C00, 0x03E0, 0x001F};
        const DWORD rgb32[3] = {0xFF0000, 0xFF00, 0xFF};
        // A BI_RGB section at 16 bits is 5-5-5, while the device-dependent bitmap below is
        // modelled as 5-6-5.
        const DWORD* masks = bitfields ? kind.masks : kind.bits == 16 ? rgb16 : rgb32;
        std::memcpy(t.format.masks, masks, sizeof(t.format.masks));
    }
    else
    {
        t.handle = GdiBitmap(CreateBitmap(width, height, 1, kind.bits, nullptr));
        if (kind.bits <= 8)
        {
            t.format.colors = ExpectedDefaultPalette(kind.bits);
        }
        const DWORD masks16[3] = {0xF800, 0x07E0, 0x001F};
        const DWORD masks32[3] = {0xFF0000, 0xFF00, 0xFF};
        std::memcpy(t.format.masks, kind.bits == 16 ? masks16 : masks32, sizeof(t.format.masks));
    }
    if (kind.bits == 24 || kind.bits <= 8)
    {
        // Formats without masks hold zeros, so that SameEncoding can compare two 24-bit formats by
        // their masks.
        std::memset(t.format.masks, 0, sizeof(t.format.masks));
    }
    const size_t stride = WordStride(width, kind.bits);
    t.raw.assign(stride * size_t(height), 0);
    // A failed creation also returns here with zeroed rows, so callers have to check the handle.
    if (!fill || !t.handle.Get())
    {
        return t;
    }
    uint32_t state = seed;
    // Padding bits hold noise too: nothing may carry them into a DIB.
    for (BYTE& b : t.raw)
    {
        b = BYTE(Next(state));
    }
    for (LONG y = 0; y < height; ++y)
    {
        for (LONG x = 0; x < width; ++x)
        {
            // At 4 bits, width 5 and seed 0, pixel (2, 3) gets 17 % 16 = 1. The range is the bit
            // depth's, not the table's: with a shortened table some values lie past its end, and
            // ColorOf shows them black.
            const uint32_t value = kind.bits <= 8
                                       ? uint32_t(x + y * width + LONG(seed)) % (1u << kind.bits)
                                       : Next(state);
            WriteRaw(t.raw.data() + size_t(y) * stride, x, kind.bits, value);
        }
    }
    SetBitmapBits(t.handle.Get(), DWORD(t.raw.size()), t.raw.data());
    return t;
}

std::vector<BYTE> RawRows(HBITMAP bitmap, LONG width, LONG height, WORD bits)
{
    std::vector<BYTE> raw(WordStride(width, bits) * size_t(height), 0);
    // Bytes that GDI does not deliver stay zero, so a failed call yields rows of zeros.
    GetBitmapBits(bitmap, LONG(raw.size()), raw.data());
    return raw;
}

bool GdiGivesRunLengthPixels()
{
    constexpr int kWidth = 16;
    constexpr int kHeight = 2;
    GdiBitmap bitmap(CreateBitmap(kWidth, kHeight, 1, 8, NULL));
    HDC hdc = CreateCompatibleDC(NULL);
    // GetDIBits writes a colour table behind the header at 8 bits, hence the room for 256 entries.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* pbi = reinterpret_cast<BITMAPINFO*>(info.data());
    pbi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pbi->bmiHeader.biWidth = kWidth;
    pbi->bmiHeader.biHeight = kHeight;
    pbi->bmiHeader.biPlanes = 1;
    pbi->bmiHeader.biBitCount = 8;
    pbi->bmiHeader.biCompression = BI_RLE8;
    bool gives = false;
    // With no buffer the call only fills in the header, including the image size used for the
    // allocation below.
    if (bitmap.Get() && hdc &&
        GetDIBits(hdc, bitmap.Get(), 0, kHeight, NULL, pbi, DIB_RGB_COLORS) != 0)
    {
        // At least 64 bytes, even if the reported size is smaller or zero.
        std::vector<BYTE> bits(std::max<DWORD>(pbi->bmiHeader.biSizeImage, kWidth * kHeight * 2));
        // Success alone is not enough: the header must still say BI_RLE8 after the pixel call.
        gives = GetDIBits(hdc, bitmap.Get(), 0, kHeight, bits.data(), pbi, DIB_RGB_COLORS) != 0 &&
                pbi->bmiHeader.biCompression == BI_RLE8;
    }
    if (hdc)
    {
        DeleteDC(hdc);
    }
    return gives;
}

} // namespace zeb::test
