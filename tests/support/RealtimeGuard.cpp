#include "RealtimeGuard.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <pthread.h>

#if ! defined(__GLIBC__)
 #error "The real-time guard forwards to glibc's own allocator and lock functions"
#endif

extern "C"
{
    // glibc's own allocator entry points, which the replacements below forward to.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // glibc keeps its own lock entry points only as versioned symbols.
    int realMutexLock (pthread_mutex_t*);
    int realMutexTrylock (pthread_mutex_t*);
    int realRwlockRdlock (pthread_rwlock_t*);
    int realRwlockWrlock (pthread_rwlock_t*);
}

__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver realRwlockRdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver realRwlockWrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

namespace
{
    // Constant-initialised, so reading it from inside malloc never allocates.
    thread_local bool guardArmed = false;
    std::atomic<int> heapCallCount { 0 };
    std::atomic<int> lockCount { 0 };

    inline void countHeapCall() noexcept
    {
        if (guardArmed)
            heapCallCount.fetch_add (1, std::memory_order_relaxed);
    }

    inline void countLock() noexcept
    {
        if (guardArmed)
            lockCount.fetch_add (1, std::memory_order_relaxed);
    }

    void* allocateOrThrow (std::size_t size)
    {
        countHeapCall();
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
    {
        countHeapCall();
        if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateNoThrow (std::size_t size) noexcept
    {
        countHeapCall();
        return __libc_malloc (size == 0 ? 1 : size);
    }

    void release (void* p) noexcept
    {
        countHeapCall();
        __libc_free (p);
    }
} // namespace

namespace realtime_guard
{
void arm() noexcept { guardArmed = true; }
void disarm() noexcept { guardArmed = false; }

void reset() noexcept
{
    heapCallCount = 0;
    lockCount = 0;
}

Counts counts() noexcept
{
    return { heapCallCount.load(), lockCount.load() };
}
} // namespace realtime_guard

//==============================================================================
extern "C"
{
    // Declared noexcept, like glibc's own declarations (__THROW).
    void* malloc (size_t size) noexcept { countHeapCall(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) noexcept { countHeapCall(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) noexcept { countHeapCall(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) noexcept { countHeapCall(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) noexcept { countHeapCall(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        countHeapCall();
        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void free (void* p) noexcept { release (p); }

    int pthread_mutex_lock (pthread_mutex_t* m) { countLock(); return realMutexLock (m); }
    int pthread_mutex_trylock (pthread_mutex_t* m) { countLock(); return realMutexTrylock (m); }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l) { countLock(); return realRwlockRdlock (l); }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l) { countLock(); return realRwlockWrlock (l); }
}

//==============================================================================
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
