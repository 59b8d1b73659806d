// Replacement global allocation functions that count while AllocationCounter is armed on
// the allocating thread. They forward to malloc/free; nothing else changes.

#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Both variables are per thread and constant-initialised, so a new thread starts unarmed at zero
// and the operators below can read them without locks or atomics.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size)
{
    // Counted before the request is made, so an allocation that fails still adds one.
    if (counting)
        ++allocations;
    // malloc(0) may return null, which orThrow would take for exhausted memory; asking for one
    // byte keeps null meaning failure only.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto align = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    // posix_memalign wants a power of two that is a multiple of the pointer size, so with 8-byte
    // pointers an alignment of 4 is raised to 8, while 64 passes unchanged. It reports failure
    // through its return value, hence the explicit null.
    return posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) == 0 ? p
                                                                                                      : nullptr;
}

void* orThrow(void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace nimbra::test
{
void AllocationCounter::start()
{
    // Zeroed on each start, so a second call discards what was counted so far.
    allocations = 0;
    counting = true;
}

std::size_t AllocationCounter::stop()
{
    // Only the flag is cleared: count() keeps returning this total until the next start() on the
    // same thread.
    counting = false;
    return allocations;
}

std::size_t AllocationCounter::count() { return allocations; }
} // namespace nimbra::test

void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
// The nothrow forms skip orThrow and hand the null to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Memory from posix_memalign is released with free too, so aligned and plain forms share one body.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
