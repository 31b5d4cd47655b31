// AllocationCounter.h — counts the heap blocks a thread takes while it is counting: operator
// new, malloc and its kin, and the C library's own (the dynamic linker's thread-local block
// of a loaded module on a thread's first use). The test programs of this folder count where
// the heap hands the blocks out (AllocationCounter.cpp), which also catches allocations
// inside a module they have loaded: its calls bind to the program's allocator.
#pragma once

#include <cstdint>

namespace allocation_counter {

void Begin();    // the calling thread counts from now on
int64_t End();   // stops counting on the calling thread; its blocks since Begin
int64_t Total(); // blocks counted on any thread, ever

} // namespace allocation_counter
