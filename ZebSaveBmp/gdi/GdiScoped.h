// GDI objects that an operation holds for the length of one call (a memory
// or the screen device context, a handle borrowed into a temporary CBitmap, a
// bitmap deleted unless handed on), each released on every way out with the
// last-error code of the call that failed kept; and the DIB sections that the
// section bridge, the compressed save and the loader share.
#pragma once

#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/Scoped.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

namespace zeb
{

// A memory device context made for one call.
class MemoryDC
{
  public:
    MemoryDC() : m_hdc(CreateCompatibleDC(NULL))
    {
    }
    ~MemoryDC()
    {
        Delete();
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;

    HDC Get() const
    {
        return m_hdc;
    }
    void Delete()
    {
        if (m_hdc)
        {
            KeepLastError keep;
            DeleteDC(m_hdc);
            m_hdc = NULL;
        }
    }

  private:
    HDC m_hdc;
};

// The screen device context, released on every way out.
class ScreenDC
{
  public:
    ScreenDC() : m_hdc(GetDC(NULL))
    {
    }
    ~ScreenDC()
    {
        if (m_hdc)
        {
            KeepLastError keep;
            ReleaseDC(NULL, m_hdc);
        }
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;

    HDC Get() const
    {
        return m_hdc;
    }

  private:
    HDC m_hdc;
};

// Keeps a borrowed handle in a temporary wrapper for one call and takes it
// out again, so that the wrapper's destruction leaves the GDI object alone.
class BorrowedBitmap
{
  public:
    explicit BorrowedBitmap(HBITMAP hBitmap)
    {
        m_bitmap.Attach(hBitmap);
    }
    ~BorrowedBitmap()
    {
        m_bitmap.Detach();
    }
    BorrowedBitmap(const BorrowedBitmap&) = delete;
    BorrowedBitmap& operator=(const BorrowedBitmap&) = delete;

    CBitmap* Get()
    {
        return &m_bitmap;
    }

  private:
    CBitmap m_bitmap;
};

// A bitmap that this call made: deleted on the way out unless Release()
// hands it to the caller. The deletion keeps the last-error code of the
// step that failed.
class OwnedBitmap
{
  public:
    explicit OwnedBitmap(HBITMAP hBitmap) : m_hBitmap(hBitmap)
    {
    }
    ~OwnedBitmap()
    {
        if (m_hBitmap)
        {
            KeepLastError keep;
            DeleteObject(m_hBitmap);
        }
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;

    HBITMAP Get() const
    {
        return m_hBitmap;
    }
    HBITMAP Release()
    {
        HBITMAP h = m_hBitmap;
        m_hBitmap = NULL;
        return h;
    }

  private:
    HBITMAP m_hBitmap;
};

// CreateSection, telling besides whether the pixels reached the section
// (*pbCopied, when given): a section that did not get them holds no image.
HBITMAP CreateSectionOf(CDibData& dib, BOOL* pbCopied);

// Up to nColors entries of the section's color table as GDI keeps it, read
// through a memory DC that holds the section for this read only. Returns
// the count written; 0 (the table untouched) when no DC can be had.
UINT ReadSectionColors(HBITMAP hSection, RGBQUAD* pColors, UINT nColors);

} // namespace zeb
