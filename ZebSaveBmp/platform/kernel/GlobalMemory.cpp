// Movable global memory with the platform's lock counting.
#include "ZebSaveBmp/platform/common/HandleTable.h"
#include "ZebSaveBmp/platform/kernel/Kernel.h"
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace zeb::platform::kernel
{
namespace
{

// Blocks this large are mapped on their own, in huge pages where the system
// offers them: an image-sized block then costs a few page faults instead of
// one per 4 KB page. The data starts 16 bytes into the mapping, where the C
// library's own large blocks start: a block written to a file at a small
// offset (a packed DIB behind the 14-byte file header) then does not trip
// over 4 KB aliasing between the copy's loads and stores.
// Under AddressSanitizer every block stays with the C library, whose blocks
// the sanitizer guards.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMappedBlock = ~size_t(0);
#else
constexpr size_t kMappedBlock = size_t(4) << 20;
#endif
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedOffset = 16;

size_t MappedBytes(size_t n)
{
    return (n + kMappedOffset + kHugePage - 1) / kHugePage * kHugePage;
}

BYTE* MapBytes(size_t n)
{
    void* m =
        mmap(nullptr, MappedBytes(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
    {
        return nullptr;
    }
    madvise(m, MappedBytes(n), MADV_HUGEPAGE);
    return static_cast<BYTE*>(m) + kMappedOffset; // fresh anonymous memory is zero
}

void ReleaseBytes(BYTE* p, size_t n)
{
    if (p && n >= kMappedBlock)
    {
        munmap(p - kMappedOffset, MappedBytes(n));
    }
    else
    {
        std::free(p);
    }
}

struct Block
{
    BYTE* data = nullptr; // NULL for a block of size 0 (discarded)
    size_t size = 0;
    size_t allocated = 0; // what data was allocated with; size may shrink in place
    unsigned locks = 0;
    UINT flags = 0;

    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block()
    {
        ReleaseBytes(data, allocated);
    }
};

constexpr unsigned kGlobalTag = 0x47; // 'G'
// Fill pattern for memory asked for without GMEM_ZEROINIT, so that code relying
// on zeroes it did not ask for shows up.
constexpr int kUninitialisedByte = 0xCD;

HandleTable<Block>& Blocks()
{
    static HandleTable<Block> table(kGlobalTag);
    return table;
}

BYTE* AllocateBytes(size_t n, bool zero)
{
    if (n == 0)
    {
        return nullptr;
    }
    BYTE* p = nullptr;
    if (n >= kMappedBlock)
    {
        p = MapBytes(n);
    }
    else
    {
        p = static_cast<BYTE*>(zero ? std::calloc(n, 1) : std::malloc(n));
    }
    if (p && !zero)
    {
        std::memset(p, kUninitialisedByte, n);
    }
    return p;
}

bool Injected(zeb::testing::Fault what, DWORD defaultError)
{
    DWORD error = 0;
    if (!zeb::testing::ShouldFail(what, &error))
    {
        return false;
    }
    SetLastError(error ? error : defaultError);
    return true;
}

} // namespace

void CountGlobalBlocks(size_t* pAlive, size_t* pLocked)
{
    size_t alive = 0;
    size_t locked = 0;
    Blocks().ForEach([&](Block& b) {
        ++alive;
        locked += b.locks > 0 ? 1 : 0;
    });
    *pAlive = alive;
    *pLocked = locked;
}

} // namespace zeb::platform::kernel

using zeb::platform::HandleValue;
using zeb::platform::MakeHandle;
using zeb::platform::kernel::AllocateBytes;
using zeb::platform::kernel::Block;
using zeb::platform::kernel::Blocks;
using zeb::platform::kernel::Injected;
using zeb::platform::kernel::kMaxBlockSize;
using zeb::platform::kernel::ReleaseBytes;

extern "C"
{

    HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
    {
        if (Injected(zeb::testing::Fault::GlobalAlloc, ERROR_NOT_ENOUGH_MEMORY))
        {
            return nullptr;
        }
        if (dwBytes > kMaxBlockSize)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto block = std::make_shared<Block>();
        block->size = dwBytes;
        block->flags = uFlags;
        block->data = AllocateBytes(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
        block->allocated = dwBytes;
        if (dwBytes != 0 && !block->data)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return MakeHandle<HGLOBAL>(Blocks().Insert(std::move(block)));
    }

    LPVOID WINAPI GlobalLock(HGLOBAL hMem)
    {
        if (Injected(zeb::testing::Fault::GlobalLock, ERROR_NOT_ENOUGH_MEMORY))
        {
            return nullptr;
        }
        LPVOID result = nullptr;
        DWORD error = 0;
        bool live = Blocks().With(HandleValue(hMem), [&](Block& b) {
            if (!b.data)
            {
                error = ERROR_DISCARDED;
                return;
            }
            if ((b.locks & GMEM_LOCKCOUNT) != GMEM_LOCKCOUNT)
            {
                ++b.locks;
            }
            result = b.data;
        });
        if (!live)
        {
            SetLastError(ERROR_INVALID_HANDLE);
        }
        else if (error)
        {
            SetLastError(error);
        }
        return result;
    }

    BOOL WINAPI GlobalUnlock(HGLOBAL hMem)
    {
        BOOL stillLocked = FALSE;
        DWORD error = 0;
        bool live = Blocks().With(HandleValue(hMem), [&](Block& b) {
            if (b.locks == 0)
            {
                error = ERROR_NOT_LOCKED;
                return;
            }
            --b.locks;
            stillLocked = b.locks > 0 ? TRUE : FALSE;
        });
        if (!live)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // As the platform does, the last unlock reports NO_ERROR.
        SetLastError(error ? error : (stillLocked ? GetLastError() : DWORD(NO_ERROR)));
        return stillLocked;
    }

    HGLOBAL WINAPI GlobalFree(HGLOBAL hMem)
    {
        if (!hMem)
        {
            return nullptr;
        }
        if (!Blocks().Remove(HandleValue(hMem)))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
        return nullptr;
    }

    SIZE_T WINAPI GlobalSize(HGLOBAL hMem)
    {
        SIZE_T size = 0;
        if (!Blocks().With(HandleValue(hMem), [&](Block& b) { size = b.size; }))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        return size;
    }

    UINT WINAPI GlobalFlags(HGLOBAL hMem)
    {
        UINT flags = GMEM_INVALID_HANDLE;
        if (!Blocks().With(HandleValue(hMem), [&](Block& b) {
                flags = (b.locks & GMEM_LOCKCOUNT) | (b.data ? 0 : GMEM_DISCARDED) |
                        (b.flags & GMEM_DISCARDABLE);
            }))
        {
            SetLastError(ERROR_INVALID_HANDLE);
        }
        return flags;
    }

    HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags)
    {
        if (Injected(zeb::testing::Fault::GlobalReAlloc, ERROR_NOT_ENOUGH_MEMORY))
        {
            return nullptr;
        }
        if (dwBytes > kMaxBlockSize)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        DWORD error = 0;
        bool live = Blocks().With(HandleValue(hMem), [&](Block& b) {
            if (uFlags & GMEM_MODIFY)
            {
                b.flags = (b.flags & ~UINT(GMEM_DISCARDABLE)) | (uFlags & GMEM_DISCARDABLE);
                return;
            }
            // A locked block keeps its address; only an unlocked movable one may
            // move. Moving every time it may catches code that keeps stale
            // addresses.
            if (b.locks > 0 && dwBytes > b.size)
            {
                error = ERROR_NOT_ENOUGH_MEMORY;
                return;
            }
            if (b.locks > 0)
            {
                b.size = dwBytes;
                return;
            }
            BYTE* moved = AllocateBytes(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
            if (dwBytes != 0 && !moved)
            {
                error = ERROR_NOT_ENOUGH_MEMORY;
                return;
            }
            size_t keep = b.size < dwBytes ? b.size : dwBytes;
            if (keep)
            {
                std::memcpy(moved, b.data, keep);
            }
            ReleaseBytes(b.data, b.allocated);
            b.data = moved;
            b.size = dwBytes;
            b.allocated = dwBytes;
        });
        if (!live)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (error)
        {
            SetLastError(error);
            return nullptr;
        }
        return hMem;
    }

} // extern "C"
