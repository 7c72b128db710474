#include "ProcessorTestSupport.h"

#include "RepeatLane.h"

#include <cmath>

using namespace ProcessorTest;

namespace
{
    constexpr double sampleRate = 48000.0;

    /** Samples in a "1/16" at the given tempo, as a lane captures it. */
    int sixteenthSamples (double bpm) { return (int) (60.0 / bpm * sampleRate * 0.25); }

    /** Progress right after the block in which a fresh burst started at the block's first sample. */
    float freshProgress (int blockSize, int segmentLength) { return (float) blockSize / (float) segmentLength; }

    /** A stand-alone lane driven the way the processor drives one with default settings. */
    struct ReferenceLane
    {
        explicit ReferenceLane (int subdivision)
        {
            lane.prepare ({ sampleRate, 512, 2 });
            lane.setSubdivision (subdivision);
            lane.setTempo (120.0, sampleRate);
        }

        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, bool triggerFirst)
        {
            juce::AudioBuffer<float> buffer (input);
            if (triggerFirst)
                lane.trigger();
            lane.process (buffer, buffer.getNumSamples());
            return buffer;
        }

        RepeatLane lane;
    };
} // namespace

//==============================================================================
TEST (ProcessorMix, NoLaneEnabledGivesDryTimesDryLevel)
{
    Harness h;
    h.set ("lane1_enabled", 0.0f);
    h.set ("lane2_enabled", 0.0f);
    h.set ("mix_dry", 37.0f);
    h.set ("mix_wet", 100.0f);
    h.set ("manual_trigger", 1.0f);

    juce::AudioBuffer<float> input (2, 512);
    fillWithSignal (input, 0);
    const auto out = h.runBlock (512);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; i += 17)
            ASSERT_EQ (out.getSample (channel, i), input.getSample (channel, i) * (37.0f / 100.0f));
}

// The wet level is shared among the enabled lanes: out = dry·d + Σ lanes · w / count.
TEST (ProcessorMix, WetLevelIsSharedAmongEnabledLanes)
{
    struct Case
    {
        const char* name;
        bool lane2Enabled;
        float dry;
        float wet;
    };

    const Case cases[] {
        { "one lane, wet added at full level", false, 50.0f, 100.0f },
        { "two lanes, each added at half level", true, 50.0f, 100.0f },
        { "two lanes, wet 40 %", true, 0.0f, 40.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h;
        h.set ("lane2_enabled", c.lane2Enabled ? 1.0f : 0.0f);
        h.set ("mix_dry", c.dry);
        h.set ("mix_wet", c.wet);

        ReferenceLane lane1 (2), lane2 (1); // the default subdivisions: "1/16" and "1/8"
        const int enabledCount = c.lane2Enabled ? 2 : 1;
        const float wetPerLane = c.wet / 100.0f / (float) enabledCount;

        for (int block = 0; block < 40; ++block)
        {
            const bool triggerNow = block == 20;
            h.set ("manual_trigger", triggerNow ? 1.0f : 0.0f);

            juce::AudioBuffer<float> input (2, 512);
            fillWithSignal (input, h.samplesRendered);
            const auto out = h.runBlock (512);
            const auto wet1 = lane1.render (input, triggerNow);
            const auto wet2 = lane2.render (input, triggerNow);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                {
                    float expected = input.getSample (channel, i) * (c.dry / 100.0f);
                    expected += wet1.getSample (channel, i) * wetPerLane;
                    if (c.lane2Enabled)
                        expected += wet2.getSample (channel, i) * wetPerLane;

                    ASSERT_NEAR (out.getSample (channel, i), expected, 1.0e-6f) << "block " << block << " sample " << i;
                }
        }

        // The burst really is in the output: lane 1 plays the slice captured at the trigger.
        EXPECT_TRUE (h.repeating (0));
    }
}

TEST (ProcessorTape, BypassLeavesTheMixAsFinalOutput)
{
    Harness h;
    h.set ("lane1_enabled", 0.0f);
    h.set ("lane2_enabled", 0.0f);
    h.set ("mix_dry", 100.0f);
    h.set ("tape_saturation", 100.0f);

    juce::AudioBuffer<float> input (2, 512);

    h.set ("tape_bypass", 1.0f);
    fillWithSignal (input, h.samplesRendered);
    auto out = h.runBlock (512);
    EXPECT_EQ (out.getSample (0, 300), input.getSample (0, 300));

    h.set ("tape_bypass", 0.0f);
    fillWithSignal (input, h.samplesRendered);
    out = h.runBlock (512);
    const float x = input.getSample (0, 300);
    EXPECT_NEAR (out.getSample (0, 300), std::tanh (5.0f * x) / 5.0f, 1.0e-6f);
    EXPECT_NE (out.getSample (0, 300), x);
}

// Parameters that never reach the sound leave the output bit for bit unchanged.
TEST (ProcessorParameters, FilterAndManualTimeDoNotReachTheSound)
{
    auto render = [] (bool changeUnusedParameters)
    {
        Harness h;
        if (changeUnusedParameters)
        {
            h.set ("lane1_filter", 80.0f);
            h.set ("lane1_manual_time_enabled", 1.0f);
            h.set ("lane2_filter", -50.0f);
        }

        std::vector<float> samples;
        for (int block = 0; block < 30; ++block)
        {
            h.set ("manual_trigger", block == 10 ? 1.0f : 0.0f);
            const auto out = h.runBlock (512);
            samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
        }
        return samples;
    };

    EXPECT_EQ (render (false), render (true));
}

//==============================================================================
// Which steps gate a trigger: the hand-set grid, all steps with the sequencer off, or the
// Euclidean pattern, which ignores the grid.
TEST (ProcessorParameters, StepPatternSource)
{
    struct Case
    {
        const char* name;
        bool sequencerOn;
        bool step1On;
        bool euclideanOn;
        bool expectBurst;
    };

    const Case cases[] {
        { "sequencer on, step 1 off", true, false, false, false },
        { "sequencer on, step 1 on", true, true, false, true },
        { "sequencer off ignores the grid", false, false, false, true },
        { "Euclidean pattern ignores the grid", true, false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h;
        h.set ("lane2_enabled", 0.0f);
        h.set ("sequencer_enabled", c.sequencerOn ? 1.0f : 0.0f);
        h.set ("pattern_lane1_step1", c.step1On ? 1.0f : 0.0f);
        h.set ("lane1_euclidean_enabled", c.euclideanOn ? 1.0f : 0.0f);

        h.runBlock (512); // the step position is 0: no play head position yet
        h.set ("manual_trigger", 1.0f);
        h.runBlock (512);

        EXPECT_EQ (h.repeating (0), c.expectBurst);
    }
}

//==============================================================================
TEST (ProcessorTriggers, ManualTriggerFiresOnTheRisingEdgeOnly)
{
    Harness h;
    const float fresh = freshProgress (512, sixteenthSamples (120.0));

    h.runBlock (512);
    EXPECT_FALSE (h.repeating (0));

    h.set ("manual_trigger", 1.0f);
    h.runBlock (512);
    EXPECT_FLOAT_EQ (h.progress (0), fresh);
    EXPECT_TRUE (h.repeating (0));
    EXPECT_TRUE (h.repeating (1));
    EXPECT_FALSE (h.repeating (2)); // lanes 3 and 4 are off by default
    EXPECT_FALSE (h.repeating (3));

    h.runBlock (512); // held: no new trigger
    EXPECT_FLOAT_EQ (h.progress (0), 2.0f * fresh);

    h.set ("manual_trigger", 0.0f);
    h.runBlock (512);
    h.set ("manual_trigger", 1.0f);
    h.runBlock (512); // a new edge restarts the lane in mid-burst
    EXPECT_FLOAT_EQ (h.progress (0), fresh);
}

TEST (ProcessorTriggers, MidiStartsOnlyIdleEnabledLanes)
{
    Harness h;
    const float fresh = freshProgress (512, sixteenthSamples (120.0));
    h.set ("midi_enabled", 1.0f);
    h.set ("lane3_enabled", 1.0f);

    h.runBlock (512);
    h.runBlock (512, noteOn (60));
    EXPECT_FLOAT_EQ (h.progress (0), fresh);
    EXPECT_FALSE (h.repeating (1));

    // Lane 1 is in mid-burst: note 60 is ignored and the burst plays on.
    h.runBlock (512, noteOn (60));
    EXPECT_FLOAT_EQ (h.progress (0), 2.0f * fresh);

    // Note 67 starts the idle enabled lanes (2 and 3) and leaves lane 1 alone; lane 4 is off.
    h.runBlock (512, noteOn (67));
    EXPECT_FLOAT_EQ (h.progress (0), 3.0f * fresh);
    EXPECT_TRUE (h.repeating (1));
    EXPECT_TRUE (h.repeating (2));
    EXPECT_FALSE (h.repeating (3));

    // Once the last repeat has started, the lane counts as idle and MIDI retriggers it.
    h.set ("lane1_repeats", 1.0f);
    h.runBlock (512);
    EXPECT_FALSE (h.repeating (0));
    h.runBlock (512, noteOn (60));
    EXPECT_FLOAT_EQ (h.progress (0), fresh);
}

TEST (ProcessorTriggers, MidiIsIgnoredWhileMidiTriggeringIsOff)
{
    Harness h;
    h.runBlock (512, noteOn (60));
    h.runBlock (512, noteOn (67));
    EXPECT_FALSE (h.repeating (0));
    EXPECT_EQ (h.progress (0), 0.0f);
}

// MIDI runs before the step position follows the play head, so it gates on the previous block's
// step; grid triggers run after, on the current one.
TEST (ProcessorTriggers, MidiGatesOnThePreviousStepAndTheGridOnTheCurrentOne)
{
    for (const bool viaMidi : { true, false })
    {
        SCOPED_TRACE (viaMidi ? "MIDI note" : "grid crossing");
        Harness h;
        h.set ("lane2_enabled", 0.0f);
        h.set ("pattern_lane1_step2", 0.0f); // step index 1, ppq 0.25 .. 0.5 for "1/16"
        h.set ("midi_enabled", viaMidi ? 1.0f : 0.0f);

        h.playHead.setPlaying (0.0, true);
        h.runBlock (512);
        h.playHead.setPlaying (0.3, true); // grid cell 1: a crossing, onto the muted step
        h.runBlock (512, viaMidi ? noteOn (60) : juce::MidiBuffer());

        EXPECT_EQ (h.repeating (0), viaMidi);
    }
}

//==============================================================================
// Grid triggers: a lane fires when the play-head enters a new cell of its subdivision since the
// previous block, never on the first playing block, never after a jump back.
TEST (ProcessorGrid, CrossingRules)
{
    struct Block
    {
        double ppq;
        bool playing;
    };

    struct Case
    {
        const char* name;
        int subdivision;
        bool midiEnabled;
        bool laneEnabled;
        std::vector<Block> blocks;
        std::vector<int> expectedTriggerBlocks;
    };

    const std::vector<Case> cases {
        { "1/16 in steps of 0.1 from 1.0", 2, false, true,
          { { 1.0, true }, { 1.1, true }, { 1.2, true }, { 1.3, true }, { 1.4, true }, { 1.5, true }, { 1.6, true }, { 1.7, true }, { 1.8, true } },
          { 3, 5, 8 } },
        { "first playing block only records its position", 2, false, true,
          { { 5.0, true } }, {} },
        { "start from a stop: first playing block records, second fires", 2, false, true,
          { { 1.0, false }, { 1.3, false }, { 1.6, true }, { 1.8, true } },
          { 3 } },
        { "around zero the cell reaches from -beats to +beats", 0, false, true,
          { { -0.2, true }, { -0.1, true }, { 0.05, true }, { 0.3, true }, { 0.9, true }, { 1.0, true } },
          { 5 } },
        { "loop jump back does not fire", 0, false, true,
          { { 7.6, true }, { 7.8, true }, { 8.0, true }, { 0.0, true }, { 0.5, true }, { 1.0, true } },
          { 2, 5 } },
        { "MIDI triggering on: no grid triggers", 2, true, true,
          { { 1.0, true }, { 1.3, true }, { 1.6, true } }, {} },
        { "disabled lane never fires", 2, false, false,
          { { 1.0, true }, { 1.3, true }, { 1.6, true } }, {} },
    };

    // At 20 BPM a "1/16" lasts 36000 samples and a "1/4" 144000, so no repeat of the burst
    // starts by itself within these blocks, and a fresh trigger shows as a progress reset.
    constexpr int blockSize = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h (sampleRate, blockSize);
        h.set ("lane2_enabled", 0.0f);
        h.set ("lane1_enabled", c.laneEnabled ? 1.0f : 0.0f);
        h.set ("lane1_subdivision", (float) c.subdivision);
        h.set ("midi_enabled", c.midiEnabled ? 1.0f : 0.0f);

        const double beats = c.subdivision == 0 ? 1.0 : 0.25;
        const auto segment = (int) (60.0 / 20.0 * sampleRate * beats);

        // Settle the lanes at 20 BPM while stopped.
        h.playHead.setPlaying (-100.0, false, 20.0);
        h.runBlock (blockSize);

        std::vector<int> triggered;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            h.playHead.setPlaying (c.blocks[b].ppq, c.blocks[b].playing, 20.0);
            h.runBlock (blockSize);
            const float now = h.progress (0);
            // Any block after a trigger has advanced to at least twice that value.
            if (now > 0.0f && now < 1.5f * freshProgress (blockSize, segment))
                triggered.push_back ((int) b);
        }

        EXPECT_EQ (triggered, c.expectedTriggerBlocks);
    }
}

// The host tempo, clamped to 20..999 BPM, sets the slice length of the next manual trigger.
// Manual triggers run before the tempo of their own block reaches the lanes.
TEST (ProcessorGrid, HostTempoSetsTheSliceLength)
{
    struct Case
    {
        const char* name;
        bool hasPosition;
        juce::Optional<double> bpm;
        double effectiveBpm;
    };

    const Case cases[] {
        { "no position", false, {}, 120.0 },
        { "position without tempo", true, {}, 120.0 },
        { "10 BPM is raised to 20", true, 10.0, 20.0 },
        { "1500 BPM is lowered to 999", true, 1500.0, 999.0 },
        { "90 BPM", true, 90.0, 90.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h (sampleRate, 64);
        h.set ("lane2_enabled", 0.0f);

        auto setPosition = [&]
        {
            if (c.hasPosition)
                h.playHead.setPlaying (0.0, false, c.bpm);
            else
                h.playHead.position = {};
        };

        setPosition();
        h.runBlock (64);

        // This block's own tempo is different; the trigger still uses the previous one.
        h.playHead.setPlaying (0.0, false, 300.0);
        h.set ("manual_trigger", 1.0f);
        h.runBlock (64);

        EXPECT_FLOAT_EQ (h.progress (0), freshProgress (64, sixteenthSamples (c.effectiveBpm)));
    }
}

//==============================================================================
TEST (ProcessorProgress, RecordFollowsTheBurst)
{
    Harness h;
    h.set ("lane1_repeats", 2.0f);
    h.set ("lane2_enabled", 0.0f);
    const int segment = sixteenthSamples (120.0); // 6000

    h.set ("manual_trigger", 1.0f);
    h.runBlock (512);
    EXPECT_TRUE (h.repeating (0));
    EXPECT_FLOAT_EQ (h.progress (0), 512.0f / (float) segment);

    // The second (last) repeat starts at sample 6000: the flag drops as soon as it starts.
    for (int i = 0; i < 11; ++i)
        h.runBlock (512); // 6144 samples rendered
    EXPECT_FALSE (h.repeating (0));
    EXPECT_FLOAT_EQ (h.progress (0), 144.0f / (float) segment);

    // After the burst, progress rests at 1.
    for (int i = 0; i < 12; ++i)
        h.runBlock (512);
    EXPECT_FLOAT_EQ (h.progress (0), 1.0f);
    EXPECT_FALSE (h.repeating (0));

    // Disabling the lane clears its record in the same block.
    h.set ("lane1_enabled", 0.0f);
    h.runBlock (512);
    EXPECT_EQ (h.progress (0), 0.0f);
    EXPECT_FALSE (h.repeating (0));
}
