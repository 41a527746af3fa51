// Answers that the stand-in never gives but the platform may: the test
// binary interposes GetObjectA and GetDIBits and, while a hook is installed, lets the hook
// answer (a run-length DIB section, a failure that leaves no code). Without
// a hook every call goes to the stand-in.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <functional>
#include <utility>

namespace zeb::test
{

using GetObjectHook = std::function<int(HANDLE h, int c, LPVOID pv)>;
using GetDIBitsHook = std::function<int(HDC hdc, HBITMAP hbm, UINT start, UINT cLines,
                                        LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage)>;

// The stand-in's own operations.
int RealGetObjectA(HANDLE h, int c, LPVOID pv);
int RealGetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                  UINT usage);

// Installs a hook for the length of a scope.
template <class Hook> class ScopedHook
{
  public:
    ScopedHook(Hook& slot, Hook hook) : m_slot(slot)
    {
        m_slot = std::move(hook);
    }
    ~ScopedHook()
    {
        m_slot = nullptr;
    }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

  private:
    Hook& m_slot;
};

GetObjectHook& GetObjectSlot();
GetDIBitsHook& GetDIBitsSlot();

struct ScopedGetObjectHook : ScopedHook<GetObjectHook>
{
    explicit ScopedGetObjectHook(GetObjectHook hook) : ScopedHook(GetObjectSlot(), std::move(hook))
    {
    }
};

struct ScopedGetDIBitsHook : ScopedHook<GetDIBitsHook>
{
    explicit ScopedGetDIBitsHook(GetDIBitsHook hook) : ScopedHook(GetDIBitsSlot(), std::move(hook))
    {
    }
};

} // namespace zeb::test
