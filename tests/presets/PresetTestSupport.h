#pragma once

#include "BrindlowPresetManager.h"
#include "CapturingLogger.h"
#include "ParameterIDs.h"
#include "ParameterTreeHolder.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace presets_test
{
inline const juce::String pluginName{"B-Quillabrent"};

/** Base fixture: temporary home, a processor with its parameter tree, a manager and a log. */
class PresetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Refuse to run at all if the presets would not live under the temporary home.
        ASSERT_TRUE (manager.getPresetsDirectory().isAChildOf (home.getFolder()));
    }

    juce::File factoryFolder() const { return manager.getFactoryDirectory(); }
    juce::File userFolder() const { return manager.getUserDirectory(); }
    juce::File factoryFile (const juce::String& name) const { return factoryFolder().getChildFile (name + ".json"); }
    juce::File userFile (const juce::String& name) const { return userFolder().getChildFile (name + ".json"); }

    static void writeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }

    static void writeBytes (const juce::File& file, const void* data, size_t size)
    {
        file.getParentDirectory().createDirectory();

        if (size == 0) // replaceWithData would delete the file instead
        {
            file.deleteFile();
            ASSERT_TRUE (file.create());
            return;
        }

        ASSERT_TRUE (file.replaceWithData (data, size));
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float normalised (const juce::String& id) { return parameter (id).getValue(); }

    void setNormalised (const juce::String& id, float value) { parameter (id).setValueNotifyingHost (value); }

    float plain (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    /** Every parameter's normalised value, keyed by ID. */
    std::map<juce::String, float> snapshot()
    {
        std::map<juce::String, float> values;

        for (const auto& id : ParameterIDs::getAllIds())
            values[id] = normalised (id);

        return values;
    }

    /** Every file and folder below the temporary home, relative paths, sorted. */
    juce::StringArray filesUnderHome() const { return home.listFiles (juce::File::findFilesAndDirectories); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ScopedTestHome home;
    ParameterTreeHolder processor;
    BrindlowPresetManager manager{processor.parameters, pluginName};
    CapturingLogger logger;
};
} // namespace presets_test
