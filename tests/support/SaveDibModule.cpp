/*
 * Finds the built module and program for the platform and binds SaveDIB at run time. BindSaveDib
 * gets the handle from ModuleHandle, which loads the module on first use, then looks the symbol
 * up; the two LoadModule and FindSymbol pairs hide the platform's loader from both.
 */
#include "support/SaveDibModule.h"

#include "support/ZebTest.h"

#if ZEB_HAS_STANDIN
#include <dlfcn.h>
#else
#include "ZebSaveBmp/platform/win32.h"
#endif

namespace zeb::test
{

std::string ModulePath()
{
#if ZEB_HAS_STANDIN
    return std::string(ZEB_BINARY_DIR) + "/ZebSaveBmp/module/libZebSaveBmp.so";
#else
    return NativePath(std::string(ZEB_BINARY_DIR) + "/bin/ZebSaveBmp.dll");
#endif
}

std::string ToolPath()
{
#if ZEB_HAS_STANDIN
    return std::string(ZEB_BINARY_DIR) + "/tools/zebsavebmp";
#else
    return NativePath(std::string(ZEB_BINARY_DIR) + "/bin/zebsavebmp.exe");
#endif
}

namespace
{

#if ZEB_HAS_STANDIN
void* LoadModule(std::string* pError)
{
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at the first call.
    void* h = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
    {
        const char* why = dlerror();
        *pError = why ? why : "dlopen failed";
    }
    return h;
}

void* FindSymbol(void* module, const char* name)
{
    return dlsym(module, name);
}
#else
void* LoadModule(std::string* pError)
{
    HMODULE h = LoadLibraryA(ModulePath().c_str());
    if (!h)
    {
        *pError =
            "LoadLibraryA(" + ModulePath() + ") failed, error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(h);
}

void* FindSymbol(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#endif

} // namespace

void* ModuleHandle(std::string* pError)
{
    // error must be declared before handle, whose initializer writes to it. A failed load is kept
    // too: later calls return NULL with the same text and do not try again.
    static std::string error;
    static void* const handle = LoadModule(&error);
    if (!handle && pError)
    {
        *pError = error;
    }
    return handle;
}

SaveDibFn BindSaveDib(std::string* pError)
{
    void* module = ModuleHandle(pError);
    if (!module)
    {
        return nullptr;
    }
    void* symbol = FindSymbol(module, kSaveDibSymbol);
    if (!symbol && pError)
    {
        *pError = std::string(kSaveDibSymbol) + " not found";
    }
    return reinterpret_cast<SaveDibFn>(symbol);
}

} // namespace zeb::test
