// The octree palette of an image worked out while the image is decoded. A
// thread of its own adds each row to the tree as soon as the decoder reports
// it final, rows from the top and each from the left, the order in which
// CDibData::GetOptimalColors walks an image: the palette is the one that call
// gives, and it is ready when the last row is.
#pragma once

#include "Input.h"
#include "ZebSaveBmp/dib/DibConvert.h"
#include "ZebSaveBmp/platform/win32.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zeb::tools
{

class PaletteFeed final : public RowWatcher
{
  public:
    // The palette of GetOptimalColors(pColors, nLimit, nDepth), for an image
    // decoded to 24 bits; the rows of any other are left alone.
    PaletteFeed(UINT nLimit, UINT nDepth);
    // Stops the thread, whatever it has not added yet.
    ~PaletteFeed();
    PaletteFeed(const PaletteFeed&) = delete;
    PaletteFeed& operator=(const PaletteFeed&) = delete;

    // Rows [0, rows) from the top of the packed DIB at pDib hold their
    // final pixels; the thread adds them while the decoder goes on.
    void RowsFinal(const BYTE* pDib, std::uint32_t rows) override;
    // Waits until the rows are in when the decoding is complete, else stops
    // the thread, whatever it has not added; the rows are not read again.
    void DecodingEnded(bool complete) override;

    // Once the decoding has ended: the palette GetOptimalColors gives for
    // the image (empty where that call gives 0); nullopt when the feed did
    // not follow the whole image (another depth, a decoding that stopped,
    // memory or a thread refused), and the image itself is to be asked.
    std::optional<std::vector<RGBQUAD>> Finish();

    // GetOptimalColors of the decoded image, answered from the palette that
    // Finish gave where it gave one for the limit and depth asked, else by
    // the image itself. Both must outlive the function.
    zeb::OptimalColorsFn ColorsOf(const CDibData& image) const;

  private:
    struct Image
    {
        const BYTE* pBits = nullptr;
        std::int64_t stride = 0; // from one row down to the next
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    class RowQuantizer;

    bool Start(const BYTE* pDib);
    void Run();
    void Stop();

    const UINT m_nLimit;
    const UINT m_nDepth;
    Image m_image;
    std::unique_ptr<RowQuantizer> m_pQuantizer;
    bool m_bRefused = false; // an image the feed does not follow
    bool m_bEnded = false;   // the decoding is over

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint32_t m_nReady = 0;                    // rows reported final
    std::uint32_t m_nWoken = 0;                    // rows reported when the thread was last woken
    std::uint32_t m_nAdded = 0;                    // rows in the tree
    bool m_bDone = false;                          // no more rows will come
    bool m_bFailed = false;                        // a row could not be added
    std::atomic<bool> m_bAbandoned{false};         // the rows left are not wanted
    std::optional<std::vector<RGBQUAD>> m_palette; // made when a whole decoding ended
    std::thread m_thread;
};

} // namespace zeb::tools
