// The failure path of DEBUG_CHECK: say what the caller did wrong, then stop, so the mistake
// is seen where it happened. Release builds compile the checks away.
#include "framework/DebugCheck.h"

#include <cstdio>
#include <cstdlib>

#ifndef NDEBUG
namespace kestrova_debug {
void CheckFailed(const char* condition, const char* message, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: DEBUG_CHECK(%s) failed: %s\n", file, line, condition, message);
    std::abort();
}
}  // namespace kestrova_debug
#endif
