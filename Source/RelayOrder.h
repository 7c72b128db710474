#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The order in which the editor creates its 156 web relays, hands them to the browser and
    attaches them to their parameters.

    Each lane's twenty controls come as one block (lane 1 first), then the twelve global controls,
    then the 64 step toggles lane by lane. The page's JUCE library receives the relay names in this
    order, so it must not change. It differs from the parameter layout's order; the IDs themselves
    come from ParameterIDs, and the relay kind follows the parameter's type there.
*/
namespace RelayOrder
{
    /** The three kinds of relay JUCE offers to the page. */
    enum class RelayKind
    {
        slider,   /**< float and int parameters: WebSliderRelay */
        toggle,   /**< bool parameters: WebToggleButtonRelay */
        comboBox  /**< choice parameters: WebComboBoxRelay */
    };

    /** One position of the relay order. */
    struct Entry
    {
        juce::String parameterId;
        RelayKind kind;
    };

    /** The 156 positions, first to last. */
    const std::vector<Entry>& getEntries();
}
