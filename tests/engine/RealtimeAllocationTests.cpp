// The audio-thread entry points of the engine allocate nothing once prepared.

#include "EngineTestHelpers.h"
#include "MidiNoteTrigger.h"
#include "RealtimeGuard.h"
#include "RepeatLane.h"
#include "TapeStage.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;
const juce::dsp::ProcessSpec spec{48000.0, (juce::uint32)blockSize, 2};

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& r)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, r.nextFloat() - 0.5f);
}

/** What a guarded run of noise blocks did: its heap calls, and whether all it rendered was finite. */
struct NoiseRun
{
    int heapCalls = 0;
    bool finite = true;
};

/**
    Renders 600 blocks of stereo noise (from the given seed) in place with process (buffer, block),
    then calls finish(), all with the calling thread armed. The buffer is made before arming and
    filling it with noise allocates nothing, so every heap call counted is the code under test's.
*/
template <typename Process, typename Finish>
NoiseRun renderNoiseGuarded (int seed, Process&& process, Finish&& finish)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random noise (seed);
    NoiseRun run;

    run.heapCalls = realtime_guard::countDuring (
        [&]
        {
            for (int block = 0; block < 600; ++block)
            {
                fillNoise (buffer, noise);
                process (buffer, block);
                run.finite = run.finite && engine_test::allFinite (buffer);
            }

            finish();
        }).heapCalls;

    return run;
}

// Every setter the processor pushes once per block, with values that change
// from block to block so that every branch (pattern regeneration, pitch
// ratio updates, subdivision changes) is taken.
void pushLaneSettings (RepeatLane& lane, int block)
{
    lane.setEnabled (true);
    lane.setSubdivision (block % 6);
    lane.setRepeats (1 + block % 16);
    lane.setDecay (90.0f);
    lane.setVolume (80.0f);
    lane.setPan ((float)(block % 200) - 100.0f);
    lane.setProbability (block % 5 == 0 ? 0.0f : 100.0f);
    lane.setSwing ((float)(block % 100));
    lane.setPitch ((float)(block % 25) - 12.0f);
    lane.setPitchRandEnabled (block % 3 == 0);
    lane.setPitchRandMin (-12.0f);
    lane.setPitchRandMax (7.0f);
    lane.setPitchRandQuantize (block % 2 == 0);
    lane.setPingPong (block % 4 < 2);
    lane.setReverse (block % 7 < 3);
    lane.setEuclideanEnabled (block % 10 < 5);
    lane.setEuclideanPulses (1 + block % 16);
    lane.setEuclideanSteps (2 + block % 15);

    for (int step = 0; step < 16; ++step)
        lane.setStep (step, (step + block) % 3 != 0);

    lane.setTempo (60.0 + block, 48000.0);
    lane.updateStep ((double)block * 0.37 - 3.0, block % 8);
}
} // namespace

TEST (RealtimeAllocation, CounterSeesAllocations)
{
    // Without this the other tests could pass with a counter that counts nothing.
    const auto viaNew = realtime_guard::countDuring (
        []
        {
            std::vector<int> v (100);
            EXPECT_EQ (v.size(), 100u);
        }).heapCalls;
    const auto viaMalloc = realtime_guard::countDuring (
        []
        {
            juce::HeapBlock<float> block (256);
            EXPECT_NE (block.get(), nullptr);
        }).heapCalls;

    EXPECT_GT (viaNew, 0);
    EXPECT_GT (viaMalloc, 0);
}

TEST (RealtimeAllocation, RepeatLaneAllocatesNothingAfterPrepare)
{
    RepeatLane lane;
    lane.prepare (spec);
    juce::AudioBuffer<float> mono (1, blockSize);

    const auto run = renderNoiseGuarded (
        42,
        [&] (juce::AudioBuffer<float>& buffer, int block)
        {
            pushLaneSettings (lane, block);

            if (block % 3 == 0)
                lane.trigger();

            lane.process (buffer, blockSize - block % 17);
            lane.process (mono, blockSize / 2);
            (void)lane.getProgress();
        },
        [&] { lane.reset(); });

    EXPECT_EQ (run.heapCalls, 0);
    EXPECT_TRUE (run.finite);
}

TEST (RealtimeAllocation, TapeStageAllocatesNothingAfterPrepare)
{
    TapeStage stage;
    stage.prepare (spec);

    const auto run = renderNoiseGuarded (
        7,
        [&] (juce::AudioBuffer<float>& buffer, int block)
        {
            // The roll-off moves every block, so its filters are redesigned each time.
            stage.setSaturation (100.0f);
            stage.setWow (50.0f + (float)(block % 50));
            stage.setFlutter (100.0f - (float)(block % 50));
            stage.setHiss (100.0f);
            stage.setRolloff ((float)(block % 100) + 0.5f);
            stage.setDropout (100.0f);

            stage.process (buffer, blockSize);
        },
        [] {});

    EXPECT_EQ (run.heapCalls, 0);
    EXPECT_TRUE (run.finite);
}

TEST (RealtimeAllocation, MidiScanAllocatesNothingForLongEvents)
{
    juce::MidiBuffer midi;
    std::vector<juce::uint8> sysex (64, 0x10);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;

    for (int i = 0; i < 20; ++i)
    {
        midi.addEvent (sysex.data(), (int)sysex.size(), i * 10);
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 60 + i % 8, (juce::uint8)100), i * 10 + 1);
    }

    MidiNoteTrigger trigger;
    trigger.reset();

    const auto count = realtime_guard::countDuring (
        [&]
        {
            for (int block = 0; block < 100; ++block)
            {
                trigger.setEnabled (block % 4 != 0);
                trigger.processMidi (midi);
            }
        }).heapCalls;

    EXPECT_EQ (count, 0);
    EXPECT_EQ (trigger.pendingLane, 3); // last note of the buffer: 60 + 19 % 8 = 63
}
