/*
 * Drives a RepeatLane for the engine tests: a stereo spec, a standard prepare at 48 kHz and 120
 * BPM, a block-by-block render that copies each block's output into two vectors, a probe for the
 * step that trigger() tests, and a finiteness check for buffers.
 */
#include "EngineTestHelpers.h"

#include <cmath>

namespace engine_test
{
juce::dsp::ProcessSpec makeSpec (double rate, juce::uint32 blockSize)
{
    return {rate, blockSize, 2};
}

Render renderLane (RepeatLane& lane, int numSamples, int blockSize, const Signal& input)
{
    Render out;
    out.left.reserve ((size_t)numSamples);
    out.right.reserve ((size_t)numSamples);

    // One buffer is reused for every block; only its first n samples are written and read back.
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block may be short: 1000 samples at 512 gives blocks of 512 and 488.
        const auto n = juce::jmin (blockSize, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            // With an empty Signal the input is silence; the index counts from 0 across the whole
            // render, not per block.
            const auto x = input ? input (start + i) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        lane.process (buffer, n);

        for (int i = 0; i < n; ++i)
        {
            out.left.push_back (buffer.getSample (0, i));
            out.right.push_back (buffer.getSample (1, i));
        }
    }

    return out;
}

void prepareLane (RepeatLane& lane, int subdivision)
{
    lane.prepare (makeSpec());
    lane.setTempo (120.0, sampleRate);
    lane.setSubdivision (subdivision);
}

int probeCurrentStep (RepeatLane& lane)
{
    // Tries each of the 16 steps as the only one switched on; the first candidate whose trigger
    // makes the lane active is the step being tested.
    for (int candidate = 0; candidate < 16; ++candidate)
    {
        for (int i = 0; i < 16; ++i)
            lane.setStep (i, i == candidate);

        lane.trigger();

        if (lane.active)
        {
            // Disabling and re-enabling is what leaves the lane idle before returning.
            lane.setEnabled (false);
            lane.setEnabled (true);
            return candidate;
        }
    }

    return -1;
}

// A single NaN or infinity on any channel gives false; a buffer with no channels or samples gives
// true.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}
} // namespace engine_test
