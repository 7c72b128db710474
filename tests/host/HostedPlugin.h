#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

/**
    A play head that the test moves by hand, the way a DAW's transport would: tempo, musical
    position and transport state for the next block.
*/
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    void setPosition (double ppq, double bpm, bool playing, juce::int64 timeInSamples);

    /** The next blocks come with exactly this position, fields left out included. */
    void setPosition (const PositionInfo& info) { position = info; }

    /** The next blocks come without any position. */
    void clearPosition() { position.reset(); }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::optional<PositionInfo> position;
};

/**
    One instance of the plug-in as a host holds it: created through JUCE's VST3 hosting, with a
    scripted play head, and parameters reached by the plug-in's own parameter IDs.
*/
class HostedPlugin
{
public:
    /** Creates the instance and prepares it for playback with stereo in and out. Fails the
        calling test when the module cannot be instantiated (isValid() then answers false). */
    HostedPlugin (double sampleRate, int blockSize);
    ~HostedPlugin();

    bool isValid() const noexcept { return instance != nullptr; }

    juce::AudioPluginInstance& get() noexcept { return *instance; }
    ScriptedPlayHead& getPlayHead() noexcept { return playHead; }

    /** The host's parameter for one of the plug-in's parameter IDs, found by its VST3 ID. */
    juce::AudioProcessorParameter& parameter (const juce::String& parameterId);

    /** Sets a parameter of the plug-in from a plain value (percent, semitones, index, 0/1). */
    void setPlain (const juce::String& parameterId, float plainValue);

    /** Sets each of the plug-in's own parameters to a random value on its grid and hands the
        values to the plug-in. */
    void setRandomValues (juce::Random& random);

    /** Sets the wrapper's "Bypass" parameter. */
    void setBypassed (bool shouldBeBypassed);

    /** Runs one block through the plug-in, in place. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Runs an empty block, which hands pending parameter changes to the plug-in. */
    void flushParameters();

    /** The host's view of the state: JUCE's hosted-VST3 state blob. */
    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& hostState);

    /** All 157 values a host saves with the plug-in: its own parameters and "Bypass". */
    std::vector<float> getSavedParameterValues();

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    ScriptedPlayHead playHead;
    std::map<juce::String, juce::AudioProcessorParameter*> parametersByVst3Id;
};
