// Loading a crafted preset file through the preset manager, and saving a preset after it, for the
// heaviest files each of the limits lets through, the same files a step past the limit (refused),
// and a file far past them. Reading must stay linear in the size of the file, and nothing it
// leaves behind may slow what follows.
//
//   Load/<shape>   loadPresetFromFile with the crafted file
//   Save/<shape>   savePreset once that file was loaded
//
// Figures: the time per call, "file_bytes" and "accepted" (1 when the load succeeded).

#include "BrindlowPresetManager.h"
#include "ParameterTreeHolder.h"
#include "PresetFileLimits.h"
#include "PresetsAtTheLimits.h"
#include "ScopedTestHome.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using namespace PresetsAtTheLimits;

struct Shape
{
    std::string name;
    std::string text;
};

std::vector<Shape> shapes()
{
    const PresetFileLimits limits;
    std::vector<Shape> result;

    // As many members as there may be, each with a key of its own, and the file filled up.
    result.push_back (
        {"members_at_the_limit", fileOfSize (unknownMembers (limits.maxMembers - 5), limits.maxFileBytes)});
    result.push_back (
        {"members_past_the_limit", fileOfSize (unknownMembers (limits.maxMembers - 4), limits.maxFileBytes)});

    result.push_back ({"file_at_the_limit", fileOfSize ({}, limits.maxFileBytes)});
    result.push_back ({"file_past_the_limit", fileOfSize ({}, limits.maxFileBytes + 1)});

    // A shape far past the limits, as a fuzzer found it.
    result.push_back ({"far_past_100000_keys", file (unknownMembers (100000))});

    return result;
}

/** Discards the preset manager's log lines. */
struct SilentLogger final : juce::Logger
{
    SilentLogger() { juce::Logger::setCurrentLogger (this); }
    ~SilentLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String&) override {}
};

/** The plug-in's parameters and a preset manager in a scratch home, with the crafted file
    written into it. */
struct Instance
{
    explicit Instance (const Shape& shape) { file.replaceWithText (shape.text); }

    juce::ScopedJuceInitialiser_GUI juce;
    ScopedTestHome home;
    SilentLogger logger;
    ParameterTreeHolder processor;
    BrindlowPresetManager presetManager{processor.parameters, "B-Quillabrent"};
    juce::File file{home.getFolder().getChildFile ("Crafted.json")};
};

void setCounters (benchmark::State& state, const Shape& shape, bool accepted)
{
    state.counters["file_bytes"] = (double)shape.text.size();
    state.counters["accepted"] = accepted ? 1.0 : 0.0;
}

void load (benchmark::State& state, const Shape& shape)
{
    Instance instance (shape);
    bool accepted = false;

    for (auto _ : state)
        accepted = instance.presetManager.loadPresetFromFile (instance.file);

    setCounters (state, shape, accepted);
}

void save (benchmark::State& state, const Shape& shape)
{
    Instance instance (shape);
    const auto accepted = instance.presetManager.loadPresetFromFile (instance.file);

    for (auto _ : state)
        benchmark::DoNotOptimize (instance.presetManager.savePreset ("After"));

    setCounters (state, shape, accepted);
}

const bool registered = []
{
    for (const auto& shape : shapes())
    {
        benchmark::RegisterBenchmark (("Load/" + shape.name).c_str(), load, shape)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("Save/" + shape.name).c_str(), save, shape)->Unit (benchmark::kMillisecond);
    }

    return true;
}();
} // namespace
