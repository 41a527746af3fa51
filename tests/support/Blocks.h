// Packed-DIB blocks for tests.
#pragma once

#include "ZebSaveBmp/codec/BmpFormat.h"
#include "ZebSaveBmp/platform/win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zeb::test
{

// Owns a global block unless released; frees it on destruction.
class GlobalBlock
{
  public:
    explicit GlobalBlock(HGLOBAL h = nullptr) : m_h(h)
    {
    }
    ~GlobalBlock()
    {
        if (m_h)
        {
            // Undoes locks that a test left open, one per call, so that the block is unlocked when
            // it is freed.
            while (GlobalFlags(m_h) & GMEM_LOCKCOUNT)
            {
                GlobalUnlock(m_h);
            }
            GlobalFree(m_h);
        }
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    HGLOBAL Get() const
    {
        return m_h;
    }
    HGLOBAL Release()
    {
        // Forgetting the handle makes the destructor do nothing; from here on the caller has to
        // free the block. Get leaves ownership here.
        HGLOBAL h = m_h;
        m_h = nullptr;
        return h;
    }
    unsigned LockCount() const
    {
        return GlobalFlags(m_h) & GMEM_LOCKCOUNT;
    }

  private:
    HGLOBAL m_h;
};

inline BITMAPINFOHEADER Header(LONG w, LONG h, WORD bits, DWORD compression = BI_RGB,
                               DWORD clrUsed = 0, DWORD sizeImage = 0)
{
    return zeb::bmp::MakeInfoHeader(w, h, bits, compression, clrUsed, sizeImage);
}

// A zeroed block of cb bytes that starts with the header and then `tail`.
inline HGLOBAL MakeBlock(const BITMAPINFOHEADER& header, size_t cb,
                         const std::vector<BYTE>& tail = {})
{
    // The caller owns the block, for instance by handing it to a GlobalBlock.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
    if (!h)
    {
        return nullptr;
    }
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    // A block smaller than the header gets only the part that fits, so tests can make truncated
    // DIBs.
    std::memcpy(p, &header, cb < sizeof(header) ? cb : sizeof(header));
    if (cb > sizeof(header) && !tail.empty())
    {
        // The tail is cut at the end of the block: with cb = 50, only 10 bytes of it fit behind
        // the 40-byte header.
        std::memcpy(p + sizeof(header), tail.data(), std::min(tail.size(), cb - sizeof(header)));
    }
    GlobalUnlock(h);
    return h;
}

} // namespace zeb::test
