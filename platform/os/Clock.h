// Clock.h — wall time, monotonic time and sleeping, in microseconds.
#pragma once

#include "framework/Types.h"

namespace os {

// Microseconds between 1 January 1601 (the framework's epoch) and 1 January 1970.
constexpr int64 kMicrosecondsFrom1601To1970 = 11644473600LL * 1000000;

int64 WallTimeMicroseconds();  // UTC, microseconds since 1 January 1601
int64 MonotonicMicroseconds(); // from an arbitrary start; never goes back
// Sleeps at least `milliseconds` (not woken early by signals); 0 or less only yields.
void SleepMilliseconds(int64 milliseconds);

} // namespace os
