// Scanning and instantiating the module through JUCE's VST3 hosting, and what the host then
// sees: identity, buses, and the 2237 parameters in their order with their VST3 IDs.

#include "ExpectedParameters.h"
#include "HostEnvironment.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <set>

using namespace ExpectedParameters;

TEST (HostedParameters, ScanFindsOneStereoEffectWithItsIdentity)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // findAllTypesForFile scans the bundle path and appends one description for each plug-in type
    // the module declares.
    HostEnvironment::get().getFormat().findAllTypesForFile (found, HostEnvironment::get().getBundle().getFullPathName());

    ASSERT_EQ (found.size(), 1);
    const auto& description = *found.getFirst();
    EXPECT_EQ (description.name, "B-Quillabrent");
    EXPECT_EQ (description.manufacturerName, "Brindlow Audio");
    EXPECT_EQ (description.version, "1.12.2");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    // uniqueId only has to be nonzero; its value is not pinned.
    EXPECT_NE (description.uniqueId, 0);
}

TEST (HostedParameters, InstanceHasStereoBusesMidiInAndNoLatencyOrTail)
{
    // Through HostedPlugin the instance has all its buses enabled and is prepared at 48 kHz with
    // 512-sample blocks before these queries.
    HostedPlugin plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());
    auto& instance = plugin.get();

    EXPECT_EQ (instance.getName(), "B-Quillabrent");
    EXPECT_TRUE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getLatencySamples(), 0);
    EXPECT_EQ (instance.getTailLengthSeconds(), 0.0);

    // true asks about inputs and false about outputs.
    ASSERT_EQ (instance.getBusCount (true), 1);
    ASSERT_EQ (instance.getBusCount (false), 1);
    EXPECT_EQ (instance.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (HostedParameters, OnlyStereoInToStereoOutIsAccepted)
{
    // This bare instance is not wrapped in HostedPlugin, so no play head is set, and
    // HostedPlugin's enableAllBuses and prepareToPlay are not called.
    auto instance = HostEnvironment::get().createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    struct Case { juce::AudioChannelSet in, out; bool accepted; };
    const Case cases[] { { stereo, stereo, true },
                         { mono, stereo, false },
                         { stereo, mono, false },
                         { mono, mono, false } };
    // A disabled input is not among them: JUCE's VST3 wrapper lets a host switch buses off and
    // feeds the processor silence instead.

    for (const auto& c : cases)
    {
        // Each case builds a layout with one input bus and one output bus; the descriptions
        // streamed after the check name the failing pair.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostedParameters, FirstInstanceWritesTheFactoryPresetsIntoTheRedirectedHome)
{
    HostedPlugin plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());

    // The folder is looked up under HostEnvironment's home, and only .json files directly inside
    // it are counted.
    const auto factoryFolder = HostEnvironment::get().getHome().getChildFile ("Library/B-Quillabrent/Presets/Factory");
    EXPECT_EQ (factoryFolder.getNumberOfChildFiles (juce::File::findFiles, "*.json"), 15);
}

TEST (HostedParameters, HostListsOwnParametersThenBypassThenMidiControllers)
{
    HostedPlugin plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());
    const auto& parameters = plugin.get().getParameters();
    // The list holds the own parameters, then one Bypass, then numMidiChannels ×
    // numControllersPerChannel MIDI controller parameters, and the loops below check that order.
    ASSERT_EQ (parameters.size(), numHostParameters);

    const auto& expected = all();
    ASSERT_EQ ((int) expected.size(), numOwnParameters);

    for (int i = 0; i < numOwnParameters; ++i)
    {
        const auto& e = expected[(size_t) i];
        // The cast gives null for a parameter that is not a hosted one, and the ASSERT stops the
        // test before p is used.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        // SCOPED_TRACE tags each failure in this iteration with the parameter's own ID.
        SCOPED_TRACE (e.id.toStdString());

        EXPECT_EQ (p->getName (128), e.name);
        // The host sees the VST3 ID as the decimal string of vst3ParameterIdFor's number.
        EXPECT_EQ (p->getParameterID(), juce::String (vst3ParameterIdFor (e.id)));
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getNumSteps(), e.expectedNumSteps());
        // Defaults are compared in normalised form through the expected mapping, with 1e-6 of
        // tolerance for float rounding.
        EXPECT_NEAR (p->getDefaultValue(), e.normalise (e.defaultPlain), 1.0e-6f);
        EXPECT_NEAR (p->getValue(), e.normalise (e.defaultPlain), 1.0e-6f) << "a fresh instance holds its defaults";
    }

    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[numOwnParameters]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (128), "Bypass");
    EXPECT_EQ (bypass->getParameterID(), juce::String (bypassVst3Id));
    EXPECT_EQ (plugin.get().getBypassParameter(), parameters[numOwnParameters]);
    // Bypass starts off, at 0, and has two steps.
    EXPECT_EQ (bypass->getValue(), 0.0f);
    EXPECT_EQ (bypass->getNumSteps(), 2);

    for (int channel = 0; channel < numMidiChannels; ++channel)
    {
        for (int controller = 0; controller < numControllersPerChannel; ++controller)
        {
            // Controller parameters run channel by channel, so channel 1, controller 0 sits at
            // offset numControllersPerChannel, and the VST3 IDs count up from
            // firstMidiControllerVst3Id by the same offset.
            const auto offset = channel * numControllersPerChannel + controller;
            auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[numOwnParameters + 1 + offset]);
            ASSERT_NE (p, nullptr);

            // Names follow "MIDI CC <channel>|<controller>", with channels counted from 0.
            EXPECT_EQ (p->getName (128), "MIDI CC " + juce::String (channel) + "|" + juce::String (controller));
            EXPECT_EQ (p->getParameterID(), juce::String (firstMidiControllerVst3Id + (juce::uint32) offset));
            // Unlike the own parameters, controller parameters are not automatable.
            EXPECT_FALSE (p->isAutomatable());
        }
    }
}

TEST (HostedParameters, Vst3IdsAreTheStringHashesAndDoNotCollide)
{
    // Host projects store automation under these numbers, so they are pinned here literally.
    EXPECT_EQ (vst3ParameterIdFor ("mix_dry"), 1073466696u);
    EXPECT_EQ (vst3ParameterIdFor ("lane1_enabled"), 1921861831u);
    EXPECT_EQ (vst3ParameterIdFor ("tape_wow"), 1646252034u);
    EXPECT_EQ (vst3ParameterIdFor ("pattern_lane4_step16"), 465719959u);

    HostedPlugin plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());
    const auto& parameters = plugin.get().getParameters();
    ASSERT_EQ (parameters.size(), numHostParameters);

    // The set keeps one entry per distinct ID, so its size equals the parameter count only if no
    // two IDs collide.
    std::set<juce::String> ids;

    for (auto* p : parameters)
        ids.insert (dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID());

    EXPECT_EQ ((int) ids.size(), numHostParameters);
    // These checks also pin the order: mix_dry sits at index 90, and index 0 carries
    // lane1_enabled's hash, "1921861831".
    EXPECT_EQ (parameters[90]->getName (128), "Mix Dry");
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[90])->getParameterID(), "1073466696");
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[0])->getParameterID(), "1921861831");
}

TEST (HostedParameters, HostShowsTheParameterClassesDefaultTexts)
{
    HostedPlugin plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());

    struct Case { const char* id; float normalised; const char* text; };
    // The cases cover numbers with one or two decimals, subdivision choices shown as texts such as
    // "1/16" and "1/8T", and a repeat count.
    const Case cases[] { { "lane1_pitch", 0.5f, "0.0" },
                         { "lane1_pitch_rand_min", 0.5f, "0.00" },
                         { "lane1_decay", 0.9f, "90.0" },
                         { "lane1_subdivision", 0.4f, "1/16" },
                         { "lane3_subdivision", 0.8f, "1/8T" },
                         { "lane1_repeats", 0.2f, "4" },
                         { "mix_dry", 0.5f, "50.0" } };

    for (const auto& c : cases)
        EXPECT_EQ (plugin.parameter (c.id).getText (c.normalised, 128), c.text) << c.id;
}
