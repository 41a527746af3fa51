// libZebSaveBmp.so as a host binds it: loaded with dlopen, SaveDIB found by
// its decorated name. Also the paths of the built module and program.
#pragma once

#include <string>

class CBitmap;

namespace zeb::test
{

using SaveDibFn = int (*)(const char* lpszPathName, CBitmap* pBitmap, int bCompress);

constexpr char kSaveDibSymbol[] = "_Z7SaveDIBPKcP7CBitmapi";

std::string ModulePath();
std::string ToolPath();

// The module's handle, loaded once for the whole run; NULL with *pError set
// when it cannot be loaded.
void* ModuleHandle(std::string* pError);
// SaveDIB through dlsym, or NULL with *pError set.
SaveDibFn BindSaveDib(std::string* pError);

} // namespace zeb::test
