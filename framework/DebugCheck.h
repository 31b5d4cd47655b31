// DebugCheck.h — catching a caller's mistakes in debug builds.
//
// DEBUG_CHECK is for programmer errors only (a null the contract forbids, an index the caller
// computed wrong). Corrupt input is never a check: readers return a status for it.
#pragma once

#ifdef NDEBUG
#define DEBUG_CHECK(condition, message) ((void)0)
#else
namespace kestrova_debug {
[[noreturn]] void CheckFailed(const char* condition, const char* message, const char* file,
                              int line);
}
#define DEBUG_CHECK(condition, message)                                                     \
    ((condition) ? (void)0                                                                  \
                 : ::kestrova_debug::CheckFailed(#condition, message, __FILE__, __LINE__))
#endif
