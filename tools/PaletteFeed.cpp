/*
 * Makes an image's palette on a second thread while the image is still being decoded. The decoding
 * thread reports finished rows through RowsFinal, which starts the thread at the first report, and
 * Run adds them to a quantizer in order from the top. The two share the row counts under m_mutex
 * and signal through m_wake. DecodingEnded joins the thread, so that the rows are no longer read
 * once it returns, and keeps the palette if every row went in. ColorsOf then hands that palette
 * out, or falls back to the image's own GetOptimalColors.
 */
#include "PaletteFeed.h"
#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/quantize/Quantizer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace zeb::tools
{
namespace
{

// Rows reported between wake-ups of the thread: each wake-up costs the
// decoder a system call, each row a few microseconds of the thread's work.
constexpr std::uint32_t kRowsPerWake = 16;

} // namespace

// The quantizer of GetOptimalColors, fed one row at a time.
class PaletteFeed::RowQuantizer : public CQuantizer
{
  public:
    // Rows arrive singly, so the walk is told the pixel count of the whole image up front and is
    // carried from row to row.
    RowQuantizer(UINT nLimit, UINT nDepth, ULONGLONG nPixels)
        : CQuantizer(nLimit, nDepth), m_walk(nPixels)
    {
    }

    BOOL AddRow(const BYTE* pRow, UINT nWidth)
    {
        return AddColorBytes(pRow, 3, nWidth, &m_walk);
    }

    // What GetOptimalColors writes once every pixel is in.
    std::vector<RGBQUAD> Palette() const
    {
        const UINT n = GetLeafCount();
        // An empty table stands for no leaves as well as for more leaves than the limit, which a
        // caller's buffer of that size could not hold.
        if (n == 0 || n > m_nColorLimit)
        {
            return {};
        }
        std::vector<RGBQUAD> colors(n);
        FillPalette(colors.data());
        return colors;
    }

  private:
    CColorWalk m_walk;
};

PaletteFeed::PaletteFeed(UINT nLimit, UINT nDepth) : m_nLimit(nLimit), m_nDepth(nDepth)
{
}

PaletteFeed::~PaletteFeed()
{
    Stop();
}

// Takes only uncompressed 24-bit DIBs, the layout AddRow reads at three bytes a pixel. On false no
// thread runs, and ColorsOf leaves the work to GetOptimalColors.
bool PaletteFeed::Start(const BYTE* pDib)
{
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, pDib, sizeof(bi));
    // The lowest LONG is refused because negating it for the height below would overflow.
    if (bi.biSize != bmp::kInfoHeaderSize || bi.biPlanes != 1 || bi.biBitCount != 24 ||
        bi.biCompression != BI_RGB || bi.biWidth <= 0 || bi.biHeight == 0 ||
        bi.biHeight == LONG(0x80000000u))
    {
        return false;
    }
    m_image.width = std::uint32_t(bi.biWidth);
    m_image.height = std::uint32_t(bi.biHeight < 0 ? -bi.biHeight : bi.biHeight);
    const std::uint64_t stride = bmp::Stride(m_image.width, 24);
    const BYTE* pFirst =
        pDib + bmp::PixelOffset(bi.biSize, bi.biCompression, bi.biClrUsed * sizeof(RGBQUAD));
    // A bottom-up DIB holds its top row last.
    const bool bottomUp = bi.biHeight > 0;
    m_image.stride = bottomUp ? -std::int64_t(stride) : std::int64_t(stride);
    // Row y is at pBits + stride * y for either orientation. With 3 by 2 pixels bottom-up, a row
    // takes 12 bytes, so pBits is pFirst + 12, the stride is -12 and row 1 lies at pFirst.
    m_image.pBits = bottomUp ? pFirst + stride * (m_image.height - 1) : pFirst;
    try
    {
        m_pQuantizer = std::make_unique<RowQuantizer>(
            m_nLimit, m_nDepth, ULONGLONG(m_image.width) * ULONGLONG(m_image.height));
        // The thread comes last: Run uses m_image and m_pQuantizer without the lock, so both must
        // be complete before it starts.
        m_thread = std::thread(&PaletteFeed::Run, this);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

void PaletteFeed::RowsFinal(const BYTE* pDib, std::uint32_t rows)
{
    if (m_bRefused || m_bEnded)
    {
        return;
    }
    // The first report starts the thread; until the decoding ends, only
    // a refusal leaves it unstarted.
    if (!m_thread.joinable() && !Start(pDib))
    {
        // Remembered, so that later reports do not try to start again.
        m_bRefused = true;
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The count of ready rows only grows and stays within the image; a repeated or smaller
        // report changes nothing.
        if (rows <= m_nReady || rows > m_image.height)
        {
            return;
        }
        m_nReady = rows;
        // With 40 rows reported one by one, the thread is woken at 16, 32 and 40.
        wake = rows - m_nWoken >= kRowsPerWake || rows == m_image.height;
        if (wake)
        {
            m_nWoken = rows;
        }
    }
    if (wake)
    {
        m_wake.notify_one();
    }
}

void PaletteFeed::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_nReady > m_nAdded || m_bDone; });
        // After a complete decoding m_bDone alone does not end the loop: rows still waiting are
        // added first. Abandoning ends it at once.
        if (m_bAbandoned || m_nReady == m_nAdded)
        {
            return;
        }
        const std::uint32_t first = m_nAdded;
        const std::uint32_t last = m_nReady;
        // Rows are added without the lock, so the decoder can go on reporting meanwhile. Rows
        // below m_nReady are final and can be read.
        lock.unlock();
        bool added = true;
        for (std::uint32_t y = first; y < last && added && !m_bAbandoned; ++y)
        {
            added = m_pQuantizer->AddRow(m_image.pBits + m_image.stride * std::int64_t(y),
                                         UINT(m_image.width)) != FALSE;
        }
        lock.lock();
        // Set even when the loop broke off early; after a failure it is m_bFailed that keeps a
        // partial palette from being used.
        m_nAdded = last;
        if (!added)
        {
            m_bFailed = true;
            return;
        }
    }
}

// Ends the thread without finishing its rows; Run looks at m_bAbandoned before each row. Once
// joined, a further call does nothing.
void PaletteFeed::Stop()
{
    if (!m_thread.joinable())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDone = true;
        m_bAbandoned = true; // rows not added yet are of no use to anyone now
    }
    m_wake.notify_one();
    m_thread.join();
}

void PaletteFeed::DecodingEnded(bool complete)
{
    if (m_bEnded)
    {
        return;
    }
    // From here on RowsFinal ignores reports, so no new thread can start.
    m_bEnded = true;
    if (!complete)
    {
        Stop();
        return;
    }
    if (!m_thread.joinable())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDone = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // After the join no other thread changes these, so they are read without the lock.
    if (!m_bFailed && m_nAdded == m_image.height && m_pQuantizer)
    {
        m_palette = m_pQuantizer->Palette();
    }
}

std::optional<std::vector<RGBQUAD>> PaletteFeed::Finish()
{
    // A decoding that was never said to be complete gives no palette.
    DecodingEnded(false);
    return m_palette;
}

// The function returned refers to this feed and to the image, so both must outlive it. The stored
// palette answers only for the limit and depth it was made with.
zeb::OptimalColorsFn PaletteFeed::ColorsOf(const CDibData& image) const
{
    return [this, &image](RGBQUAD* pColors, UINT nLimit, UINT nDepth) {
        if (!m_palette || nLimit != m_nLimit || nDepth != m_nDepth)
        {
            return image.GetOptimalColors(pColors, nLimit, nDepth);
        }
        std::copy(m_palette->begin(), m_palette->end(), pColors);
        return UINT(m_palette->size());
    };
}

} // namespace zeb::tools
