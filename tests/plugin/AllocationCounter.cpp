// The replaced global operator new and delete of this folder's test programs: plain malloc
// and free, plus a count of the calls of threads that have asked to be counted.
//
// ThreadSanitizer brings its own operator new, which must stay (it tracks the heap): the
// thread build keeps it and counts nothing, so allocation checks hold only in the other
// builds.
#include "tests/plugin/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local int64_t tCount = 0;
std::atomic<int64_t> sTotal{0};

[[maybe_unused]] void* Allocate(std::size_t size)
{
    if (tCounting) {
        tCount++;
        sTotal.fetch_add(1, std::memory_order_relaxed);
    }
    void* block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr)
        std::abort();
    return block;
}

[[maybe_unused]] void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (tCounting) {
        tCount++;
        sTotal.fetch_add(1, std::memory_order_relaxed);
    }
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    void* block = std::aligned_alloc(align, rounded > 0 ? rounded : align);
    if (block == nullptr)
        std::abort();
    return block;
}

} // namespace

namespace allocation_counter {

void Begin()
{
    tCount = 0;
    tCounting = true;
}

int64_t End()
{
    tCounting = false;
    return tCount;
}

int64_t Total()
{
    return sTotal.load();
}

} // namespace allocation_counter

#if defined(__SANITIZE_THREAD__)
#define KESTROVA_THREAD_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_THREAD_BUILD 1
#endif
#endif

#if !defined(KESTROVA_THREAD_BUILD)
#define EXPORTED __attribute__((visibility("default")))

EXPORTED void* operator new(std::size_t size)
{
    return Allocate(size);
}
EXPORTED void* operator new[](std::size_t size)
{
    return Allocate(size);
}
EXPORTED void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
EXPORTED void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
// The nothrow forms too (std::stable_sort's buffer uses them): every new of the program must
// pair with the free below.
EXPORTED void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
EXPORTED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
EXPORTED void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
EXPORTED void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
EXPORTED void operator delete(void* block) noexcept
{
    std::free(block);
}
EXPORTED void operator delete[](void* block) noexcept
{
    std::free(block);
}
EXPORTED void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
EXPORTED void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
EXPORTED void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
EXPORTED void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
EXPORTED void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
EXPORTED void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

#endif // !KESTROVA_THREAD_BUILD
