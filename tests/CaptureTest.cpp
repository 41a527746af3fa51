// Capture of GDI bitmaps into a CDibData: the header built, the block laid
// out, the run-length choice and its fall-backs, every refusal.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/testing.h"
#include "support/Bitmaps.h"
#include "support/Blocks.h"
#include "support/Gdi.h"
#include "support/GdiHooks.h"
#include "support/ZebTest.h"

#include <cstring>
#include <random>

namespace
{

using zeb::testing::Fault;

// Counts the set bits of a mask, which equals the channel's width when the mask has no gaps:
// 0x07E0 gives 6. A mask of 0 gives 0, which Widen turns into a black channel.
DWORD MaskWidth(DWORD mask)
{
    DWORD n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit and not once per bit
    // position.
    for (; mask; mask &= mask - 1)
    {
        ++n;
    }
    return n;
}

// Gives the position of the lowest set bit, the shift that brings a channel down to bit 0: 0x07E0
// gives 5. An empty mask gives 32, which is too far to shift a DWORD, so CapturedColor needs three
// non-zero masks.
DWORD LowestBit(DWORD mask)
{
    DWORD n = 0;
    // The test of n comes first because shifting by 32 is undefined.
    while (n < 32 && !(mask & (1u << n)))
    {
        ++n;
    }
    return n;
}

// A channel of `width` bits widened to 8 by repeating its bits.
DWORD Widen(DWORD v, DWORD width)
{
    // A width of 0 would leave `filled` at 0 for good and the loop below would not end.
    if (width == 0)
    {
        return 0;
    }
    DWORD out = 0;
    // Copies of v are appended until at least 8 bits are there. A 5-bit 16 is appended twice,
    // giving (16 << 5) | 16 = 528 in 10 bits. v must fit in `width` bits, or the copies would run
    // into each other.
    for (int filled = 0; filled < 8; filled += int(width))
    {
        out = (out << width) | v;
    }
    // The surplus over 8 bits is dropped from the low end. For width 5 the two copies make 10
    // bits, so extra is 2 and 528 >> 2 = 132; for width 8 one copy is exact and extra is 0.
    const int extra = int(((8 + width - 1) / width) * width) - 8;
    return (out >> extra) & 0xFF;
}

// Pixel (x, y) of an uncompressed captured DIB as 0x00RRGGBB.
DWORD CapturedColor(const CDibData& dib, int x, int y)
{
    const BITMAPINFOHEADER* pbi = dib.m_pInfo;
    const DWORD raw = zeb::test::RawPixel(pbi, dib.m_pBits, x, y);
    if (pbi->biBitCount <= 8)
    {
        // At 8 bits or fewer the raw value is an index into the colour table, not a colour.
        const RGBQUAD& q = dib.m_pColors[raw];
        return (DWORD(q.rgbRed) << 16) | (DWORD(q.rgbGreen) << 8) | q.rgbBlue;
    }
    if (pbi->biCompression != BI_BITFIELDS)
    {
        // Without masks a 16-bit pixel is 5-5-5 with red on top, so each channel is widened by
        // itself. At 24 and 32 bits the value is already 0x00RRGGBB once the unused top byte is
        // cut off.
        return pbi->biBitCount == 16 ? (Widen((raw >> 10) & 31, 5) << 16) |
                                           (Widen((raw >> 5) & 31, 5) << 8) | Widen(raw & 31, 5)
                                     : raw & 0xFFFFFF;
    }
    // The three masks follow the 40-byte header in the order red, green, blue. The loop relies on
    // that order: it moves `out` up by 8 bits before adding each channel, so the first one ends up
    // in bits 16 to 23.
    const DWORD* masks = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(pbi) + 40);
    DWORD out = 0;
    for (int c = 0; c < 3; ++c)
    {
        const DWORD v = (raw & masks[c]) >> LowestBit(masks[c]);
        out = (out << 8) | Widen(v, MaskWidth(masks[c]));
    }
    return out;
}

// What GDI says the bitmap shows, 0x00RRGGBB, top row first.
std::vector<DWORD> TrueColors(HBITMAP hBitmap, int width, int height)
{
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    // The negative height asks for top-down rows, so pixel (x, y) lies at y * width + x in the
    // result.
    bmi.bmiHeader = zeb::test::Header(width, -height, 32);
    std::vector<DWORD> out(size_t(width) * height);
    HDC hdc = CreateCompatibleDC(NULL);
    const int n =
        zeb::test::RealGetDIBits(hdc, hBitmap, 0, UINT(height), out.data(), &bmi, DIB_RGB_COLORS);
    DeleteDC(hdc);
    EXPECT_EQ(n, height);
    for (DWORD& v : out)
    {
        // The top byte of a 32-bit BI_RGB pixel carries no colour and may hold anything, so it is
        // cleared before the comparison.
        v &= 0xFFFFFF;
    }
    return out;
}

void ExpectSameImage(const CDibData& dib, HBITMAP hBitmap, int width, int height)
{
    const std::vector<DWORD> truth = TrueColors(hBitmap, width, height);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The first wrong pixel ends the comparison, which keeps a broken image from printing
            // thousands of failures. A fatal assertion returns from this helper only; the calling
            // test goes on.
            ASSERT_EQ(CapturedColor(dib, x, y), truth[size_t(y) * width + x]) << x << "," << y;
        }
    }
}

// The size GDI gives a run-length form of the bitmap, asked independently.
DWORD RunLengthSize(HBITMAP hBitmap, int width, int height, WORD bits)
{
    // With DIB_RGB_COLORS GDI may write a colour table behind the header, so there is room for 256
    // entries of 4 bytes even when only the size is wanted.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    BITMAPINFOHEADER bi = zeb::test::Header(width, height, bits, bits == 4 ? BI_RLE4 : BI_RLE8);
    std::memcpy(info.data(), &bi, sizeof(bi));
    HDC hdc = CreateCompatibleDC(NULL);
    // With NULL for the pixels, GetDIBits only fills in the header, and biSizeImage then holds the
    // size of the encoded form.
    const int n =
        zeb::test::RealGetDIBits(hdc, hBitmap, 0, UINT(height), NULL,
                                 reinterpret_cast<LPBITMAPINFO>(info.data()), DIB_RGB_COLORS);
    DeleteDC(hdc);
    std::memcpy(&bi, info.data(), sizeof(bi));
    // A result of 0 means that GDI refused the request; the caller asserts that it is not 0 before
    // comparing sizes.
    return n ? bi.biSizeImage : 0;
}

DWORD Flat(int x, int y)
{
    // Tiles 25 pixels wide and 50 high alternate between two values, so a row of 100 pixels is
    // just four runs. (30, 0) gives 1 + 0, odd, hence 9; (30, 60) gives 1 + 1, even, hence 12.
    // Both values are below 16, so the same pattern serves 4 and 8 bits.
    return (x / 25 + y / 50) % 2 ? 9 : 12;
}

// Neighbours always differ, so that no run-length form pays.
DWORD Noise(int x, int y)
{
    // The table is built on the first call and kept. The fixed seed gives the same image in every
    // run, so the encoded size does not vary between runs.
    static const std::vector<BYTE> table = [] {
        std::vector<BYTE> t(100 * 100);
        std::mt19937 rng(7);
        for (size_t i = 0; i < t.size(); ++i)
        {
            // A byte is drawn again while its low four bits match those of its predecessor,
            // because the 4-bit cases keep only the value modulo 16. After 0x53 a 0x13 is
            // rejected: the bytes differ, but both would become 3 and form a run.
            do
            {
                t[i] = BYTE(rng());
            } while (i > 0 && (t[i] == t[i - 1] || t[i] % 16 == t[i - 1] % 16));
        }
        return t;
    }();
    return table[size_t(y % 100) * 100 + size_t(x % 100)];
}

class CaptureTest : public zeb::test::Test
{
};

TEST_F(CaptureTest, ThreeByTwo32BitDeviceBitmapWithMasksAt40AndPixelsAt52)
{
    // No channel overflows into the next one: the largest pixel, x = 2 and y = 1, is 0x306090 +
    // 0x0A0B0C = 0x3A6B9C. All six colours differ, so a swapped row or column shows.
    auto bitmap = zeb::test::MakeDdb(
        3, 2, 32, [](int x, int y) { return DWORD(0x102030 * (x + 1) + 0x0A0B0C * y); });
    ASSERT_TRUE(bitmap);
    for (BOOL bCompress : {FALSE, TRUE})
    {
        CDibData dib;
        ASSERT_TRUE(dib.CreateFromBitmap(bitmap.get(), bCompress));
        const BITMAPINFOHEADER* pbi = dib.m_pInfo;
        EXPECT_EQ(pbi->biSize, 40u);
        EXPECT_EQ(pbi->biWidth, 3);
        EXPECT_EQ(pbi->biHeight, 2);
        EXPECT_EQ(pbi->biBitCount, 32);
        EXPECT_EQ(pbi->biCompression, DWORD(BI_BITFIELDS));
        EXPECT_EQ(pbi->biClrUsed, 0u);
        EXPECT_EQ(pbi->biSizeImage, 24u);
        // 40 bytes of header, 12 of masks and 24 of pixels (2 rows of 3 pixels of 4 bytes) make
        // 76.
        EXPECT_EQ(dib.GetDibSize(), 76u);
        const BYTE* block = reinterpret_cast<const BYTE*>(pbi);
        DWORD masks[3];
        std::memcpy(masks, block + 40, sizeof(masks));
        EXPECT_EQ(masks[0], 0xFF0000u);
        EXPECT_EQ(masks[1], 0x00FF00u);
        EXPECT_EQ(masks[2], 0x0000FFu);
        EXPECT_EQ(dib.m_pBits, block + 52);
        // Bottom-up: the bottom row (y = 1) comes first.
        DWORD first;
        std::memcpy(&first, block + 52, 4);
        EXPECT_EQ(first & 0xFFFFFF, 0x102030u + 0x0A0B0Cu);
        ExpectSameImage(dib, *bitmap, 3, 2);
    }
}

struct DeviceCase
{
    int bits;
    BOOL bCompress;
    DWORD compression;
    // Distance from the header to the pixels: 40 bytes plus what lies between. That is 4 bytes for
    // each table entry up to 8 bits (16 entries make 64 at 4 bits), three 4-byte masks at 16 and
    // 32 bits, and nothing at 24.
    DWORD offBits;
};

TEST_F(CaptureTest, DeviceBitmapsOfEveryDepth)
{
    // bCompress changes nothing at 1, 16, 24 and 32 bits.
    const DeviceCase cases[] = {
        {1, FALSE, BI_RGB, 40 + 8},
        {1, TRUE, BI_RGB, 40 + 8},
        {4, FALSE, BI_RGB, 40 + 64},
        {8, FALSE, BI_RGB, 40 + 1024},
        {16, FALSE, BI_BITFIELDS, 40 + 12},
        {16, TRUE, BI_BITFIELDS, 40 + 12},
        {24, FALSE, BI_RGB, 40},
        {24, TRUE, BI_RGB, 40},
        {32, TRUE, BI_BITFIELDS, 40 + 12},
    };
    // An odd width makes the row padding matter at most depths. At 24 bits a row holds 37 * 3 =
    // 111 bytes and takes 112, so five rows make 560 and not 555.
    const int w = 37;
    const int h = 5;
    for (const DeviceCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, bCompress " << c.bCompress);
        auto bitmap = zeb::test::MakeDdb(w, h, c.bits, [&](int x, int y) {
            return c.bits <= 8 ? DWORD((x + 3 * y) % (1 << c.bits))
                               : DWORD(0x050301 * x + 0x203040 * y);
        });
        ASSERT_TRUE(bitmap);
        // The bitmap's bytes are saved before the capture and compared after it, since capturing
        // must not change its source.
        const std::vector<BYTE> before = zeb::test::BitmapBytes(*bitmap);
        CDibData dib;
        ASSERT_TRUE(dib.CreateFromBitmap(bitmap.get(), c.bCompress));
        EXPECT_EQ(dib.m_pInfo->biCompression, c.compression);
        EXPECT_EQ(dib.m_pInfo->biHeight, h); // bottom-up
        EXPECT_EQ(DWORD(dib.m_pBits - reinterpret_cast<BYTE*>(dib.m_pInfo)), c.offBits);
        EXPECT_EQ(dib.m_pInfo->biSizeImage, DWORD(zeb::test::DwordStride(w, WORD(c.bits)) * h));
        if (c.bits == 16)
        {
            // GDI's masks if it wrote them, else 5-5-5.
            const DWORD* masks =
                reinterpret_cast<const DWORD*>(reinterpret_cast<BYTE*>(dib.m_pInfo) + 40);
            // The union of the masks tells the two layouts apart: 0xF800 | 0x07E0 | 0x001F covers
            // all 16 bits, while 0x7C00 | 0x03E0 | 0x001F leaves the top bit free.
            EXPECT_EQ(masks[0] | masks[1] | masks[2], masks[0] == 0xF800 ? 0xFFFFu : 0x7FFFu);
        }
        ExpectSameImage(dib, *bitmap, w, h);
        EXPECT_EQ(zeb::test::BitmapBytes(*bitmap), before);
        EXPECT_EQ(bitmap->GetSafeHandle(), bitmap->m_hObject);
    }
}

struct RleCase
{
    int bits;
    DWORD (*value)(int, int);
    bool refuse; // the run-length request refused by GDI
    bool compressed;
};

TEST_F(CaptureTest, RunLengthFormIsKeptWhenNotLargerElseThePlainFormIsCaptured)
{
    ZEB_NEED_STANDIN();
    const RleCase cases[] = {
        {8, Flat, false, true}, {8, Noise, false, false}, {8, Flat, true, false},
        {4, Flat, false, true}, {4, Noise, false, false}, {4, Flat, true, false},
    };
    const int w = 100;
    const int h = 100;
    for (const RleCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.bits << " bits, " << (c.value == Flat ? "flat" : "noise")
                     << (c.refuse ? ", refused" : ""));
        // The modulo fits both patterns to the depth. Flat's 9 and 12 pass through unchanged at 4
        // bits, and Noise is cut to the low four bits that it keeps different between neighbours.
        auto bitmap = zeb::test::MakeDdb(
            w, h, c.bits, [&](int x, int y) { return c.value(x, y) % (1u << c.bits); });
        ASSERT_TRUE(bitmap);
        // At 4 bits a row of 100 pixels holds 50 bytes and is padded to 52, which makes 5200.
        const DWORD plain = DWORD(zeb::test::DwordStride(w, WORD(c.bits)) * h); // 10000 at 8 bits
        const DWORD encoded = RunLengthSize(*bitmap, w, h, WORD(c.bits));
        ASSERT_NE(encoded, 0u);
        // Guards the test's own images: Flat must encode to no more than the plain size and Noise
        // to more. In the refused cases the image is still Flat, so a plain result there can only
        // come from the refusal and not from the size.
        EXPECT_EQ(encoded <= plain, c.value == Flat) << "the image does not test what it should";
        if (c.refuse)
        {
            // Armed after RunLengthSize has made its own run-length request, so the failure is
            // left for the capture.
            zeb::testing::FailNext(Fault::GetDIBitsRle);
        }
        SetLastError(0);
        CDibData dib;
        ASSERT_TRUE(dib.CreateFromBitmap(bitmap.get(), TRUE));
        const BITMAPINFOHEADER* pbi = dib.m_pInfo;
        if (c.compressed)
        {
            EXPECT_EQ(pbi->biCompression, DWORD(c.bits == 8 ? BI_RLE8 : BI_RLE4));
            EXPECT_EQ(pbi->biSizeImage, encoded);
            std::vector<BYTE> indices;
            // CapturedColor reads only uncompressed pixels, so the stream is decoded to one index
            // per pixel first. The indices must come out top row first, because they are compared
            // with `truth` position by position.
            ASSERT_TRUE(zeb::test::DecodeRle(dib.m_pBits, pbi->biSizeImage, pbi->biCompression, w,
                                             h, &indices));
            const std::vector<DWORD> truth = TrueColors(*bitmap, w, h);
            for (size_t i = 0; i < indices.size(); ++i)
            {
                const RGBQUAD& q = dib.m_pColors[indices[i]];
                ASSERT_EQ((DWORD(q.rgbRed) << 16) | (DWORD(q.rgbGreen) << 8) | q.rgbBlue, truth[i])
                    << i;
            }
        }
        else
        {
            EXPECT_EQ(pbi->biCompression, DWORD(BI_RGB));
            EXPECT_EQ(pbi->biSizeImage, plain);
            EXPECT_EQ(DIBLAYOUT(pbi).nColors, 1u << c.bits) << "the whole table";
            ExpectSameImage(dib, *bitmap, w, h);
        }
    }
}

struct SizingCase
{
    const char* name;
    DWORD (*value)(int, int);
    BOOL bCompress;
    // Calls are counted from 1, so bit 0 is unused: (1u << 2) | (1u << 3) fails the second and the
    // third call.
    unsigned failing; // bit n set: the n-th GetDIBits call fails
    BOOL result;
    int calls;
    DWORD compression;
};

TEST_F(CaptureTest, TheSizingLoopFallsBackAtMostTwice)
{
    ZEB_NEED_STANDIN();
    // The call counts follow from the order of requests. With nothing failing there is a
    // run-length sizing and a pixel call: 2. For Noise with the second call failing there are the
    // run-length sizing (too large), the plain sizing that fails, one more sizing and the pixels:
    // 4. A further failure at the third call ends the capture after 3. In the failing rows the
    // compression is 0 and is not looked at.
    const SizingCase cases[] = {
        {"run-length sizing fails: bCompress is dropped", Flat, TRUE, 1u << 1, TRUE, 3, BI_RGB},
        {"too large, then the plain sizing fails: a second fall-back", Noise, TRUE, 1u << 2, TRUE,
         4, BI_RGB},
        {"run-length and plain sizing fail", Flat, TRUE, (1u << 1) | (1u << 2), FALSE, 2, 0},
        {"too large, then the plain sizing fails twice", Noise, TRUE, (1u << 2) | (1u << 3), FALSE,
         3, 0},
        {"plain sizing fails without compression", Flat, FALSE, 1u << 1, FALSE, 1, 0},
        // As Wine's GDI does: the plain rows are captured and encoded here.
        {"the pixels fail after a run-length sizing", Flat, TRUE, 1u << 2, TRUE, 3, BI_RLE8},
        {"the run-length pixels and the plain rows fail", Flat, TRUE, (1u << 2) | (1u << 3), FALSE,
         3, 0},
        {"nothing fails", Flat, TRUE, 0, TRUE, 2, BI_RLE8},
    };
    for (const SizingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bitmap = zeb::test::MakeDdb(100, 100, 8, c.value);
        ASSERT_TRUE(bitmap);
        // Declared before the hook, which holds a reference to it, and inside the loop, so every
        // case counts from 0.
        int calls = 0;
        zeb::test::ScopedGetDIBitsHook hook(
            [&](HDC a, HBITMAP b, UINT s, UINT n, LPVOID bits, LPBITMAPINFO bmi, UINT u) {
                // The counter goes up before the test, so the first call looks at bit 1. The call
                // is counted whether it fails or is passed on.
                if (c.failing & (1u << ++calls))
                {
                    SetLastError(ERROR_INVALID_BITMAP);
                    return 0;
                }
                return zeb::test::RealGetDIBits(a, b, s, n, bits, bmi, u);
            });
        SetLastError(0);
        CDibData dib;
        ASSERT_EQ(dib.CreateFromBitmap(bitmap.get(), c.bCompress), c.result);
        EXPECT_EQ(calls, c.calls);
        if (c.result)
        {
            EXPECT_EQ(dib.m_pInfo->biCompression, c.compression);
            if (c.compression == BI_RGB)
            {
                EXPECT_EQ(dib.m_pInfo->biSizeImage, 10000u);
                EXPECT_EQ(DIBLAYOUT(dib.m_pInfo).nColors, 256u) << "the whole table";
                ExpectSameImage(dib, *bitmap, 100, 100);
            }
        }
        else
        {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_BITMAP)); // GDI's code
            // After a failure the object holds no DIB, even when the sizing had already succeeded.
            EXPECT_EQ(dib.m_pInfo, nullptr);
        }
    }
}

TEST_F(CaptureTest, SizingThatFailsWithoutACodeReportsBadDriverLevel)
{
    ZEB_NEED_STANDIN();
    auto bitmap = zeb::test::MakeDdb(4, 4, 24, [](int, int) { return 0x123456u; });
    ASSERT_TRUE(bitmap);
    int calls = 0;
    zeb::test::ScopedGetDIBitsHook hook([&](HDC, HBITMAP, UINT, UINT, LPVOID, LPBITMAPINFO, UINT) {
        ++calls;
        return 0;
    });
    // The last error is cleared first, so the code checked below must have been set by the
    // capture; the hook sets none.
    SetLastError(0);
    CDibData dib;
    EXPECT_FALSE(dib.CreateFromBitmap(bitmap.get(), TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
    // The second attempt is made although a 24-bit bitmap has no run-length form: what counts is
    // that bCompress was set.
    EXPECT_EQ(calls, 2); // bCompress dropped once, then nothing is left to drop
}

TEST_F(CaptureTest, RefusalsComeInOrderWithTheirCodes)
{
    auto bitmap = zeb::test::MakeDdb(2, 2, 24, [](int, int) { return 0u; });
    ASSERT_TRUE(bitmap);
    CBitmap empty;
    CDibData holding;
    ASSERT_TRUE(holding.CreateFromBitmap(bitmap.get(), FALSE));
    const HGLOBAL hHeld = holding.m_hDib;
    // Header and handle are copied so that the end of the test can show that the refused calls
    // left the held DIB as it was.
    const BITMAPINFOHEADER heldHeader = *holding.m_pInfo;

    struct Refusal
    {
        const char* name;
        CDibData* pDib;
        CBitmap* pBitmap;
        DWORD code;
    };
    CDibData fresh;
    // The rows fix the order of the checks. The third passes both a NULL bitmap and an object that
    // is in use, and expects the code for the NULL bitmap, so the argument is checked before the
    // object's state.
    const Refusal refusals[] = {
        {"NULL bitmap", &fresh, nullptr, ERROR_INVALID_PARAMETER},
        {"bitmap without handle", &fresh, &empty, ERROR_INVALID_HANDLE},
        {"NULL bitmap before a held DIB", &holding, nullptr, ERROR_INVALID_PARAMETER},
        {"object holds a DIB", &holding, bitmap.get(), ERROR_ALREADY_INITIALIZED},
    };
    for (const Refusal& r : refusals)
    {
        SetLastError(0);
        EXPECT_FALSE(r.pDib->CreateFromBitmap(r.pBitmap, FALSE)) << r.name;
        EXPECT_EQ(GetLastError(), r.code) << r.name;
        // Starts as TRUE so that the check below fails if a refusal leaves the flag untouched.
        BOOL hasBits = TRUE;
        // The call before has just left the same code, so without this reset AllocInfoFromBitmap
        // could pass without setting one.
        SetLastError(0);
        EXPECT_EQ(r.pDib->AllocInfoFromBitmap(r.pBitmap, &hasBits), nullptr) << r.name;
        EXPECT_EQ(GetLastError(), r.code) << r.name;
        EXPECT_FALSE(hasBits) << r.name;
    }
    EXPECT_EQ(fresh.m_pInfo, nullptr);
    EXPECT_EQ(holding.m_hDib, hHeld);
    EXPECT_EQ(std::memcmp(holding.m_pInfo, &heldHeader, sizeof(heldHeader)), 0);
    SetLastError(0);
    // A NULL handle is reported as an invalid handle, whereas a NULL CBitmap pointer above is an
    // invalid parameter.
    EXPECT_FALSE(fresh.CreateFromHandle(NULL, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

struct PlatformFailure
{
    const char* name;
    Fault fault;
    // Number of matching calls let through before the one that fails. With GlobalLock, 0 hits the
    // lock in AllocInfoFromBitmap and 1 the later one in CreateFromBitmap; with GetDIBits, 1 lets
    // the sizing pass and fails the pixels.
    unsigned skip;
    DWORD code; // left by the fault and expected back
};

TEST_F(CaptureTest, PlatformFailuresFreeTheBlockAndKeepTheirCode)
{
    ZEB_NEED_STANDIN();
    const PlatformFailure failures[] = {
        {"GetObjectA", Fault::GetObjectA, 0, ERROR_INVALID_HANDLE},
        {"GlobalAlloc", Fault::GlobalAlloc, 0, ERROR_NOT_ENOUGH_MEMORY},
        {"GlobalLock in AllocInfoFromBitmap", Fault::GlobalLock, 0, ERROR_DISCARDED},
        {"GlobalLock in CreateFromBitmap", Fault::GlobalLock, 1, ERROR_DISCARDED},
        {"CreateCompatibleDC", Fault::CreateCompatibleDC, 0, ERROR_NOT_ENOUGH_MEMORY},
        {"GetDIBits delivering the pixels", Fault::GetDIBits, 1, ERROR_INVALID_BITMAP},
        {"Attach's row table", Fault::ArrayNew, 0, ERROR_OUTOFMEMORY},
    };
    for (BOOL bCompress : {FALSE, TRUE})
    {
        for (const PlatformFailure& f : failures)
        {
            SCOPED_TRACE(testing::Message() << f.name << ", bCompress " << bCompress);
            // 24 bits: bCompress asks for nothing, so the calls are the same.
            auto bitmap =
                zeb::test::MakeDdb(9, 7, 24, [](int x, int y) { return DWORD(x * 999 + y); });
            ASSERT_TRUE(bitmap);
            const std::vector<BYTE> before = zeb::test::BitmapBytes(*bitmap);
            // Taken after the test's own bitmap and copy exist, and compared while `dib` is still
            // alive. A block left behind by the failed capture therefore shows up and is not
            // hidden by the destructor.
            const zeb::testing::Census census = zeb::testing::TakeCensus();
            // The failed array allocation is given no code to leave, so the ERROR_OUTOFMEMORY
            // expected in that row has to come from the code under test.
            zeb::testing::FailNext(f.fault, f.skip, f.fault == Fault::ArrayNew ? 0 : f.code);
            SetLastError(0);
            CDibData dib;
            EXPECT_FALSE(dib.CreateFromBitmap(bitmap.get(), bCompress));
            // Pending faults are removed before the checks, so that none can hit the helpers used
            // there. The last error is read only after this call, which therefore has to leave it
            // alone.
            zeb::testing::ClearFaults();
            EXPECT_EQ(GetLastError(), f.code);
            EXPECT_EQ(dib.m_pInfo, nullptr);
            EXPECT_EQ(dib.m_hDib, nullptr);
            EXPECT_EQ(zeb::testing::TakeCensus(), census);
            EXPECT_EQ(zeb::test::BitmapBytes(*bitmap), before);
        }
    }
}

TEST_F(CaptureTest, GetObjectFailingWithoutACodeReportsInvalidParameter)
{
    ZEB_NEED_STANDIN();
    auto bitmap = zeb::test::MakeDdb(2, 2, 24, [](int, int) { return 0u; });
    ASSERT_TRUE(bitmap);
    // Installed only after the bitmap has been made and checked. It reports failure without
    // setting a code, so the capture has to supply its own.
    zeb::test::ScopedGetObjectHook hook([](HANDLE, int, LPVOID) { return 0; });
    SetLastError(0);
    CDibData dib;
    EXPECT_FALSE(dib.CreateFromBitmap(bitmap.get(), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(CaptureTest, AStaleHandleIsRefusedByGdi)
{
    HBITMAP h = CreateBitmap(2, 2, 1, 24, NULL);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(DeleteObject(h));
    // GetObjectA's code for a stale handle is not fixed by its documentation
    // (the stand-in leaves ERROR_INVALID_HANDLE, Wine ERROR_INVALID_PARAMETER):
    // the capture passes on the platform's code, or names the parameter when
    // there is none.
    DIBSECTION ds;
    SetLastError(0);
    // Makes the same kind of query directly to learn which code the platform leaves. The code is
    // then cleared, so that the capture cannot pass on this one.
    ASSERT_EQ(GetObjectA(h, int(sizeof(ds)), &ds), 0);
    const DWORD platform = GetLastError();
    SetLastError(0);
    CDibData dib;
    EXPECT_FALSE(dib.CreateFromHandle(h, FALSE));
    EXPECT_EQ(GetLastError(), platform != 0 ? platform : DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(dib.m_pInfo, nullptr);
}

// GDI reports a top-down section's height as positive, and the capture
// takes the section's header: the DIB is bottom-up, and holds the image.
TEST_F(CaptureTest, TopDownSectionsAreCapturedBottomUpWithTheirImage)
{
    const int w = 5;
    const int h = 3;
    HBITMAP hSection =
        zeb::test::MakeSection(zeb::test::Header(w, -h, 24), {}, {},
                               [](int x, int y) { return DWORD(0x010203 * (x + 10 * y)); });
    ASSERT_NE(hSection, nullptr);
    CDibData dib;
    ASSERT_TRUE(dib.CreateFromHandle(hSection, TRUE));
    EXPECT_EQ(dib.m_pInfo->biCompression, DWORD(BI_RGB));
    EXPECT_EQ(dib.m_pInfo->biHeight, h);
    // m_pRows is indexed from the top of the image, while a bottom-up block starts with the bottom
    // row, so the last entry points at the first byte of the pixels.
    EXPECT_EQ(dib.m_pRows[h - 1], dib.m_pBits);
    EXPECT_EQ(zeb::test::RawPixel(dib.m_pInfo, dib.m_pBits, 1, 0), 0x010203u);
    // The value is 0x010203 * (0 + 10 * 2) = 0x14283C, from the third row from the top. Together
    // with the check above it shows that the image was not flipped.
    EXPECT_EQ(zeb::test::RawPixel(dib.m_pInfo, dib.m_pBits, 0, 2), 0x010203u * 20);
    ExpectSameImage(dib, hSection, w, h);
    EXPECT_TRUE(DeleteObject(hSection)); // still the caller's, and still valid
}

std::vector<RGBQUAD> Palette(int n)
{
    std::vector<RGBQUAD> colors(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        // Red and green wrap or repeat in a large table, but blue stays unique: i * 3 + 1 takes
        // 256 different values modulo 256 because 3 is odd. A wrong index therefore always shows
        // as a wrong colour.
        colors[size_t(i)] = RGBQUAD{BYTE(i * 15), BYTE(255 - i * 7), BYTE(i * 3 + 1), 0};
    }
    return colors;
}

TEST_F(CaptureTest, SectionColorTablesComeFromTheSection)
{
    ZEB_NEED_STANDIN();
    for (WORD bits : {WORD(1), WORD(4), WORD(8)})
    {
        SCOPED_TRACE(bits);
        const int n = 1 << bits;
        const std::vector<RGBQUAD> colors = Palette(n);
        HBITMAP hSection =
            zeb::test::MakeSection(zeb::test::Header(7, 6, bits, BI_RGB, DWORD(n)), colors, {},
                                   [&](int x, int y) { return DWORD((x * 5 + y) % n); });
        ASSERT_NE(hSection, nullptr);
        for (bool dcFails : {false, true})
        {
            // Without a DC for the table read, the pixel call still brings it.
            if (dcFails)
            {
                zeb::testing::FailNext(Fault::CreateCompatibleDC);
            }
            CDibData dib;
            ASSERT_TRUE(dib.CreateFromHandle(hSection, FALSE));
            ASSERT_NE(dib.m_pColors, nullptr);
            EXPECT_EQ(std::memcmp(dib.m_pColors, colors.data(), 4 * colors.size()), 0);
            ExpectSameImage(dib, hSection, 7, 6);
        }
        ASSERT_TRUE(DeleteObject(hSection));
    }
}

TEST_F(CaptureTest, AllocInfoBringsASectionsColorTableAndHandsTheBlockBackUnlocked)
{
    const std::vector<RGBQUAD> colors = Palette(16);
    HBITMAP hSection = zeb::test::MakeSection(zeb::test::Header(4, 4, 4), colors, {},
                                              [](int x, int) { return DWORD(x); });
    ASSERT_NE(hSection, nullptr);
    CDibData dib;
    BOOL hasBits = TRUE;
    HGLOBAL h;
    {
        CBitmap wrapper;
        wrapper.Attach(hSection);
        h = dib.AllocInfoFromBitmap(&wrapper, &hasBits);
        // The CBitmap destructor deletes the object it still holds, so the section is detached
        // before the scope ends; the test deletes it itself below.
        wrapper.Detach();
    }
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(hasBits);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u); // handed back unlocked
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
    // The table follows the 40-byte header directly: 16 entries of 4 bytes are 64 bytes.
    EXPECT_EQ(std::memcmp(p + 40, colors.data(), 64), 0);
    GlobalUnlock(h);
    // The block belongs to the caller, and `dib` is not attached to it, as the next check shows.
    GlobalFree(h);
    EXPECT_EQ(dib.m_pInfo, nullptr);
    ASSERT_TRUE(DeleteObject(hSection));
}

TEST_F(CaptureTest, BitfieldSectionsKeepTheirMasks)
{
    const std::vector<DWORD> masks = {0xF800, 0x07E0, 0x001F};
    HBITMAP hSection =
        zeb::test::MakeSection(zeb::test::Header(6, 2, 16, BI_BITFIELDS), {}, masks,
                               [](int x, int y) { return DWORD(0x0841 * x + 0x8000 * y); });
    ASSERT_NE(hSection, nullptr);
    CDibData dib;
    // The masks are the object's before anything is attached.
    HGLOBAL h;
    {
        CBitmap wrapper;
        wrapper.Attach(hSection);
        h = dib.AllocInfoFromBitmap(&wrapper, nullptr);
        wrapper.Detach();
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dib.m_dwMask[0], 0xF800u);
    EXPECT_EQ(dib.m_wShift[0], 11);
    // The loss is the number of bits a channel lacks to make 8: 5 bits of red lose 3, 6 bits of
    // green lose 2.
    EXPECT_EQ(dib.m_wLoss[0], 3);
    EXPECT_EQ(dib.m_wShift[1], 5);
    EXPECT_EQ(dib.m_wLoss[1], 2);
    GlobalFree(h);
    // The same object is used again. AllocInfoFromBitmap has set its masks but attached no DIB, so
    // this call is not refused as already initialized.
    ASSERT_TRUE(dib.CreateFromHandle(hSection, FALSE));
    EXPECT_EQ(dib.m_pInfo->biCompression, DWORD(BI_BITFIELDS));
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(dib.m_pInfo) + 40, masks.data(), 12), 0);
    ExpectSameImage(dib, hSection, 6, 2);
    ASSERT_TRUE(DeleteObject(hSection));
}

// GDI makes no run-length sections, but a bitmap that reports one is
// captured as it is: header, table and stream, without asking GDI for pixels.
TEST_F(CaptureTest, RunLengthSectionIsCapturedAsIs)
{
    ZEB_NEED_STANDIN();
    const int w = 4;
    const int h = 4;
    const std::vector<RGBQUAD> colors = Palette(256);
    HBITMAP hSection = zeb::test::MakeSection(zeb::test::Header(w, h, 8), colors, {},
                                              [](int x, int y) { return DWORD(x + 4 * y); });
    ASSERT_NE(hSection, nullptr);
    std::vector<BYTE> indices(size_t(w) * h);
    for (size_t i = 0; i < indices.size(); ++i)
    {
        indices[i] = BYTE(i);
    }
    // One run per pixel: longer than the 16 bytes of plain rows.
    const std::vector<BYTE> stream = zeb::test::EncodeRle8Naively(indices, w, h);
    ASSERT_GT(stream.size(), 16u);
    // Only the full DIBSECTION query for this section is altered; other objects and sizes get
    // GDI's own answer. bmBits points into `stream`, so that vector must outlive the capture and
    // must not be resized.
    zeb::test::ScopedGetObjectHook objects([&](HANDLE hObj, int c, LPVOID pv) {
        const int n = zeb::test::RealGetObjectA(hObj, c, pv);
        if (n && hObj == hSection && c == int(sizeof(DIBSECTION)))
        {
            DIBSECTION* ds = static_cast<DIBSECTION*>(pv);
            ds->dsBmih.biCompression = BI_RLE8;
            ds->dsBmih.biSizeImage = DWORD(stream.size());
            ds->dsBm.bmBits = const_cast<BYTE*>(stream.data());
        }
        return n;
    });
    int pixelCalls = 0;
    zeb::test::ScopedGetDIBitsHook pixels(
        [&](HDC a, HBITMAP b, UINT c, UINT d, LPVOID e, LPBITMAPINFO f, UINT g) {
            ++pixelCalls;
            return zeb::test::RealGetDIBits(a, b, c, d, e, f, g);
        });
    CDibData dib;
    ASSERT_TRUE(dib.CreateFromHandle(hSection, FALSE));
    EXPECT_EQ(pixelCalls, 0);
    EXPECT_EQ(dib.m_pInfo->biCompression, DWORD(BI_RLE8));
    EXPECT_EQ(dib.m_pInfo->biSizeImage, DWORD(stream.size()));
    // Header, 256 table entries of 4 bytes and the stream. The stream is kept although it is
    // longer than the plain rows, so the size comparison made for device bitmaps does not apply
    // here.
    EXPECT_EQ(dib.GetDibSize(), 40 + 1024 + stream.size());
    EXPECT_EQ(std::memcmp(dib.m_pBits, stream.data(), stream.size()), 0);
    EXPECT_EQ(std::memcmp(dib.m_pColors, colors.data(), 1024), 0);
    ASSERT_TRUE(DeleteObject(hSection));
}

TEST_F(CaptureTest, CreateFromHandleLeavesTheHandleToTheCaller)
{
    ZEB_NEED_STANDIN();
    HBITMAP h = CreateBitmap(8, 8, 1, 8, NULL);
    ASSERT_NE(h, nullptr);
    // CreateBitmap without initial bits leaves the contents undefined, so the test compares with a
    // snapshot and not with known values.
    const std::vector<BYTE> before = zeb::test::BitmapBytes(h);
    for (bool fail : {false, true})
    {
        if (fail)
        {
            zeb::testing::FailNext(Fault::GetDIBits, 1); // the pixels
        }
        CDibData dib;
        // The failing pass asks for no compression. With it, a failed pixel call could be made
        // good by capturing the plain rows and encoding them, and the capture would succeed.
        EXPECT_EQ(dib.CreateFromHandle(h, fail ? FALSE : TRUE), fail ? FALSE : TRUE);
        BITMAP bm;
        EXPECT_NE(GetObjectA(h, int(sizeof(bm)), &bm), 0); // still alive
        EXPECT_EQ(zeb::test::BitmapBytes(h), before);
    }
    EXPECT_TRUE(DeleteObject(h));
}

} // namespace
