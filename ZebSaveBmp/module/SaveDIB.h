// The module's whole interface, for the module and for its hosts.
//
// A host binds the function by declaring it with exactly this signature,
// outside any class or namespace (this header, included after the class
// library's own, which defines CBitmap): its compiler's decoration of that
// declaration is the name it links against.
//
// ZebSaveBmp.dll, built for 32-bit (x86) and 64-bit (x64) hosts, exports one
// name, at ordinal 1: Microsoft's decoration of the signature for its width,
// ?SaveDIB@@YAHPBDPAVCBitmap@@H@Z (x86) or ?SaveDIB@@YAHPEBDPEAVCBitmap@@H@Z
// (x64), with no undecorated alias. Microsoft's compiler (and clang in its
// mode) asks for that name through ZebSaveBmp.lib; MinGW g++ decorates the
// same declaration _Z7SaveDIBPKcP7CBitmapi at either width, which
// libZebSaveBmp.dll.a maps to the same export.
// The module's own definition is exported by its .def file alone, so it
// carries no dllexport. Elsewhere, default visibility on this symbol alone,
// with the rest of the module hidden and the version script ZebSaveBmp.map
// keeping _Z7SaveDIBPKcP7CBitmapi as the single dynamic symbol.
#pragma once

class CBitmap;

namespace zeb
{

// The binary contract with the caller's CBitmap, which comes from the host's
// own class library: its layout there is the vtable pointer and then the GDI
// handle (CGdiObject::m_hObject), so the handle lies sizeof(void*) bytes from
// the object's start, 4 in a 32-bit process and 8 in a 64-bit one. That
// handle is all that SaveDIB reads of the object.
inline constexpr decltype(sizeof(0)) kSaveDibHandleOffset = sizeof(void*);

} // namespace zeb

#if defined(_WIN32)
#if defined(ZEB_SAVEDIB_BUILD)
#define ZEB_SAVEDIB_API
#else
#define ZEB_SAVEDIB_API __declspec(dllimport)
#endif
#define ZEB_SAVEDIB_CALL __cdecl
#else
#define ZEB_SAVEDIB_API __attribute__((visibility("default")))
#define ZEB_SAVEDIB_CALL
#endif

// Saves the bitmap as a .bmp file at lpszPathName (ANSI code page), run-length
// encoded at 4 and 8 bits when bCompress is non-zero and that is not larger.
// Only the bitmap's handle is read; the object and its bitmap are left as
// they were, the caller's, neither deleted nor kept. Nothing outlives the
// call; a failed write may leave an incomplete file. Non-zero on success; 0
// with the reason in the thread's last-error code (87: pBitmap or
// lpszPathName NULL; 6: a CBitmap without a handle; otherwise GDI's or the
// file system's code).
ZEB_SAVEDIB_API int ZEB_SAVEDIB_CALL SaveDIB(const char* lpszPathName, CBitmap* pBitmap,
                                             int bCompress);
