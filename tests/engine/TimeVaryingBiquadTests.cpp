// The time-varying biquad: JUCE's filter while its design stands still, a bounded state while it
// moves, and a recovery from non-finite input.

#include "TimeVaryingBiquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Design = std::array<float, 6>;

Design lowPass (double rate, float cutoff, float q = 0.707f)
{
    return juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, cutoff, q);
}

// The cutoffs the tape roll-off moves between at a rate: 2 kHz up to 20 kHz or 0.49 of the rate.
float lowestRolloff (double)
{
    return 2000.0f;
}
float highestRolloff (double rate)
{
    return juce::jmin (20000.0f, (float)(rate * 0.49));
}

/** A full-scale input: uniform noise, noise of only +-1, or a sine. */
enum class Input
{
    uniformNoise,
    signNoise,
    sine
};

const char* nameOf (Input input)
{
    switch (input)
    {
    case Input::uniformNoise:
        return "uniform noise";
    case Input::signNoise:
        return "+-1 noise";
    case Input::sine:
        return "sine";
    }

    return "";
}

std::vector<float> makeInput (Input kind, int numSamples, double rate, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> input ((size_t)numSamples);
    const auto frequency = 100.0 + random.nextDouble() * (rate * 0.45 - 100.0);

    for (int i = 0; i < numSamples; ++i)
    {
        switch (kind)
        {
        case Input::uniformNoise:
            input[(size_t)i] = random.nextFloat() * 2.0f - 1.0f;
            break;
        case Input::signNoise:
            input[(size_t)i] = random.nextBool() ? 1.0f : -1.0f;
            break;
        case Input::sine:
            input[(size_t)i] = (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
            break;
        }
    }

    return input;
}

/** Moves a filter to a design the way the tape stage does: carry first, then write. */
void redesign (TimeVaryingBiquad& filter, const Design& design)
{
    filter.carryStateTo (design);
    *filter.coefficients = design;
}
} // namespace

//==============================================================================
TEST (TimeVaryingBiquad, SteadyDesignIsJucesFilterBitForBit)
{
    struct Case
    {
        const char* what;
        double rate;
        Design design;
    };

    using Array = juce::dsp::IIR::ArrayCoefficients<float>;
    const Case cases[] = {
        {"low-pass 2 kHz", 48000.0, lowPass (48000.0, 2000.0f)},
        {"low-pass 11 kHz", 44100.0, lowPass (44100.0, 11000.0f)},
        {"low-pass at 0.49 of 22.05 kHz", 22050.0, lowPass (22050.0, highestRolloff (22050.0))},
        {"low-pass 2 kHz", 96000.0, lowPass (96000.0, 2000.0f)},
        {"low-pass 15 kHz", 32000.0, lowPass (32000.0, 15000.0f)},
        {"high-pass 300 Hz", 48000.0, Array::makeHighPass (48000.0, 300.0f, 0.707f)},
        {"peak 1 kHz +12 dB", 48000.0, Array::makePeakFilter (48000.0, 1000.0f, 4.0f, 4.0f)},
    };

    for (const auto& c : cases)
    {
        for (const auto kind : {Input::uniformNoise, Input::signNoise, Input::sine})
        {
            SCOPED_TRACE (std::string (c.what) + " at " + std::to_string (c.rate) + " Hz, " + nameOf (kind));

            TimeVaryingBiquad ours;
            *ours.coefficients = c.design;

            juce::dsp::IIR::Filter<float> juces (new juce::dsp::IIR::Coefficients<float> (c.design));

            for (const auto x : makeInput (kind, 20000, c.rate, 5))
            {
                const auto a = ours.processSample (x);
                const auto b = juces.processSample (x);
                ASSERT_EQ (std::memcmp (&a, &b, sizeof (float)), 0) << a << " against " << b;
            }
        }
    }
}

TEST (TimeVaryingBiquad, ACarriedChangeContinuesTheOutputWithoutAStep)
{
    // With no input, the sample after a change comes from the state alone, and the carried
    // state gives exactly what the old design would have given.
    for (const auto& [from, to] :
         {std::pair{2000.0f, 19000.0f}, std::pair{19000.0f, 2000.0f}, std::pair{6000.0f, 6500.0f}})
    {
        TimeVaryingBiquad moved, stayed;
        *moved.coefficients = lowPass (44100.0, from);
        *stayed.coefficients = lowPass (44100.0, from);

        const auto input = makeInput (Input::uniformNoise, 300, 44100.0, 2);

        for (const auto x : input)
        {
            moved.processSample (x);
            stayed.processSample (x);
        }

        redesign (moved, lowPass (44100.0, to));
        EXPECT_EQ (moved.processSample (0.0f), stayed.processSample (0.0f)) << from << " Hz to " << to << " Hz";
    }
}

TEST (TimeVaryingBiquad, DesignsMovingEveryFewSamplesKeepTheOutputBounded)
{
    // Over the roll-off's designs the carried state keeps the output within 2.91 times the
    // input's peak, whatever the order of the designs. The designs alternate between the two
    // ends of the range, or jump at random within it, every 1 to 8 samples.
    constexpr float bound = 2.92f;
    constexpr juce::int64 seed = 20240611;
    juce::Random random (seed);

    for (const double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        for (const auto kind : {Input::uniformNoise, Input::signNoise, Input::sine})
        {
            for (const bool alternate : {true, false})
            {
                for (int blockSize = 1; blockSize <= 8; ++blockSize)
                {
                    SCOPED_TRACE (std::to_string (rate) + " Hz, " + nameOf (kind) + ", blocks of " +
                                  std::to_string (blockSize) + (alternate ? ", alternating" : ", random") + ", seed " +
                                  std::to_string (seed));

                    TimeVaryingBiquad filter;
                    const auto low = lowestRolloff (rate), high = highestRolloff (rate);
                    *filter.coefficients = lowPass (rate, low);

                    const auto input = makeInput (kind, 8000, rate, random.nextInt64());
                    float peak = 0.0f;

                    for (size_t i = 0; i < input.size(); ++i)
                    {
                        if (i % (size_t)blockSize == 0)
                        {
                            const auto block = i / (size_t)blockSize;
                            const auto cutoff = alternate ? (block % 2 == 0 ? high : low)
                                                          : low * std::pow (high / low, random.nextFloat());
                            redesign (filter, lowPass (rate, cutoff));
                        }

                        const auto y = filter.processSample (input[i]);
                        ASSERT_TRUE (std::isfinite (y)) << "sample " << i;
                        peak = juce::jmax (peak, std::abs (y));
                    }

                    EXPECT_LE (peak, bound);
                }
            }
        }
    }
}

TEST (TimeVaryingBiquad, ChangesWithRealPolesLeaveTheStateAsJucesFilterWould)
{
    // A Q of 0.3 puts both poles on the real axis: there is no rotation to keep, so the change
    // is the plain write of JUCE's filter, and nothing divides by a zero imaginary part.
    const auto complexPoles = lowPass (48000.0, 3000.0f);
    const auto realPoles = lowPass (48000.0, 3000.0f, 0.3f);

    for (const auto& [from, to] : {std::pair{complexPoles, realPoles}, std::pair{realPoles, complexPoles}})
    {
        TimeVaryingBiquad ours;
        *ours.coefficients = from;
        juce::dsp::IIR::Filter<float> juces (new juce::dsp::IIR::Coefficients<float> (from));

        const auto input = makeInput (Input::uniformNoise, 600, 48000.0, 3);

        for (size_t i = 0; i < input.size(); ++i)
        {
            if (i == 300)
            {
                redesign (ours, to);
                *juces.coefficients = to;
            }

            ASSERT_EQ (ours.processSample (input[i]), juces.processSample (input[i])) << "sample " << i;
        }
    }
}

TEST (TimeVaryingBiquad, ANonFiniteStateIsClearedAndTheFilterRecovers)
{
    for (const auto bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE (bad);
        TimeVaryingBiquad filter;
        *filter.coefficients = lowPass (48000.0, 5000.0f);

        for (int i = 0; i < 100; ++i)
            filter.processSample (0.5f);

        EXPECT_FALSE (filter.resetIfNotFinite());

        filter.processSample (bad);
        filter.processSample (bad);
        EXPECT_TRUE (filter.resetIfNotFinite());

        // Cleared, it is a filter that starts from silence.
        TimeVaryingBiquad fresh;
        *fresh.coefficients = *filter.coefficients;

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (filter.processSample (0.25f), fresh.processSample (0.25f)) << "sample " << i;
    }
}
