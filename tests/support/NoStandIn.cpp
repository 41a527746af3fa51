// The native build has no census or fault injection. The census reads as
// empty, so the checks that an operation leaves it as it was hold there
// trivially (they bind on the stand-in); a test whose subject is a count, or
// that injects a fault, skips with ZEB_NEED_STANDIN(), and one that reaches
// fault injection anyway fails.
#include "support/ZebTest.h"

#if !ZEB_HAS_STANDIN

namespace zeb::testing
{

namespace
{

void Unavailable(const char* what)
{
    ADD_FAILURE() << what
                  << " exists on the stand-in only; the test must skip with ZEB_NEED_STANDIN()";
}

} // namespace

Census TakeCensus()
{
    return Census{};
}

void FailNext(Fault, unsigned, DWORD)
{
    Unavailable("FailNext");
}

void ClearFaults()
{
}

bool ShouldFail(Fault, DWORD*)
{
    Unavailable("ShouldFail");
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
