// The tape roll-off under automation as fast as a host sends it: a host with sample-accurate
// automation, or a fast modulator, moves the roll-off between a low and a high setting on every
// block of a few samples. Through the real module the output stays finite and bounded, and after
// a hold at one setting it sounds like an instance that held that setting all along.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlockSize = 512;
    constexpr juce::int64 seed = 1404;

    constexpr float lowRolloff = 5.0f;
    constexpr float highRolloff = 100.0f;
    constexpr int alternatingSamples = 24000;   // half a second
    constexpr int holdSamples = 96000;          // two seconds

    // The tape stage gets the full-scale input itself (lanes off, dry at 100 %), and the roll-off
    // keeps its output within 2.91 times its input's peak whatever its automation.
    constexpr float bound = 3.0f;

    // After the hold, what is left of the alternation lies far below the signal.
    constexpr float settledTolerance = 1.0e-5f;

    void setUp (HostedPlugin& plugin)
    {
        plugin.setPlain ("mix_dry", 100.0f);
        plugin.setPlain ("tape_bypass", 0.0f);
        plugin.setPlain ("tape_rolloff", highRolloff);

        for (int lane = 1; lane <= 4; ++lane)
            plugin.setPlain ("lane" + juce::String (lane) + "_enabled", 0.0f);
    }

    /** Empty when every sample of the block is finite and within the bound, else the first bad one. */
    std::string findBadSample (const juce::AudioBuffer<float>& block)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (const auto y = block.getSample (ch, i); ! std::isfinite (y) || std::abs (y) > bound)
                {
                    std::ostringstream text;
                    text << "channel " << ch << ", sample " << i << " is " << y;
                    return text.str();
                }

        return {};
    }
} // namespace

class HostedTapeAutomation : public ::testing::TestWithParam<int>
{
};

TEST_P (HostedTapeAutomation, RolloffAlternatingOnShortBlocksStaysBoundedAndSettles)
{
    const auto blockSize = GetParam();
    SCOPED_TRACE ("blocks of " + std::to_string (blockSize) + ", seed " + std::to_string (seed));

    // Both play the same input; only the first sees the automation.
    HostedPlugin automated (sampleRate, preparedBlockSize), steady (sampleRate, preparedBlockSize);
    ASSERT_TRUE (automated.isValid() && steady.isValid());
    setUp (automated);
    setUp (steady);

    juce::Random noise (seed);
    juce::AudioBuffer<float> automatedOut (2, preparedBlockSize), steadyOut (2, preparedBlockSize);
    juce::MidiBuffer midi;

    // One block of full-scale noise (+-1 at random) through both; returns the automated output.
    const auto play = [&] (int numSamples)
    {
        juce::AudioBuffer<float> a (automatedOut.getArrayOfWritePointers(), 2, numSamples);
        juce::AudioBuffer<float> b (steadyOut.getArrayOfWritePointers(), 2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = noise.nextBool() ? 1.0f : -1.0f;
                a.setSample (ch, i, x);
                b.setSample (ch, i, x);
            }

        automated.process (a, midi);
        steady.process (b, midi);
        return a;
    };

    for (int done = 0, block = 0; done < alternatingSamples; done += blockSize, ++block)
    {
        automated.setPlain ("tape_rolloff", block % 2 == 0 ? lowRolloff : highRolloff);
        const auto problem = findBadSample (play (blockSize));
        ASSERT_EQ (problem, "") << "alternating block " << block;
    }

    automated.setPlain ("tape_rolloff", highRolloff);

    for (int done = 0; done < holdSamples; done += preparedBlockSize)
    {
        const auto problem = findBadSample (play (preparedBlockSize));
        ASSERT_EQ (problem, "") << "block " << done / preparedBlockSize << " of the hold";
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < preparedBlockSize; ++i)
            ASSERT_NEAR (automatedOut.getSample (ch, i), steadyOut.getSample (ch, i), settledTolerance)
                << "channel " << ch << ", sample " << i << " of the last block";
}

INSTANTIATE_TEST_SUITE_P (BlocksOf, HostedTapeAutomation, ::testing::Range (1, 6));
