// The failure path of DEBUG_CHECK: say what the caller did wrong, then stop, so the mistake
// is seen where it happened (a sanitizer build prints the stack that led there too). Release
// builds compile the checks away.
#include "framework/DebugCheck.h"

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROVA_SANITIZER_STACK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROVA_SANITIZER_STACK 1
#endif
#ifdef KESTROVA_SANITIZER_STACK
#include <sanitizer/common_interface_defs.h>
#endif

#ifndef NDEBUG
namespace kestrova_debug {
void CheckFailed(const char* condition, const char* message, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: DEBUG_CHECK(%s) failed: %s\n", file, line, condition, message);
#ifdef KESTROVA_SANITIZER_STACK
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}
}  // namespace kestrova_debug
#endif
