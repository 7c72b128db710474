#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/**
    One lane of the repeat engine.

    While enabled, the lane records its input into a five-second stereo ring.
    A trigger captures the last subdivision of that ring and replays it as a
    burst of 1 to 16 repeats spaced one subdivision apart (plus swing), each
    with its own decay gain, read rate, pan and short edge fades. The burst
    replaces the input in the buffer handed to process().

    Every setter clamps its input to the documented range and never fails. A
    non-finite input (NaN or an infinity) counts as the setting's default: decay
    90 %, volume 100 %, pan 0, probability 100 %, swing 0, pitch and both random
    pitch bounds 0 semitones; setTempo() takes 120 BPM and 48 kHz for a
    non-finite tempo or sample rate, and updateStep() takes PPQ 0 for a position
    that is not a finite number.

    Everything except prepare() runs on the audio thread and allocates nothing.
    A lane that has not been prepared, or was prepared with a sample rate that is
    not a positive finite number or lies above about 179 MHz (where its sample
    counts would outgrow an int), ignores trigger() and writes silence in process().
*/
class RepeatLane
{
public:
    RepeatLane() = default;

    //==============================================================================
    /** Sizes the ring to five seconds at the given sample rate and clears the play
        state. Only the sample rate is used; the ring is always stereo. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the ring and the play state without resizing anything. */
    void reset();

    /** Starts (or restarts with a crossfade) a burst, if the lane is enabled, the
        current step is on and the probability draw passes. */
    void trigger();

    /** Records the first numSamples samples of the buffer into the ring, then
        overwrites them with the lane's output (or silence when it does not play). */
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    /** Play position within the current repeat, 0 to 1. */
    float getProgress() const;

    //==============================================================================
    /** Turning the lane off stops a running burst at once. */
    void setEnabled (bool shouldBeEnabled);
    /** Subdivision index 0..5 ("1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"). */
    void setSubdivision (int index);
    /** Repeats per burst, 1..16. */
    void setRepeats (int numRepeats);
    /** Decay per repeat in percent, 0..100. */
    void setDecay (float percent);
    /** Output volume in percent, 0..100. */
    void setVolume (float percent);
    /** Pan in percent, -100 (left) .. 100 (right). */
    void setPan (float percent);
    /** Chance in percent that a trigger starts a burst. */
    void setProbability (float percent);
    /** Swing in percent, 0..100. */
    void setSwing (float percent);
    /** Base pitch in semitones, -12..12. */
    void setPitch (float semitones);
    void setPitchRandEnabled (bool shouldBeEnabled);
    /** Lower end of the random pitch offset in semitones, -12..12. */
    void setPitchRandMin (float semitones);
    /** Upper end of the random pitch offset in semitones, -12..12. */
    void setPitchRandMax (float semitones);
    void setPitchRandQuantize (bool shouldQuantize);
    void setPingPong (bool shouldPingPong);
    void setReverse (bool shouldReverse);
    void setEuclideanEnabled (bool shouldBeEnabled);
    /** Euclidean pulses, 1..16. */
    void setEuclideanPulses (int pulses);
    /** Euclidean steps, 2..16. */
    void setEuclideanSteps (int steps);
    /** Sets one entry of the hand-set step pattern; indices outside 0..15 are ignored. */
    void setStep (int index, bool on);

    /** Stores the tempo (clamped to 20..999 BPM) and the sample rate (clamped to
        1 Hz .. about 179 MHz) and recomputes the subdivision length. */
    void setTempo (double newBpm, double newSampleRate);

    /** Moves the current step to the host's PPQ position, one step per subdivision. Positions
        too far out for the step count to fit an int still find their step. */
    void updateStep (double ppqPosition, int subdivisionIndex);

    /** Fills the step pattern from the Euclidean pulses and steps. */
    void regenerateEuclideanPattern();

    //==============================================================================
    /** Length of one subdivision in samples, unrounded and unclamped. */
    static double getSubdivisionSamples (int subdivisionIndex, double bpm, double sampleRate);

    /** Spreads pulses as evenly as possible over steps (Bjorklund, grouping form).
        Writes all 16 entries: entries at and beyond steps are false. */
    static void generateEuclideanPattern (int pulses, int steps, bool (&out)[16]);

    //==============================================================================
    // The processor reads these three directly for its MIDI idle test and for the
    // repeating flag it publishes to the editor: the lane is repeating while it is
    // active and repeatCount < repeats.

    /** A burst has been triggered; stays true after the burst has ended. */
    bool active = false;
    /** Repeats per burst, 1..16 (set through setRepeats). */
    int repeats = 4;
    /** Repeats started since the last trigger. */
    int repeatCount = 0;

private:
    //==============================================================================
    int getSwingOffset (int repeatIndex) const;
    static float getFadeGain (int position, int length, bool fadeIn);
    void startNextRepeat();
    double getPlayLength() const;
    void record (const float* left, const float* right, int numSamples);
    void renderBurst (float* outLeft, float* outRight, int numSamples);
    void renderSilenceOrRelease (juce::AudioBuffer<float>& buffer, float* outLeft, float* outRight, int numSamples);

    //==============================================================================
    // The settings' defaults, in the units the setters take them in.
    static constexpr float defaultDecayPercent = 90.0f;
    static constexpr float defaultVolumePercent = 100.0f;
    static constexpr float defaultPanPercent = 0.0f;
    static constexpr float defaultProbabilityPercent = 100.0f;
    static constexpr float defaultSwingPercent = 0.0f;
    static constexpr float defaultSemitones = 0.0f;
    static constexpr double defaultBpm = 120.0;
    static constexpr double defaultSampleRate = 48000.0;

    bool enabled = true;
    int subdivision = 2;
    float decay = defaultDecayPercent / 100.0f;
    float volume = defaultVolumePercent / 100.0f;
    float pan = defaultPanPercent / 100.0f;
    float probability = defaultProbabilityPercent / 100.0f;
    float swing = defaultSwingPercent / 100.0f;
    float pitch = defaultSemitones;
    float pitchRatio = 1.0f;
    bool pitchRandEnabled = false;
    float pitchRandMin = defaultSemitones;
    float pitchRandMax = defaultSemitones;
    bool pitchRandQuantize = true;
    bool pingPong = false;
    bool reverse = false;

    double sampleRate = defaultSampleRate;
    double bpm = defaultBpm;
    double repeatLengthSamples = 0.0;

    int samplesUntilNextRepeat = 0;
    float repeatGain = 1.0f;
    double playPosition = 0.0;

    juce::AudioBuffer<float> captureBuffer;
    int writePosition = 0;
    int segmentStart = 0;
    int segmentLength = 0;
    int captureBufferSize = 0;
    int fadeSamples = 0;

    bool crossfadeActive = false;
    int crossfadeRemaining = 0;
    float lastOutputLeft = 0.0f;
    float lastOutputRight = 0.0f;
    float envelope = 0.0f;
    int fadeInRemaining = 0;
    bool releaseActive = false;
    int releaseRemaining = 0;
    float releaseStartLevel = 0.0f;

    bool stepPattern[16] = {true, true, true, true, true, true, true, true,
                            true, true, true, true, true, true, true, true};
    int currentStep = 0;
    bool euclideanEnabled = false;
    int euclideanPulses = 4;
    int euclideanSteps = 16;

    juce::Random random;

    JUCE_LEAK_DETECTOR (RepeatLane)
};
