// The tape stage: pass-through, saturation curve, wow/flutter delay, hiss, roll-off, drop-outs.

#include "TapeStage.h"
#include "EngineTestHelpers.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <limits>

struct TapeStageTestAccess
{
    static void seed (TapeStage& stage, juce::int64 seed) { stage.random.setSeed (seed); }

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    static const Coefficients& hissDesign (const TapeStage& stage) { return *stage.hissFilterLeft.coefficients; }
    static const Coefficients& rolloffDesign (const TapeStage& stage) { return *stage.rolloffFilterLeft.coefficients; }
};

using namespace engine_test;

namespace
{
constexpr int blockSize = 512;

enum Stage
{
    saturation,
    wow,
    flutter,
    hiss,
    rolloff,
    dropout,
    numStages
};

const char* const stageNames[numStages] = {"saturation", "wow", "flutter", "hiss", "rolloff", "dropout"};

void setAmount (TapeStage& stage, int which, float percent)
{
    switch (which)
    {
    case saturation:
        stage.setSaturation (percent);
        break;
    case wow:
        stage.setWow (percent);
        break;
    case flutter:
        stage.setFlutter (percent);
        break;
    case hiss:
        stage.setHiss (percent);
        break;
    case rolloff:
        stage.setRolloff (percent);
        break;
    case dropout:
        stage.setDropout (percent);
        break;
    default:
        break;
    }
}

void setAll (TapeStage& stage, float percent)
{
    for (int s = 0; s < numStages; ++s)
        setAmount (stage, s, percent);
}

juce::AudioBuffer<float> makeNoise (int numSamples, juce::int64 seed, int numChannels = 2)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, r.nextFloat() * 1.6f - 0.8f);

    return buffer;
}

// Runs the whole buffer through the stage in 512-sample blocks.
void processInBlocks (TapeStage& stage, juce::AudioBuffer<float>& buffer)
{
    const auto total = buffer.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        stage.process (view, n);
    }
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}

float sineGain (TapeStage& stage, float frequency)
{
    const int n = 48000;
    juce::AudioBuffer<float> buffer (2, n);

    for (int i = 0; i < n; ++i)
    {
        const auto x = std::sin (juce::MathConstants<float>::twoPi * frequency * (float)i / 48000.0f);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }

    processInBlocks (stage, buffer);
    return buffer.getMagnitude (0, n / 2, n / 2);
}
} // namespace

//==============================================================================
class TapeStageThreshold : public ::testing::TestWithParam<float>
{
};

TEST_P (TapeStageThreshold, AmountsOfOnePercentOrLessPassBitForBit)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    setAll (stage, GetParam());

    const auto input = makeNoise (4 * blockSize + 100, 7);
    auto output = input;
    processInBlocks (stage, output);

    EXPECT_TRUE (identical (input, output));
}

INSTANTIATE_TEST_SUITE_P (Engine, TapeStageThreshold, ::testing::Values (1.0f, 0.5f, 0.0f, -20.0f));

TEST (TapeStage, StagesBelowTheThresholdStandStill)
{
    // One stage sat at 1 % for a while: its oscillators and its random draws must not
    // have moved, so it renders exactly like a stage that has just been prepared.
    TapeStage idled, fresh;

    for (auto* stage : {&idled, &fresh})
    {
        stage->prepare (makeSpec());
        TapeStageTestAccess::seed (*stage, 1234);
    }

    setAll (idled, 1.0f);
    auto silence = makeNoise (10 * blockSize, 3);
    processInBlocks (idled, silence);

    setAll (idled, 60.0f);
    setAll (fresh, 60.0f);

    auto a = makeNoise (8 * blockSize, 5);
    auto b = a;
    processInBlocks (idled, a);
    processInBlocks (fresh, b);

    EXPECT_TRUE (identical (a, b));
}

TEST (TapeStage, UnpreparedStageLeavesTheBufferAlone)
{
    TapeStage unprepared, zeroRate, negativeRate, nanRate, infiniteRate;
    zeroRate.prepare (makeSpec (0.0));
    negativeRate.prepare (makeSpec (-44100.0));
    nanRate.prepare (makeSpec (std::numeric_limits<double>::quiet_NaN()));
    infiniteRate.prepare (makeSpec (std::numeric_limits<double>::infinity()));

    for (auto* stage : {&unprepared, &zeroRate, &negativeRate, &nanRate, &infiniteRate})
    {
        setAll (*stage, 100.0f);

        const auto input = makeNoise (blockSize, 11);
        auto output = input;
        stage->process (output, blockSize);

        EXPECT_TRUE (identical (input, output));
    }
}

class TapeStageNonFiniteAmount : public ::testing::TestWithParam<int>
{
};

TEST_P (TapeStageNonFiniteAmount, CountsAsZero)
{
    const auto which = GetParam();

    const auto render = [which] (float amount)
    {
        TapeStage stage;
        stage.prepare (makeSpec());
        TapeStageTestAccess::seed (stage, 5);
        setAll (stage, 50.0f);
        setAmount (stage, which, amount);

        auto buffer = makeNoise (8 * blockSize, 9);
        processInBlocks (stage, buffer);
        return buffer;
    };

    for (const auto amount : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()})
    {
        // A NaN delay time reads the delay line at an undefined index: one child process per value.
        const auto problem = ChildProcess::runCheck (
            [&]() -> std::string
            {
                const auto output = render (amount);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < output.getNumSamples(); ++i)
                        if (!std::isfinite (output.getSample (ch, i)))
                            return "sample " + std::to_string (i) + " is not a finite number";

                return identical (output, render (0.0f)) ? "" : "the output differs from the stage's at 0 %";
            });

        EXPECT_EQ (problem, "") << "stage " << which << " at " << amount;
    }
}

INSTANTIATE_TEST_SUITE_P (Engine, TapeStageNonFiniteAmount, ::testing::Range (0, (int)numStages),
                          [] (const auto& testInfo) { return std::string (stageNames[testInfo.param]); });

TEST (TapeStage, ZeroSamplesOrNoChannelsReturnAtOnce)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    setAll (stage, 100.0f);

    auto buffer = makeNoise (blockSize, 2);
    const auto copy = buffer;
    stage.process (buffer, 0);
    EXPECT_TRUE (identical (buffer, copy));

    juce::AudioBuffer<float> empty;
    stage.process (empty, blockSize);
}

//==============================================================================
namespace
{
struct SaturationCase
{
    float percent;
    float input;
    float expected;
};
} // namespace

class TapeSaturation : public ::testing::TestWithParam<SaturationCase>
{
};

TEST_P (TapeSaturation, CurveIsTanhOfDriveOverDrive)
{
    const auto& c = GetParam();

    TapeStage stage;
    stage.prepare (makeSpec());
    stage.setSaturation (c.percent);

    juce::AudioBuffer<float> buffer (2, 8);

    for (int i = 0; i < 8; ++i)
    {
        buffer.setSample (0, i, c.input);
        buffer.setSample (1, i, -c.input);
    }

    stage.process (buffer, 8);

    EXPECT_NEAR (buffer.getSample (0, 5), c.expected, 2e-6f);
    EXPECT_NEAR (buffer.getSample (1, 5), -c.expected, 2e-6f);
}

INSTANTIATE_TEST_SUITE_P (Engine, TapeSaturation,
                          ::testing::Values (SaturationCase{100.0f, 1.0f, 0.19998184f}, // tanh (5) / 5
                                             SaturationCase{100.0f, 0.01f,
                                                            0.00999167f},              // small signals keep their level
                                             SaturationCase{100.0f, 10.0f, 0.2f},      // peaks approach 1 / drive
                                             SaturationCase{50.0f, 0.5f, 0.30171608f}, // tanh (1.5) / 3
                                             SaturationCase{2.0f, 1.0f, 0.73444361f},  // tanh (1.08) / 1.08
                                             SaturationCase{250.0f, 1.0f, 0.19998184f})); // clamped to 100 %

TEST (TapeStage, SaturationShapesEveryChannelButScalesOnlyTheFirstTwo)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    stage.setSaturation (100.0f);

    juce::AudioBuffer<float> buffer (3, 4);

    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 4; ++i)
            buffer.setSample (ch, i, 1.0f);

    stage.process (buffer, 4);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.19998184f, 2e-6f);
    EXPECT_NEAR (buffer.getSample (2, 0), std::tanh (1.0f), 2e-6f);
}

//==============================================================================
TEST (TapeStage, WowDelaysTheSignalByAboutFiveSamples)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    stage.setWow (2.0f);

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 0.5f);
    stage.process (buffer, 32);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (buffer.getSample (0, i), 0.0f) << i;

    EXPECT_NEAR (buffer.getSample (0, 5), 1.0f, 0.01f);
    EXPECT_NEAR (buffer.getSample (1, 5), 0.5f, 0.005f);
    EXPECT_NEAR (buffer.getSample (0, 4) + buffer.getSample (0, 5) + buffer.getSample (0, 6), 1.0f, 1e-3f);

    // Switched off again, the delay is gone at once.
    stage.setWow (0.0f);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    stage.process (buffer, 32);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
}

TEST (TapeStage, FullWowAndFlutterStayWithinTheirDelaySwing)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    stage.setWow (100.0f);
    stage.setFlutter (100.0f);

    // A ramp delayed by d samples reads back as x - d.
    const int n = 48000 * 2;
    juce::AudioBuffer<float> buffer (2, n);

    for (int i = 0; i < n; ++i)
    {
        buffer.setSample (0, i, (float)i * 0.001f);
        buffer.setSample (1, i, (float)i * 0.001f);
    }

    processInBlocks (stage, buffer);

    float lowest = 100.0f, highest = 0.0f;

    for (int i = 4800; i < n; ++i)
    {
        const auto delay = ((float)i * 0.001f - buffer.getSample (0, i)) / 0.001f;
        lowest = std::min (lowest, delay);
        highest = std::max (highest, delay);
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
    }

    EXPECT_GT (lowest, 4.84f);
    EXPECT_LT (highest, 5.16f);
    EXPECT_LT (lowest, 4.95f);
    EXPECT_GT (highest, 5.05f);
}

//==============================================================================
TEST (TapeStage, HissIsQuietLowPassedAndTheSameOnBothChannels)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    stage.setHiss (100.0f);

    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    processInBlocks (stage, buffer);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;

    const auto rms = buffer.getRMSLevel (0, 0, buffer.getNumSamples());
    EXPECT_GT (rms, 0.0004f); // uniform noise of peak 0.0015849 has an RMS of 0.000915
    EXPECT_LT (rms, 0.0011f);
    EXPECT_LT (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 0.003f);
}

TEST (TapeStage, HissOnAOneChannelBufferOnlyTouchesThatChannel)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    stage.setHiss (50.0f);

    juce::AudioBuffer<float> mono (1, blockSize);
    mono.clear();
    stage.process (mono, blockSize);
    EXPECT_GT (mono.getMagnitude (0, 0, blockSize), 0.0f);
}

//==============================================================================
TEST (TapeStage, FullRolloffIsATwoKilohertzLowPass)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    stage.setRolloff (100.0f);

    EXPECT_NEAR (sineGain (stage, 200.0f), 1.0f, 0.02f);
    EXPECT_NEAR (sineGain (stage, 2000.0f), 0.7071f, 0.02f); // -3 dB at the cutoff
    EXPECT_LT (sineGain (stage, 10000.0f), 0.06f);

    TapeStage half;
    half.prepare (makeSpec());
    half.setRolloff (50.0f); // 11 kHz
    EXPECT_NEAR (sineGain (half, 1000.0f), 1.0f, 0.01f);
    EXPECT_LT (sineGain (half, 20000.0f), 0.5f);
}

TEST (TapeStage, RolloffRedesignsOnlyOnChangesAboveAThousandth)
{
    // Three stages at 50 %; two then move a little. Only a change of more than 0.001
    // redesigns the filters, which shows as a different output.
    TapeStage steady, tiny, small;

    for (auto* stage : {&steady, &tiny, &small})
    {
        stage->prepare (makeSpec());
        stage->setRolloff (50.0f);
        auto warmUp = makeNoise (blockSize, 1);
        stage->process (warmUp, blockSize);
    }

    tiny.setRolloff (50.1f);
    small.setRolloff (50.2f);

    auto a = makeNoise (blockSize, 9);
    auto b = a;
    auto c = a;
    steady.process (a, blockSize);
    tiny.process (b, blockSize);
    small.process (c, blockSize);

    EXPECT_TRUE (identical (a, b));
    EXPECT_FALSE (identical (a, c));
}

TEST (TapeStage, RolloffKeepsItsStateWhileSwitchedOff)
{
    TapeStage paused, reference;

    for (auto* stage : {&paused, &reference})
    {
        stage->prepare (makeSpec());
        stage->setRolloff (80.0f);
        auto first = makeNoise (blockSize, 4);
        stage->process (first, blockSize);
    }

    paused.setRolloff (0.0f);
    auto skipped = makeNoise (blockSize, 6);
    const auto skippedCopy = skipped;
    paused.process (skipped, blockSize);
    EXPECT_TRUE (identical (skipped, skippedCopy));

    paused.setRolloff (80.0f);
    auto a = makeNoise (blockSize, 8);
    auto b = a;
    paused.process (a, blockSize);
    reference.process (b, blockSize);
    EXPECT_TRUE (identical (a, b));
}

//==============================================================================
namespace
{
struct Dropout
{
    int start;
    int length;
};

// The gain of sample pos of a drop-out `length` samples long.
float expectedDropoutGain (int pos, int length, int fade)
{
    const auto remaining = length - pos;

    if (pos < fade)
        return 1.0f - (float)pos / (float)fade;

    if (remaining > fade)
        return 0.0f;

    return (float)std::max (0, fade - remaining) / (float)fade;
}

// Renders DC 1.0 through a stage with full drop-outs and finds every drop-out by
// its shape: a first sample at gain 1, then 239/240, 238/240...
std::vector<Dropout> renderDropouts (juce::int64 seed, int numSamples, std::vector<float>& gains)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    TapeStageTestAccess::seed (stage, seed);
    stage.setDropout (100.0f);

    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, numSamples);

    processInBlocks (stage, buffer);

    gains.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples);

    for (int i = 0; i < numSamples; ++i)
        EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));

    std::vector<Dropout> found;
    constexpr int fade = 240;

    for (int i = 1; i < numSamples; ++i)
    {
        if (gains[(size_t)i] == 1.0f || gains[(size_t)i - 1] != 1.0f)
            continue;

        // i - 1 is the drop-out's first sample; find where its fade-in ends.
        const auto start = i - 1;
        int j = start + fade;

        while (j < numSamples && gains[(size_t)j] == 0.0f)
            ++j;

        // From j the fade-in runs 1/240 .. 239/240; the drop-out ends after 239/240.
        const auto length = (j - 1 - start) + fade;

        if (start + length > numSamples)
            break;

        found.push_back ({start, length});
        i = start + length;
    }

    return found;
}
} // namespace

TEST (TapeStage, DropoutsHaveTheirLengthsAndFades)
{
    std::vector<float> gains;
    const int total = 48000 * 20;
    const auto dropouts = renderDropouts (20240601, total, gains);

    ASSERT_FALSE (dropouts.empty());

    int idle = total;

    for (const auto& d : dropouts)
    {
        EXPECT_GE (d.length, 480);
        EXPECT_LE (d.length, 4799);
        idle -= d.length;

        for (int pos = 0; pos < d.length; ++pos)
            ASSERT_FLOAT_EQ (gains[(size_t)(d.start + pos)], expectedDropoutGain (pos, d.length, 240))
                << "drop-out at " << d.start << ", sample " << pos;

        EXPECT_FLOAT_EQ (gains[(size_t)(d.start + d.length - 1)], 239.0f / 240.0f);
    }

    // Outside the drop-outs found, the signal is untouched: nothing was missed.
    std::vector<bool> inside ((size_t)total, false);

    for (const auto& d : dropouts)
        for (int pos = 0; pos < d.length; ++pos)
            inside[(size_t)(d.start + pos)] = true;

    for (int i = 0; i < total; ++i)
        if (!inside[(size_t)i] && gains[(size_t)i] != 1.0f)
            FAIL() << "unexplained gain " << gains[(size_t)i] << " at " << i;

    // At full amount a drop-out starts on average once per 1000 idle samples.
    const auto expected = (double)idle / 1000.0;
    EXPECT_GT ((double)dropouts.size(), expected * 0.7);
    EXPECT_LT ((double)dropouts.size(), expected * 1.3);
}

TEST (TapeStage, DropoutsRepeatWithTheSameSeed)
{
    std::vector<float> first, second, other;
    const auto a = renderDropouts (77, 48000 * 3, first);
    const auto b = renderDropouts (77, 48000 * 3, second);
    renderDropouts (78, 48000 * 3, other);

    EXPECT_EQ (first, second);
    EXPECT_NE (first, other);
    ASSERT_EQ (a.size(), b.size());
}

TEST (TapeStage, RunningDropoutFreezesWhileSwitchedOff)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    TapeStageTestAccess::seed (stage, 99);
    stage.setDropout (100.0f);

    // Run until a drop-out is under way, then switch the stage off for a block.
    juce::AudioBuffer<float> buffer (2, 1);
    int position = 0;

    for (; position < 200000; ++position)
    {
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        stage.process (buffer, 1);

        if (buffer.getSample (0, 0) < 1.0f)
            break;
    }

    ASSERT_LT (position, 200000);
    const auto gainBefore = buffer.getSample (0, 0); // 239/240: second sample of the drop-out

    stage.setDropout (0.0f);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, blockSize);
    stage.process (block, blockSize);
    EXPECT_EQ (block.getSample (0, 100), 1.0f);

    stage.setDropout (100.0f);
    buffer.setSample (0, 0, 1.0f);
    stage.process (buffer, 1);
    EXPECT_FLOAT_EQ (gainBefore, 239.0f / 240.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 238.0f / 240.0f);
}

TEST (TapeStage, PrepareEndsARunningDropout)
{
    TapeStage stage;
    stage.prepare (makeSpec());
    TapeStageTestAccess::seed (stage, 99);
    stage.setDropout (100.0f);

    juce::AudioBuffer<float> buffer (2, 1);

    for (int i = 0; i < 200000; ++i)
    {
        buffer.setSample (0, 0, 1.0f);
        stage.process (buffer, 1);

        if (buffer.getSample (0, 0) < 1.0f)
            break;
    }

    ASSERT_LT (buffer.getSample (0, 0), 1.0f);

    stage.prepare (makeSpec());
    stage.setDropout (0.0f);
    buffer.setSample (0, 0, 1.0f);
    stage.process (buffer, 1);
    stage.setDropout (100.0f);

    // With a fresh seed the next sample is idle again unless a new drop-out starts,
    // whose first sample has gain 1 either way.
    TapeStageTestAccess::seed (stage, 1);
    buffer.setSample (0, 0, 1.0f);
    stage.process (buffer, 1);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
}

// At a few hundred samples a second and below, a drop-out's length rounds down to a sample or
// none and its fades to none. Every drop-out still ends, later ones keep coming, and no gain is a
// 0/0: with every stage at its maximum the output stays finite, and drop-outs (the only samples
// that are exactly zero, as the hiss is everywhere else) show up early and late alike.
TEST (TapeStage, DropoutsAtAFewHertzStayFiniteAndKeepComing)
{
    constexpr int numSamples = 200000;

    for (const auto rate : {1.0, 10.0, 50.0, 99.0, 150.0, 250.0})
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        TapeStage stage;
        stage.prepare (makeSpec (rate));
        TapeStageTestAccess::seed (stage, 19);
        setAll (stage, 100.0f);

        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, numSamples);

        processInBlocks (stage, buffer);

        ASSERT_TRUE (allFinite (buffer));

        const auto silentIn = [&buffer] (int start, int end)
        {
            int silent = 0;

            for (int i = start; i < end; ++i)
                if (buffer.getSample (0, i) == 0.0f)
                    ++silent;

            return silent;
        };

        EXPECT_GT (silentIn (0, numSamples / 4), 0) << "no drop-out in the first quarter";
        EXPECT_GT (silentIn (numSamples * 3 / 4, numSamples), 0) << "no drop-out in the last quarter";
    }
}

// Below one sample a second JUCE's oscillators would turn for ages, or for good, on every
// sample; far above what any interface runs at, the delay lines would outgrow what an int counts.
// Prepared at such a rate the stage leaves the buffer alone, at once, and sets nothing up.
TEST (TapeStage, RatesItCannotRunAtLeaveItInert)
{
    for (const auto rate : {0.5, 1.0e-300, 2.0e10, 1.0e12, std::numeric_limits<double>::max()})
    {
        const auto problem = ChildProcess::runCheck (
            [rate]() -> std::string
            {
                TapeStage stage;
                stage.prepare (makeSpec (rate));
                setAll (stage, 100.0f);

                const auto input = makeNoise (blockSize, 23);
                auto output = input;
                stage.process (output, blockSize);

                return identical (input, output) ? std::string() : "the stage changed the buffer";
            },
            std::chrono::seconds (30));

        EXPECT_EQ (problem, "") << "prepared at " << rate << " Hz";
    }
}

TEST (TapeStage, FiltersStayStableBelowFortyFourKilohertz)
{
    for (double rate : {22050.0, 32000.0, 44100.0, 96000.0})
    {
        // 5 % asks for 19100 Hz, 50 % for 11000 Hz: at 22.05 kHz one design lies above
        // Nyquist and the other 25 Hz below it.
        for (float rolloff : {5.0f, 50.0f, 100.0f})
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, roll-off " + std::to_string (rolloff) + " %");
            TapeStage stage;
            stage.prepare (makeSpec (rate));
            stage.setHiss (100.0f);
            stage.setRolloff (rolloff);

            juce::AudioBuffer<float> buffer (2, 48000);
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            processInBlocks (stage, buffer);

            bool finite = true;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    finite = finite && std::isfinite (buffer.getSample (ch, i));

            EXPECT_TRUE (finite) << rate;
            EXPECT_LT (buffer.getMagnitude (0, 24000, 24000), 0.01f) << rate; // impulse decayed, hiss only
        }
    }
}

namespace
{
::testing::AssertionResult sameDesign (const juce::dsp::IIR::Coefficients<float>& actual, double rate, float cutoff)
{
    const juce::dsp::IIR::Coefficients<float> expected (
        juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, cutoff, 0.707f));

    if (actual.coefficients == expected.coefficients)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "not the low-pass design for " << cutoff << " Hz at " << rate << " Hz";
}

// Both poles of a second-order section lie inside the unit circle (the stability triangle).
bool isStable (const juce::dsp::IIR::Coefficients<float>& design)
{
    const auto a1 = design.coefficients[3];
    const auto a2 = design.coefficients[4];
    return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
}
} // namespace

TEST (TapeStage, FiltersBelowNyquistKeepTheirDesign)
{
    // At 32 kHz, Nyquist is 16 kHz: the 15 kHz hiss filter and every roll-off setting up to
    // 15.5 kHz keep their own cutoff.
    constexpr double rate = 32000.0;
    TapeStage stage;
    stage.prepare (makeSpec (rate));
    EXPECT_TRUE (sameDesign (TapeStageTestAccess::hissDesign (stage), rate, 15000.0f));

    struct RolloffCase
    {
        float percent;
        float cutoff;
    };

    for (const auto& c : {RolloffCase{25.0f, 15500.0f}, RolloffCase{50.0f, 11000.0f}, RolloffCase{75.0f, 6500.0f},
                          RolloffCase{100.0f, 2000.0f}})
    {
        stage.setRolloff (c.percent);
        auto buffer = makeNoise (blockSize, 3);
        stage.process (buffer, blockSize);
        EXPECT_TRUE (sameDesign (TapeStageTestAccess::rolloffDesign (stage), rate, c.cutoff)) << c.percent << " %";
    }
}

TEST (TapeStage, FiltersAtOrAboveNyquistAreHeldJustBelowIt)
{
    // At 32 kHz, roll-off settings under 22.3 % ask for more than 16 kHz. Their design must be
    // stable and still pass everything up to just below Nyquist.
    constexpr double rate = 32000.0;
    TapeStage stage;
    stage.prepare (makeSpec (rate));

    for (const auto percent : {2.0f, 12.5f, 22.2f})
    {
        stage.setRolloff (percent);
        auto buffer = makeNoise (blockSize, 4);
        stage.process (buffer, blockSize);

        const auto& design = TapeStageTestAccess::rolloffDesign (stage);
        EXPECT_TRUE (isStable (design)) << percent << " %";
        EXPECT_GT (design.getMagnitudeForFrequency (15000.0, rate), 0.99) << percent << " %";
    }

    // At 22.05 kHz the 15 kHz hiss filter lies above Nyquist.
    TapeStage low;
    low.prepare (makeSpec (22050.0));
    EXPECT_TRUE (isStable (TapeStageTestAccess::hissDesign (low)));
    EXPECT_GT (TapeStageTestAccess::hissDesign (low).getMagnitudeForFrequency (10000.0, 22050.0), 0.99);
}

TEST (TapeStage, RolloffAutomationNearNyquistStaysBounded)
{
    // The roll-off filter keeps its state when its amount moves. At these rates the upper
    // designs sit close to Nyquist, held 2 % below it; the output stays within a few times
    // the signal even when the amount jumps at random on every block.
    for (double rate : {22050.0, 32000.0})
    {
        TapeStage stage;
        stage.prepare (makeSpec (rate));
        juce::Random amounts (17);
        float peak = 0.0f;

        for (int block = 0; block < 2000; ++block)
        {
            stage.setRolloff (1.5f + amounts.nextFloat() * 98.5f);
            auto buffer = makeNoise (blockSize, block);
            stage.process (buffer, blockSize);
            peak = juce::jmax (peak, buffer.getMagnitude (0, blockSize), buffer.getMagnitude (1, 0, blockSize));
        }

        EXPECT_LT (peak, 8.0f) << rate;
    }
}

TEST (TapeStage, RolloffAfterRepreparingFollowsTheCurrentAmount)
{
    // Played at 50 %, switched off, prepared again, then back at 50 %: the filter
    // must be the 50 % design, not the one prepare made for 0 %.
    TapeStage reused, fresh;
    reused.prepare (makeSpec());
    reused.setRolloff (50.0f);
    auto first = makeNoise (blockSize, 1);
    reused.process (first, blockSize);

    reused.setRolloff (0.0f);
    reused.prepare (makeSpec());
    reused.setRolloff (50.0f);

    fresh.prepare (makeSpec());
    fresh.setRolloff (50.0f);

    auto a = makeNoise (blockSize, 2);
    auto b = a;
    reused.process (a, blockSize);
    fresh.process (b, blockSize);
    EXPECT_TRUE (identical (a, b));
}

//==============================================================================
namespace
{
// The roll-off's cutoff for an amount in percent at a rate, as the stage designs it.
float rolloffCutoff (float percent, double rate)
{
    return juce::jmin (juce::jlimit (2000.0f, 20000.0f, 20000.0f - percent / 100.0f * 18000.0f), (float)(rate * 0.49));
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}

// Full-scale noise: +-1 at random, the input that drives a low-pass hardest.
juce::AudioBuffer<float> makeFullScaleNoise (int numSamples, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextBool() ? 1.0f : -1.0f);

    return buffer;
}

// For a full-scale input the roll-off stays within 2.91 times full scale whatever its
// automation; hiss adds less than 0.005.
constexpr float fullScaleBound = 3.0f;
} // namespace

TEST (TapeStage, SteadyRolloffIsJucesLowPassBitForBit)
{
    // At a setting that does not move, the stage's roll-off is JUCE's low-pass filter with
    // the stage's design, sample for sample, whatever the block sizes.
    for (const double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0})
    {
        for (const float percent : {1.5f, 5.0f, 50.0f, 77.7f, 100.0f})
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, roll-off " + std::to_string (percent) + " %");
            TapeStage stage;
            stage.prepare (makeSpec (rate));
            stage.setRolloff (percent);

            const juce::dsp::IIR::Coefficients<float>::Ptr design (new juce::dsp::IIR::Coefficients<float> (
                juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, rolloffCutoff (percent, rate), 0.707f)));
            juce::dsp::IIR::Filter<float> left (design), right (design);

            const auto input = makeNoise (48000, 31);
            auto output = input;
            juce::Random blockSizes (8);

            for (int start = 0; start < output.getNumSamples();)
            {
                const auto n = juce::jmin (1 + blockSizes.nextInt (blockSize), output.getNumSamples() - start);
                juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, n);
                stage.process (view, n);
                start += n;
            }

            auto expected = input;

            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                expected.setSample (0, i, left.processSample (expected.getSample (0, i)));
                expected.setSample (1, i, right.processSample (expected.getSample (1, i)));
            }

            EXPECT_TRUE (identical (output, expected));
        }
    }
}

TEST (TapeStage, RolloffAlternatingOnShortBlocksStaysBounded)
{
    // A host with sample-accurate automation, or a fast modulator, moves the roll-off between
    // a low and a high setting every few samples. The output stays bounded throughout, and
    // after a hold of two seconds at one setting it is the steady filter's again.
    constexpr juce::int64 seed = 4711;
    juce::Random random (seed);

    struct Run
    {
        float peak = 0.0f;
        bool finite = true;
    };

    // Full-scale noise through the stage in blocks of the given size, with the roll-off set
    // before each block.
    const auto runBlocks = [&random] (TapeStage& stage, int blocks, int size, auto rolloffForBlock)
    {
        Run run;

        for (int block = 0; block < blocks; ++block)
        {
            stage.setRolloff (rolloffForBlock (block));
            auto buffer = makeFullScaleNoise (size, random);
            stage.process (buffer, size);
            run.finite = run.finite && allFinite (buffer);
            run.peak = juce::jmax (run.peak, peakOf (buffer));
        }

        return run;
    };

    for (const double rate : {32000.0, 44100.0, 48000.0, 96000.0})
    {
        for (int size = 1; size <= 8; ++size)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, blocks of " + std::to_string (size) + ", seed " +
                          std::to_string (seed));
            TapeStage stage;
            stage.prepare (makeSpec (rate));

            const auto alternating =
                runBlocks (stage, 4000, size, [] (int block) { return block % 2 == 0 ? 5.0f : 100.0f; });
            EXPECT_TRUE (alternating.finite);
            EXPECT_LE (alternating.peak, fullScaleBound);

            const auto twoSeconds = (int)std::ceil (rate * 2.0 / blockSize);
            const auto hold = runBlocks (stage, twoSeconds, blockSize, [] (int) { return 100.0f; });
            EXPECT_TRUE (hold.finite);
            EXPECT_LE (hold.peak, fullScaleBound);
        }
    }
}

TEST (TapeStage, RolloffRecoversFromANonFiniteInput)
{
    // A sample that is not a number reaches the filters' state; the block it came in is lost,
    // but the next block is finite again instead of NaN for as long as the stage runs.
    for (const auto bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE (bad);
        TapeStage stage, fresh;

        for (auto* s : {&stage, &fresh})
        {
            s->prepare (makeSpec());
            s->setRolloff (60.0f);
        }

        auto poisoned = makeNoise (blockSize, 1);
        poisoned.setSample (0, 100, bad);
        poisoned.setSample (1, 200, bad);
        stage.process (poisoned, blockSize);

        // Cleared, the filters start again from silence, as a fresh stage's do.
        auto expected = makeNoise (4 * blockSize, 2);
        auto actual = expected;
        processInBlocks (fresh, expected);
        processInBlocks (stage, actual);
        EXPECT_TRUE (allFinite (actual));
        EXPECT_TRUE (identical (actual, expected));
    }
}
