#include "RealtimeGuard.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#if ! defined(__GLIBC__)
 #error "The real-time guard forwards to glibc's own allocator and lock functions"
#endif

// AddressSanitizer brings its own allocator and its own malloc and operator new, which a program
// cannot replace without handing ASan's pointers to glibc's free. Under ASan the guard counts
// through the allocator's hooks instead.
#if defined(__SANITIZE_ADDRESS__)
 #define BQ_GUARD_USES_ALLOCATOR_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define BQ_GUARD_USES_ALLOCATOR_HOOKS 1
 #endif
#endif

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

    //==============================================================================
    // glibc's own lock functions, looked up in glibc itself. Linking to them by name would bind
    // to the replacements below, and under AddressSanitizer to ASan's interceptors, whose
    // forwarders for glibc's internal names are left empty on current glibc.
    using MutexFn = int (*) (pthread_mutex_t*);
    using RwlockFn = int (*) (pthread_rwlock_t*);

    struct LibcLocks
    {
        MutexFn mutexLock = nullptr;
        MutexFn mutexTrylock = nullptr;
        RwlockFn rwlockRdlock = nullptr;
        RwlockFn rwlockWrlock = nullptr;
    };

    template <typename Fn> Fn findInLibc (void* libc, const char* name) noexcept
    {
        // The base version: the one these functions have always had on x86-64.
        auto* fn = reinterpret_cast<Fn> (dlvsym (libc, name, "GLIBC_2.2.5"));

        if (fn == nullptr)
            std::abort();

        return fn;
    }

    // Looked up on the first lock, which may come from a library's start-up code before this
    // file's own initialisers run. Everything here is constant-initialised; a thread that comes
    // while another looks the functions up waits for it without a lock.
    LibcLocks foundLocks;
    std::atomic<int> lookupState { 0 }; // 0: not yet, 1: under way, 2: done

    const LibcLocks& libcLocks() noexcept
    {
        if (lookupState.load (std::memory_order_acquire) == 2)
            return foundLocks;

        int expected = 0;

        if (lookupState.compare_exchange_strong (expected, 1, std::memory_order_acq_rel))
        {
            auto* libc = dlopen ("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);

            if (libc == nullptr)
                std::abort();

            foundLocks.mutexLock = findInLibc<MutexFn> (libc, "pthread_mutex_lock");
            foundLocks.mutexTrylock = findInLibc<MutexFn> (libc, "pthread_mutex_trylock");
            foundLocks.rwlockRdlock = findInLibc<RwlockFn> (libc, "pthread_rwlock_rdlock");
            foundLocks.rwlockWrlock = findInLibc<RwlockFn> (libc, "pthread_rwlock_wrlock");
            lookupState.store (2, std::memory_order_release);
        }

        while (lookupState.load (std::memory_order_acquire) != 2)
            sched_yield();

        return foundLocks;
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
    int pthread_mutex_lock (pthread_mutex_t* m) { countLock(); return libcLocks().mutexLock (m); }
    int pthread_mutex_trylock (pthread_mutex_t* m) { countLock(); return libcLocks().mutexTrylock (m); }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l) { countLock(); return libcLocks().rwlockRdlock (l); }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l) { countLock(); return libcLocks().rwlockWrlock (l); }
}

//==============================================================================
#if BQ_GUARD_USES_ALLOCATOR_HOOKS

// Declared by <sanitizer/allocator_interface.h>, which GCC does not ship; the runtime has it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onAllocate) (const volatile void*, size_t),
                                                          void (*onRelease) (const volatile void*));

namespace
{
    // ASan calls these for every allocation and release through any of its entry points (the
    // malloc family and operator new and delete alike); releasing a null pointer is not seen.
    void onAllocate (const volatile void*, size_t) { countHeapCall(); }
    void onRelease (const volatile void*) { countHeapCall(); }

    [[maybe_unused]] const int hooksInstalled = []
    {
        if (__sanitizer_install_malloc_and_free_hooks (onAllocate, onRelease) == 0)
            std::abort();

        return 1;
    }();
} // namespace

#else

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
}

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

#endif
