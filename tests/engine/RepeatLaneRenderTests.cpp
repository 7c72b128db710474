// What a lane writes: fades, release, retrigger crossfade, read positions, pitch and pan.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace
{
constexpr int segment = 6000; // "1/16" at 120 BPM and 48 kHz
constexpr int fade = 240;     // 5 ms at 48 kHz
constexpr float centreGain = 0.70710677f;

const Signal dcOne = [] (int) { return 1.0f; };

// Records one segment whose sample q holds the value q + 1 and leaves the lane
// right before its trigger, so that the segment starts at ring index 0.
void recordRamp (RepeatLane& lane)
{
    renderLane (lane, segment, 512, [] (int i) { return (float)(i + 1); });
}

// Ramp values read by a lane panned hard left (gain exactly 1 on the left).
float leftReadValue (const Render& r, int sample)
{
    return r.left[(size_t)sample];
}
} // namespace

//==============================================================================
TEST (RepeatLaneRender, SingleRepeatFadesInAndOut)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (1);
    renderLane (lane, segment, 512, dcOne);
    lane.trigger();

    const auto out = renderLane (lane, segment, 512, dcOne);

    // The first sample carries both the edge fade and the trigger's fade-in: silent.
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_EQ (out.right[0], 0.0f);

    // Inside the first fade both ramps multiply: the edge fade p / 240 and the
    // trigger's fade-in 1 - (240 - p) / 240.
    for (int p : {1, 60, 120, 239})
    {
        const auto edge = (float)p / (float)fade;
        const auto fadeIn = 1.0f - (float)(fade - p) / (float)fade;
        EXPECT_FLOAT_EQ (out.left[(size_t)p], edge * centreGain * fadeIn) << p;
        EXPECT_FLOAT_EQ (out.right[(size_t)p], edge * centreGain * fadeIn) << p;
    }

    EXPECT_FLOAT_EQ (out.left[fade], centreGain);
    EXPECT_FLOAT_EQ (out.left[3000], centreGain);
    EXPECT_FLOAT_EQ (out.left[segment - fade - 1], centreGain);

    // The fade-out covers the last 240 samples and ends at 1/240.
    EXPECT_FLOAT_EQ (out.left[segment - fade], centreGain);
    EXPECT_FLOAT_EQ (out.left[segment - 120], 0.5f * centreGain);
    const auto lastGain = 1.0f - (float)(fade - 1) / (float)fade; // 1/240
    EXPECT_FLOAT_EQ (out.left[segment - 1], lastGain * centreGain);
    EXPECT_FLOAT_EQ (out.right[segment - 1], lastGain * centreGain);
    EXPECT_NEAR (out.left[segment - 1], centreGain / (float)fade, 1e-8f);
}

TEST (RepeatLaneRender, ReleaseAfterTheBurstRampsTheLastSampleDown)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (1);
    renderLane (lane, segment, 512, dcOne);
    lane.trigger();

    // One block per repeat length, so the burst ends exactly on a block edge.
    const auto burst = renderLane (lane, segment, segment, dcOne);
    const auto held = burst.left.back();
    ASSERT_GT (held, 0.0f);

    const auto tail = renderLane (lane, 1024, 512, dcOne);

    EXPECT_FLOAT_EQ (tail.left[0], held);
    EXPECT_FLOAT_EQ (tail.left[120], 0.5f * held);
    EXPECT_FLOAT_EQ (tail.left[fade - 1], held / (float)fade);
    EXPECT_FLOAT_EQ (tail.right[fade - 1], burst.right.back() / (float)fade);

    for (size_t i = fade; i < tail.left.size(); ++i)
    {
        ASSERT_EQ (tail.left[i], 0.0f) << i;
        ASSERT_EQ (tail.right[i], 0.0f) << i;
    }
}

TEST (RepeatLaneRender, RetriggerCrossfadesFromTheHeldOutput)
{
    // Two lanes with the same history: one retriggers mid-burst, the other starts fresh
    // at the same moment, which shows what the new burst sounds like without the glide.
    RepeatLane retriggered, fresh;
    prepareLane (retriggered);
    prepareLane (fresh);

    const Signal sine = [] (int i) { return 0.5f * std::sin ((float)i * 0.01f); };
    renderLane (retriggered, 2 * segment, 512, sine);
    renderLane (fresh, 2 * segment, 512, sine);

    retriggered.trigger();
    const auto before = renderLane (retriggered, 1000, 100, sine);
    renderLane (fresh, 1000, 100, sine);
    ASSERT_EQ (retriggered.repeatCount, 1);

    retriggered.trigger();
    fresh.trigger();
    EXPECT_EQ (retriggered.repeatCount, 0);

    const auto a = renderLane (retriggered, 2 * fade, 512);
    const auto b = renderLane (fresh, 2 * fade, 512);

    // The first sample of the new burst is exactly the sample held at the retrigger.
    EXPECT_EQ (a.left[0], before.left.back());
    EXPECT_EQ (a.right[0], before.right.back());

    // During the glide: o x new + (1 - o) x previous output, where the new burst's
    // own value is the fresh lane's output without its fade-in.
    for (int m = 1; m < fade; ++m)
    {
        const auto o = (float)m / (float)fade;
        const auto rawLeft = b.left[(size_t)m] / o;
        EXPECT_NEAR (a.left[(size_t)m], o * rawLeft + (1.0f - o) * a.left[(size_t)m - 1], 1e-6f) << m;
    }

    // After the glide both render the same new burst.
    for (size_t m = fade; m < a.left.size(); ++m)
    {
        ASSERT_EQ (a.left[m], b.left[m]) << m;
        ASSERT_EQ (a.right[m], b.right[m]) << m;
    }
}

TEST (RepeatLaneRender, TriggerAfterTheLastRepeatStartedFadesInFromSilence)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (1);
    renderLane (lane, segment, 512, dcOne);
    lane.trigger();
    renderLane (lane, 1000, 500, dcOne);
    ASSERT_GT (lane.repeatCount, 0);

    lane.trigger();
    const auto out = renderLane (lane, 10, 10, dcOne);
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_GT (out.left[9], 0.0f);
    EXPECT_LT (out.left[9], 0.002f);
}

//==============================================================================
namespace
{
struct ReadCase
{
    const char* name;
    float pitch;
    bool randomPitch;
    float randMin, randMax;
    bool quantize;
    bool reverse;
    double expectedRatio;
};

void PrintTo (const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

class RepeatLaneReading : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P (RepeatLaneReading, ReadsTheSegmentAtThePitchRatio)
{
    const auto& c = GetParam();

    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (2);
    lane.setPan (-100.0f);
    lane.setPitch (c.pitch);
    lane.setPitchRandEnabled (c.randomPitch);
    lane.setPitchRandMin (c.randMin);
    lane.setPitchRandMax (c.randMax);
    lane.setPitchRandQuantize (c.quantize);
    lane.setReverse (c.reverse);

    recordRamp (lane);
    lane.trigger();
    const auto out = renderLane (lane, segment, 512);

    const auto playLength = (double)segment / c.expectedRatio;
    const auto lastUnfaded = (int)juce::jmin ((double)segment, playLength) - fade - 1;

    // Between the edge fades the left channel carries the ramp value read, which is
    // the read position + 1 (linear interpolation between neighbouring samples).
    for (int p = fade; p <= lastUnfaded; p += 97)
    {
        const auto pos = c.expectedRatio * p;
        const auto expected = c.reverse ? (double)segment - pos : pos + 1.0;
        EXPECT_NEAR (leftReadValue (out, p), expected, 0.02) << "p = " << p;
    }

    EXPECT_EQ (out.right[fade], 0.0f); // hard left: the right gain is sin (0)

    // Once the whole segment has been played the repeat stays silent.
    if (playLength < segment)
    {
        for (int p = (int)std::ceil (playLength); p < segment; ++p)
            ASSERT_EQ (out.left[(size_t)p], 0.0f) << p;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Engine, RepeatLaneReading,
    ::testing::Values (ReadCase{"forward", 0.0f, false, 0, 0, true, false, 1.0},
                       ReadCase{"reverse", 0.0f, false, 0, 0, true, true, 1.0},
                       ReadCase{"octave_up", 12.0f, false, 0, 0, true, false, 2.0},
                       ReadCase{"octave_down", -12.0f, false, 0, 0, true, false, 0.5},
                       ReadCase{"octave_up_reverse", 12.0f, false, 0, 0, true, true, 2.0},
                       ReadCase{"octave_down_reverse", -12.0f, false, 0, 0, true, true, 0.5},
                       ReadCase{"pitch_clamped_to_12", 30.0f, false, 0, 0, true, false, 2.0},
                       ReadCase{"fifth_up", 7.0f, false, 0, 0, true, false, 1.4983070768766815},
                       ReadCase{"random_fixed_3", 0.0f, true, 3, 3, true, false, 1.189207115002721},
                       ReadCase{"random_rounds_half_up", 0.0f, true, 2.5f, 2.5f, true, false, 1.189207115002721},
                       ReadCase{"random_rounds_half_down", 0.0f, true, -2.5f, -2.5f, true, false, 0.8408964152537145},
                       ReadCase{"random_unquantized", 0.0f, true, 2.5f, 2.5f, false, false, 1.1553526968722729},
                       ReadCase{"random_adds_to_pitch", 12.0f, true, 12, 12, true, false, 4.0}),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RepeatLaneRender, SlowRepeatIsCutByTheNextStartBeforeItsFadeOut)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (2);
    lane.setPan (-100.0f);
    lane.setPitch (-12.0f);
    recordRamp (lane);
    lane.trigger();

    const auto out = renderLane (lane, segment + 2, 512);

    // Half speed: two subdivisions of play, so the last sample before the next start
    // is still at full level, halfway through the segment.
    EXPECT_NEAR (out.left[segment - 1], 0.5 * (segment - 1) + 1.0, 1e-3);
    EXPECT_EQ (out.left[segment], 0.0f);                                  // restarts at position 0, fade at 0
    EXPECT_NEAR (out.left[segment + 1], 1.5f / (float)fade * 0.9f, 1e-6); // decay 0.9, halfway between 1 and 2
}

//==============================================================================
namespace
{
struct PanCase
{
    const char* name;
    float panPercent;
    bool pingPong;
    float oddLeft, oddRight;   // repeats 1, 3, 5...
    float evenLeft, evenRight; // repeats 2, 4... and the pre-roll
};

void PrintTo (const PanCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

class RepeatLanePan : public ::testing::TestWithParam<PanCase>
{
};

TEST_P (RepeatLanePan, ConstantPowerGainsPerRepeat)
{
    const auto& c = GetParam();

    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (3);
    lane.setDecay (100.0f);
    lane.setSwing (100.0f); // 960 samples of pre-roll before repeat 1
    lane.setPan (c.panPercent);
    lane.setPingPong (c.pingPong);
    renderLane (lane, segment, 512, dcOne);
    lane.trigger();

    const auto out = renderLane (lane, 960 + 2 * segment, 512, dcOne);

    const auto check = [&] (int sample, float left, float right, const char* what)
    {
        EXPECT_NEAR (out.left[(size_t)sample], left, 1e-6f) << what;
        EXPECT_NEAR (out.right[(size_t)sample], right, 1e-6f) << what;
    };

    check (500, c.evenLeft, c.evenRight, "pre-roll");
    check (960 + 3000, c.oddLeft, c.oddRight, "repeat 1");
    check (960 + segment + 3000, c.evenLeft, c.evenRight, "repeat 2");
}

INSTANTIATE_TEST_SUITE_P (
    Engine, RepeatLanePan,
    ::testing::Values (PanCase{"centre", 0.0f, false, 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f},
                       PanCase{"hard_left", -100.0f, false, 1.0f, 0.0f, 1.0f, 0.0f},
                       PanCase{"hard_right", 100.0f, false, 0.0f, 1.0f, 0.0f, 1.0f},
                       PanCase{"half_right", 50.0f, false, 0.38268343f, 0.92387953f, 0.38268343f, 0.92387953f},
                       PanCase{"beyond_range", 250.0f, false, 0.0f, 1.0f, 0.0f, 1.0f},
                       PanCase{"ping_pong_centre", 0.0f, true, 0.38268343f, 0.92387953f, 0.92387953f, 0.38268343f},
                       PanCase{"ping_pong_80", 80.0f, true, 0.0f, 1.0f, 0.52249856f, 0.85264016f},
                       PanCase{"ping_pong_minus_80", -80.0f, true, 0.85264016f, 0.52249856f, 1.0f, 0.0f}),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RepeatLaneRender, DecayAndVolumeScaleEachRepeat)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (3);
    lane.setDecay (50.0f);
    lane.setVolume (80.0f);
    lane.setPan (-100.0f);
    renderLane (lane, segment, 512, dcOne);
    lane.trigger();

    const auto out = renderLane (lane, 3 * segment, 512, dcOne);

    EXPECT_FLOAT_EQ (out.left[3000], 0.8f);
    EXPECT_FLOAT_EQ (out.left[segment + 3000], 0.5f * 0.8f);
    EXPECT_FLOAT_EQ (out.left[2 * segment + 3000], 0.25f * 0.8f);
}

TEST (RepeatLaneRender, SingleChannelBufferRecordsAndPlaysTheLeftGain)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setPan (50.0f);

    juce::AudioBuffer<float> mono (1, segment);

    for (int i = 0; i < segment; ++i)
        mono.setSample (0, i, 1.0f);

    lane.process (mono, segment);
    lane.trigger();

    for (int i = 0; i < segment; ++i)
        mono.setSample (0, i, 0.0f);

    lane.process (mono, segment);
    EXPECT_FLOAT_EQ (mono.getSample (0, 3000), 0.38268343f);
}

TEST (RepeatLaneRender, DisablingStopsTheBurstAndReenablingReleasesTheHeldSample)
{
    RepeatLane lane;
    prepareLane (lane);
    renderLane (lane, segment, 512, dcOne);
    lane.trigger();
    const auto playing = renderLane (lane, 1000, 500, dcOne);

    lane.setEnabled (false);
    EXPECT_FALSE (lane.active);
    EXPECT_EQ (lane.repeatCount, 0);

    // A disabled lane leaves the buffer alone and records nothing.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, 0.25f);
    lane.process (buffer, 64);
    EXPECT_EQ (buffer.getSample (0, 3), 0.25f);

    lane.setEnabled (true);
    const auto after = renderLane (lane, 512, 512, dcOne);
    EXPECT_FLOAT_EQ (after.left[0], playing.left.back());
    EXPECT_EQ (after.left[fade], 0.0f);

    const auto later = renderLane (lane, 512, 512, dcOne);
    EXPECT_EQ (later.left[0], 0.0f);
}

TEST (RepeatLaneRender, IdleLaneOutputsSilence)
{
    RepeatLane lane;
    prepareLane (lane);
    const auto out = renderLane (lane, 2048, 512, dcOne);

    for (auto x : out.left)
        ASSERT_EQ (x, 0.0f);
}

TEST (RepeatLaneRender, UnpreparedLaneWritesSilence)
{
    // The processor hands a lane a copy of the dry input; left as it is, it would pass
    // through as the lane's output.
    RepeatLane unprepared, zeroRate;
    zeroRate.prepare (makeSpec (0.0));

    for (auto* lane : {&unprepared, &zeroRate})
    {
        juce::AudioBuffer<float> buffer (2, 64);

        for (int i = 0; i < 64; ++i)
        {
            buffer.setSample (0, i, 0.5f);
            buffer.setSample (1, i, -0.5f);
        }

        lane->trigger();
        EXPECT_FALSE (lane->active);

        lane->process (buffer, 64);
        EXPECT_EQ (lane->getProgress(), 0.0f);

        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), 0.0f);
            ASSERT_EQ (buffer.getSample (1, i), 0.0f);
        }
    }
}
