// Restoring a crafted state through the processor, and the save after it, for the heaviest
// documents each of the state's limits lets through, the same documents a step past the limit
// (refused), and shapes far past every limit. Reading must stay linear in the size of the
// document, and nothing it leaves behind may slow the next save.
//
//   Restore/<shape>   setStateInformation with the crafted blob
//   Save/<shape>      getStateInformation once that blob was restored
//   RestoreStateXml/<n>
//                     the preset manager's restore of an element already parsed, past what the
//                     screen lets through: n entries that are not numbers and name no parameter
//                     (which it drops) before n that it keeps; twice n should take twice the time
//
// Figures: the time per call, "text_bytes" (the document's size) and "accepted" (1 when the
// restore took the document: the preset name became the crafted one).

#include "PluginProcessor.h"
#include "ScopedTestHome.h"
#include "StateXmlLimits.h"
#include "StatesAtTheLimits.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
    using CraftedStates::repeated;
    using namespace StatesAtTheLimits;

    struct Shape
    {
        std::string name;
        std::string text;
    };

    /** Entries made by makeEntry (index, isLast), as many as fit in the text, the last one made
        with isLast set. */
    template <typename MakeEntry>
    std::string fill (const std::string& rootAttributes, size_t textBytes, int maxEntries, MakeEntry makeEntry)
    {
        const auto frame = document (rootAttributes, {}).size();
        std::string content;

        for (int i = 0; i < maxEntries; ++i)
        {
            const auto next = makeEntry (i, false);

            if (frame + content.size() + 2 * next.size() > textBytes)
            {
                content += makeEntry (i, true);
                break;
            }

            content += next;
        }

        return document (rootAttributes, content);
    }

    std::string entryWithValueOfLength (int index, int length)
    {
        return "<PARAM id=\"unknown_" + std::to_string (index) + "\" note=\"" + repeated (longestReference, length) + "\"/>";
    }

    std::string entryWithAttributes (int index, int count)
    {
        return "<PARAM id=\"unknown_" + std::to_string (index) + "\"" + numberedAttributes ("a", 0, count - 1) + "/>";
    }

    std::vector<Shape> shapes()
    {
        const StateXmlLimits limits;
        const auto textBytes = limits.maxTextBytes;
        std::vector<Shape> result;

        // Every attribute value as long as it may be, in the longest references.
        for (const bool past : { false, true })
            result.push_back ({ past ? "references_past_the_limit" : "references_at_the_limit",
                                fill ({}, textBytes, limits.maxElements - 2, [&] (int i, bool last)
                                      { return entryWithValueOfLength (i, limits.maxAttributeValueLength + (last && past ? 1 : 0)); }) });

        // Every element with as many attributes as it may have.
        for (const bool past : { false, true })
            result.push_back ({ past ? "attributes_past_the_limit" : "attributes_at_the_limit",
                                fill ({}, textBytes, limits.maxElements - 2, [&] (int i, bool last)
                                      { return entryWithAttributes (i, limits.maxAttributesPerElement + (last && past ? 1 : 0)); }) });

        // As many elements as there may be: entries that are not numbers and name no parameter,
        // which the restore drops, before as many that it keeps.
        for (const bool past : { false, true })
        {
            const auto count = limits.maxElements - 2 + (past ? 1 : 0);
            result.push_back ({ past ? "elements_past_the_limit" : "elements_at_the_limit",
                                document ({}, unknownEntries (count / 2, "nan") + unknownEntries (count - count / 2)) });
        }

        // As many names as there may be, and the text filled up with blanks.
        for (const bool past : { false, true })
            result.push_back ({ past ? "names_past_the_limit" : "names_at_the_limit",
                                document ({}, entriesWithNewNames (limits.maxDistinctNames - 5 + (past ? 1 : 0)), textBytes) });

        result.push_back ({ "text_at_the_limit", document ({}, {}, textBytes) });
        result.push_back ({ "text_past_the_limit", document ({}, {}, textBytes + 1) });

        // Shapes far past the limits, as a fuzzer found them.
        result.push_back ({ "far_past_100000_names_on_one_element", document (numberedAttributes ("a", 0, 100000), {}) });
        result.push_back ({ "far_past_80000_references_in_one_value", document (" note=\"" + repeated ("&#65;", 80000) + "\"", {}) });
        result.push_back ({ "far_past_200000_unknown_entries", document ({}, unknownEntries (200000)) });
        result.push_back ({ "far_past_100000_non_finite_before_100000_others",
                            document ({}, unknownEntries (100000, "nan") + unknownEntries (100000)) });

        return result;
    }

    juce::MemoryBlock blobOf (const std::string& text)
    {
        const auto blob = CraftedStates::framed (text);
        return { blob.data(), blob.size() };
    }

    /** Discards the preset manager's log lines. */
    struct SilentLogger final : juce::Logger
    {
        SilentLogger() { juce::Logger::setCurrentLogger (this); }
        ~SilentLogger() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String&) override {}
    };

    /** A processor in a scratch home, whose preset name is set by a restore of its own state. */
    struct Instance
    {
        Instance()
        {
            auto xml = processor.presetManager.createStateXml();
            xml->setAttribute ("currentPreset", "Before");
            processor.presetManager.restoreStateXml (*xml);
        }

        void restore (const juce::MemoryBlock& blob)
        {
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
        }

        bool tookTheCraftedState() const
        {
            return processor.presetManager.getCurrentPresetName() == juce::String (presetName);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        ScopedTestHome home;
        SilentLogger logger;
        BQuillabrentAudioProcessor processor;
    };

    void setCounters (benchmark::State& state, const Shape& shape, const Instance& instance)
    {
        state.counters["text_bytes"] = (double) shape.text.size();
        state.counters["accepted"] = instance.tookTheCraftedState() ? 1.0 : 0.0;
    }

    void restore (benchmark::State& state, const Shape& shape)
    {
        Instance instance;
        const auto blob = blobOf (shape.text);

        for (auto _ : state)
            instance.restore (blob);

        setCounters (state, shape, instance);
    }

    void save (benchmark::State& state, const Shape& shape)
    {
        Instance instance;
        instance.restore (blobOf (shape.text));
        juce::MemoryBlock saved;

        for (auto _ : state)
        {
            instance.processor.getStateInformation (saved);
            benchmark::DoNotOptimize (saved.getData());
        }

        setCounters (state, shape, instance);
        state.counters["saved_bytes"] = (double) saved.getSize();
    }

    void restoreStateXml (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        juce::XmlElement xml ("Parameters");
        xml.setAttribute ("currentPreset", juce::String (presetName));

        // Put together from the end: adding an element at the end walks all those before it.
        for (const auto* value : { "1.0", "nan" })
        {
            for (int i = n; --i >= 0;)
            {
                auto* entry = new juce::XmlElement ("PARAM");
                entry->setAttribute ("id", "unknown_" + juce::String (i));
                entry->setAttribute ("value", value);
                xml.prependChildElement (entry);
            }
        }

        Instance instance;

        for (auto _ : state)
            instance.processor.presetManager.restoreStateXml (xml);

        state.counters["entries"] = 2.0 * n;
        state.counters["accepted"] = instance.tookTheCraftedState() ? 1.0 : 0.0;
    }

    const bool registered = []
    {
        benchmark::RegisterBenchmark ("RestoreStateXml", restoreStateXml)
            ->RangeMultiplier (2)
            ->Range (12500, 100000)
            ->Unit (benchmark::kMillisecond);

        for (const auto& shape : shapes())
        {
            benchmark::RegisterBenchmark (("Restore/" + shape.name).c_str(), restore, shape)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("Save/" + shape.name).c_str(), save, shape)->Unit (benchmark::kMillisecond);
        }

        return true;
    }();
} // namespace
