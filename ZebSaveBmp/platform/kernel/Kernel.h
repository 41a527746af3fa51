// Internal to the stand-in: what the kernel part tells the rest of it.
#pragma once

#include <cstddef>

namespace zeb::platform::kernel
{

// Blocks alive and, of those, blocks with at least one lock.
void CountGlobalBlocks(size_t* pAlive, size_t* pLocked);
size_t CountHeapBlocks();

// The largest block a 32-bit process could have.
constexpr size_t kMaxBlockSize = 0x7FFFFFFF;

} // namespace zeb::platform::kernel
