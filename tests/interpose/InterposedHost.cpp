// A host of SaveDIB in whose process another library, loaded first, defines
// GetLastError and SetLastError. It prints what SaveDIB's refusals leave in
// the last-error code as this host reads it through the platform's header,
// and which definitions the plain and the versioned names find.
#include "ZebSaveBmp/module/SaveDIB.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

#include <dlfcn.h>

#include <cstdio>

extern "C" uint32_t ForeignLibraryVersion(void);

namespace
{

using LastErrorFn = DWORD (*)(void);

long long Call(void* fn)
{
    return fn ? static_cast<long long>(reinterpret_cast<LastErrorFn>(fn)()) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zeb_interposed_host OUT.bmp\n");
        return 2;
    }
    std::printf("foreign library %u\n", ForeignLibraryVersion());

    SetLastError(0);
    const int nullBitmap = SaveDIB(argv[1], NULL, FALSE);
    std::printf("null bitmap: %d %lu\n", nullBitmap, static_cast<unsigned long>(GetLastError()));

    CBitmap empty;
    SetLastError(0);
    const int emptyBitmap = SaveDIB(argv[1], &empty, TRUE);
    std::printf("empty bitmap: %d %lu\n", emptyBitmap, static_cast<unsigned long>(GetLastError()));

    std::printf("plain name: %lld\n", Call(dlsym(RTLD_DEFAULT, "GetLastError")));
    std::printf("versioned name: %lld\n",
                Call(dlvsym(RTLD_DEFAULT, "GetLastError", "ZEBPLATFORM_1")));
    return 0;
}
