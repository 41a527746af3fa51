// Another library's last-error code under the platform's plain names, as a
// compatibility layer in the same process might define them. It knows nothing
// of ours and carries no symbol version. Its codes read back with an offset,
// so that a code set through it can never pass for one of ours.
#include <cstdint>

namespace
{

thread_local uint32_t t_code = 0;

} // namespace

extern "C" __attribute__((visibility("default"))) uint32_t GetLastError(void)
{
    return 100000 + t_code;
}

extern "C" __attribute__((visibility("default"))) void SetLastError(uint32_t code)
{
    t_code = code;
}

// What its own users call it for.
extern "C" __attribute__((visibility("default"))) uint32_t ForeignLibraryVersion(void)
{
    return 7;
}
