// When the repeats of a burst start, for several tempos, subdivisions and swing amounts.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace
{
struct TimingCase
{
    const char* name;
    double bpm;
    int subdivision;
    float swingPercent;
    int expectedLength; // whole samples of one subdivision
    int expectedSwing;  // samples of swing delay
};

void PrintTo (const TimingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sample index (counted from the first sample after the trigger) at which each
// repeat of a four-repeat burst starts.
std::vector<int> measureRepeatStarts (const TimingCase& c, int repeats, int blockSize)
{
    RepeatLane lane;
    lane.prepare (makeSpec());
    lane.setTempo (c.bpm, sampleRate);
    lane.setSubdivision (c.subdivision);
    lane.setSwing (c.swingPercent);
    lane.setRepeats (repeats);
    lane.trigger();

    std::vector<int> starts;
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto limit = (repeats + 1) * (c.expectedLength + c.expectedSwing) + blockSize;

    for (int t = 0; t < limit; t += blockSize)
    {
        buffer.clear();
        const auto before = lane.repeatCount;
        lane.process (buffer, blockSize);

        for (int k = before; k < lane.repeatCount; ++k)
            starts.push_back (t);
    }

    return starts;
}
} // namespace

class RepeatStartTiming : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P (RepeatStartTiming, RepeatsStartOnTheSwungGrid)
{
    const auto& c = GetParam();
    const auto starts = measureRepeatStarts (c, 4, 1);

    ASSERT_EQ (starts.size(), 4u);

    // Repeat k starts at (k - 1) L + (1 + floor (k / 2)) s: the first waits the swing
    // offset alone, and the gaps after repeats 1, 3, 5... are one swing longer.
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ (starts[(size_t)k - 1], (k - 1) * c.expectedLength + (1 + k / 2) * c.expectedSwing) << "repeat " << k;
}

TEST_P (RepeatStartTiming, BlockSizeOnlyMovesStartsToBlockEdges)
{
    const auto& c = GetParam();
    const auto exact = measureRepeatStarts (c, 4, 1);
    const auto blocked = measureRepeatStarts (c, 4, 64);

    ASSERT_EQ (blocked.size(), exact.size());

    for (size_t i = 0; i < exact.size(); ++i)
        EXPECT_EQ (blocked[i], exact[i] / 64 * 64);
}

// At half swing the offset is 479 samples, not 480: 0.08 + 0.5 - 0.5 falls just below 0.08.
INSTANTIATE_TEST_SUITE_P (Engine, RepeatStartTiming,
                          ::testing::Values (TimingCase{"sixteenth_120_straight", 120.0, 2, 0.0f, 6000, 0},
                                             TimingCase{"sixteenth_120_full_swing", 120.0, 2, 100.0f, 6000, 960},
                                             TimingCase{"sixteenth_120_half_swing", 120.0, 2, 50.0f, 6000, 479},
                                             TimingCase{"eighth_triplet_120_swing25", 120.0, 4, 25.0f, 8000, 320},
                                             TimingCase{"sixteenth_triplet_90_swing30", 90.0, 5, 30.0f, 5333, 256},
                                             TimingCase{"quarter_999_full_swing", 999.0, 0, 100.0f, 2882, 461},
                                             TimingCase{"quarter_below_20_bpm", 10.0, 0, 0.0f, 144000, 0},
                                             TimingCase{"quarter_above_999_bpm", 1000.0, 0, 0.0f, 2882, 0},
                                             TimingCase{"subdivision_7_is_16T", 120.0, 7, 0.0f, 4000, 0},
                                             TimingCase{"subdivision_minus1_is_4th", 120.0, -1, 0.0f, 24000, 0},
                                             TimingCase{"thirtysecond_120_swing", 120.0, 3, 100.0f, 3000, 480},
                                             TimingCase{"eighth_120_swing_over_100", 120.0, 1, 250.0f, 12000, 1920}),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RepeatLaneTiming, SubdivisionSamplesFollowTheTable)
{
    const double expected[] = {24000.0, 12000.0, 6000.0, 3000.0, 8000.0, 4000.0, 6000.0};
    const int indices[] = {0, 1, 2, 3, 4, 5, 9};

    for (size_t i = 0; i < std::size (indices); ++i)
        EXPECT_DOUBLE_EQ (RepeatLane::getSubdivisionSamples (indices[i], 120.0, 48000.0), expected[i]) << indices[i];

    EXPECT_NEAR (RepeatLane::getSubdivisionSamples (0, 999.0, 48000.0), 2882.882882882883, 1e-9);
}

TEST (RepeatLaneTiming, BurstFinishesAfterItsLastCountdown)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (1);
    lane.trigger();

    // One repeat of 6000 samples: the lane is repeating until its countdown has run out.
    renderLane (lane, 5999, 1);
    EXPECT_EQ (lane.repeatCount, 1);
    EXPECT_TRUE (lane.active);
    EXPECT_FLOAT_EQ (lane.getProgress(), 5999.0f / 6000.0f);

    renderLane (lane, 1, 1);
    EXPECT_FLOAT_EQ (lane.getProgress(), 1.0f);

    // Finished: still active, nothing more starts, progress stays at the end.
    renderLane (lane, 10000, 512);
    EXPECT_TRUE (lane.active);
    EXPECT_EQ (lane.repeatCount, 1);
    EXPECT_FLOAT_EQ (lane.getProgress(), 1.0f);
}

TEST (RepeatLaneTiming, RaisingRepeatsAfterTheBurstResumesIt)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (1);
    lane.trigger();
    renderLane (lane, 7000, 500);
    ASSERT_EQ (lane.repeatCount, 1);

    lane.setRepeats (3);
    renderLane (lane, 1, 1);
    EXPECT_EQ (lane.repeatCount, 2);
}

TEST (RepeatLaneTiming, TempoChangeSpacesLaterRepeatsOnly)
{
    RepeatLane lane;
    prepareLane (lane);
    lane.setRepeats (3);
    lane.trigger();

    renderLane (lane, 1, 1); // repeat 1 starts, spaced 6000
    lane.setTempo (60.0, sampleRate);

    std::vector<int> starts;

    for (int t = 1; t < 20000; ++t)
    {
        const auto before = lane.repeatCount;
        renderLane (lane, 1, 1);

        if (lane.repeatCount != before)
            starts.push_back (t);
    }

    ASSERT_EQ (starts.size(), 2u);
    EXPECT_EQ (starts[0], 6000);
    EXPECT_EQ (starts[1], 6000 + 12000);
}
