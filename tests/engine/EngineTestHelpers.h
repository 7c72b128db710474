#pragma once

#include "RepeatLane.h"

#include <functional>
#include <vector>

namespace engine_test
{
constexpr double sampleRate = 48000.0;

/** The set-up the processor hands the engine: stereo, 512-sample blocks. */
juce::dsp::ProcessSpec makeSpec (double rate = sampleRate, juce::uint32 blockSize = 512);

/** Both output channels of a render, sample by sample. */
struct Render
{
    std::vector<float> left, right;
};

using Signal = std::function<float (int sampleIndex)>;

/** Feeds numSamples of input (the same on both channels, indexed from 0 for this
    call) through the lane in blocks of blockSize and returns what it wrote. */
Render renderLane (RepeatLane& lane, int numSamples, int blockSize, const Signal& input = {});

/** A lane prepared at 48 kHz and 120 BPM with the given subdivision. */
void prepareLane (RepeatLane& lane, int subdivision = 2);

/** The step that trigger() currently tests, found by gating every other step off.
    Leaves the lane idle and its pattern all off except the step found; -1 if none. */
int probeCurrentStep (RepeatLane& lane);

/** Whether every sample of every channel is a finite number. */
bool allFinite (const juce::AudioBuffer<float>& buffer);
} // namespace engine_test
