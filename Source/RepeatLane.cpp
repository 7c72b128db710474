#include "RepeatLane.h"

#include "FiniteValue.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int maxPatternSteps = 16;
constexpr double ringSeconds = 5.0;
constexpr double fadeSeconds = 0.005;

// The longest stretch the lane counts in samples is a repeat of the longest subdivision (a
// quarter note at 20 BPM, 3 s) read two octaves down, at a quarter of the speed: 12 s. Up to this
// rate every count it keeps in an int fits: the ring, a repeat's spacing with its swing and a
// repeat's play length. Above it the lane gets no ring, as without a rate, and its tempo is
// worked out at this rate.
constexpr double longestCountedSeconds = 60.0 / 20.0 / 0.25;
constexpr double highestSampleRate = (double)(std::numeric_limits<int>::max() / (int)longestCountedSeconds);

// Beats per step for the subdivision indices "1/4" .. "1/16T"; any other
// index falls back to a quarter beat.
double getStepBeats (int subdivisionIndex)
{
    switch (subdivisionIndex)
    {
    case 0:
        return 1.0;
    case 1:
        return 0.5;
    case 2:
        return 0.25;
    case 3:
        return 0.125;
    case 4:
        return 0.3333333333333333;
    case 5:
        return 0.16666666666666666;
    default:
        return 0.25;
    }
}

float semitonesToRatio (float semitones)
{
    return std::pow (2.0f, semitones / 12.0f);
}
} // namespace

//==============================================================================
void RepeatLane::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive finite number, or too high to count in, gets no ring, which
    // leaves the lane silent.
    const auto usable = spec.sampleRate > 0.0 && spec.sampleRate <= highestSampleRate;
    sampleRate = usable ? spec.sampleRate : 0.0;
    captureBufferSize = juce::jmax (0, (int)(sampleRate * ringSeconds));

    if (captureBuffer.getNumChannels() != 2 || captureBuffer.getNumSamples() != captureBufferSize)
        captureBuffer.setSize (2, captureBufferSize);

    captureBuffer.clear();
    writePosition = 0;
    fadeSamples = juce::jmax (0, (int)(sampleRate * fadeSeconds));

    setTempo (bpm, sampleRate);
    reset();
}

void RepeatLane::reset()
{
    captureBuffer.clear();
    writePosition = 0;

    active = false;
    repeatCount = 0;
    samplesUntilNextRepeat = 0;
    segmentLength = 0;
    playPosition = 0.0;
    repeatGain = 1.0f;
    envelope = 0.0f;
    fadeInRemaining = 0;
    releaseActive = false;
    releaseRemaining = 0;
    releaseStartLevel = 0.0f;
    crossfadeActive = false;
    crossfadeRemaining = 0;
    lastOutputLeft = 0.0f;
    lastOutputRight = 0.0f;
}

//==============================================================================
void RepeatLane::trigger()
{
    // Without a ring there is nothing to capture.
    if (captureBufferSize <= 0)
        return;

    if (!enabled || !stepPattern[currentStep])
        return;

    if (!(random.nextFloat() < probability))
        return;

    if (active && repeatCount < repeats)
    {
        // A burst with repeats still to come glides from its held output into
        // the new one instead of fading in from silence.
        releaseRemaining = 0;
        releaseActive = false;
        crossfadeActive = true;
        crossfadeRemaining = fadeSamples;
    }
    else
    {
        releaseActive = false;
        releaseRemaining = 0;
        fadeInRemaining = fadeSamples;
        envelope = 0.0f;
    }

    repeatCount = 0;
    playPosition = 0.0;
    active = true;
    repeatGain = 1.0f;

    segmentLength = juce::jmin (captureBufferSize, (int)repeatLengthSamples);
    segmentStart = (writePosition - segmentLength + captureBufferSize) % captureBufferSize;

    samplesUntilNextRepeat = getSwingOffset (0);
}

//==============================================================================
int RepeatLane::getSwingOffset (int repeatIndex) const
{
    if (repeatIndex % 2 != 0)
        return 0;

    // Swing maps to a ratio of 0.5 .. 0.66 of which only the part above one half
    // delays the repeat; the arithmetic is kept in this form so that the rounding
    // of the truncated result stays exactly as it has always been.
    return (int)(((double)swing * 0.16 + 0.5 - 0.5) * repeatLengthSamples);
}

float RepeatLane::getFadeGain (int position, int length, bool fadeIn)
{
    if (length <= 0)
        return 1.0f;

    const auto ramp = juce::jlimit (0.0f, 1.0f, (float)position / (float)length);
    return fadeIn ? ramp : 1.0f - ramp;
}

double RepeatLane::getPlayLength() const
{
    return (double)segmentLength / juce::jmax (0.001, (double)pitchRatio);
}

void RepeatLane::startNextRepeat()
{
    playPosition = 0.0;

    if (repeatCount > 0)
        repeatGain *= decay;

    auto semitones = pitch;

    if (pitchRandEnabled)
    {
        auto offset = random.nextFloat() * (pitchRandMax - pitchRandMin) + pitchRandMin;

        if (pitchRandQuantize)
            offset = std::round (offset);

        semitones = juce::jlimit (-24.0f, 24.0f, offset + pitch);
    }

    pitchRatio = semitonesToRatio (semitones);
    samplesUntilNextRepeat = (int)repeatLengthSamples + getSwingOffset (repeatCount);
    ++repeatCount;
}

//==============================================================================
void RepeatLane::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (!enabled)
        return;

    const auto numChannels = buffer.getNumChannels();
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());

    if (numChannels <= 0 || numSamples <= 0)
        return;

    // An unprepared lane has no ring to record into or play from. It still owns the buffer's
    // content, which is otherwise the input and would pass through as the lane's output.
    if (captureBufferSize <= 0)
    {
        buffer.clear (0, numSamples);
        return;
    }

    auto* outLeft = buffer.getWritePointer (0);
    auto* outRight = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The whole block is recorded before any output is written, so a trigger in
    // this block can already capture it. A single channel feeds both sides.
    record (outLeft, outRight != nullptr ? outRight : outLeft, numSamples);

    // Whether the burst plays is decided once for the whole block.
    if (active && (repeatCount < repeats || samplesUntilNextRepeat > 0))
        renderBurst (outLeft, outRight, numSamples);
    else
        renderSilenceOrRelease (buffer, outLeft, outRight, numSamples);
}

void RepeatLane::record (const float* left, const float* right, int numSamples)
{
    // Copied in at most two runs, split where the ring wraps.
    for (int done = 0; done < numSamples;)
    {
        const auto chunk = juce::jmin (numSamples - done, captureBufferSize - writePosition);
        juce::FloatVectorOperations::copy (captureBuffer.getWritePointer (0, writePosition), left + done, chunk);
        juce::FloatVectorOperations::copy (captureBuffer.getWritePointer (1, writePosition), right + done, chunk);

        done += chunk;
        writePosition += chunk;

        if (writePosition >= captureBufferSize)
            writePosition = 0;
    }
}

void RepeatLane::renderBurst (float* outLeft, float* outRight, int numSamples)
{
    const auto* ringLeft = captureBuffer.getReadPointer (0);
    const auto* ringRight = captureBuffer.getReadPointer (1);

    // Pan gains depend only on pan, ping-pong and the parity of repeatCount, so
    // they are worked out here and again at each repeat start.
    float panLeft = 0.0f, panRight = 0.0f;

    auto updatePanGains = [this, &panLeft, &panRight]
    {
        auto panValue = pan;

        if (pingPong)
            panValue = juce::jlimit (-1.0f, 1.0f, pan + ((repeatCount % 2 != 0) ? 0.5f : -0.5f));

        const auto angle = (panValue + 1.0f) * 3.1415927f * 0.25f;
        panLeft = std::cos (angle);
        panRight = std::sin (angle);
    };

    // The repeat's length and edge-fade width change only at a repeat start.
    double playLength = 0.0;
    int n = 0, w = 0;

    auto updateRepeatShape = [this, &playLength, &n, &w]
    {
        playLength = getPlayLength();
        n = (int)playLength;
        w = juce::jmin (fadeSamples, n / 2);
    };

    updatePanGains();
    updateRepeatShape();

    for (int j = 0; j < numSamples; ++j)
    {
        if (samplesUntilNextRepeat <= 0 && repeatCount < repeats)
        {
            startNextRepeat();
            updatePanGains();
            updateRepeatShape();
        }

        float left = 0.0f, right = 0.0f;

        if (playPosition < playLength)
        {
            auto pos = (double)pitchRatio * playPosition;

            if (reverse)
                pos = (double)(segmentLength - 1) - pos;

            pos = juce::jlimit (0.0, (double)(segmentLength - 1), pos);

            const auto whole = (int)pos;
            auto i0 = segmentStart + whole;

            if (i0 >= captureBufferSize)
                i0 -= captureBufferSize;

            // The neighbour is always the next ring index, also when reading backwards.
            const auto i1 = (i0 + 1 < captureBufferSize) ? i0 + 1 : 0;
            const auto frac = (float)(pos - (double)whole);

            const auto s0 = ringLeft[i0] + (ringLeft[i1] - ringLeft[i0]) * frac;
            const auto s1 = ringRight[i0] + (ringRight[i1] - ringRight[i0]) * frac;

            // Each repeat fades in and out over at most fadeSamples, and over at
            // most half its own length when it is short.
            const auto p = (int)playPosition;
            auto g = 1.0f;

            if (w > 0)
            {
                if (p < w)
                    g = getFadeGain (p, w, true);
                else if (p > n - w - 1)
                    g = getFadeGain (p - n + w, w, false);
            }

            const auto amp = repeatGain * volume;
            left = s0 * g * amp * panLeft;
            right = s1 * g * amp * panRight;

            playPosition += 1.0;
        }

        auto gIn = 1.0f;

        if (fadeInRemaining > 0)
        {
            gIn = 1.0f - (float)fadeInRemaining / (float)fadeSamples;
            --fadeInRemaining;
        }

        envelope = gIn;
        left *= gIn;
        right *= gIn;

        if (crossfadeActive && crossfadeRemaining > 0)
        {
            const auto o = 1.0f - (float)crossfadeRemaining / (float)fadeSamples;
            --crossfadeRemaining;
            left = o * left + (1.0f - o) * lastOutputLeft;
            right = o * right + (1.0f - o) * lastOutputRight;

            if (crossfadeRemaining == 0)
                crossfadeActive = false;
        }

        lastOutputLeft = left;
        lastOutputRight = right;
        outLeft[j] = left;

        if (outRight != nullptr)
            outRight[j] = right;

        --samplesUntilNextRepeat;
    }
}

void RepeatLane::renderSilenceOrRelease (juce::AudioBuffer<float>& buffer, float* outLeft, float* outRight,
                                         int numSamples)
{
    if (envelope > 0.0001f && !releaseActive)
    {
        releaseActive = true;
        releaseRemaining = fadeSamples;
        releaseStartLevel = envelope;
    }

    if (releaseActive && releaseRemaining > 0)
    {
        // The release ramps the last output sample down, held constant, so a
        // burst that is cut off does not click.
        int j = 0;

        for (; releaseRemaining > 0 && j < numSamples; ++j)
        {
            const auto g = (float)releaseRemaining / (float)fadeSamples * releaseStartLevel;
            outLeft[j] = g * lastOutputLeft;

            if (outRight != nullptr)
                outRight[j] = g * lastOutputRight;

            envelope = g;
            --releaseRemaining;
        }

        for (; j < numSamples; ++j)
        {
            outLeft[j] = 0.0f;

            if (outRight != nullptr)
                outRight[j] = 0.0f;
        }

        if (releaseRemaining == 0)
        {
            releaseActive = false;
            lastOutputLeft = 0.0f;
            lastOutputRight = 0.0f;
            envelope = 0.0f;
        }
    }
    else
    {
        buffer.clear();
        envelope = 0.0f;
        lastOutputLeft = 0.0f;
        lastOutputRight = 0.0f;
    }
}

float RepeatLane::getProgress() const
{
    if (!active || segmentLength == 0)
        return 0.0f;

    const auto playLength = getPlayLength();

    if (playLength <= 0.0)
        return 0.0f;

    return (float)juce::jlimit (0.0, 1.0, playPosition / playLength);
}

//==============================================================================
void RepeatLane::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;

    if (!shouldBeEnabled)
    {
        active = false;
        repeatCount = 0;
    }
}

void RepeatLane::setSubdivision (int index)
{
    subdivision = juce::jlimit (0, 5, index);
    setTempo (bpm, sampleRate);
}

void RepeatLane::setRepeats (int numRepeats)
{
    repeats = juce::jlimit (1, 16, numRepeats);
}
void RepeatLane::setDecay (float percent)
{
    decay = juce::jlimit (0.0f, 100.0f, finiteOr (percent, defaultDecayPercent)) / 100.0f;
}
void RepeatLane::setVolume (float percent)
{
    volume = juce::jlimit (0.0f, 100.0f, finiteOr (percent, defaultVolumePercent)) / 100.0f;
}
void RepeatLane::setPan (float percent)
{
    pan = juce::jlimit (-1.0f, 1.0f, finiteOr (percent, defaultPanPercent) / 100.0f);
}
void RepeatLane::setProbability (float percent)
{
    probability = juce::jlimit (0.0f, 1.0f, finiteOr (percent, defaultProbabilityPercent) / 100.0f);
}
void RepeatLane::setSwing (float percent)
{
    swing = juce::jlimit (0.0f, 1.0f, finiteOr (percent, defaultSwingPercent) / 100.0f);
}

void RepeatLane::setPitch (float semitones)
{
    pitch = juce::jlimit (-12.0f, 12.0f, finiteOr (semitones, defaultSemitones));

    // Without randomisation a pitch change reaches the repeat that is playing.
    if (!pitchRandEnabled)
        pitchRatio = semitonesToRatio (pitch);
}

void RepeatLane::setPitchRandEnabled (bool shouldBeEnabled)
{
    pitchRandEnabled = shouldBeEnabled;

    if (!shouldBeEnabled)
        pitchRatio = semitonesToRatio (pitch);
}

void RepeatLane::setPitchRandMin (float semitones)
{
    pitchRandMin = juce::jlimit (-12.0f, 12.0f, finiteOr (semitones, defaultSemitones));
}
void RepeatLane::setPitchRandMax (float semitones)
{
    pitchRandMax = juce::jlimit (-12.0f, 12.0f, finiteOr (semitones, defaultSemitones));
}
void RepeatLane::setPitchRandQuantize (bool shouldQuantize)
{
    pitchRandQuantize = shouldQuantize;
}
void RepeatLane::setPingPong (bool shouldPingPong)
{
    pingPong = shouldPingPong;
}
void RepeatLane::setReverse (bool shouldReverse)
{
    reverse = shouldReverse;
}

void RepeatLane::setEuclideanEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == euclideanEnabled)
        return;

    euclideanEnabled = shouldBeEnabled;

    // Turning the mode off keeps the generated steps until the hand-set ones
    // are pushed again.
    if (euclideanEnabled)
        regenerateEuclideanPattern();
}

void RepeatLane::setEuclideanPulses (int pulses)
{
    pulses = juce::jlimit (1, 16, pulses);

    if (pulses == euclideanPulses)
        return;

    euclideanPulses = pulses;

    if (euclideanEnabled)
        regenerateEuclideanPattern();
}

void RepeatLane::setEuclideanSteps (int steps)
{
    steps = juce::jlimit (2, 16, steps);

    if (steps == euclideanSteps)
        return;

    euclideanSteps = steps;

    if (euclideanEnabled)
        regenerateEuclideanPattern();
}

void RepeatLane::setStep (int index, bool on)
{
    if (index >= 0 && index < maxPatternSteps)
        stepPattern[index] = on;
}

void RepeatLane::regenerateEuclideanPattern()
{
    generateEuclideanPattern (juce::jmin (euclideanPulses, euclideanSteps), euclideanSteps, stepPattern);
}

//==============================================================================
void RepeatLane::setTempo (double newBpm, double newSampleRate)
{
    newBpm = finiteOr (newBpm, defaultBpm);
    newBpm = newBpm < 20.0 ? 20.0 : juce::jmin (999.0, newBpm);
    newSampleRate = juce::jlimit (1.0, highestSampleRate, finiteOr (newSampleRate, defaultSampleRate));

    bpm = newBpm;
    sampleRate = newSampleRate;
    repeatLengthSamples = getSubdivisionSamples (subdivision, bpm, sampleRate);
}

double RepeatLane::getSubdivisionSamples (int subdivisionIndex, double bpmValue, double sampleRateValue)
{
    const auto beat = 60.0 / bpmValue * sampleRateValue;

    switch (subdivisionIndex)
    {
    case 0:
        return beat;
    case 1:
        return beat * 0.5;
    case 2:
        return beat * 0.25;
    case 3:
        return beat * 0.125;
    case 4:
        return beat / 3.0;
    case 5:
        return beat / 6.0;
    default:
        return beat * 0.25;
    }
}

void RepeatLane::updateStep (double ppqPosition, int subdivisionIndex)
{
    const auto stepBeats = getStepBeats (subdivisionIndex);
    const auto stepCount = (euclideanEnabled && euclideanSteps > 0) ? euclideanSteps : maxPatternSteps;

    // Truncation, not flooring: step 0 also covers the step length before PPQ 0. The step count
    // is taken off in floating point, so a position too far out for an int still finds its step.
    const auto k = std::trunc (finiteOr (ppqPosition / stepBeats, 0.0));
    auto step = (int)std::fmod (k, (double)stepCount);

    if (step < 0)
        step += stepCount;

    currentStep = step;
}

//==============================================================================
void RepeatLane::generateEuclideanPattern (int pulses, int steps, bool (&out)[16])
{
    for (auto& entry : out)
        entry = false;

    if (steps <= 0 || pulses <= 0)
        return;

    if (pulses >= steps)
    {
        for (int i = 0; i < juce::jmin (steps, maxPatternSteps); ++i)
            out[i] = true;

        return;
    }

    // The working storage holds 16 sequences of 16 entries; more steps than
    // that would run past it, so the pattern is built over at most 16 steps.
    steps = juce::jmin (steps, maxPatternSteps);

    bool sequences[maxPatternSteps][maxPatternSteps]{};
    int lengths[maxPatternSteps]{};

    auto a = pulses;
    auto b = steps - pulses;
    auto total = steps;

    for (int i = 0; i < total; ++i)
    {
        sequences[i][0] = i < a;
        lengths[i] = 1;
    }

    while (b > 1)
    {
        const auto m = juce::jmin (a, b);

        for (int k = 0; k < m; ++k)
        {
            auto& target = sequences[k];
            const auto& source = sequences[a + k];

            for (int e = 0; e < lengths[a + k]; ++e)
                target[lengths[k] + e] = source[e];

            lengths[k] += lengths[a + k];
        }

        const auto r = total - 2 * m;

        // Unpaired B sequences move up behind the paired ones; unpaired A
        // sequences already stand there.
        if (b > a)
        {
            for (int i = 0; i < r; ++i)
            {
                const auto from = a + m + i;
                const auto to = m + i;

                for (int e = 0; e < lengths[from]; ++e)
                    sequences[to][e] = sequences[from][e];

                lengths[to] = lengths[from];
            }
        }

        total = m + r;
        a = m;
        b = r;
    }

    int written = 0;

    for (int i = 0; i < total && written < maxPatternSteps; ++i)
        for (int e = 0; e < lengths[i] && written < maxPatternSteps; ++e)
            out[written++] = sequences[i][e];
}
