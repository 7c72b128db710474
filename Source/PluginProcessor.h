#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "BrindlowPresetManager.h"
#include "CachedParameterValue.h"
#include "MidiNoteTrigger.h"
#include "ParameterIDs.h"
#include "RepeatLane.h"
#include "TapeStage.h"

#include <array>
#include <atomic>
#include <memory>

/**
    The B-Quillabrent audio processor: four tempo-locked repeat lanes, a MIDI note trigger and a
    tape stage behind one stereo input and output.

    The host creates one per plug-in instance. Everything the audio path needs is allocated in the
    constructor and in prepareToPlay(); processBlock() then reads the parameters through cached
    value pointers and neither allocates, locks nor touches a file.

    The editor reaches the parameter tree, the preset manager and the lane progress record
    through the public members below.
*/
class BQuillabrentAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numLanes = ParameterIDs::numLanes;

    BQuillabrentAudioProcessor();
    ~BQuillabrentAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The parameter tree, state type "Parameters". Its values are atomics the audio thread reads. */
    juce::AudioProcessorValueTreeState apvts;

    /** Presets and the state XML; message thread only. */
    BrindlowPresetManager presetManager;

    /** Lane progress record, lanes 1 to 4: written at the end of every processed block with
        relaxed stores, read by the editor's timer with relaxed loads. */
    std::array<std::atomic<float>, numLanes> laneProgressValues {};
    std::array<std::atomic<bool>, numLanes> laneRepeatingFlags {};

private:
    //==============================================================================
    /** Hands the host's tempo to the lanes and fires a lane whenever the play-head has crossed
        its subdivision grid since the previous block. */
    void syncToHost (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);

    using LaneFlags = std::array<bool, numLanes>;

    /** Pushes every parameter into the lanes and returns the lanes' enabled switches as read. */
    LaneFlags pushParametersToLanes();
    void triggerFromMidi (const juce::MidiBuffer& midiMessages, const LaneFlags& laneEnabled);
    void triggerFromManualParameter (const LaneFlags& laneEnabled);
    void followPlayHead (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    void renderLanes (const juce::AudioBuffer<float>& buffer, const LaneFlags& laneEnabled, int numChannels, int numSamples);
    void mixIntoOutput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void runTapeStage (juce::AudioBuffer<float>& buffer, int numSamples);
    void publishLaneProgress();

    bool isLaneEnabled (int laneIndex) const noexcept;
    bool isLaneIdle (const RepeatLane& lane) const noexcept;
    void cacheParameterPointers();

    //==============================================================================
    juce::dsp::ProcessSpec processSpec {};

    std::array<std::unique_ptr<RepeatLane>, numLanes> lanes;
    std::unique_ptr<MidiNoteTrigger> midiTrigger;
    std::unique_ptr<TapeStage> tapeStage;

    double lastPpqPosition = 0.0;
    double currentBpm = 120.0;
    bool wasPlaying = false;
    bool lastManualTrigger = false;

    juce::AudioBuffer<float> dryBuffer;
    std::array<juce::AudioBuffer<float>, numLanes> laneBuffers;
    int preparedBlockSize = 0;

    // Whether the last preparation's rate lies in the supported range (see ProcessorLimits);
    // until then blocks pass through untouched.
    bool preparedRateSupported = false;

    //==============================================================================
    // Cached values of every parameter the audio path reads. They point at plain values
    // (percent, semitones, counts, choice indices, 0/1) owned by apvts, which outlives them, and
    // read a value that is not a finite number as the parameter's default.
    using CachedValue = CachedParameterValue;

    struct LaneParameterPointers
    {
        CachedValue enabled;
        CachedValue subdivision;
        CachedValue repeats;
        CachedValue decay;
        CachedValue volume;
        CachedValue pan;
        CachedValue probability;
        CachedValue swing;
    };

    struct LaneModePointers
    {
        CachedValue pingPong;
        CachedValue reverse;
    };

    struct LanePitchRandPointers
    {
        CachedValue enabled;
        CachedValue min;
        CachedValue max;
        CachedValue quantize;
    };

    struct LaneEuclideanPointers
    {
        CachedValue enabled;
        CachedValue pulses;
        CachedValue steps;
    };

    struct TapePointers
    {
        CachedValue saturation;
        CachedValue wow;
        CachedValue flutter;
        CachedValue hiss;
        CachedValue rolloff;
        CachedValue dropout;
        CachedValue bypass;
    };

    std::array<LaneParameterPointers, numLanes> laneParams {};
    std::array<std::array<CachedValue, ParameterIDs::numPatternSteps>, numLanes> patternStepParams {};
    CachedValue midiEnabledParam;
    CachedValue manualTriggerParam;
    CachedValue sequencerEnabledParam;
    CachedValue mixDryParam;
    CachedValue mixWetParam;
    std::array<LaneModePointers, numLanes> laneModeParams {};
    std::array<CachedValue, numLanes> lanePitchParams {};
    std::array<LanePitchRandPointers, numLanes> lanePitchRandParams {};
    std::array<LaneEuclideanPointers, numLanes> laneEuclideanParams {};
    TapePointers tapeParams {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BQuillabrentAudioProcessor)
};
