// The process heap, the last-error code and the module's file name.
#include "ZebSaveBmp/platform/kernel/Kernel.h"
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/platform/win32.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace zeb::platform::kernel
{
namespace
{

// One code per thread, so a failure on one thread never overwrites what another is about to read.
thread_local DWORD t_lastError = 0;

// Any value that is not a pointer to memory will do; the heap is identified,
// never dereferenced.
HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(uintptr_t(0x48EA90000000ull));

// The addresses HeapAlloc has handed out and HeapFree has not yet taken back. HeapFree uses the
// set to refuse foreign or already freed pointers, CountHeapBlocks to count; both hold the mutex.
struct HeapRegistry
{
    std::mutex mutex;
    std::unordered_set<void*> blocks;
};

HeapRegistry& Registry()
{
    static HeapRegistry registry;
    return registry;
}

} // namespace

size_t CountHeapBlocks()
{
    HeapRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.blocks.size();
}

} // namespace zeb::platform::kernel

using namespace zeb::platform::kernel;

extern "C"
{

    DWORD WINAPI GetLastError(void)
    {
        return t_lastError;
    }

    void WINAPI SetLastError(DWORD dwErrCode)
    {
        t_lastError = dwErrCode;
    }

    // The platform's plain names, for hosts that declare the two themselves.
    ZEB_PLATFORM_API DWORD WINAPI PlainGetLastError(void) __asm__("GetLastError")
        __attribute__((alias("zebplatform_GetLastError")));
    // An alias needs its target defined in the same translation unit, so these two must stay in
    // the file that defines the zebplatform_ symbols.
    ZEB_PLATFORM_API void WINAPI PlainSetLastError(DWORD dwErrCode) __asm__("SetLastError")
        __attribute__((alias("zebplatform_SetLastError")));

    HANDLE WINAPI GetProcessHeap(void)
    {
        return kProcessHeap;
    }

    LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes)
    {
        if (hHeap != kProcessHeap)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        DWORD error = 0;
        // The fault check comes first, so an oversized request also uses up an armed fault or one
        // of its skips. error stays 0 when size alone refuses the request, which then reports
        // ERROR_NOT_ENOUGH_MEMORY.
        if (zeb::testing::ShouldFail(zeb::testing::Fault::HeapAlloc, &error) ||
            dwBytes > kMaxBlockSize)
        {
            SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // malloc(0) may return NULL, which callers would take for a failure; one byte gives an
        // empty block an address of its own.
        size_t n = dwBytes ? dwBytes : 1;
        void* p = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(n, 1) : std::malloc(n);
        if (!p)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        HeapRegistry& r = Registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.blocks.insert(p);
        return p;
    }

    BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem)
    {
        if (hHeap != kProcessHeap)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!lpMem)
        {
            return TRUE;
        }
        HeapRegistry& r = Registry();
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            // The entry must go before the memory does. Once freed, the address may be handed out
            // again by HeapAlloc on another thread, and a late erase would drop that new block's
            // entry.
            if (r.blocks.erase(lpMem) == 0)
            {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
        }
        std::free(lpMem);
        return TRUE;
    }

    DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
    {
        if (!lpFilename || nSize == 0)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // The module is named by an address inside it; NULL names the program.
        const char* path = nullptr;
        // Declared out here because path may point into it until the final copy.
        char exe[4096];
        Dl_info info{};
        if (hModule && dladdr(reinterpret_cast<void*>(hModule), &info) && info.dli_fname)
        {
            path = info.dli_fname;
        }
        else
        {
            // readlink writes no terminator; the byte held back leaves room for the one added
            // below.
            ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
            if (n <= 0)
            {
                SetLastError(ERROR_GEN_FAILURE);
                return 0;
            }
            exe[n] = '\0';
            path = exe;
        }
        size_t len = std::strlen(path);
        // A path of exactly nSize characters does not fit either, as the terminator needs a place.
        // "/a/b" with nSize 4 yields "/a/" and returns 4, with ERROR_INSUFFICIENT_BUFFER set; with
        // nSize 5 it fits and also returns 4, but the last error is left alone.
        if (len >= nSize)
        {
            std::memcpy(lpFilename, path, nSize - 1);
            lpFilename[nSize - 1] = '\0';
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return nSize;
        }
        std::memcpy(lpFilename, path, len + 1);
        return DWORD(len);
    }

} // extern "C"
