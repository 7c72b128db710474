#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace TestSignal
{
    /** Fills the buffer with a stereo test signal that differs per channel, stays within 0.75 and
        never repeats within a few seconds; firstSample is the signal's time at the first sample. */
    inline void fill (juce::AudioBuffer<float>& buffer, juce::int64 firstSample)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = (double) (firstSample + i);
                buffer.setSample (channel, i, (float) (0.5 * std::sin (t * (0.013 + 0.004 * channel)) + 0.25 * std::sin (t * 0.0007)));
            }
    }
} // namespace TestSignal
