#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    What every host test shares: the module under test, the home folder that the plug-in sees
    (a temporary one, so that no test can touch the real user's presets) and JUCE's VST3 format.

    main() creates one before the tests run; the tests reach it through get().
*/
class HostEnvironment
{
public:
    /** Takes the module's shared library or its ".vst3" bundle folder and the home folder that
        HOME already points at. */
    HostEnvironment (const juce::File& moduleFileOrBundle, const juce::File& homeFolder);
    ~HostEnvironment();

    static HostEnvironment& get();

    /** The ".vst3" bundle folder, which is what a host scans. */
    const juce::File& getBundle() const noexcept { return bundle; }

    /** The module's shared library inside the bundle. */
    const juce::File& getModuleBinary() const noexcept { return moduleBinary; }

    const juce::File& getHome() const noexcept { return home; }

    juce::VST3PluginFormat& getFormat() noexcept { return format; }

    /** The description of the bundle's one effect, scanned on first use. Fails the calling test
        when the scan finds no plug-in. */
    juce::PluginDescription getDescription();

    /** A new instance of the plug-in, created through the format the way a host does. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize);

private:
    juce::File bundle, moduleBinary, home;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::PluginDescription> description;

    JUCE_DECLARE_NON_COPYABLE (HostEnvironment)
};
