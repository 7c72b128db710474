/*
 * Replaces the C allocation functions and the global operator new and delete family, so that every
 * heap allocation in the test binary passes through note(), which adds one to a shared counter
 * only while start() has switched counting on; stop() switches it off and returns the total. The C
 * entry points forward to glibc's own __libc_ functions. Plain operator new reaches the replaced
 * malloc and is counted there, while aligned new counts itself before calling __libc_memalign.
 * Frees are forwarded without being counted, and allocations on every thread count while the
 * window is open.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C"
{
    // glibc's own allocator entry points, which the replacements below forward to.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Read on every allocation; relaxed ordering is enough because only the final total matters, not
// its order against other memory.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Every call counts as one allocation, including a realloc that shrinks or moves a block.
inline void note()
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// A zero-byte request is raised to one byte so that new of size 0 still returns a distinct
// non-null pointer; no note() here, because std::malloc resolves to the counting malloc below.
void* allocateOrThrow (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// Calls note() itself because __libc_memalign bypasses the counting malloc.
void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    note();

    if (auto* p = __libc_memalign ((size_t)alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

namespace allocation_counter
{
void start()
{
    // The counter is zeroed before counting is enabled, so nothing from an earlier window leaks
    // into this one.
    allocations.store (0);
    counting.store (true);
}

long stop()
{
    // Counting is disabled before the total is read; any allocation after this point is not
    // included.
    counting.store (false);
    return allocations.load();
}
} // namespace allocation_counter

//==============================================================================
extern "C"
{
    // Declared noexcept, like glibc's own declarations (__THROW).
    void* malloc (size_t size) noexcept
    {
        note();
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size) noexcept
    {
        note();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t size) noexcept
    {
        note();
        return __libc_realloc (p, size);
    }
    void* memalign (size_t align, size_t size) noexcept
    {
        note();
        return __libc_memalign (align, size);
    }
    void* aligned_alloc (size_t align, size_t size) noexcept
    {
        note();
        return __libc_memalign (align, size);
    }

    int posix_memalign (void** out, size_t align, size_t size) noexcept
    {
        note();
        auto* p = __libc_memalign (align, size);

        // On failure *out is left unchanged and the caller gets an error code rather than a null
        // pointer.
        if (p == nullptr)
            return 12; // ENOMEM

        *out = p;
        return 0;
    }

    // Freeing is never counted; the counter tracks allocations only.
    void free (void* p) noexcept
    {
        __libc_free (p);
    }
}

//==============================================================================
// operator new goes through malloc above, where it is counted.
void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms return null instead of throwing when malloc fails; they are still counted,
    // inside malloc.
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAlignedOrThrow (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAlignedOrThrow (size, a);
}

// Every delete form frees with std::free, because every new form here takes its memory from malloc
// or __libc_memalign, and glibc's free accepts both.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
