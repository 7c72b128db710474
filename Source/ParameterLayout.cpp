/*
 * Turns each entry of the definition table into a JUCE parameter object and adds them to one
 * layout in table order, which is the order the host lists them in. createParameter picks the JUCE
 * class from the definition's kind and converts its plain values, and createParameterLayout only
 * loops over the table.
 */
#include "ParameterLayout.h"

#include "ParameterIDs.h"

namespace
{
using ParameterIDs::ParameterDefinition;
using ParameterIDs::ParameterKind;

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterDefinition& definition)
{
    // Version hint 1 for every parameter: hosts store automation under these IDs.
    const juce::ParameterID parameterId{definition.id, 1};

    switch (definition.kind)
    {
    case ParameterKind::boolean:
        // The bool's default is a threshold on the plain value, so a stored 1 gives on and a
        // stored 0 gives off.
        return std::make_unique<juce::AudioParameterBool> (parameterId, definition.name,
                                                           definition.defaultValue >= 0.5f);

    case ParameterKind::choice:
        // The choice list comes from getSubdivisionChoices rather than from the definition's min
        // and max; the plain default is rounded to an index, so 2.0 selects the third text.
        return std::make_unique<juce::AudioParameterChoice> (parameterId, definition.name,
                                                             ParameterIDs::getSubdivisionChoices(),
                                                             juce::roundToInt (definition.defaultValue));

    case ParameterKind::integer:
        return std::make_unique<juce::AudioParameterInt> (
            parameterId, definition.name, juce::roundToInt (definition.minValue),
            juce::roundToInt (definition.maxValue), juce::roundToInt (definition.defaultValue));

    // The definition's step becomes the range's interval, so a float with range 0 to 100 and step
    // 0.5 snaps host values to halves.
    case ParameterKind::floating:
        return std::make_unique<juce::AudioParameterFloat> (
            parameterId, definition.name,
            juce::NormalisableRange<float> (definition.minValue, definition.maxValue, definition.step),
            definition.defaultValue, juce::AudioParameterFloatAttributes().withLabel (definition.label));
    }

    // Reached only for a kind value outside the four enumerators; debug builds stop here.
    jassertfalse;
    return nullptr;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& definition : ParameterIDs::getDefinitions())
        layout.add (createParameter (definition));

    return layout;
}
