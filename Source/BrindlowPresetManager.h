#pragma once

#include "FactoryPresets.h"
#include "PresetFileProblem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string_view>
#include <vector>

/**
    Named presets for the plug-in.

    A preset named N is the file "N.json" in one of two folders under the user's home folder:
    <home>/Library/<plug-in name>/Presets/Factory and .../User. A factory file shadows a user file
    of the same name, and factory presets can be neither overwritten nor deleted. The manager also
    remembers the name of the preset last saved, loaded or restored, and the name that stepping to
    the next or previous preset goes from, and writes and reads the parameter tree as XML for the
    host's state.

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
    /** The most bytes a file name can take on the file systems the plug-in runs on. A name within
        it also keeps within Windows' 255 UTF-16 units, which never outnumber its UTF-8 bytes. */
    static constexpr size_t maxFileNameBytes = 255;

    /** The extension of every preset file. */
    static constexpr std::string_view fileExtension{".json"};

    /** The longest preset name, in UTF-8 bytes: its file name, the name and the extension, must fit. */
    static constexpr size_t maxNameBytes = maxFileNameBytes - fileExtension.size();

    /** What keeps a text from naming a preset file, the first found; none when nothing does. */
    enum class NameProblem
    {
        none,
        empty,
        slash,
        backslash,
        colon,
        notUtf8,
        controlCharacter,
        tooLong
    };

    /** Looks for what keeps a text from naming a preset file: a name is not empty, a single file
        name (no slash, backslash or colon), valid UTF-8 without control characters, and at most
        maxNameBytes long. */
    static NameProblem findNameProblem (const juce::String& name);

    /** Whether a text can name a preset file (see findNameProblem). Every name that reaches a file
        or becomes the current name passes this first. */
    static bool isUsableName (const juce::String& name) { return findNameProblem (name) == NameProblem::none; }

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

    /** Applies the preset of that name, looking in the factory folder first. A file that is found
        but refused is logged with the reason. */
    bool loadPreset (const juce::String& name);

    /** Applies a preset file from any place; the file is not copied. Its name without the extension
        becomes the current name, so a file whose name cannot name a preset is refused, with a log
        line that says why. */
    bool loadPresetFromFile (const juce::File& file);

    /** Deletes the user preset of that name. Factory presets are refused. */
    bool deletePreset (const juce::String& name);

    /** Every preset name of both folders, each once, sorted ignoring case: exactly the names
        whose file, as loadPreset chooses it, is a regular file (links followed). */
    juce::StringArray getPresetList() const;

    /** The name after the one to step from in the list, wrapping around. That is the name last
        asked for by loadPreset, loaded or not, until the current name is set by other means; then
        the current name. When the name asked for is not listed, the current name; when neither
        is, the first name. */
    juce::String getNextPresetName() const;

    /** The name before the one to step from in the list, wrapping around, taken as for
        getNextPresetName. */
    juce::String getPreviousPresetName() const;

    /** The name of the preset last saved, loaded or restored; "Default" initially. */
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }

    //==============================================================================
    /** A user preset object: {"parameters": {id: normalised value, ...}, "version", "plugin"}. */
    juce::var createPresetObject() const;

    /**
        Sets every listed parameter from its normalised value, limited to 0..1. Returns false (and
        changes nothing) unless the value is a JSON object; unknown IDs and entries that hold no
        finite number are skipped, and those parameters keep their values.
    */
    bool applyPresetObject (const juce::var& preset);

    /** Writes each record as a factory file and logs the number of records. */
    void initializeFactoryPresets (const std::vector<FactoryPreset>& factoryPresets);

    //==============================================================================
    /** The parameter tree as XML with the attribute "currentPreset"; nullptr when the tree holds no state. */
    std::unique_ptr<juce::XmlElement> createStateXml();

    /** The same with only what the plug-in writes of its own: one entry for each parameter, with
        its current value, and the attribute "currentPreset". Entries and attributes that a restored
        state brought in and the plug-in does not know are left out. */
    std::unique_ptr<juce::XmlElement> createOwnStateXml() const;

    /** Replaces the parameter tree when the root tag matches, and restores the current preset name
        ("Default" when none is stored; a stored name that cannot name a preset keeps the current one).
        A parameter whose entry is not a finite number keeps its current value. */
    void restoreStateXml (const juce::XmlElement& xml);

private:
    bool writePresetFile (const juce::var& preset, const juce::File& target) const;
    PresetFileProblem applyPresetFile (const juce::File& file);
    juce::String getNeighbourPresetName (int step) const;
    void setCurrentPresetName (const juce::String& name);

    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
    juce::String currentPresetName{"Default"};

    // Where the arrows step from: the name last asked for by loadPreset, or the current name
    // whenever that was set since.
    juce::String presetNameToStepFrom{"Default"};

    JUCE_DECLARE_NON_COPYABLE (BrindlowPresetManager)
};
