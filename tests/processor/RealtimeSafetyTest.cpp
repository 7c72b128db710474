// Proves that processBlock neither allocates nor locks once the processor is running.
//
// The real-time guard linked into this program counts heap and lock calls made by a thread that
// has armed it. Only the audio path runs armed; everything else (parameter changes, MIDI buffers,
// checks) happens between armed sections.

#include "ProcessorTestSupport.h"
#include "RealtimeGuard.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

using namespace ProcessorTest;

namespace
{
    [[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    // The compiler may drop an allocation whose memory nothing uses; storing each pointer here
    // keeps the guard's own test honest.
    void* volatile keptAllocation = nullptr;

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
    realtime_guard::reset();

    {
        realtime_guard::ScopedGuard guard;
        auto* p = new int (3);
        keptAllocation = p;
        delete p;
        void* q = std::malloc (16);
        keptAllocation = q;
        std::free (q);
        std::mutex m;
        m.lock();
        m.unlock();

        // JUCE's own heap blocks go through the malloc family.
        juce::HeapBlock<float> block (64);
        keptAllocation = block.get();
    }

    EXPECT_EQ (realtime_guard::counts().heapCalls, 6);
    EXPECT_EQ (realtime_guard::counts().locks, 1);

    auto* unguarded = new int (4);
    keptAllocation = unguarded;
    delete unguarded;
    EXPECT_EQ (realtime_guard::counts().heapCalls, 6);

    // While this thread is armed, another thread's heap calls do not count. The two meet
    // through atomics only, so the armed side neither locks nor allocates while it waits.
    std::atomic<bool> armed { false }, done { false };
    std::thread other ([&]
    {
        while (! armed.load()) {}
        auto* elsewhere = new int (5);
        keptAllocation = elsewhere;
        delete elsewhere;
        done = true;
    });

    {
        realtime_guard::ScopedGuard guard;
        armed = true;
        while (! done.load()) {}
    }

    other.join();
    EXPECT_EQ (realtime_guard::counts().heapCalls, 6);
    EXPECT_EQ (realtime_guard::counts().locks, 1);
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

    realtime_guard::reset();
    int blocksWithAllLanesBursting = 0;

    for (int block = 16; block < 400; ++block)
    {
        prepareBlock (block);
        fillWithSignal (buffer, block * 512);
        auto& midi = midiPerBlock[(size_t) block % midiPerBlock.size()];

        {
            realtime_guard::ScopedGuard guard;
            h.processor->processBlock (buffer, midi);
        }

        bool allBursting = true;
        for (int lane = 0; lane < 4; ++lane)
            allBursting = allBursting && h.repeating (lane);
        blocksWithAllLanesBursting += allBursting ? 1 : 0;
    }

    EXPECT_EQ (realtime_guard::counts().heapCalls, 0);
    EXPECT_EQ (realtime_guard::counts().locks, 0);
    EXPECT_GT (blocksWithAllLanesBursting, 100);
}

// A preparation at a rate outside the supported range sets nothing up for it, so after one at a
// supported rate with the same block size it makes no call into the heap, however high the rate:
// at ten megahertz the lanes' rings alone would take gigabytes.
TEST (RealtimeSafety, PreparingAtAnUnsupportedRateTakesNoMemory)
{
    Harness h (48000.0, 512);

    for (const auto rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1.0, 99.0, 1.0e7, 1.0e9 })
    {
        const auto counts = realtime_guard::countDuring ([&] { h.processor->prepareToPlay (rate, 512); });
        EXPECT_EQ (counts.heapCalls, 0) << "prepared at " << rate << " Hz";
    }
}
