#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

class BrindlowPresetManager;

/**
    Normalised parameter values keyed by parameter ID. std::map keeps the IDs in ascending
    code-point order, which is also the order of the members in a written factory file.
*/
using PresetValueMap = std::map<juce::String, float>;

/** One built-in preset: its name (the file's base name) and the normalised values it sets. */
struct FactoryPreset
{
    juce::String name;
    PresetValueMap parameterValues;
};

/** The plain settings of one lane in a factory preset. */
struct FactoryLaneSettings
{
    bool enabled = true;      /**< ignored for lane 1, which every factory preset switches on. */
    int subdivisionIndex = 0; /**< 0..5: "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T". */
    int repeats = 4;          /**< 1..16 */
    float decayPercent = 90.0f;
    float pitchSemitones = 0.0f; /**< -12..12 */
    float volumePercent = 100.0f;
    float probabilityPercent = 100.0f;
};

/** The plain tape amounts of a factory preset, each 0..100 %. */
struct FactoryTapeSettings
{
    float saturation = 0.0f;
    float wow = 0.0f;
    float flutter = 0.0f;
    float hiss = 0.0f;
    float rolloff = 0.0f;
    float dropout = 0.0f;
};

/** The plain Euclidean settings of one lane. */
struct FactoryEuclideanSettings
{
    bool enabled = false;
    int pulses = 4; /**< 1..16 */
    int steps = 16; /**< 2..16 */
};

/**
    Builds the 60 normalised values a factory preset sets: the four lanes' settings, the tape
    amounts, dry and wet, plus the 25 entries that every factory preset shares.
*/
PresetValueMap makePresetValues (const FactoryLaneSettings& lane1, const FactoryLaneSettings& lane2,
                                 const FactoryLaneSettings& lane3, const FactoryLaneSettings& lane4,
                                 const FactoryTapeSettings& tape, float dryPercent, float wetPercent);

/** Adds the 12 Euclidean entries (enabled, pulses, steps for lanes 1 to 4) to a value map. */
void addEuclideanValues (PresetValueMap& values, const FactoryEuclideanSettings& lane1,
                         const FactoryEuclideanSettings& lane2, const FactoryEuclideanSettings& lane3,
                         const FactoryEuclideanSettings& lane4);

/** The fifteen factory presets, in their fixed order. */
std::vector<FactoryPreset> createFactoryPresets();

/**
    Writes the fifteen factory presets through the manager when its factory folder holds no
    ".json" file at all; otherwise does nothing. The processor calls this at the end of its
    constructor.
*/
void writeFactoryPresetsIfMissing (BrindlowPresetManager& presetManager);
