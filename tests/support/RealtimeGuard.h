#pragma once

/**
    Counts what the audio thread must never do: calls into the heap and lock acquisitions.

    A test program that links RealtimeGuard.cpp (the `bq_realtime_guard` target) has the global
    operator new/delete family, the C allocation functions (which JUCE's HeapBlock uses) and the
    pthread mutex and rwlock lock functions replaced. Each replacement forwards to glibc's own and,
    while the calling thread is armed, counts the call. Work on threads that are not armed is never
    counted, so a test measures only the code it runs itself.

    Under AddressSanitizer the allocation functions stay ASan's own, and the guard counts heap
    calls through ASan's allocator hooks instead; these do not see a null pointer being released.
*/
namespace realtime_guard
{
/** What the armed threads did since the last reset(). */
struct Counts
{
    /** Calls into the heap: every allocation and every release. */
    int heapCalls = 0;

    /** Mutex and rwlock acquisitions, tries included. */
    int locks = 0;
};

/** Starts counting what the calling thread does. */
void arm() noexcept;

/** Stops counting what the calling thread does. */
void disarm() noexcept;

/** Sets both counts back to zero. */
void reset() noexcept;

/** The counts so far. */
Counts counts() noexcept;

/** Arms the calling thread for as long as it lives. */
class ScopedGuard
{
public:
    ScopedGuard() noexcept { arm(); }
    ~ScopedGuard() { disarm(); }

    ScopedGuard (const ScopedGuard&) = delete;
    ScopedGuard& operator= (const ScopedGuard&) = delete;
};

/** Counts, from zero, what fn does on the calling thread. */
template <typename Fn> Counts countDuring (Fn&& fn)
{
    reset();

    {
        ScopedGuard guard;
        fn();
    }

    return counts();
}
} // namespace realtime_guard
