// Listing the presets, and naming the next one, with the fifteen factory presets and 1,000 or
// 10,000 user presets. The page lists them on start-up and after every save or delete, and asks
// for the next or previous name on each click of the bar's arrows; each of these reads both
// folders afresh. Both should grow as n log n: ten times the presets should take little more
// than ten times as long (a squared growth took a hundred times as long).
//
// Figures: the wall time per call, and "ns_per_preset", the time per listed name.

#include "BrindlowPresetManager.h"
#include "FactoryPresets.h"
#include "ParameterTreeHolder.h"
#include "ScopedTestHome.h"

#include <benchmark/benchmark.h>

namespace
{
/** A home holding the factory presets and the given number of user presets, whose names come
    in no order and in both letter cases; fifteen of them differ from a factory name only in
    case. The current name lies in the middle of the list. */
struct PresetFolders
{
    explicit PresetFolders (int numUserPresets)
    {
        writeFactoryPresetsIfMissing (manager);

        const auto userFolder = manager.getUserDirectory();
        userFolder.createDirectory();
        juce::Random random (20250114);
        const auto factoryNames = manager.getPresetList();

        for (int i = 0; i < numUserPresets; ++i)
        {
            const auto collides = i % 100 == 0 && i / 100 < factoryNames.size();
            auto name = collides ? factoryNames[i / 100].toLowerCase()
                                 : "Preset " + juce::String::toHexString (random.nextInt64());

            if (!collides && random.nextBool())
                name = name.toUpperCase();

            // Written in place: the files' content plays no part in listing them.
            userFolder.getChildFile (name + ".json").appendText ("{}");
        }

        // Step from a name in the middle of the list, as a user would.
        const auto list = manager.getPresetList();
        auto xml = manager.createStateXml();
        xml->setAttribute ("currentPreset", list[list.size() / 2]);
        manager.restoreStateXml (*xml);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ScopedTestHome home;
    ParameterTreeHolder processor;
    BrindlowPresetManager manager{processor.parameters, "B-Quillabrent"};
};

void reportPerPreset (benchmark::State& state, int numPresets)
{
    state.counters["ns_per_preset"] = benchmark::Counter (
        (double)numPresets * 1.0e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PresetList (benchmark::State& state)
{
    PresetFolders folders ((int)state.range (0));
    int numListed = 0;

    for (auto _ : state)
    {
        const auto list = folders.manager.getPresetList();
        numListed = list.size();
        benchmark::DoNotOptimize (list.begin());
    }

    if (numListed != state.range (0) + 15)
        state.SkipWithError ("the list does not hold every preset");

    reportPerPreset (state, numListed);
}

void BM_NextPresetName (benchmark::State& state)
{
    PresetFolders folders ((int)state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (folders.manager.getNextPresetName());

    const auto list = folders.manager.getPresetList();

    if (folders.manager.getNextPresetName() != list[list.indexOf (folders.manager.getCurrentPresetName()) + 1])
        state.SkipWithError ("stepping did not start from the current name");

    reportPerPreset (state, (int)state.range (0) + 15);
}
} // namespace

BENCHMARK (BM_PresetList)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NextPresetName)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
