// The tape stage under fast automation, through the processor: random sequences of the six tape
// amounts (and its bypass), each block 1 to 8 samples long, over full-scale input at several
// sample rates. Every output sample stays finite and bounded, and so does a hold of two seconds
// at a steady setting afterwards.
//
// The bound: with the lanes off and the dry mix at 100 %, the tape stage gets the input itself.
// Saturation, the wow and flutter delay and the drop-outs never raise its peak, hiss adds less
// than 0.005, and the roll-off stays within 2.91 times its input's peak whatever its
// automation. Three times full scale leaves room for nothing else.

#include "ProcessorTestSupport.h"

#include "ParameterIDs.h"

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

using namespace ProcessorTest;

namespace
{
    [[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    constexpr juce::int64 baseSeed = 20240612;
    constexpr int preparedBlockSize = 512;
    constexpr int maxAutomatedBlockSize = 8;
    constexpr int automatedBlocks = 3000;
    constexpr double holdSeconds = 2.0;
    constexpr float bound = 3.0f;

    const std::array<const char*, 6> tapeAmounts { ParameterIDs::tapeSaturation, ParameterIDs::tapeWow,
                                                   ParameterIDs::tapeFlutter,    ParameterIDs::tapeHiss,
                                                   ParameterIDs::tapeRolloff,    ParameterIDs::tapeDropout };

    enum class Input { uniformNoise, signNoise, sine };

    const char* nameOf (Input input)
    {
        switch (input)
        {
            case Input::uniformNoise: return "uniform noise";
            case Input::signNoise:    return "sign noise";
            case Input::sine:         return "sine";
        }

        return "";
    }

    /** A full-scale stereo input, generated block by block. */
    class FullScaleInput
    {
    public:
        FullScaleInput (Input k, double rate, juce::Random& random)
            : kind (k), phaseStep (juce::MathConstants<double>::twoPi * (20.0 + random.nextDouble() * (rate * 0.45 - 20.0)) / rate),
              noise (random.nextInt64())
        {
        }

        void fill (juce::AudioBuffer<float>& buffer, int numSamples)
        {
            for (int i = 0; i < numSamples; ++i, ++time)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, next (ch));
        }

    private:
        float next (int channel)
        {
            switch (kind)
            {
                case Input::uniformNoise: return noise.nextFloat() * 2.0f - 1.0f;
                case Input::signNoise:    return noise.nextBool() ? 1.0f : -1.0f;
                case Input::sine:         return (float) std::sin (phaseStep * (double) time + channel);
            }

            return 0.0f;
        }

        Input kind;
        double phaseStep;
        juce::Random noise;
        juce::int64 time = 0;
    };

    /** An amount in percent: often one of the ends or the threshold, otherwise anywhere. */
    float drawAmount (juce::Random& random)
    {
        static constexpr float extremes[] { 0.0f, 1.0f, 1.1f, 2.0f, 99.9f, 100.0f };

        if (random.nextFloat() < 0.4f)
            return extremes[random.nextInt ((int) std::size (extremes))];

        return random.nextFloat() * 100.0f;
    }

    /** Empty when every sample is finite and within the bound, else what the first bad one was. */
    std::string checkBlock (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto y = buffer.getSample (ch, i);

                if (! std::isfinite (y) || std::abs (y) > bound)
                {
                    std::ostringstream text;
                    text << "channel " << ch << ", sample " << i << " is " << y;
                    return text.str();
                }
            }

        return {};
    }

    struct Case
    {
        double rate;
        Input input;
        int repeat;
    };

    std::vector<Case> allCases()
    {
        std::vector<Case> cases;

        for (const auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const auto input : { Input::uniformNoise, Input::signNoise, Input::sine })
                for (int repeat = 0; repeat < 2; ++repeat)
                    cases.push_back ({ rate, input, repeat });

        return cases;
    }

    std::string nameOf (const Case& c)
    {
        std::ostringstream text;
        text << (int) c.rate << "Hz_" << nameOf (c.input) << "_" << c.repeat;
        auto name = text.str();

        for (auto& character : name)
            if (! std::isalnum ((unsigned char) character))
                character = '_';

        return name;
    }

    void PrintTo (const Case& c, std::ostream* os) { *os << nameOf (c); }
} // namespace

//==============================================================================
class TapeAutomationProperty : public ::testing::TestWithParam<Case>
{
};

TEST_P (TapeAutomationProperty, OutputStaysFiniteAndBoundedAndSettles)
{
    const auto& c = GetParam();
    const auto seed = baseSeed + (juce::int64) c.rate * 10 + (int) c.input * 2 + c.repeat;
    SCOPED_TRACE ("seed " + std::to_string (seed));
    juce::Random random (seed);

    Harness h (c.rate, preparedBlockSize);
    h.set (ParameterIDs::mixDry, 100.0f);
    h.set (ParameterIDs::tapeBypass, 0.0f);

    for (int lane = 1; lane <= 4; ++lane)
        h.set (ParameterIDs::laneId (lane, ParameterIDs::enabled), 0.0f);

    FullScaleInput input (c.input, c.rate, random);
    juce::AudioBuffer<float> storage (2, preparedBlockSize);
    juce::MidiBuffer midi;

    const auto play = [&] (int numSamples)
    {
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, numSamples);
        input.fill (block, numSamples);
        h.processor->processBlock (block, midi);
        return checkBlock (block, numSamples);
    };

    // Each block moves some of the amounts (the roll-off more often than the rest) and now and
    // then the bypass, which freezes the stage with whatever it holds.
    for (int block = 0; block < automatedBlocks; ++block)
    {
        for (const auto* id : tapeAmounts)
            if (random.nextFloat() < (std::strcmp (id, ParameterIDs::tapeRolloff) == 0 ? 0.6f : 0.25f))
                h.set (id, drawAmount (random));

        if (random.nextFloat() < 0.02f)
            h.set (ParameterIDs::tapeBypass, random.nextBool() ? 1.0f : 0.0f);

        const auto problem = play (1 + random.nextInt (maxAutomatedBlockSize));
        ASSERT_EQ (problem, "") << "automated block " << block;
    }

    // Automation stops at a steady setting of every amount, with the stage on.
    for (const auto* id : tapeAmounts)
        h.set (id, drawAmount (random));

    h.set (ParameterIDs::tapeBypass, 0.0f);

    for (int done = 0; done < (int) (c.rate * holdSeconds); done += preparedBlockSize)
    {
        const auto problem = play (preparedBlockSize);
        ASSERT_EQ (problem, "") << "block " << done / preparedBlockSize << " of the hold";
    }
}

INSTANTIATE_TEST_SUITE_P (Random, TapeAutomationProperty, ::testing::ValuesIn (allCases()),
                          [] (const auto& testInfo) { return nameOf (testInfo.param); });
