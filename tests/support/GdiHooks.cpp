/*
 * Puts a switch in front of GetObjectA and GetDIBits for the test binary. A call enters the extern
 * "C" wrapper, which reads the slot for that function and runs the hook found there; an empty slot
 * sends the call on to the next definition in the dynamic linker's search order. In the other
 * build the slots exist but nothing reads them, and the Real functions are plain forwards. The
 * slots are shared by the whole process and have no lock.
 */
#include "support/GdiHooks.h"

#if ZEB_HAS_STANDIN

#include <dlfcn.h>

namespace zeb::test
{
namespace
{

template <class Fn> Fn Next(const char* name)
{
    // RTLD_NEXT starts the search behind the object holding this code, so the wrapper below is not
    // found again and cannot recurse.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using GetObjectFn = int (*)(HANDLE, int, LPVOID);
using GetDIBitsFn = int (*)(HDC, HBITMAP, UINT, UINT, LPVOID, LPBITMAPINFO, UINT);

} // namespace

GetObjectHook& GetObjectSlot()
{
    static GetObjectHook hook;
    return hook;
}

GetDIBitsHook& GetDIBitsSlot()
{
    static GetDIBitsHook hook;
    return hook;
}

int RealGetObjectA(HANDLE h, int c, LPVOID pv)
{
    static const GetObjectFn real = Next<GetObjectFn>("GetObjectA");
    return real(h, c, pv);
}

int RealGetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                  UINT usage)
{
    static const GetDIBitsFn real = Next<GetDIBitsFn>("GetDIBits");
    return real(hdc, hbm, start, cLines, lpvBits, lpbmi, usage);
}

} // namespace zeb::test

extern "C" int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv)
{
    const zeb::test::GetObjectHook& hook = zeb::test::GetObjectSlot();
    // A hook may call RealGetObjectA itself, as that path does not consult the slot.
    return hook ? hook(h, c, pv) : zeb::test::RealGetObjectA(h, c, pv);
}

extern "C" int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                                LPBITMAPINFO lpbmi, UINT usage)
{
    const zeb::test::GetDIBitsHook& hook = zeb::test::GetDIBitsSlot();
    return hook ? hook(hdc, hbm, start, cLines, lpvBits, lpbmi, usage)
                : zeb::test::RealGetDIBits(hdc, hbm, start, cLines, lpvBits, lpbmi, usage);
}

#else // the system's GDI cannot be interposed: hooks are never consulted

namespace zeb::test
{

GetObjectHook& GetObjectSlot()
{
    static GetObjectHook hook;
    return hook;
}

GetDIBitsHook& GetDIBitsSlot()
{
    static GetDIBitsHook hook;
    return hook;
}

int RealGetObjectA(HANDLE h, int c, LPVOID pv)
{
    return ::GetObjectA(h, c, pv);
}

int RealGetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                  UINT usage)
{
    return ::GetDIBits(hdc, hbm, start, cLines, lpvBits, lpbmi, usage);
}

} // namespace zeb::test

#endif
