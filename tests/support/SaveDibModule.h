// The module as a host binds it at run time: libZebSaveBmp.so with dlopen,
// ZebSaveBmp.dll with LoadLibraryA, SaveDIB found by its decorated name. Also the paths of the
// built module and program.
#pragma once

#include <string>

#if defined(_WIN32)
#include "ZebSaveBmpExport.h"
#endif

class CBitmap;

namespace zeb::test
{

using SaveDibFn = int (*)(const char* lpszPathName, CBitmap* pBitmap, int bCompress);

// The exported name: Microsoft's decoration in the DLL, g++'s in the shared
// object.
#if defined(_WIN32)
constexpr char kSaveDibSymbol[] = ZEB_SAVEDIB_EXPORT;
#else
constexpr char kSaveDibSymbol[] = "_Z7SaveDIBPKcP7CBitmapi";
#endif

std::string ModulePath();
std::string ToolPath();

// The module's handle, loaded once for the whole run; NULL with *pError set
// when it cannot be loaded.
void* ModuleHandle(std::string* pError);
// SaveDIB through dlsym, or NULL with *pError set.
SaveDibFn BindSaveDib(std::string* pError);

} // namespace zeb::test
