/*
 * Implements the test-side host: the constructor creates an instance through HostEnvironment,
 * indexes each hosted parameter by its VST3 ID string, attaches the scripted play head, enables
 * all buses and prepares for playback, and the destructor releases resources. Lookups by the
 * plug-in's own parameter ID turn it into a VST3 ID with ExpectedParameters::vst3ParameterIdFor
 * and search that index. setPlain and setRandomValues turn plain values into normalised ones
 * through ExpectedParameters. Values set this way reach the plug-in with the next processed block,
 * and flushParameters forces one with an empty block.
 */
#include "HostedPlugin.h"

#include "ExpectedParameters.h"
#include "HostEnvironment.h"

#include <gtest/gtest.h>

void ScriptedPlayHead::setPosition (double ppq, double bpm, bool playing, juce::int64 timeInSamples)
{
    PositionInfo info;
    info.setPpqPosition (ppq);
    info.setBpm (bpm);
    info.setIsPlaying (playing);
    info.setTimeInSamples (timeInSamples);
    // Seconds stay 0 and the metre stays 4/4 whatever the arguments; only ppq, tempo, transport
    // state and sample time vary.
    info.setTimeInSeconds (0.0);
    info.setTimeSignature (TimeSignature { 4, 4 });
    position = info;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ScriptedPlayHead::getPosition() const
{
    // An empty std::optional gives an empty juce::Optional, so the plug-in gets a block with no
    // position, as after clearPosition().
    if (position.has_value())
        return *position;

    return {};
}

//==============================================================================
HostedPlugin::HostedPlugin (double sampleRate, int blockSize)
    : instance (HostEnvironment::get().createInstance (sampleRate, blockSize))
{
    // With no instance the object stays empty: isValid() answers false, and every other member
    // dereferences instance, so callers check isValid() first.
    if (instance == nullptr)
        return;

    // Only parameters that cast to HostedAudioProcessorParameter are indexed. The key is the
    // decimal VST3 ID string that getParameterID returns, which is the same string parameter()
    // builds.
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            parametersByVst3Id[hosted->getParameterID()] = p;

    instance->setPlayHead (&playHead);
    // Buses are enabled before prepareToPlay, so the preparation sees the stereo input and output.
    instance->enableAllBuses();
    instance->prepareToPlay (sampleRate, blockSize);
}

HostedPlugin::~HostedPlugin()
{
    // Resources are released only for an instance that was created; the unique_ptr then destroys
    // it.
    if (instance != nullptr)
        instance->releaseResources();
}

juce::AudioProcessorParameter& HostedPlugin::parameter (const juce::String& parameterId)
{
    // Maps the plug-in's own ID, such as "mix_dry", to its VST3 ID string, here "1073466696",
    // which is the key the constructor stored.
    const auto key = juce::String (ExpectedParameters::vst3ParameterIdFor (parameterId));
    const auto found = parametersByVst3Id.find (key);

    // An unknown ID records a non-fatal gtest failure and returns the first parameter, so the
    // caller still gets a reference; later steps then act on that first parameter.
    if (found == parametersByVst3Id.end())
    {
        ADD_FAILURE() << "the host finds no parameter for " << parameterId;
        return *instance->getParameters().getFirst();
    }

    return *found->second;
}

void HostedPlugin::setPlain (const juce::String& parameterId, float plainValue)
{
    const auto& expected = ExpectedParameters::byId (parameterId);
    parameter (parameterId).setValue (expected.normalise (plainValue));
}

void HostedPlugin::setRandomValues (juce::Random& random)
{
    // all() lists only the plug-in's own parameters, so Bypass and the MIDI controller parameters
    // keep their values.
    for (const auto& p : ExpectedParameters::all())
        parameter (p.id).setValue (p.randomNormalisedOnGrid (random));

    // One empty block hands all the new values to the plug-in at once.
    flushParameters();
}

void HostedPlugin::setBypassed (bool shouldBeBypassed)
{
    auto* bypass = instance->getBypassParameter();

    if (bypass == nullptr)
    {
        ADD_FAILURE() << "the host finds no bypass parameter";
        return;
    }

    // Bypass is 1 when on and 0 when off; the change reaches the plug-in with the next processed
    // block.
    bypass->setValue (shouldBeBypassed ? 1.0f : 0.0f);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    instance->processBlock (buffer, midi);
}

void HostedPlugin::flushParameters()
{
    // Two channels and zero samples: processBlock runs, so pending parameter changes pass to the
    // plug-in, but no audio is produced.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    instance->processBlock (empty, midi);
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void HostedPlugin::restoreState (const juce::MemoryBlock& hostState)
{
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::vector<float> HostedPlugin::getSavedParameterValues()
{
    std::vector<float> values;
    const auto& parameters = instance->getParameters();

    // The bound <= numOwnParameters takes one entry past the own parameters, the Bypass at index
    // numOwnParameters, so a full list gives numOwnParameters + 1 values; the second condition
    // stops early on a shorter list.
    for (int i = 0; i <= ExpectedParameters::numOwnParameters && i < parameters.size(); ++i)
        values.push_back (parameters[i]->getValue());

    return values;
}
