/*
 * Builds the one table of parameter definitions and converts values between plain and 0..1 form.
 * buildDefinitions lays out a fixed order: the seventeen lane parameters for lane 1, then for
 * lanes 2 to 4, then three Euclidean parameters per lane, then the twelve global parameters, then
 * one boolean per lane and pattern step. getDefinitions builds this table once, on first use;
 * getAllIds and findDefinition only read it. The pointers findDefinition returns stay valid
 * because the static vector never changes after it is built.
 */
#include "ParameterIDs.h"

#include <cmath>
#include <cstring>

namespace ParameterIDs
{
namespace
{
using Kind = ParameterKind;

/** One entry of the lane block; the lane number is put into the ID and the name later. */
struct LaneEntry
{
    // Appended after "laneN_" to form the ID. It is also compared by content with enabled and
    // subdivision to choose the per-lane defaults.
    const char* suffix;
    const char* nameSuffix;
    Kind kind;
    float minValue;
    float maxValue;
    float step;
    float defaultValue;
    const char* label;
    // Copied into the definition. Filter and Manual Time are the only lane entries set to false,
    // and every other definition built below passes true.
    bool usedByAudioPath;
};

// The seventeen parameters every lane has, in layout order. The enabled and subdivision
// defaults differ per lane and come from the two arrays below.
// clang-format off
    const LaneEntry laneEntries[] = {
        { enabled,           "Enabled",             Kind::boolean,  0.0f,   1.0f,   1.0f,  0.0f,   "",   true },
        { subdivision,       "Subdivision",         Kind::choice,   0.0f,   5.0f,   1.0f,  0.0f,   "",   true },
        { repeats,           "Repeats",             Kind::integer,  1.0f,   16.0f,  1.0f,  4.0f,   "",   true },
        { decay,             "Decay",               Kind::floating, 0.0f,   100.0f, 0.1f,  90.0f,  "%",  true },
        { pitch,             "Pitch",               Kind::floating, -12.0f, 12.0f,  0.1f,  0.0f,   "st", true },
        { filter,            "Filter",              Kind::floating, -100.0f, 100.0f, 0.1f, 0.0f,   "",   false },
        { probability,       "Probability",         Kind::floating, 0.0f,   100.0f, 0.1f,  100.0f, "%",  true },
        { volume,            "Volume",              Kind::floating, 0.0f,   100.0f, 0.1f,  100.0f, "%",  true },
        { pan,               "Pan",                 Kind::floating, -100.0f, 100.0f, 0.1f, 0.0f,   "",   true },
        { swing,             "Swing",               Kind::floating, 0.0f,   100.0f, 0.1f,  0.0f,   "%",  true },
        { pingpong,          "Ping-Pong",           Kind::boolean,  0.0f,   1.0f,   1.0f,  0.0f,   "",   true },
        { reverse,           "Reverse",             Kind::boolean,  0.0f,   1.0f,   1.0f,  0.0f,   "",   true },
        { manualTimeEnabled, "Manual Time",         Kind::boolean,  0.0f,   1.0f,   1.0f,  0.0f,   "",   false },
        { pitchRandEnabled,  "Pitch Rand",          Kind::boolean,  0.0f,   1.0f,   1.0f,  0.0f,   "",   true },
        { pitchRandMin,      "Pitch Rand Min",      Kind::floating, -12.0f, 12.0f,  0.01f, 0.0f,   "st", true },
        { pitchRandMax,      "Pitch Rand Max",      Kind::floating, -12.0f, 12.0f,  0.01f, 0.0f,   "st", true },
        { pitchRandQuantize, "Pitch Rand Quantize", Kind::boolean,  0.0f,   1.0f,   1.0f,  1.0f,   "",   true },
    };

// clang-format on

static_assert (std::size (laneEntries) == numLaneBlockParameters);

// Lanes 1 and 2 start switched on; each lane starts on its own subdivision.
constexpr float laneEnabledDefaults[numLanes] = {1.0f, 1.0f, 0.0f, 0.0f};
// Choice indices into getSubdivisionChoices, indexed by lane - 1: lane 1 starts on "1/16" (2),
// lane 2 on "1/8" (1), lane 3 on "1/8T" (4), lane 4 on "1/32" (3).
constexpr float laneSubdivisionDefaults[numLanes] = {2.0f, 1.0f, 4.0f, 3.0f};

struct GlobalEntry
{
    const char* id;
    const char* name;
    Kind kind;
    float minValue;
    float maxValue;
    float step;
    float defaultValue;
    const char* label;
};

// clang-format off
    const GlobalEntry globalEntries[] = {
        { tapeSaturation,   "Tape Saturation",   Kind::floating, 0.0f, 100.0f, 0.1f, 0.0f,   "%" },
        { tapeWow,          "Tape Wow",          Kind::floating, 0.0f, 100.0f, 0.1f, 0.0f,   "%" },
        { tapeFlutter,      "Tape Flutter",      Kind::floating, 0.0f, 100.0f, 0.1f, 0.0f,   "%" },
        { tapeHiss,         "Tape Hiss",         Kind::floating, 0.0f, 100.0f, 0.1f, 0.0f,   "%" },
        { tapeRolloff,      "Tape Rolloff",      Kind::floating, 0.0f, 100.0f, 0.1f, 0.0f,   "%" },
        { tapeDropout,      "Tape Dropout",      Kind::floating, 0.0f, 100.0f, 0.1f, 0.0f,   "%" },
        { tapeBypass,       "Tape Bypass",       Kind::boolean,  0.0f, 1.0f,   1.0f, 0.0f,   "" },
        { midiEnabled,      "MIDI Trigger",      Kind::boolean,  0.0f, 1.0f,   1.0f, 0.0f,   "" },
        { manualTrigger,    "Manual Trigger",    Kind::boolean,  0.0f, 1.0f,   1.0f, 0.0f,   "" },
        { sequencerEnabled, "Sequencer Enabled", Kind::boolean,  0.0f, 1.0f,   1.0f, 1.0f,   "" },
        { mixDry,           "Mix Dry",           Kind::floating, 0.0f, 100.0f, 0.1f, 50.0f,  "%" },
        { mixWet,           "Mix Wet",           Kind::floating, 0.0f, 100.0f, 0.1f, 100.0f, "%" },
    };

// clang-format on

static_assert (std::size (globalEntries) == numGlobalParameters);

juce::String laneName (int laneNumber, const char* nameSuffix)
{
    // For example, lane 2 with "Ping-Pong" gives "Lane 2 Ping-Pong".
    return "Lane " + juce::String (laneNumber) + " " + nameSuffix;
}

ParameterDefinition makeBool (juce::String id, juce::String name, bool defaultOn)
{
    // Every boolean gets range 0..1, step 1, no label, and is marked as used by the audio path.
    return {std::move (id), std::move (name), Kind::boolean, 0.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f, {}, true};
}

std::vector<ParameterDefinition> buildDefinitions()
{
    std::vector<ParameterDefinition> definitions;
    // Reserving the full count keeps the pushes from reallocating; the jassert at the end checks
    // that the count matches.
    definitions.reserve ((size_t)numParameters);

    for (int lane = 1; lane <= numLanes; ++lane)
    {
        for (const auto& entry : laneEntries)
        {
            ParameterDefinition definition{laneId (lane, entry.suffix),
                                           laneName (lane, entry.nameSuffix),
                                           entry.kind,
                                           entry.minValue,
                                           entry.maxValue,
                                           entry.step,
                                           entry.defaultValue,
                                           entry.label,
                                           entry.usedByAudioPath};

            // Only the enabled and subdivision entries take per-lane defaults. For example, lane 3
            // enabled becomes 0 and its subdivision 4.
            if (std::strcmp (entry.suffix, enabled) == 0)
                definition.defaultValue = laneEnabledDefaults[lane - 1];
            else if (std::strcmp (entry.suffix, subdivision) == 0)
                definition.defaultValue = laneSubdivisionDefaults[lane - 1];

            definitions.push_back (std::move (definition));
        }
    }

    // The Euclidean block follows all four lane blocks, so a lane's Euclidean entries are not next
    // to its other entries. Reordering these loops shifts every later index in this vector and in
    // getAllIds.
    for (int lane = 1; lane <= numLanes; ++lane)
    {
        definitions.push_back (makeBool (laneId (lane, euclideanEnabled), laneName (lane, "Euclidean"), false));
        definitions.push_back ({laneId (lane, euclideanPulses),
                                laneName (lane, "Euclidean Pulses"),
                                Kind::integer,
                                1.0f,
                                16.0f,
                                1.0f,
                                4.0f,
                                {},
                                true});
        definitions.push_back ({laneId (lane, euclideanSteps),
                                laneName (lane, "Euclidean Steps"),
                                Kind::integer,
                                2.0f,
                                16.0f,
                                1.0f,
                                16.0f,
                                {},
                                true});
    }

    for (const auto& entry : globalEntries)
        definitions.push_back ({entry.id, entry.name, entry.kind, entry.minValue, entry.maxValue, entry.step,
                                entry.defaultValue, entry.label, true});

    // Lane by lane, then step by step, all on by default. Lane 1 step 3 gets the ID
    // "pattern_lane1_step3" and the name "Lane 1 Step 3".
    for (int lane = 1; lane <= numLanes; ++lane)
        for (int step = 1; step <= numPatternSteps; ++step)
            definitions.push_back (
                makeBool (patternStepId (lane, step), laneName (lane, "Step") + " " + juce::String (step), true));

    jassert ((int)definitions.size() == numParameters);
    return definitions;
}
} // namespace

juce::String laneId (int laneNumber, const char* suffix)
{
    jassert (laneNumber >= 1 && laneNumber <= numLanes);
    // The jassert checks only in debug builds; in release builds an out-of-range lane still yields
    // an ID.
    return "lane" + juce::String (laneNumber) + "_" + suffix;
}

juce::String patternStepId (int laneNumber, int stepNumber)
{
    jassert (laneNumber >= 1 && laneNumber <= numLanes);
    jassert (stepNumber >= 1 && stepNumber <= numPatternSteps);
    return "pattern_lane" + juce::String (laneNumber) + "_step" + juce::String (stepNumber);
}

juce::StringArray getSubdivisionChoices()
{
    // This order fixes what each subdivision index means: 0 is "1/4" and 5 is "1/16T", matching
    // the choice range 0..5.
    return {"1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
}

float ParameterDefinition::convertTo0to1 (float plainValue) const noexcept
{
    // Booleans snap at the midpoint: 0.4 gives 0, and 0.5 gives 1.
    if (kind == Kind::boolean)
        return plainValue >= 0.5f ? 1.0f : 0.0f;

    // A linear map, clamped. A pitch of 6 st gives (6 + 12) / 24 = 0.75, and input beyond the
    // range gives 0 or 1.
    return juce::jlimit (0.0f, 1.0f, (plainValue - minValue) / (maxValue - minValue));
}

float ParameterDefinition::convertFrom0to1 (float normalisedValue) const noexcept
{
    // Clamping first keeps the plain value inside minValue..maxValue.
    const auto proportion = juce::jlimit (0.0f, 1.0f, normalisedValue);

    if (kind == Kind::boolean)
        return proportion >= 0.5f ? 1.0f : 0.0f;

    const auto plain = minValue + proportion * (maxValue - minValue);

    // Floating values snap to the nearest step counted from minValue. Decay at 0.4567 gives plain
    // 45.67; 45.67 / 0.1 + 0.5 = 457.2, floor 457, so the result is 45.7. The outer clamp keeps
    // the snapped value inside the range.
    if (kind == Kind::floating)
        return juce::jlimit (minValue, maxValue, minValue + step * std::floor ((plain - minValue) / step + 0.5f));

    // Choice and integer values round to a whole number. Repeats at 0.42 gives 1 + 0.42 * 15 =
    // 7.3, which becomes 7.
    return (float)juce::roundToInt (plain);
}

const std::vector<ParameterDefinition>& getDefinitions()
{
    // A function-local static is built once, with thread-safe initialisation, on the first call.
    static const auto definitions = buildDefinitions();
    return definitions;
}

const juce::StringArray& getAllIds()
{
    // IDs are copied in definition order, so index i here names the same parameter as
    // getDefinitions()[i].
    static const auto ids = []
    {
        juce::StringArray result;

        for (const auto& definition : getDefinitions())
            result.add (definition.id);

        return result;
    }();

    return ids;
}

const ParameterDefinition* findDefinition (const juce::String& id)
{
    // A linear search by exact ID. An unknown ID gives nullptr rather than a default.
    for (const auto& definition : getDefinitions())
        if (definition.id == id)
            return &definition;

    return nullptr;
}
} // namespace ParameterIDs
