// Linked into every example when it runs as a test: the example fails when
// it ends with a global block, a GDI object, a device context, a heap node
// or an open file alive that was not alive before it started.
#include "ZebSaveBmp/platform/testing.h"

#include <cstdio>
#include <cstdlib>

namespace
{

struct CensusAtExit
{
    const zeb::testing::Census before = zeb::testing::TakeCensus();

    ~CensusAtExit()
    {
        const zeb::testing::Census after = zeb::testing::TakeCensus();
        if (after == before)
        {
            return;
        }
        std::fprintf(stderr,
                     "left alive: global blocks %zu (locked %zu), GDI objects %zu, DCs %zu, "
                     "heap blocks %zu, open files %zu; before: %zu (%zu), %zu, %zu, %zu, %zu\n",
                     after.globalBlocks, after.lockedBlocks, after.gdiObjects, after.deviceContexts,
                     after.heapBlocks, after.openFiles, before.globalBlocks, before.lockedBlocks,
                     before.gdiObjects, before.deviceContexts, before.heapBlocks, before.openFiles);
        std::_Exit(3);
    }
};

const CensusAtExit census;

} // namespace
