// The count of the heap blocks a thread takes while it counts, and the replaced global
// operator new and delete of this folder's test programs (plain malloc and free).
//
// The count is taken where the heap hands out blocks, not in operator new: the C library's
// own allocations count too, among them the thread-local block the dynamic linker makes for a
// loaded module on a thread's first use of it (a module loaded with dlopen gets its
// thread-locals that way, unless they are initial-exec). Under AddressSanitizer the heap is
// the sanitizer's, which calls a hook for every block it hands out; otherwise malloc, calloc
// and realloc are replaced here by counting calls of the C library's own.
//
// ThreadSanitizer brings its own operator new, which must stay (it tracks the heap): the
// thread build keeps it and counts nothing, so allocation checks hold only in the other
// builds.
#include "tests/plugin/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define KESTROVA_THREAD_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_THREAD_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_ADDRESS_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_ADDRESS_BUILD 1
#endif
#endif

#if defined(KESTROVA_ADDRESS_BUILD)
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Initial-exec, so that reading them inside malloc never asks the dynamic linker for a block.
__attribute__((tls_model("initial-exec"))) thread_local bool tCounting = false;
__attribute__((tls_model("initial-exec"))) thread_local int64_t tCount = 0;
std::atomic<int64_t> sTotal{0};

[[maybe_unused]] void CountBlock()
{
    if (tCounting) {
        tCount++;
        sTotal.fetch_add(1, std::memory_order_relaxed);
    }
}

#if defined(KESTROVA_ADDRESS_BUILD)
void CountSanitizerBlock(const volatile void*, std::size_t)
{
    CountBlock();
}
void IgnoreFreedBlock(const volatile void*) {}
// Both hooks must be given, or the sanitizer installs neither.
[[maybe_unused]] const int sHooked =
    __sanitizer_install_malloc_and_free_hooks(CountSanitizerBlock, IgnoreFreedBlock);
#endif

[[maybe_unused]] void* Allocate(std::size_t size)
{
    void* block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr)
        std::abort();
    return block;
}

[[maybe_unused]] void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
#if !defined(KESTROVA_ADDRESS_BUILD)
    CountBlock(); // aligned_alloc is not replaced below
#endif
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

#if !defined(KESTROVA_THREAD_BUILD)
#define EXPORTED __attribute__((visibility("default")))

#if !defined(KESTROVA_ADDRESS_BUILD)
// The C library's own allocator under its second names; what the program's malloc calls.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

extern "C" EXPORTED void* malloc(std::size_t size)
{
    CountBlock();
    return __libc_malloc(size);
}
extern "C" EXPORTED void* calloc(std::size_t count, std::size_t size)
{
    CountBlock();
    return __libc_calloc(count, size);
}
extern "C" EXPORTED void* realloc(void* block, std::size_t size)
{
    CountBlock();
    return __libc_realloc(block, size);
}
#endif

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
