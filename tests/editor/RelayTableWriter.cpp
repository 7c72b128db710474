// Writes the relays the editor gives the page, in relay order, as JSON: for each parameter ID its
// relay kind and what the relay attachments tell the page about it (range, interval, default as
// the attachment sends it, choices), plus the editor's native function names. The page tests
// play the editor from this table, so the page is always tested against the plug-in's own facts.
//
//   relay_table_writer <output.json>
//
// Numbers are the parameters' float values, written in the shortest form that reads back as the
// same float (0.1, not 0.100000001490116); the page tests widen them as JUCE does where it matters.

#include "JsonTableWriter.h"
#include "ParameterTreeHolder.h"
#include "PluginEditor.h"
#include "RelayOrder.h"

#include <charconv>
#include <optional>
#include <variant>

namespace
{
    /** The float as the shortest decimal that reads back as the same float. */
    juce::var shortest (float value)
    {
        char text[32] = {};
        const auto result = std::to_chars (std::begin (text), std::end (text), value);
        return juce::String (text, (size_t) (result.ptr - text)).getDoubleValue();
    }

    juce::var asArray (const juce::StringArray& strings)
    {
        juce::Array<juce::var> values;

        for (const auto& s : strings)
            values.add (s);

        return values;
    }

    const char* kindName (RelayOrder::RelayKind kind)
    {
        switch (kind)
        {
            case RelayOrder::RelayKind::slider:   return "slider";
            case RelayOrder::RelayKind::toggle:   return "toggle";
            case RelayOrder::RelayKind::comboBox: return "comboBox";
        }

        return "unknown";
    }

    /** The relay kind that the parameter's JUCE class calls for, or nothing for a class no relay takes. */
    std::optional<RelayOrder::RelayKind> kindFor (juce::RangedAudioParameter& parameter)
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (&parameter) != nullptr || dynamic_cast<juce::AudioParameterInt*> (&parameter) != nullptr)
            return RelayOrder::RelayKind::slider;

        if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
            return RelayOrder::RelayKind::toggle;

        if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
            return RelayOrder::RelayKind::comboBox;

        return std::nullopt;
    }

    /** One relay's entry; an error text instead when the relay and its parameter disagree. */
    std::variant<juce::var, juce::String> describe (const RelayOrder::Entry& entry, juce::AudioProcessorValueTreeState& state)
    {
        auto* parameter = state.getParameter (entry.parameterId);

        if (parameter == nullptr)
            return "no parameter for relay " + entry.parameterId;

        if (kindFor (*parameter) != entry.kind)
            return "relay " + entry.parameterId + " is a " + kindName (entry.kind) + " relay, which its parameter does not take";

        const auto range = parameter->getNormalisableRange();
        const auto defaultPlain = parameter->convertFrom0to1 (parameter->getDefaultValue());

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", entry.parameterId);
        object->setProperty ("kind", kindName (entry.kind));

        switch (entry.kind)
        {
            case RelayOrder::RelayKind::slider:
                // What the slider attachment sends: the range, its interval, and plain values.
                object->setProperty ("min", shortest (range.start));
                object->setProperty ("max", shortest (range.end));
                object->setProperty ("interval", shortest (range.interval));
                object->setProperty ("value", shortest (defaultPlain));
                break;

            case RelayOrder::RelayKind::toggle:
                object->setProperty ("value", parameter->getDefaultValue() >= 0.5f);
                break;

            case RelayOrder::RelayKind::comboBox:
                // The page gets the choice as a normalised value; the table keeps the index.
                object->setProperty ("min", shortest (range.start));
                object->setProperty ("max", shortest (range.end));
                object->setProperty ("value", juce::roundToInt (defaultPlain));
                object->setProperty ("choices", asArray (dynamic_cast<juce::AudioParameterChoice&> (*parameter).choices));
                break;
        }

        return juce::var (object);
    }
} // namespace

int main (int argc, char* argv[])
{
    return runJsonTableWriter (argc, argv, "relay_table_writer", juce::JSON::Spacing::multiLine, []
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        ParameterTreeHolder holder; // the parameters exactly as JUCE builds them for the real processor

        juce::Array<juce::var> relays;

        for (const auto& entry : RelayOrder::getEntries())
        {
            auto described = describe (entry, holder.parameters);

            if (const auto* error = std::get_if<juce::String> (&described))
                return JsonTable::failed (*error);

            relays.add (std::get<juce::var> (described));
        }

        if (relays.size() != holder.getParameters().size())
            return JsonTable::failed (juce::String (relays.size()) + " relays for " + juce::String (holder.getParameters().size()) + " parameters");

        auto* table = new juce::DynamicObject();
        table->setProperty ("relays", relays);
        table->setProperty ("nativeFunctions", asArray (BQuillabrentAudioProcessorEditor::getNativeFunctionNames()));

        return JsonTable { juce::var (table), juce::String (relays.size()) + " relays", {} };
    });
}
