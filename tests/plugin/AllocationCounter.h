// AllocationCounter.h — counts the global operator new calls a thread makes while it is
// counting. The test programs of this folder replace operator new (AllocationCounter.cpp),
// which also catches allocations inside a module they have loaded: its calls bind to the
// program's operator new.
#pragma once

#include <cstdint>

namespace allocation_counter {

void Begin();    // the calling thread counts from now on
int64_t End();   // stops counting on the calling thread; its calls since Begin
int64_t Total(); // calls counted on any thread, ever

} // namespace allocation_counter
