#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Builds the plug-in's 156 parameters, in layout order, from the definition table in
    ParameterIDs.h. The processor hands the result to its AudioProcessorValueTreeState once,
    while it is being constructed.
*/
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
