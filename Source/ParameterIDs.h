#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The parameter IDs of the plug-in and the one table that defines every parameter.

    Stored presets, host projects and the page all refer to parameters by these ID strings, so
    an ID must never change. Everything that needs an ID, a range or a default takes it from here:
    the parameter layout, the processor's value cache, the preset manager and the editor's relays.

    Lane parameters are named "laneN_" + suffix; build them with laneId() rather than by hand:

    @code
    auto decayId = ParameterIDs::laneId (2, ParameterIDs::decay);          // "lane2_decay"
    auto stepId  = ParameterIDs::patternStepId (3, 12);                    // "pattern_lane3_step12"
    @endcode
*/
namespace ParameterIDs
{
constexpr int numLanes = 4;
constexpr int numPatternSteps = 16;

/** Parameters per lane block, Euclidean triples, global parameters and pattern steps. */
constexpr int numLaneBlockParameters = 17;
constexpr int numEuclideanParameters = 3 * numLanes;
constexpr int numGlobalParameters = 12;
constexpr int numPatternParameters = numLanes * numPatternSteps;

constexpr int numParameters =
    numLaneBlockParameters * numLanes + numEuclideanParameters + numGlobalParameters + numPatternParameters;
static_assert (numParameters == 156);

//==============================================================================
/** Suffixes of the seventeen lane-block parameters, in layout order. */
inline constexpr const char* enabled = "enabled";
inline constexpr const char* subdivision = "subdivision";
inline constexpr const char* repeats = "repeats";
inline constexpr const char* decay = "decay";
inline constexpr const char* pitch = "pitch";
inline constexpr const char* filter = "filter";
inline constexpr const char* probability = "probability";
inline constexpr const char* volume = "volume";
inline constexpr const char* pan = "pan";
inline constexpr const char* swing = "swing";
inline constexpr const char* pingpong = "pingpong";
inline constexpr const char* reverse = "reverse";
inline constexpr const char* manualTimeEnabled = "manual_time_enabled";
inline constexpr const char* pitchRandEnabled = "pitch_rand_enabled";
inline constexpr const char* pitchRandMin = "pitch_rand_min";
inline constexpr const char* pitchRandMax = "pitch_rand_max";
inline constexpr const char* pitchRandQuantize = "pitch_rand_quantize";

/** Suffixes of the Euclidean triple of each lane. */
inline constexpr const char* euclideanEnabled = "euclidean_enabled";
inline constexpr const char* euclideanPulses = "euclidean_pulses";
inline constexpr const char* euclideanSteps = "euclidean_steps";

/** The global parameters. */
inline constexpr const char* tapeSaturation = "tape_saturation";
inline constexpr const char* tapeWow = "tape_wow";
inline constexpr const char* tapeFlutter = "tape_flutter";
inline constexpr const char* tapeHiss = "tape_hiss";
inline constexpr const char* tapeRolloff = "tape_rolloff";
inline constexpr const char* tapeDropout = "tape_dropout";
inline constexpr const char* tapeBypass = "tape_bypass";
inline constexpr const char* midiEnabled = "midi_enabled";
inline constexpr const char* manualTrigger = "manual_trigger";
inline constexpr const char* sequencerEnabled = "sequencer_enabled";
inline constexpr const char* mixDry = "mix_dry";
inline constexpr const char* mixWet = "mix_wet";

/** Returns "laneN_" + suffix, e.g. laneId (1, decay) is "lane1_decay". Lanes are numbered 1 to 4. */
juce::String laneId (int laneNumber, const char* suffix);

/** Returns "pattern_laneN_stepK" for lane 1..4 and step 1..16, e.g. "pattern_lane1_step16". */
juce::String patternStepId (int laneNumber, int stepNumber);

/** The texts of the subdivision choices, indices 0 to 5. */
juce::StringArray getSubdivisionChoices();

//==============================================================================
/** The JUCE parameter class a parameter is built from. */
enum class ParameterKind
{
    boolean, /**< AudioParameterBool: 0 (off) or 1 (on). */
    choice,  /**< AudioParameterChoice over the subdivision texts; min 0, max 5. */
    integer, /**< AudioParameterInt. */
    floating /**< AudioParameterFloat with a linear range snapped to its step. */
};

/** Everything that defines one parameter. Values are plain (not normalised) unless a name says otherwise. */
struct ParameterDefinition
{
    juce::String id;
    juce::String name;
    ParameterKind kind = ParameterKind::floating;
    float minValue = 0.0f;       /**< 0 for bools and choices. */
    float maxValue = 1.0f;       /**< 1 for bools, 5 for choices. */
    float step = 1.0f;           /**< the interval of a float's range; 1 for every other kind. */
    float defaultValue = 0.0f;   /**< plain: 0/1 for a bool, the index for a choice. */
    juce::String label;          /**< unit label, "%" or "st" or empty. */
    bool usedByAudioPath = true; /**< false for the lanes' filter and manual-time parameters. */

    /** The normalised value (0..1) of a plain value, as the host and preset files see it. */
    float convertTo0to1 (float plainValue) const noexcept;

    /** The plain value of a normalised value (0..1), snapped like the parameter snaps it. */
    float convertFrom0to1 (float normalisedValue) const noexcept;

    /** The normalised default. */
    float getDefaultNormalised() const noexcept { return convertTo0to1 (defaultValue); }
};

/** All 156 parameter definitions in layout order (the order the host lists them in). */
const std::vector<ParameterDefinition>& getDefinitions();

/** All 156 parameter IDs in layout order. */
const juce::StringArray& getAllIds();

/** Looks up a definition by its exact (case-sensitive) ID; nullptr when no parameter has that ID. */
const ParameterDefinition* findDefinition (const juce::String& id);
} // namespace ParameterIDs
