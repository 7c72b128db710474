#include "TapeStage.h"

#include "FiniteValue.h"

#include <cmath>
#include <limits>

namespace
{
// A stage whose amount is at or below this is skipped and leaves the signal untouched.
constexpr float stageThreshold = 0.01f;
constexpr float filterQ = 0.707f;
constexpr float hissCutoffHz = 15000.0f;
constexpr float wowRestHz = 0.1f;
constexpr float flutterRestHz = 5.0f;
constexpr int lfoTableSize = 128;

// Every amount starts at 0, and a percentage that is not a finite number counts as that default.
constexpr float defaultPercent = 0.0f;

float percentToAmount (float percent)
{
    return juce::jlimit (0.0f, 1.0f, finiteOr (percent, defaultPercent) / 100.0f);
}

float getRolloffCutoff (float rolloff)
{
    return juce::jlimit (2000.0f, 20000.0f, 20000.0f - rolloff * 18000.0f);
}

// A low-pass designed at or above Nyquist is unstable and fills the output with NaN,
// which the 15 kHz hiss filter and the upper roll-off settings would be at sample
// rates of 40 kHz and below. Those cutoffs are held 2 % below Nyquist; every cutoff
// below that keeps its own design.
constexpr double highestCutoffRatio = 0.49;

float limitBelowNyquist (float cutoff, double sampleRate)
{
    return juce::jmin (cutoff, (float)(sampleRate * highestCutoffRatio));
}

constexpr double maxDelaySeconds = 0.1;
constexpr double dropoutFadeSeconds = 0.005;
constexpr double shortestDropoutSeconds = 0.01;
constexpr double longestDropoutSeconds = 0.1;

// Below one sample a second the oscillators' phase step outgrows their cycle so far that JUCE's
// phase wrap, which takes off one cycle at a time, turns for ages or for good. Above the highest
// rate the delay lines would outgrow what JUCE's delay line can count in: it wraps its positions
// by adding its length to them, in an int. At either side the stage stays inert, as without a rate.
constexpr double lowestSampleRate = 1.0;
constexpr double highestSampleRate = (double)(std::numeric_limits<int>::max() / 2 - 2) / maxDelaySeconds;
} // namespace

//==============================================================================
TapeStage::TapeStage() : saturator{[] (float x) { return std::tanh (x); }}
{
    wowLfo.initialise ([] (float x) { return std::sin (x); }, lfoTableSize);
    flutterLfo.initialise ([] (float x) { return std::sin (x); }, lfoTableSize);

    // The filters of a pair always share one coefficient set. It is made here
    // once, and every later design is written into it in place, so neither
    // prepare() nor process() has to allocate or release a set.
    hissFilterRight.coefficients = hissFilterLeft.coefficients;
    rolloffFilterRight.coefficients = rolloffFilterLeft.coefficients;
}

void TapeStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Without a sample rate it can run at, nothing can be designed; the stage stays inert.
    prepared = spec.sampleRate >= lowestSampleRate && spec.sampleRate <= highestSampleRate;

    if (!prepared)
        return;

    sampleRate = spec.sampleRate;

    wowLfo.prepare (spec);
    flutterLfo.prepare (spec);
    wowLfo.setFrequency (wowRestHz);
    flutterLfo.setFrequency (flutterRestHz);

    // Each line only ever uses its channel 0, so it needs at least that one.
    auto lineSpec = spec;
    lineSpec.numChannels = juce::jmax (1u, spec.numChannels);
    const auto maxDelay = juce::jmax (0, (int)(sampleRate * maxDelaySeconds));

    for (auto* line : {&delayLineLeft, &delayLineRight})
    {
        line->prepare (lineSpec);
        line->setMaximumDelayInSamples (maxDelay);
        line->reset();
    }

    updateHissFilters();
    updateRolloffFilters();
    rolloffFilterLeft.reset();
    rolloffFilterRight.reset();

    // The design above follows the amount as it is now, which may differ from the
    // one last processed; forgetting that one makes the next processed block design
    // for its own amount instead of keeping a stale filter.
    lastRolloff = -1.0f;

    dropoutActive = false;
    dropoutRemaining = 0;
    dropoutPosition = 0;
    dropoutFadeSamples = (int)(sampleRate * dropoutFadeSeconds);
}

void TapeStage::updateHissFilters()
{
    *hissFilterLeft.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (
        sampleRate, limitBelowNyquist (hissCutoffHz, sampleRate), filterQ);
    hissFilterLeft.reset();
    hissFilterRight.reset();
}

void TapeStage::updateRolloffFilters()
{
    const auto cutoff = limitBelowNyquist (getRolloffCutoff (rolloff), sampleRate);
    const auto design = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sampleRate, cutoff, filterQ);

    // Automation may move the design every few samples while the filters hold a signal.
    // Each filter carries its state over to the new design, which keeps the output within
    // 2.91 times the peak of the input for any sequence of these designs at any sample rate
    // (the bound of the carried state over every cutoff from 2 kHz up to 0.49 of the rate);
    // written over the old state instead, designs alternating on blocks of a few samples
    // grow without bound. Both carry before the shared set changes.
    rolloffFilterLeft.carryStateTo (design);
    rolloffFilterRight.carryStateTo (design);

    // Written in place into the pair's shared set: process() redesigns this on
    // the audio thread, where a new set would be allocated and the old one freed.
    *rolloffFilterLeft.coefficients = design;
}

void TapeStage::updateLfoRates()
{
    wowLfo.setFrequency (wow * 2.9f + 0.1f);
    flutterLfo.setFrequency (flutter * 15.0f + 5.0f);
}

//==============================================================================
void TapeStage::setSaturation (float percent)
{
    saturation = percentToAmount (percent);
}
void TapeStage::setWow (float percent)
{
    wow = percentToAmount (percent);
}
void TapeStage::setFlutter (float percent)
{
    flutter = percentToAmount (percent);
}
void TapeStage::setHiss (float percent)
{
    hiss = percentToAmount (percent);
}
void TapeStage::setRolloff (float percent)
{
    rolloff = percentToAmount (percent);
}
void TapeStage::setDropout (float percent)
{
    dropout = percentToAmount (percent);
}

//==============================================================================
void TapeStage::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    juce::ScopedNoDenormals noDenormals;

    if (!prepared)
        return;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());

    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);

    if (saturation > stageThreshold)
        processSaturation (buffer, numChannels, numSamples);

    if (wow > stageThreshold || flutter > stageThreshold)
        processWowFlutter (buffer, numChannels, numSamples);

    if (hiss > stageThreshold)
        processHiss (buffer, numChannels, numSamples);

    if (rolloff > stageThreshold)
        processRolloff (buffer, numChannels, numSamples);

    if (dropout > stageThreshold)
        processDropouts (buffer, numChannels, numSamples);
}

void TapeStage::processSaturation (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const auto drive = saturation * 4.0f + 1.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), drive, numSamples);

    juce::dsp::AudioBlock<float> block (buffer);
    saturator.process (juce::dsp::ProcessContextReplacing<float> (block));

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), 1.0f / drive, numSamples);
}

void TapeStage::processWowFlutter (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    updateLfoRates();

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = wowLfo.processSample (0.0f) * wow * 0.02f;
        const auto f = flutterLfo.processSample (0.0f);
        const auto delay = juce::jlimit (1.0f, 100.0f, (f * flutter * 0.01f + w + 1.0f) * 5.0f);

        delayLineLeft.pushSample (0, left[i]);
        left[i] = delayLineLeft.popSample (0, delay);

        if (right != nullptr)
        {
            delayLineRight.pushSample (0, right[i]);
            right[i] = delayLineRight.popSample (0, delay);
        }
    }
}

void TapeStage::processHiss (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const auto level = juce::Decibels::decibelsToGain (hiss * 4.0f - 60.0f);

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto noise = (random.nextFloat() * 2.0f - 1.0f) * level;
        const auto l = hissFilterLeft.processSample (noise);
        const auto r = hissFilterRight.processSample (noise);

        left[i] += l;

        if (right != nullptr)
            right[i] += r;
    }
}

void TapeStage::processRolloff (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // Redesigning only on a real change keeps the filter steady while the
    // parameter sits still.
    if (std::abs (rolloff - lastRolloff) > 0.001f)
    {
        updateRolloffFilters();
        lastRolloff = rolloff;
    }

    auto* left = buffer.getWritePointer (0);

    if (numChannels < 2)
    {
        for (int i = 0; i < numSamples; ++i)
            left[i] = rolloffFilterLeft.processSample (left[i]);
    }
    else
    {
        // Both channels in one loop, so that the two independent filters overlap.
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = rolloffFilterLeft.processSample (left[i]);
            right[i] = rolloffFilterRight.processSample (right[i]);
        }
    }

    // A non-finite input sample leaves a recursive filter's state non-finite for good, and
    // every later output with it. Cleared at the end of the block, the filter recovers with
    // the next one. Automation alone never needs this: the carried state stays bounded.
    rolloffFilterLeft.resetIfNotFinite();
    rolloffFilterRight.resetIfNotFinite();
}

void TapeStage::processDropouts (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // At a few hundred samples a second the lengths round down to a sample or none and the fades
    // to none. A drop-out still lasts a sample at least, so that it ends, and a new one can start.
    const auto minLength = juce::jmax (1, (int)(sampleRate * shortestDropoutSeconds));
    const auto maxLength = juce::jmax (minLength + 1, (int)(sampleRate * longestDropoutSeconds));
    const auto fade = dropoutFadeSamples;
    float* channels[2] = {buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr};

    for (int i = 0; i < numSamples; ++i)
    {
        if (!dropoutActive && dropoutRemaining == 0)
        {
            if (dropout * 0.001f > random.nextFloat())
            {
                dropoutRemaining = random.nextInt (juce::Range<int> (minLength, maxLength));
                dropoutActive = true;
                dropoutPosition = 0;
            }
        }

        if (!dropoutActive)
            continue;

        float g;

        // The drop-out fades out over its first fade samples and back in over its last. Without
        // fades it is silent throughout; the fade-in's quotient is only reached with a fade.
        if (dropoutPosition < fade)
            g = 1.0f - (float)dropoutPosition / (float)fade;
        else if (dropoutRemaining > fade || fade <= 0)
            g = 0.0f;
        else
            g = (float)juce::jmax (0, fade - dropoutRemaining) / (float)fade;

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= g;

        ++dropoutPosition;

        if (--dropoutRemaining <= 0)
        {
            dropoutActive = false;
            dropoutPosition = 0;
            dropoutRemaining = 0;
        }
    }
}
