// Internal to the GDI stand-in's pixel formats and conversions: the 12-byte
// BITMAPCOREHEADER, with its colour table of RGBTRIPLEs, that callers may
// hand CreateDIBSection, GetDIBits and SetDIBits in place of the 40-byte
// header. The calls work on the 40-byte form and the core form is a view of
// it: unsigned 16-bit sizes (so always bottom-up), BI_RGB, and a whole table
// of 1 << bits entries at 8 bits or fewer.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

namespace zeb::platform::gdi
{

// Whether the caller's BITMAPINFO starts with a core header.
bool IsCoreInfo(const BITMAPINFO* pInfo);

// The 40-byte form of a core BITMAPINFO, with room for a whole colour table.
class InfoOfCore
{
  public:
    explicit InfoOfCore(const BITMAPINFO* pCore);

    BITMAPINFO* Info()
    {
        return reinterpret_cast<BITMAPINFO*>(&m_info);
    }
    // Gives the caller what a call wrote into the 40-byte form: the sizes and
    // the depth, and with `withColors` the colour table of an indexed format.
    void WriteBack(BITMAPINFO* pCore, bool withColors) const;

  private:
    struct
    {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } m_info{};
};

// The calls with a core BITMAPINFO, made through their 40-byte form.
int GetCoreDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* pCore,
                  UINT usage);
int SetCoreDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                  const BITMAPINFO* pCore, UINT usage);
HBITMAP CreateCoreDIBSection(HDC hdc, const BITMAPINFO* pCore, UINT usage, void** ppvBits,
                             HANDLE hSection, DWORD offset);

} // namespace zeb::platform::gdi
