#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "TimeVaryingBiquad.h"

/**
    Worn-tape colouring for the mixed output.

    Five stages run in a fixed order over the whole block: saturation, wow and
    flutter, hiss, roll-off and drop-outs. Each is controlled by one amount
    (0..1, set in percent) and is skipped entirely while that amount is at or
    below 0.01, so a stage that is off leaves the signal bit for bit unchanged.

    The setters clamp their input and never fail; a non-finite percentage (NaN or
    an infinity) counts as 0, every amount's default, which switches its stage off.

    The amounts may change on every block, however short: whatever their sequence,
    the roll-off's output stays within three times the peak of what reaches it.
    A non-finite input sample does not stay in the roll-off filters; they are
    cleared at the end of the block it reaches them in.

    process() and the setters run on the audio thread and allocate nothing.
    A stage that has not been prepared, or was prepared with a sample rate that is
    not a number from 1 Hz up to about 10.7 GHz, leaves the buffer untouched. At
    any rate it runs at, its drop-outs last a sample at least and keep coming.
*/
class TapeStage
{
public:
    TapeStage();
    ~TapeStage() = default;

    /** Sets up the oscillators, delay lines and filters for the given sample
        rate and ends any running drop-out. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Each setter takes a percentage and stores it divided by 100, clamped to 0..1. */
    void setSaturation (float percent);
    void setWow (float percent);
    void setFlutter (float percent);
    void setHiss (float percent);
    void setRolloff (float percent);
    void setDropout (float percent);

    /** Processes the first numSamples samples of the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

private:
    using DelayLineType = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    void updateRolloffFilters();
    void updateHissFilters();
    void updateLfoRates();

    void processSaturation (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void processWowFlutter (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void processHiss (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void processRolloff (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void processDropouts (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

    double sampleRate = 48000.0;
    float saturation = 0.0f;
    float wow = 0.0f;
    float flutter = 0.0f;
    float hiss = 0.0f;
    float rolloff = 0.0f;
    float dropout = 0.0f;

    juce::dsp::WaveShaper<float> saturator;
    juce::dsp::Oscillator<float> wowLfo;
    juce::dsp::Oscillator<float> flutterLfo;
    DelayLineType delayLineLeft;
    DelayLineType delayLineRight;
    juce::Random random;
    juce::dsp::IIR::Filter<float> hissFilterLeft;
    juce::dsp::IIR::Filter<float> hissFilterRight;
    // The roll-off design follows automation while its filters run, so they carry their state
    // across each change; the hiss design only changes in prepare(), where its filters are reset.
    TimeVaryingBiquad rolloffFilterLeft;
    TimeVaryingBiquad rolloffFilterRight;

    float lastRolloff = -1.0f;
    bool dropoutActive = false;
    int dropoutRemaining = 0;
    int dropoutFadeSamples = 0;
    int dropoutPosition = 0;

    // The delay lines have no channels until prepare(); processing before then
    // would index empty storage, so the stage stays inert until it is prepared.
    bool prepared = false;

    // Lets the tests seed the noise and drop-out generator for reproducible renders.
    friend struct TapeStageTestAccess;

    JUCE_LEAK_DETECTOR (TapeStage)
};
