// The census and fault injection. The stand-in is linked twice from the same
// objects: the test build gets the hooks below, the production build the
// inert ones at the end, and exports neither TakeCensus nor FailNext.
#include "ZebSaveBmp/platform/testing.h"

#if ZEB_PLATFORM_TESTING

#include "ZebSaveBmp/platform/kernel/Kernel.h"

#include <array>
#include <atomic>
#include <mutex>

namespace zeb::testing
{
namespace
{

struct PendingFault
{
    bool armed = false;
    unsigned skip = 0;
    DWORD error = 0;
};

std::mutex g_faultMutex;
std::array<PendingFault, size_t(Fault::Count_)> g_faults;
std::atomic<bool> g_anyArmed{false};

std::array<std::atomic<long>, 3> g_counters{};

void RefreshAnyArmed()
{
    bool any = false;
    for (const PendingFault& f : g_faults)
    {
        any = any || f.armed;
    }
    g_anyArmed.store(any, std::memory_order_release);
}

} // namespace

void FailNext(Fault what, unsigned skip, DWORD error)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults[size_t(what)] = PendingFault{true, skip, error};
    RefreshAnyArmed();
}

void ClearFaults()
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults.fill(PendingFault{});
    RefreshAnyArmed();
}

bool ShouldFail(Fault what, DWORD* pError)
{
    // The common case of no armed fault costs one atomic load.
    if (!g_anyArmed.load(std::memory_order_acquire))
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_faultMutex);
    PendingFault& f = g_faults[size_t(what)];
    if (!f.armed)
    {
        return false;
    }
    if (f.skip > 0)
    {
        --f.skip;
        return false;
    }
    f.armed = false;
    if (pError)
    {
        *pError = f.error;
    }
    RefreshAnyArmed();
    return true;
}

void CountUp(Counted what)
{
    g_counters[size_t(what)].fetch_add(1, std::memory_order_relaxed);
}

void CountDown(Counted what)
{
    g_counters[size_t(what)].fetch_sub(1, std::memory_order_relaxed);
}

Census TakeCensus()
{
    Census census;
    zeb::platform::kernel::CountGlobalBlocks(&census.globalBlocks, &census.lockedBlocks);
    census.heapBlocks = zeb::platform::kernel::CountHeapBlocks();
    census.gdiObjects = size_t(g_counters[size_t(Counted::GdiObject)].load());
    census.deviceContexts = size_t(g_counters[size_t(Counted::DeviceContext)].load());
    census.openFiles = size_t(g_counters[size_t(Counted::OpenFile)].load());
    return census;
}

} // namespace zeb::testing

#else // the production build

namespace zeb::testing
{

bool ShouldFail(Fault, DWORD*)
{
    return false;
}

void CountUp(Counted)
{
}

void CountDown(Counted)
{
}

} // namespace zeb::testing

#endif
