// The module's whole interface. A host binds it by declaring this function
// with exactly this signature, outside any class or namespace, so that the
// decorated name matches.
//
// On Windows, __declspec(dllexport) marks this cdecl function for export
// under its decorated name, and ZebSaveBmp.def pins the table to it alone at
// ordinal 1 (MinGW g++ decorates it _Z7SaveDIBPKcP7CBitmapi; MSVC would write
// ?SaveDIB@@YAHPBDPAVCBitmap@@H@Z), with no undecorated alias. Elsewhere,
// default visibility on this symbol alone, with the rest of the module hidden
// and the version script ZebSaveBmp.map keeping _Z7SaveDIBPKcP7CBitmapi as
// the single dynamic symbol.
#pragma once

class CBitmap;

#if defined(_WIN32)
#if defined(ZEB_SAVEDIB_BUILD)
#define ZEB_SAVEDIB_API __declspec(dllexport)
#else
#define ZEB_SAVEDIB_API __declspec(dllimport)
#endif
#define ZEB_SAVEDIB_CALL __cdecl
#else
#define ZEB_SAVEDIB_API __attribute__((visibility("default")))
#define ZEB_SAVEDIB_CALL
#endif

// Saves the bitmap as a .bmp file at lpszPathName, run-length encoded at 4
// and 8 bits when bCompress is non-zero and that is not larger. Non-zero on
// success; 0 with the reason in the thread's last-error code.
ZEB_SAVEDIB_API int ZEB_SAVEDIB_CALL SaveDIB(const char* lpszPathName, CBitmap* pBitmap,
                                             int bCompress);
