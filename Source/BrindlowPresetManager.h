#pragma once

#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/**
    Named presets for the plug-in.

    A preset named N is the file "N.json" in one of two folders under the user's home folder:
    <home>/Library/<plug-in name>/Presets/Factory and .../User. A factory file shadows a user file
    of the same name, and factory presets can be neither overwritten nor deleted. The manager also
    remembers the name of the preset last saved, loaded or restored, and writes and reads the
    parameter tree as XML for the host's state.

    Everything here runs on the message thread. Outcomes are reported as booleans and as
    "[PresetManager] " lines through juce::Logger.
*/
class BrindlowPresetManager
{
public:
    /** The manager keeps a reference to the processor's parameter tree, which must outlive it. */
    BrindlowPresetManager (juce::AudioProcessorValueTreeState& parameterTree, const juce::String& pluginName);
    ~BrindlowPresetManager();

    //==============================================================================
    /** The presets root: <home>/Library/<plug-in name>/Presets. Computed afresh on every call. */
    juce::File getPresetsDirectory() const;

    /** The factory folder, presets root / "Factory". */
    juce::File getFactoryDirectory() const;

    /** The user folder, presets root / "User". */
    juce::File getUserDirectory() const;

    /** True when the factory folder holds the file name + ".json". */
    bool isFactoryPreset (const juce::String& name) const;

    /** Writes the current parameter values as the user preset of that name. False when refused or the write failed. */
    bool savePreset (const juce::String& name);

    /** Applies the preset of that name, looking in the factory folder first. */
    bool loadPreset (const juce::String& name);

    /** Applies a preset file from any place; the file is not copied. */
    bool loadPresetFromFile (const juce::File& file);

    /** Deletes the user preset of that name. Factory presets are refused. */
    bool deletePreset (const juce::String& name);

    /** Every preset name of both folders, each once, sorted ignoring case. */
    juce::StringArray getPresetList() const;

    /** The name after the current one in the list, wrapping around; the first name when the current one is not listed.
     */
    juce::String getNextPresetName() const;

    /** The name before the current one in the list, wrapping around; the first name when the current one is not listed.
     */
    juce::String getPreviousPresetName() const;

    /** The name of the preset last saved, loaded or restored; "Default" initially. */
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }

    //==============================================================================
    /** A user preset object: {"parameters": {id: normalised value, ...}, "version", "plugin"}. */
    juce::var createPresetObject() const;

    /**
        Sets every listed parameter from its normalised value, limited to 0..1. Returns false (and
        changes nothing) unless the value is a JSON object; unknown IDs and values that are not
        finite numbers are skipped.
    */
    bool applyPresetObject (const juce::var& preset);

    /** Writes each record as a factory file and logs the number of records. */
    void initializeFactoryPresets (const std::vector<FactoryPreset>& factoryPresets);

    //==============================================================================
    /** The parameter tree as XML with the attribute "currentPreset"; nullptr when the tree holds no state. */
    std::unique_ptr<juce::XmlElement> createStateXml();

    /** Replaces the parameter tree when the root tag matches, and restores the current preset name.
        A parameter whose entry is not a finite number keeps its current value. */
    void restoreStateXml (const juce::XmlElement& xml);

private:
    static bool isUsableName (const juce::String& name);
    bool writePresetFile (const juce::var& preset, const juce::File& target) const;
    bool applyPresetFile (const juce::File& file);
    juce::String getNeighbourPresetName (int step) const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
    juce::String currentPresetName{"Default"};

    JUCE_DECLARE_NON_COPYABLE (BrindlowPresetManager)
};
