// The exported function: capture the caller's bitmap, write it, free it.
#include "ZebSaveBmp/module/SaveDIB.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <cstddef>
#include <cstring>

// Our own CBitmap, what the stand-in's hosts and the program pass, keeps the
// contract as the class library's does. offsetof on a class with virtual
// functions is conditionally supported; every compiler that builds this
// library lays it out as the class library does, and these checks say so.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(CGdiObject, m_hObject) == zeb::kSaveDibHandleOffset,
              "the handle follows the vtable pointer, as in the class library");
static_assert(sizeof(CBitmap) == zeb::kSaveDibHandleOffset + sizeof(HGDIOBJ),
              "CBitmap adds no field to CGdiObject");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace
{

// The caller's CBitmap is an object of the host's own class library, built
// by another compiler with another vtable: this module's CBitmap only shares
// its layout. So the word after the vtable pointer, the handle, is all that
// is read of it, as bytes. No member of the object is called, nothing in it
// is written, and the handle is borrowed for this call only: the host keeps
// its object and its bitmap as they were.
HBITMAP HandleOfHostBitmap(const CBitmap* pBitmap)
{
    HBITMAP hBitmap = NULL;
    std::memcpy(&hBitmap,
                reinterpret_cast<const unsigned char*>(pBitmap) + zeb::kSaveDibHandleOffset,
                sizeof(hBitmap));
    return hBitmap;
}

} // namespace

// Nothing is checked here: the capture refuses a bad bitmap and the writer a
// bad path, in that order. A NULL pointer reaches the capture as such, and a
// wrapper without a handle as a NULL handle, so each is refused with its own
// code. The DIB lives on this call's stack, so nothing of the module's own is
// touched and the application object need not exist.
int ZEB_SAVEDIB_CALL SaveDIB(const char* lpszPathName, CBitmap* pBitmap, int bCompress)
{
    CDibData dib;
    const BOOL bCaptured = pBitmap ? dib.CreateFromHandle(HandleOfHostBitmap(pBitmap), bCompress)
                                   : dib.CreateFromBitmap(NULL, bCompress);
    if (!bCaptured)
    {
        return 0;
    }
    // The capture has already chosen the encoding.
    return dib.Save(lpszPathName, NULL, FALSE);
}
