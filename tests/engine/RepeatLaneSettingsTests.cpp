// Trigger gates (probability, step pattern), the step position and Euclidean mode.

#include "EngineTestHelpers.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

using namespace engine_test;

TEST (RepeatLaneSettings, ProbabilityZeroNeverStartsAndOneAlwaysDoes)
{
    // Two lanes run side by side so that a single loop checks both extremes of the probability
    // gate over 1000 triggers.
    RepeatLane never, always;
    prepareLane (never);
    prepareLane (always);
    never.setProbability (0.0f);
    always.setProbability (100.0f);

    for (int i = 0; i < 1000; ++i)
    {
        never.trigger();
        ASSERT_FALSE (never.active);

        // Switching the lane off clears active and repeatCount, so each trigger is tested from the
        // idle state and not against a burst that is already running.
        always.setEnabled (false);
        always.setEnabled (true);
        always.trigger();
        ASSERT_TRUE (always.active);
    }
}

TEST (RepeatLaneSettings, ProbabilityHalfStartsSomeBursts)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setProbability (50.0f);

    int started = 0;

    for (int i = 0; i < 2000; ++i)
    {
        lane.setEnabled (false);
        lane.setEnabled (true);
        lane.trigger();
        started += lane.active ? 1 : 0;
    }

    // Over 2000 fair draws the mean is 1000 and the standard deviation about 22, so the 800 to
    // 1200 window is roughly nine deviations wide on each side and a correct gate practically
    // never falls outside it.
    EXPECT_GT (started, 800);
    EXPECT_LT (started, 1200);
}

TEST (RepeatLaneSettings, DisabledLaneIgnoresTriggers)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setEnabled (false);
    lane.trigger();
    EXPECT_FALSE (lane.active);
}

TEST (RepeatLaneSettings, StepPatternGatesTriggers)
{
    RepeatLane lane;
    prepareLane (lane);

    // At subdivision 2 a quarter note holds four steps, so PPQ 0.75 gives 0.75 x 4 = 3.
    lane.updateStep (3 * 0.25, 2); // step 3
    lane.setStep (3, false);
    lane.trigger();
    EXPECT_FALSE (lane.active);

    lane.setStep (3, true);
    lane.trigger();
    EXPECT_TRUE (lane.active);

    // Indices outside the pattern are ignored.
    lane.setStep (-1, false);
    // The lane still sits on step 3, which was switched back on; the trigger below must start a
    // burst even after these two writes.
    lane.setStep (16, false);
    lane.setEnabled (false);
    lane.setEnabled (true);
    lane.trigger();
    EXPECT_TRUE (lane.active);
}

//==============================================================================
namespace
{
// One playhead position and the step the lane must report for it.
struct StepCase
{
    const char* name;
    double ppq;
    int subdivision;
    int euclideanSteps; // 0: Euclidean mode off
    int expectedStep;
};

void PrintTo (const StepCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

class RepeatLaneStepPosition : public ::testing::TestWithParam<StepCase>
{
};

TEST_P (RepeatLaneStepPosition, FollowsThePlayhead)
{
    const auto& c = GetParam();

    RepeatLane lane;
    prepareLane (lane);

    // With euclideanSteps at 0 the mode stays off and the step wraps over the 16-step pattern.
    if (c.euclideanSteps > 0)
    {
        lane.setEuclideanSteps (c.euclideanSteps);
        lane.setEuclideanEnabled (true);
    }

    lane.updateStep (c.ppq, c.subdivision);
    EXPECT_EQ (probeCurrentStep (lane), c.expectedStep);
}

// The expected steps multiply PPQ by the steps per quarter note (1, 2, 4, 8, 3 or 6 for
// subdivisions 0 to 5, and 4 for an unknown one), truncate toward zero and wrap into the pattern
// length. For example, 4.3 x 4 = 17.2 gives 17, so step 1, or step 2 with 5 Euclidean steps.
// Likewise -0.3 x 4 = -1.2 gives -1, so step 15, while -0.1 gives 0. For far_past, (-1e12 - 0.3) x
// 8 gives -8e12 - 2, so step 14.
INSTANTIATE_TEST_SUITE_P (
    Engine, RepeatLaneStepPosition,
    ::testing::Values (StepCase{"origin", 0.0, 2, 0, 0}, StepCase{"fractional_4_3", 4.3, 2, 0, 1},
                       StepCase{"fractional_euclid_5", 4.3, 2, 5, 2}, StepCase{"just_before_zero", -0.1, 2, 0, 0},
                       StepCase{"one_step_before_zero", -0.3, 2, 0, 15},
                       StepCase{"sixteen_steps_before_zero", -4.1, 2, 0, 0},
                       StepCase{"negative_euclid_7", -0.6, 2, 7, 5},
                       StepCase{"unknown_subdivision_quarter", 1.0, 9, 0, 4}, StepCase{"quarter_notes", 5.5, 0, 0, 5},
                       StepCase{"eighths_wrap", 10.25, 1, 0, 4}, StepCase{"thirtyseconds", 0.99, 3, 0, 7},
                       StepCase{"eighth_triplets", 2.0, 4, 0, 6}, StepCase{"sixteenth_triplets", 2.9, 5, 0, 1},
                       StepCase{"long_song", 1000.1, 2, 0, 0},
                       // Far beyond the range of an int, counted in thirty-seconds.
                       StepCase{"far_future", 1.0e12 + 0.625, 3, 0, 5}, StepCase{"far_past", -1.0e12 - 0.3, 3, 0, 14},
                       StepCase{"far_future_euclid_7", 7.0e12 + 0.25, 2, 7, 1},
                       StepCase{"largest_double", std::numeric_limits<double>::max(), 3, 0, 0},
                       // Not a position at all: counts as PPQ 0.
                       StepCase{"nan", std::numeric_limits<double>::quiet_NaN(), 2, 0, 0},
                       StepCase{"plus_infinity", std::numeric_limits<double>::infinity(), 2, 0, 0},
                       StepCase{"minus_infinity", -std::numeric_limits<double>::infinity(), 2, 0, 0}),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (RepeatLaneSettings, EuclideanModeGatesWithTheGeneratedPattern)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setEuclideanPulses (3);
    lane.setEuclideanSteps (8);
    // Three pulses spread over eight steps.
    lane.setEuclideanEnabled (true); // 10010010

    // Only the first eight entries are read, since the lookup below wraps by the Euclidean length.
    const bool expected[] = {true,  false, false, true,  false, false, true,  false,
                             false, false, false, false, false, false, false, false};

    for (int step = 0; step < 16; ++step)
    {
        // Each step needs an idle lane; otherwise a burst started on an earlier step would keep
        // active true.
        lane.setEnabled (false);
        lane.setEnabled (true);
        // step x 0.25 PPQ at four steps per quarter note lands exactly on that step.
        lane.updateStep (step * 0.25, 2);
        lane.trigger();

        // Steps beyond the Euclidean length wrap onto the pattern.
        EXPECT_EQ (lane.active, expected[step % 8]) << step;
    }
}

TEST (RepeatLaneSettings, EuclideanPulsesAreCappedBySteps)
{
    RepeatLane lane;
    prepareLane (lane);
    // With more pulses than steps every one of the five steps is a pulse, so each trigger must
    // start a burst.
    lane.setEuclideanPulses (16);
    lane.setEuclideanSteps (5);
    lane.setEuclideanEnabled (true);

    for (int step = 0; step < 5; ++step)
    {
        lane.setEnabled (false);
        lane.setEnabled (true);
        lane.updateStep (step * 0.25, 2);
        lane.trigger();
        EXPECT_TRUE (lane.active) << step;
    }
}

TEST (RepeatLaneSettings, EuclideanSettingsRegenerateOnlyWhileTheModeIsOn)
{
    RepeatLane lane;
    prepareLane (lane);

    // Mode off: changing pulses leaves the hand-set (all on) pattern alone.
    lane.setEuclideanPulses (1);
    lane.setEuclideanSteps (4);
    // PPQ 0.25 is step 1, which is on in the hand-set pattern but off in the generated 1000.
    lane.updateStep (0.25, 2);
    lane.trigger();
    EXPECT_TRUE (lane.active);

    // Turning the mode on generates from the stored values: 1000.
    lane.setEnabled (false);
    lane.setEnabled (true);
    lane.setEuclideanEnabled (true);
    lane.updateStep (0.25, 2);
    lane.trigger();
    EXPECT_FALSE (lane.active);

    // Turning it off keeps the generated pattern until steps are pushed again.
    lane.setEuclideanEnabled (false);
    // The lane is still idle from the failed trigger and still on step 1, so this trigger is gated
    // by the kept pattern.
    lane.trigger();
    EXPECT_FALSE (lane.active);
}

TEST (RepeatLaneSettings, PitchChangeReachesThePlayingRepeat)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (1);
    lane.setPan (-100.0f);
    // A ramp in which sample q holds q + 1, so the value read tells the read position.
    renderLane (lane, 6000, 512, [] (int i) { return (float)(i + 1); });
    lane.trigger();

    // At pitch 0 the repeat has advanced 1000 samples, with read position 1000.
    renderLane (lane, 1000, 500);
    lane.setPitch (7.0f);
    // 1.4983... is 2 to the power 7/12. The expected value treats the read position as samples
    // elapsed in the repeat times the current ratio: 1000 x 1.4983 + 1, about 1499.3.
    const auto out = renderLane (lane, 1, 1);

    // Position 1000 read at the new ratio.
    EXPECT_NEAR (out.left[0], 1000.0 * 1.4983070768766815 + 1.0, 0.01);

    // With randomisation on the ratio waits for the next repeat start.
    lane.setPitchRandEnabled (true);
    lane.setPitch (-12.0f);
    const auto next = renderLane (lane, 1, 1);
    // The held ratio keeps applying, so the next elapsed sample 1001 reads about 1500.8 instead of
    // jumping to half speed.
    EXPECT_NEAR (next.left[0], 1001.0 * 1.4983070768766815 + 1.0, 0.01);

    // Turning randomisation off applies the base pitch at once.
    lane.setPitchRandEnabled (false);
    const auto last = renderLane (lane, 1, 1);
    // The octave down now applies at once: 1002 x 0.5 + 1 = 502.
    EXPECT_NEAR (last.left[0], 1002.0 * 0.5 + 1.0, 0.01);
}

TEST (RepeatLaneSettings, PrepareKeepsSettingsAndClearsThePlayState)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (2);
    // 60 BPM is stored here and must survive the preparation below.
    lane.setTempo (60.0, sampleRate);
    renderLane (lane, 1000, 500, [] (int) { return 1.0f; });
    lane.trigger();
    renderLane (lane, 100, 100);
    ASSERT_TRUE (lane.active);

    // The new rate doubles every sample count derived from the stored tempo.
    lane.prepare (makeSpec (96000.0));
    EXPECT_FALSE (lane.active);
    EXPECT_EQ (lane.repeatCount, 0);
    EXPECT_EQ (lane.repeats, 2);

    // The stored 60 BPM now spans "1/16" = 24000 samples at 96 kHz, and the old
    // ring content is gone.
    lane.trigger();
    std::vector<int> starts;

    for (int t = 0; t < 30000; ++t)
    {
        const auto before = lane.repeatCount;
        const auto out = renderLane (lane, 1, 1);
        // The cleared ring holds only zeros, so every repeat must be silent even though ones were
        // recorded before the preparation.
        ASSERT_EQ (out.left[0], 0.0f);

        if (lane.repeatCount != before)
            starts.push_back (t);
    }

    // Two repeats, so exactly two starts within 30000 samples; the second one 24000 samples after
    // the first, since a quarter note at 60 BPM lasts one second and a sixteenth of it is 0.25 s x
    // 96000.
    ASSERT_EQ (starts.size(), 2u);
    EXPECT_EQ (starts[1], 24000);
}

TEST (RepeatLaneSettings, SetRepeatsClamps)
{
    RepeatLane lane;
    // The repeat count is clamped into 1 to 16.
    lane.setRepeats (0);
    EXPECT_EQ (lane.repeats, 1);
    lane.setRepeats (40);
    EXPECT_EQ (lane.repeats, 16);
}

//==============================================================================
namespace
{
struct SetterCase
{
    const char* name;
    std::function<void (RepeatLane&, float)> set;
    // The setter is applied after configureAudibleBurst, so it overrides that helper's value for
    // the same setting.
    float defaultInput; // what a non-finite input must count as
};

void PrintTo (const SetterCase& c, std::ostream* os)
{
    *os << c.name;
}

// A lane whose every setting is audible in its output: a decaying, panned, swung and pitched
// burst, with random pitch on but drawn from the range 0..0, so that it stays deterministic.
void configureAudibleBurst (RepeatLane& lane)
{
    prepareLane (lane);
    lane.setRepeats (4);
    lane.setDecay (50.0f);
    lane.setVolume (80.0f);
    lane.setPan (30.0f);
    lane.setSwing (20.0f);
    lane.setPitchRandEnabled (true);
    lane.setPitchRandQuantize (true);
    lane.setPitch (3.0f);
}

// Returns an empty string when both channels are finite and identical to the reference at every
// sample, otherwise a text naming the first bad sample. The finiteness check comes first, because
// a NaN also differs from the reference and would then be reported with a less telling message.
// The reference must be at least as long as out.
std::string describeRender (const Render& out, const Render& reference)
{
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        if (!std::isfinite (out.left[i]) || !std::isfinite (out.right[i]))
            return "sample " + std::to_string (i) + " is not a finite number";

        if (out.left[i] != reference.left[i] || out.right[i] != reference.right[i])
        {
            std::ostringstream text;
            text << std::setprecision (9) << "sample " << i << " differs from the default's: " << out.left[i] << ", "
                 << out.right[i] << " instead of " << reference.left[i] << ", " << reference.right[i];
            return text.str();
        }
    }

    return {};
}
} // namespace

class RepeatLaneNonFiniteInput : public ::testing::TestWithParam<SetterCase>
{
};

TEST_P (RepeatLaneNonFiniteInput, CountsAsTheSettingsDefault)
{
    const auto& c = GetParam();
    const auto input = [] (int i) { return std::sin ((float)i * 0.01f) * 0.5f; };
    // Four 6000-sample subdivisions and half of a fifth, so the later repeats, where decay, swing
    // and pan show, are compared too.
    const int length = 4 * 6000 + 3000;

    const auto renderWith = [&] (float value)
    {
        // A fresh lane per call, so the non-finite and default runs start from the same state and
        // differ only in the value passed.
        RepeatLane lane;
        configureAudibleBurst (lane);
        c.set (lane, value);
        renderLane (lane, 6000, 512, input);
        lane.trigger();
        return renderLane (lane, length, 512, input);
    };

    // NaN, plus infinity and minus infinity must each render exactly like the setting's default.
    for (const auto value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()})
    {
        // A NaN read position indexes far outside the ring, so each value runs in a child process
        // of its own: a crash fails this case instead of ending the test program.
        const auto problem =
            ChildProcess::runCheck ([&] { return describeRender (renderWith (value), renderWith (c.defaultInput)); });
        EXPECT_EQ (problem, "") << c.name << " (" << value << ")";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Engine, RepeatLaneNonFiniteInput,
    ::testing::Values (SetterCase{"decay", [] (RepeatLane& l, float v) { l.setDecay (v); }, 90.0f},
                       SetterCase{"volume", [] (RepeatLane& l, float v) { l.setVolume (v); }, 100.0f},
                       SetterCase{"pan", [] (RepeatLane& l, float v) { l.setPan (v); }, 0.0f},
                       SetterCase{"probability", [] (RepeatLane& l, float v) { l.setProbability (v); }, 100.0f},
                       SetterCase{"swing", [] (RepeatLane& l, float v) { l.setSwing (v); }, 0.0f},
                       SetterCase{"pitch", [] (RepeatLane& l, float v) { l.setPitch (v); }, 0.0f},
                       SetterCase{"pitch_without_randomisation",
                                  [] (RepeatLane& l, float v)
                                  {
                                      // Covers the path in which a pitch change reaches the
                                      // playing repeat at once instead of waiting for the next
                                      // start.
                                      l.setPitchRandEnabled (false);
                                      l.setPitch (v);
                                  },
                                  0.0f},
                       SetterCase{"pitch_rand_min", [] (RepeatLane& l, float v) { l.setPitchRandMin (v); }, 0.0f},
                       SetterCase{"pitch_rand_max", [] (RepeatLane& l, float v) { l.setPitchRandMax (v); }, 0.0f},
                       SetterCase{"tempo", [] (RepeatLane& l, float v) { l.setTempo (v, sampleRate); }, 120.0f},
                       SetterCase{"tempo_sample_rate", [] (RepeatLane& l, float v) { l.setTempo (120.0, v); },
                                  48000.0f}),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Above about 179 MHz the lane's counts of samples (its ring, a repeat's spacing and play length)
// would outgrow an int; it then has no ring, as without a rate.
TEST (RepeatLaneSettings, PreparedWithoutAUsableSampleRateTheLaneIsSilent)
{
    for (const auto rate :
         {-48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e9, 1.0e12})
    {
        const auto problem = ChildProcess::runCheck (
            [rate]() -> std::string
            {
                RepeatLane lane;
                // The same unusable rate goes to both preparation and tempo, so neither call can
                // supply a usable one.
                lane.prepare (makeSpec (rate));
                lane.setTempo (120.0, rate);
                lane.trigger();

                if (lane.active)
                    return "a trigger started a burst";

                // The input is 0.5 on every sample, so a lane that left its buffer untouched would
                // fail here.
                const auto out = renderLane (lane, 1024, 512, [] (int) { return 0.5f; });

                for (size_t i = 0; i < out.left.size(); ++i)
                    if (out.left[i] != 0.0f || out.right[i] != 0.0f)
                        return "sample " + std::to_string (i) + " is not silent: " + std::to_string (out.left[i]);

                return {};
            });

        EXPECT_EQ (problem, "") << "prepared at " << rate << " Hz";
    }
}

// A tempo handed over with a rate too high to count in, after a preparation at a usable one: the
// lane works its lengths out at the highest rate it counts in. The longest repeat (a quarter note
// at 20 BPM, swung and read two octaves down) then still fits its counts.
TEST (RepeatLaneSettings, TempoWithARateTooHighToCountInKeepsTheCountsInRange)
{
    for (const auto rate : {1.0e9, 1.0e12, std::numeric_limits<double>::max()})
    {
        const auto problem = ChildProcess::runCheck (
            [rate]() -> std::string
            {
                RepeatLane lane;
                // The preparation is at a usable rate, so a ring exists and the tempo call below
                // is the only one with the oversized rate.
                prepareLane (lane, 0);
                // Full swing, two octaves down and random pitch pinned at -12 together give the
                // longest spacing and play length.
                lane.setSwing (100.0f);
                lane.setPitch (-12.0f);
                lane.setPitchRandEnabled (true);
                lane.setPitchRandMin (-12.0f);
                lane.setPitchRandMax (-12.0f);
                lane.setTempo (20.0, rate);

                renderLane (lane, 4800, 512, [] (int i) { return std::sin ((float)i * 0.01f); });
                lane.trigger();

                // The lane was prepared at a usable rate, so the oversized tempo rate must not
                // stop the burst.
                if (!lane.active)
                    return "the trigger started no burst";

                const auto out = renderLane (lane, 48000, 512, [] (int) { return 0.5f; });

                // The recorded sine stays within -1 to 1 and gains in this test do not exceed 1,
                // so a larger or non-finite value means a count left its range.
                for (size_t i = 0; i < out.left.size(); ++i)
                    if (!std::isfinite (out.left[i]) || !std::isfinite (out.right[i]) || std::abs (out.left[i]) > 1.0f)
                        return "sample " + std::to_string (i) + " is " + std::to_string (out.left[i]);

                const auto progress = lane.getProgress();
                // Progress must stay within 0 to 1 even with counts worked out at the capped rate.
                return progress >= 0.0f && progress <= 1.0f ? std::string() : "progress " + std::to_string (progress);
            });

        EXPECT_EQ (problem, "") << "tempo given with " << rate << " Hz";
    }
}
