#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    What a host must find in the plug-in's parameter list, written down independently of the
    plug-in's own code so that the host test can catch a changed ID, name, range or order.
*/
namespace ExpectedParameters
{
    enum class Kind
    {
        boolean,
        choice,
        integer,
        floating
    };

    /** One of the plug-in's own parameters as the host sees it. */
    struct Parameter
    {
        juce::String id;
        juce::String name;
        Kind kind;
        float minimum;
        float maximum;
        float step;          ///< 0 for bools and choices
        float defaultPlain;  ///< the default as a plain value (index for a choice, 0/1 for a bool)
        juce::String label;

        /** The host's normalised value for a plain value of this parameter. */
        float normalise (float plain) const;

        /** The number of values a host can step through, as JUCE's hosting reports it: the
            bools and choices are stepped, ints and floats continuous. */
        int expectedNumSteps() const;

        /** A random value that lies on the parameter's own grid, as the host's normalised value. */
        float randomNormalisedOnGrid (juce::Random& random) const;
    };

    /** The plug-in's own parameters, in the order the host lists them. */
    const std::vector<Parameter>& all();

    /** The parameter with this ID; fails the calling test (and returns the first) when unknown. */
    const Parameter& byId (const juce::String& id);

    /** The VST3 parameter ID that JUCE's VST3 wrapper derives from a parameter ID string:
        h = h * 31 + c over the characters, wrapping at 32 bits, with the top bit cleared. */
    juce::uint32 vst3ParameterIdFor (const juce::String& parameterId);

    constexpr int numOwnParameters = 156;
    constexpr int numMidiChannels = 16;
    constexpr int numControllersPerChannel = 130;   // 128 controllers, channel pressure, pitch bend
    constexpr int numMidiControllerParameters = numMidiChannels * numControllersPerChannel;
    constexpr int numHostParameters = numOwnParameters + 1 + numMidiControllerParameters;

    constexpr juce::uint32 bypassVst3Id = 0x62797073;          // "byps"
    constexpr juce::uint32 firstMidiControllerVst3Id = 0x6D636D00;
}
