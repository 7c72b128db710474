// Proves that processBlock neither allocates nor locks once the processor is running.
//
// This program replaces the allocation functions (operator new/delete and the malloc family,
// which JUCE's HeapBlock uses) and the pthread lock functions. Each replacement forwards to
// glibc's own implementation and, while the calling thread has armed the guard, counts the call.
// Only the audio path runs armed; everything else (parameter changes, MIDI buffers, checks)
// happens between armed sections.

#include "ProcessorTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <pthread.h>

#if ! defined(__GLIBC__)
 #error "The allocation guard forwards to glibc's own allocator and lock functions"
#endif

extern "C"
{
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
    thread_local bool guardArmed = false;
    std::atomic<int> allocationCount { 0 };
    std::atomic<int> lockCount { 0 };

    inline void countAllocation() noexcept
    {
        if (guardArmed)
            allocationCount.fetch_add (1, std::memory_order_relaxed);
    }

    inline void countLock() noexcept
    {
        if (guardArmed)
            lockCount.fetch_add (1, std::memory_order_relaxed);
    }

    void* allocateOrThrow (std::size_t size)
    {
        countAllocation();
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
    {
        countAllocation();
        if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    /** Counts what the audio path does while it lives. */
    struct ScopedRealtimeGuard
    {
        ScopedRealtimeGuard() { guardArmed = true; }
        ~ScopedRealtimeGuard() { guardArmed = false; }
    };
} // namespace

//==============================================================================
extern "C"
{
    void* malloc (size_t size) { countAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) { countAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) { countAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) { countAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { countAllocation(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p) { countAllocation(); __libc_free (p); }

    int pthread_mutex_lock (pthread_mutex_t* m) { countLock(); return realMutexLock (m); }
    int pthread_mutex_trylock (pthread_mutex_t* m) { countLock(); return realMutexTrylock (m); }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l) { countLock(); return realRwlockRdlock (l); }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l) { countLock(); return realRwlockWrlock (l); }
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void operator delete (void* p) noexcept { countAllocation(); __libc_free (p); }
void operator delete[] (void* p) noexcept { countAllocation(); __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { countAllocation(); __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { countAllocation(); __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { countAllocation(); __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countAllocation(); __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countAllocation(); __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countAllocation(); __libc_free (p); }

//==============================================================================
using namespace ProcessorTest;

namespace
{
    [[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    /** Note-ons for the MIDI trigger among system-exclusive messages far longer than eight bytes. */
    juce::MidiBuffer makeBusyMidi (int block)
    {
        juce::MidiBuffer midi;
        juce::uint8 sysex[300];
        for (size_t i = 0; i < sizeof (sysex); ++i)
            sysex[i] = (juce::uint8) ((i * 7 + (size_t) block) & 0x7f);

        midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 0);
        midi.addEvent (juce::MidiMessage::noteOn (3, 60 + block % 4, (juce::uint8) 90), 10);
        midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 120), 100);
        midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 200);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block % 128), 300);
        midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 40), 511);
        return midi;
    }
} // namespace

TEST (RealtimeGuard, CountsAllocationsAndLocksOnTheArmedThreadOnly)
{
    allocationCount = 0;
    lockCount = 0;

    {
        ScopedRealtimeGuard guard;
        auto* p = new int (3);
        delete p;
        void* q = std::malloc (16);
        std::free (q);
        std::mutex m;
        m.lock();
        m.unlock();

        // JUCE's own heap blocks go through the malloc family.
        juce::HeapBlock<float> block (64);
    }

    EXPECT_EQ (allocationCount.load(), 6);
    EXPECT_EQ (lockCount.load(), 1);

    auto* unguarded = new int (4);
    delete unguarded;
    EXPECT_EQ (allocationCount.load(), 6);
}

// All four lanes bursting with random pitch, reverse and ping-pong, the Euclidean pattern
// changing, every tape stage on with the roll-off moving every block, a moving play head, and
// MIDI full of long system-exclusive messages: processBlock allocates nothing and locks nothing.
TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    Harness h (48000.0, 512);

    for (int lane = 1; lane <= 4; ++lane)
    {
        const auto prefix = "lane" + juce::String (lane) + "_";
        h.set (prefix + "enabled", 1.0f);
        h.set (prefix + "repeats", 16.0f);
        h.set (prefix + "pitch_rand_enabled", 1.0f);
        h.set (prefix + "pitch_rand_min", -7.0f);
        h.set (prefix + "pitch_rand_max", 12.0f);
        h.set (prefix + "pitch_rand_quantize", lane % 2 == 0 ? 1.0f : 0.0f);
        h.set (prefix + "reverse", lane % 2 == 1 ? 1.0f : 0.0f);
        h.set (prefix + "pingpong", 1.0f);
        h.set (prefix + "swing", 30.0f);
        h.set (prefix + "subdivision", (float) (lane + 1));
    }

    for (const auto* id : { "tape_saturation", "tape_wow", "tape_flutter", "tape_hiss", "tape_dropout" })
        h.set (id, 80.0f);

    std::vector<juce::MidiBuffer> midiPerBlock;
    for (int block = 0; block < 64; ++block)
        midiPerBlock.push_back (makeBusyMidi (block));

    auto prepareBlock = [&] (int block)
    {
        h.set ("tape_rolloff", 20.0f + (float) (block % 120) * 0.5f);
        h.set ("midi_enabled", (block / 16) % 2 == 0 ? 1.0f : 0.0f);
        h.set ("manual_trigger", block % 24 == 0 ? 1.0f : 0.0f);
        h.set ("lane4_euclidean_enabled", (block / 8) % 2 == 0 ? 1.0f : 0.0f);
        h.set ("lane4_euclidean_pulses", (float) (1 + block % 16));
        h.playHead.setPlaying (0.13 * block, true, 132.0);
    };

    juce::AudioBuffer<float> buffer (2, 512);

    // Warm-up: the first roll-off design and anything else that happens once.
    for (int block = 0; block < 16; ++block)
    {
        prepareBlock (block);
        fillWithSignal (buffer, block * 512);
        auto midi = midiPerBlock[(size_t) block % midiPerBlock.size()];
        h.processor->processBlock (buffer, midi);
    }

    allocationCount = 0;
    lockCount = 0;
    int blocksWithAllLanesBursting = 0;

    for (int block = 16; block < 400; ++block)
    {
        prepareBlock (block);
        fillWithSignal (buffer, block * 512);
        auto& midi = midiPerBlock[(size_t) block % midiPerBlock.size()];

        {
            ScopedRealtimeGuard guard;
            h.processor->processBlock (buffer, midi);
        }

        bool allBursting = true;
        for (int lane = 0; lane < 4; ++lane)
            allBursting = allBursting && h.repeating (lane);
        blocksWithAllLanesBursting += allBursting ? 1 : 0;
    }

    EXPECT_EQ (allocationCount.load(), 0);
    EXPECT_EQ (lockCount.load(), 0);
    EXPECT_GT (blocksWithAllLanesBursting, 100);
}
