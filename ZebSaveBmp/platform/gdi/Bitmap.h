// Internal to the GDI stand-in: the object behind an HBITMAP. Other parts of
// the stand-in that need a bitmap make it through CreateDIBSection and the
// other public calls; this header is for the GDI files themselves.
//
// Locking: a bitmap's pixels and colour table are guarded by its own
// reader-writer lock, so conversions of different bitmaps run in parallel;
// its selection state by a small mutex of its own. A device context's lock
// may be held while a bitmap's state mutex is taken, never the reverse, and
// no lock is held while another bitmap's is taken. The run-length memo has
// a mutex of its own, taken with the pixel lock held and nothing else.
#pragma once

#include "ZebSaveBmp/codec/PixelStorage.h"
#include "ZebSaveBmp/platform/common/HandleTable.h"
#include "ZebSaveBmp/platform/convert/PixelFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace zeb::platform::gdi
{

enum class BitmapKind
{
    Device,  // CreateBitmap, CreateCompatibleBitmap: rows WORD-aligned, top row first
    Section, // CreateDIBSection: rows DWORD-aligned, in the header's order
    Stock,   // the 1 x 1 monochrome bitmap of a fresh memory DC; never deleted
};

// Zeroed pixel memory whose address never changes.
class PixelMemory
{
  public:
    PixelMemory() = default;
    // Empty when the memory cannot be had.
    explicit PixelMemory(size_t bytes)
        : m_bytes(static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1)))
    {
    }
    BYTE* Data() const
    {
        return m_bytes.get();
    }

  private:
    struct Free
    {
        void operator()(BYTE* p) const
        {
            std::free(p);
        }
    };
    std::unique_ptr<BYTE, Free> m_bytes;
};

// The rows and the stream of a run-length GetDIBits, kept for the call
// that follows it (GetDIBits).
struct RunLengthMemo;

struct BitmapObject
{
    BitmapKind kind = BitmapKind::Device;
    LONG width = 0;
    LONG height = 0;                  // rows, positive
    bool topDown = true;              // rows top-first in memory (always for device bitmaps)
    size_t stride = 0;                // bytes per row in memory
    PixelFormat format;               // the colour table may change: guarded by pixelLock
    BITMAPINFOHEADER sectionHeader{}; // sections: the header GetObjectA reports
    DWORD sectionMasks[3] = {};       // sections: the masks GetObjectA reports
    PixelMemory pixels;

    std::shared_mutex pixelLock; // pixels and colour table
    std::mutex stateLock;        // selectedInto and deleted
    uintptr_t selectedInto = 0;  // the memory DC holding it, 0 when none
    bool deleted = false;

    std::mutex memoLock;                          // runLengthMemo
    std::shared_ptr<RunLengthMemo> runLengthMemo; // NULL when none is kept

    // The rows counted from the top of the image.
    bmp::ScanRows Rows() const
    {
        return bmp::ScanRows(pixels.Data(), stride, uint64_t(height), topDown);
    }
    BYTE* Row(LONG y) const
    {
        return Rows()[uint64_t(y)];
    }
    size_t ImageBytes() const
    {
        return stride * size_t(height);
    }
};

// The depth of the screen and of the bitmaps made compatible with it.
constexpr WORD kScreenDepth = 32;

HandleTable<BitmapObject>& Bitmaps();

// The live bitmap behind a handle; NULL with ERROR_INVALID_HANDLE for
// anything else.
std::shared_ptr<BitmapObject> LookUpBitmap(HGDIOBJ handle);

// The stock 1 x 1 monochrome bitmap, made on first use.
uintptr_t StockBitmap();

} // namespace zeb::platform::gdi
