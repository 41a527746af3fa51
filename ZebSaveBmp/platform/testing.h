// What the stand-in keeps alive, and failures it can be told to produce, so
// that tests can prove every path frees what it took and survives every
// platform failure.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <cstddef>

#ifndef ZEB_PLATFORM_API
#define ZEB_PLATFORM_API
#endif

namespace zeb::testing
{

struct Census
{
    size_t globalBlocks = 0;   // GlobalAlloc handles not yet freed
    size_t lockedBlocks = 0;   // of those, blocks with a lock count above 0
    size_t gdiObjects = 0;     // bitmaps and DIB sections not yet deleted
    size_t deviceContexts = 0; // memory and screen DCs not yet deleted or released
    size_t heapBlocks = 0;     // HeapAlloc blocks not yet freed
    size_t openFiles = 0;      // CFile objects with an open descriptor

    bool operator==(const Census&) const = default;
};

// What is alive now, process-wide.
ZEB_PLATFORM_API Census TakeCensus();

enum class Fault
{
    GlobalAlloc,
    GlobalLock,
    GlobalReAlloc,
    HeapAlloc,
    ArrayNew, // the class library's operator new and new[] as the library reaches them
    CreateCompatibleDC,
    CreateDIBSection,
    GetObjectA,
    GetDIBits,
    GetDIBitsRle, // refuse only run-length requests
    SetDIBits,
    LoadImageA,
    FileOpen,
    FileRead,
    FileWrite,
    FileClose,
    Count_
};

// The (skip+1)-th call of `what` from now on fails, leaving `error` as the
// last-error code (0: the code the real failure would leave). One pending
// fault per operation; a new request replaces the old one.
ZEB_PLATFORM_API void FailNext(Fault what, unsigned skip = 0, DWORD error = 0);
ZEB_PLATFORM_API void ClearFaults();

// For the stand-in's own operations: true when this call is to fail; *pError
// then holds the code to leave (0 when the operation picks its own). Never
// exported; in the production build it always answers false.
bool ShouldFail(Fault what, DWORD* pError);

// Counters behind TakeCensus, for the parts of the stand-in that own objects.
enum class Counted
{
    GdiObject,
    DeviceContext,
    OpenFile,
};
void CountUp(Counted what);
void CountDown(Counted what);

} // namespace zeb::testing
