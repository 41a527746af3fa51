#include "support/SaveDibModule.h"

#include <dlfcn.h>

namespace zeb::test
{

std::string ModulePath()
{
    return std::string(ZEB_BINARY_DIR) + "/ZebSaveBmp/module/libZebSaveBmp.so";
}

std::string ToolPath()
{
    return std::string(ZEB_BINARY_DIR) + "/tools/zebsavebmp";
}

void* ModuleHandle(std::string* pError)
{
    static std::string error;
    static void* const handle = [] {
        void* h = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h)
        {
            const char* why = dlerror();
            error = why ? why : "dlopen failed";
        }
        return h;
    }();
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
    void* symbol = dlsym(module, kSaveDibSymbol);
    if (!symbol && pError)
    {
        *pError = std::string(kSaveDibSymbol) + " not found";
    }
    return reinterpret_cast<SaveDibFn>(symbol);
}

} // namespace zeb::test
