// Owners of the kernel's resources that an operation takes for the length of
// one call: the last-error code and a global block (device contexts are the
// GDI layer's, gdi/GdiScoped.h).
// Each releases what it holds on every way out, keeping the last-error code
// of the call that failed (clean-up calls may set their own: GlobalUnlock
// sets NO_ERROR when the last lock goes).
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <utility>

namespace zeb
{

class KeepLastError
{
  public:
    KeepLastError() : m_dwError(GetLastError())
    {
    }
    ~KeepLastError()
    {
        SetLastError(m_dwError);
    }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

  private:
    DWORD m_dwError;
};

// A block that this call allocated: freed unless Release() hands it on; the
// lock taken through Lock() is undone first.
class OwnedBlock
{
  public:
    explicit OwnedBlock(HGLOBAL hBlock) : m_hBlock(hBlock)
    {
    }
    ~OwnedBlock()
    {
        KeepLastError keep;
        Unlock();
        if (m_hBlock)
        {
            GlobalFree(m_hBlock);
        }
    }
    OwnedBlock(OwnedBlock&& other) noexcept
        : m_hBlock(std::exchange(other.m_hBlock, nullptr)),
          m_bLocked(std::exchange(other.m_bLocked, false))
    {
    }
    // Takes the other's block; the one held before is freed.
    OwnedBlock& operator=(OwnedBlock&& other) noexcept
    {
        OwnedBlock taken(std::move(other));
        std::swap(m_hBlock, taken.m_hBlock);
        std::swap(m_bLocked, taken.m_bLocked);
        return *this;
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    HGLOBAL Get() const
    {
        return m_hBlock;
    }
    // NULL, with the code GlobalLock left, when the lock fails.
    BYTE* Lock()
    {
        BYTE* p = static_cast<BYTE*>(GlobalLock(m_hBlock));
        m_bLocked = p != nullptr;
        return p;
    }
    void Unlock()
    {
        if (m_bLocked)
        {
            m_bLocked = false;
            KeepLastError keep;
            GlobalUnlock(m_hBlock);
        }
    }
    // The block, unlocked, for the caller to own.
    HGLOBAL Release()
    {
        Unlock();
        HGLOBAL h = m_hBlock;
        m_hBlock = NULL;
        return h;
    }

  private:
    HGLOBAL m_hBlock;
    bool m_bLocked = false;
};

} // namespace zeb
