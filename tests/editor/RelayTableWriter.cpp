// Writes the relays the editor gives the page, in relay order, as JSON: for each parameter ID its
// relay kind and what the relay attachments tell the page about it (range, interval, default as
// the attachment sends it, choices), plus the editor's native function names. The page tests
// play the editor from this table, so the page is always tested against the plug-in's own facts.
//
//   relay_table_writer <output.json>
//
// Numbers are the parameters' float values, written in the shortest form that reads back as the
// same float (0.1, not 0.100000001490116); the page tests widen them as JUCE does where it matters.

#include "ParameterLayout.h"
#include "PluginEditor.h"
#include "RelayOrder.h"

#include <charconv>
#include <optional>
#include <variant>
#include <iostream>

namespace
{
    /** Holds the parameter tree, as the real processor does, so the parameters are the ones JUCE builds. */
    class LayoutHolder final : public juce::AudioProcessor
    {
    public:
        LayoutHolder()
            : AudioProcessor (BusesProperties()), state (*this, nullptr, "PARAMETERS", createParameterLayout())
        {
        }

        const juce::String getName() const override { return "relay table"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioProcessorValueTreeState state;
    };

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
    if (argc != 2)
    {
        std::cerr << "usage: relay_table_writer <output.json>" << std::endl;
        return 2;
    }

    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    if (! target.getParentDirectory().createDirectory())
    {
        std::cerr << "cannot create " << target.getParentDirectory().getFullPathName() << std::endl;
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    LayoutHolder holder;

    juce::Array<juce::var> relays;

    for (const auto& entry : RelayOrder::getEntries())
    {
        auto described = describe (entry, holder.state);

        if (const auto* error = std::get_if<juce::String> (&described))
        {
            std::cerr << error->toStdString() << std::endl;
            return 1;
        }

        relays.add (std::get<juce::var> (described));
    }

    if (relays.size() != holder.getParameters().size())
    {
        std::cerr << relays.size() << " relays for " << holder.getParameters().size() << " parameters" << std::endl;
        return 1;
    }

    auto* table = new juce::DynamicObject();
    table->setProperty ("relays", relays);
    table->setProperty ("nativeFunctions", asArray (BQuillabrentAudioProcessorEditor::getNativeFunctionNames()));

    if (! target.replaceWithText (juce::JSON::toString (juce::var (table), false) + "\n"))
    {
        std::cerr << "cannot write " << target.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << "wrote " << relays.size() << " relays to " << target.getFullPathName() << std::endl;
    return 0;
}
