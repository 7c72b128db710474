/*
 * Turns a table of factory presets, written in plain units, into records of normalised parameter
 * values, and has the preset manager write them to its factory folder when that folder holds no
 * preset files. Each row of factoryRows gives four lanes, the tape settings and the dry and wet
 * mix. makePresetValues spreads a row over sixty parameter entries through setPlain, which
 * normalises each plain value with that parameter's own range. createFactoryPresets builds one
 * record per row and adds Euclidean settings on top for the rows named in euclideanRows.
 * writeFactoryPresetsIfMissing decides whether the records are written at all.
 */
#include "FactoryPresets.h"

#include "BrindlowPresetManager.h"
#include "ParameterIDs.h"

namespace
{
using namespace ParameterIDs;

/** Normalises a plain setting with the parameter's own range, so a loaded factory preset
    shows exactly the plain value written in the table below. */
void setPlain (PresetValueMap& values, const juce::String& id, float plainValue)
{
    // An ID with no definition trips the assertion in a debug build. Without assertions it is left
    // out of the map, so the preset file never lists it, and loading the preset leaves that
    // parameter at whatever value it had.
    const auto* definition = findDefinition (id);
    jassert (definition != nullptr);

    if (definition != nullptr)
        values[id] = definition->convertTo0to1 (plainValue);
}

// Writes twelve entries per lane: the seven settings from the row and five fixed ones. Lane 1's
// enabled entry is always 1, even for a row that marks lane 1 as off.
void addLane (PresetValueMap& values, int laneNumber, const FactoryLaneSettings& lane)
{
    // Every factory preset switches lane 1 on.
    setPlain (values, laneId (laneNumber, enabled), laneNumber == 1 || lane.enabled ? 1.0f : 0.0f);
    // The subdivision index goes in as a plain number and is normalised like any other value, so
    // sixteenth (2) is stored as 2's position within the subdivision parameter's range.
    setPlain (values, laneId (laneNumber, subdivision), (float)lane.subdivisionIndex);
    setPlain (values, laneId (laneNumber, repeats), (float)lane.repeats);
    setPlain (values, laneId (laneNumber, decay), lane.decayPercent);
    setPlain (values, laneId (laneNumber, pitch), lane.pitchSemitones);
    setPlain (values, laneId (laneNumber, volume), lane.volumePercent);
    setPlain (values, laneId (laneNumber, probability), lane.probabilityPercent);

    // Shared by all factory presets: centred, no swing, ping-pong, reverse or manual time.
    setPlain (values, laneId (laneNumber, pan), 0.0f);
    setPlain (values, laneId (laneNumber, swing), 0.0f);
    setPlain (values, laneId (laneNumber, pingpong), 0.0f);
    setPlain (values, laneId (laneNumber, reverse), 0.0f);
    setPlain (values, laneId (laneNumber, manualTimeEnabled), 0.0f);
}

// Adds three entries per lane, twelve in all. A preset given these therefore holds 72 entries
// instead of 60.
void addEuclideanLane (PresetValueMap& values, int laneNumber, const FactoryEuclideanSettings& lane)
{
    setPlain (values, laneId (laneNumber, euclideanEnabled), lane.enabled ? 1.0f : 0.0f);
    setPlain (values, laneId (laneNumber, euclideanPulses), (float)lane.pulses);
    setPlain (values, laneId (laneNumber, euclideanSteps), (float)lane.steps);
}

// Subdivision indices, named as the page shows them.
constexpr int quarter = 0, eighth = 1, sixteenth = 2, thirtySecond = 3, eighthTriplet = 4, sixteenthTriplet = 5;

// A lane that a preset switches off still carries full settings.
constexpr FactoryLaneSettings offQuarter{false, quarter, 4, 90.0f, 0.0f, 100.0f, 100.0f};

// One preset in plain units, with columns in the order the comment below gives them. lanes[0]
// becomes lane 1 and so on. The name, with ".json" added, becomes the factory file's name.
struct FactoryRow
{
    const char* name;
    FactoryLaneSettings lanes[numLanes];
    FactoryTapeSettings tape;
    float dryPercent;
    float wetPercent;
};

// Lane: on, subdivision, repeats, decay %, pitch st, volume %, probability %.
// Tape: saturation, wow, flutter, hiss, roll-off, drop-out, each in %.
// clang-format off
    const FactoryRow factoryRows[] = {
        { "Classic Stutter",
          { { true, sixteenth, 4, 90, 0, 100, 100 }, { false, eighth, 4, 90, 0, 100, 100 }, offQuarter, offQuarter },
          { 0, 0, 0, 0, 0, 0 }, 50, 100 },
        { "Glitch Machine",
          { { true, thirtySecond, 8, 85, 5, 100, 80 }, { true, sixteenth, 6, 80, -3, 90, 70 },
            { true, thirtySecond, 10, 75, 7, 85, 60 }, offQuarter },
          { 20, 0, 0, 0, 0, 0 }, 30, 100 },
        { "Tape Echo",
          { { true, quarter, 3, 70, 0, 100, 100 }, { true, eighth, 2, 60, 0, 80, 100 }, offQuarter, offQuarter },
          { 40, 30, 20, 15, 50, 10 }, 60, 80 },
        { "Rhythmic Bounce",
          { { true, eighth, 4, 85, 0, 100, 100 }, { true, sixteenth, 4, 80, 0, 90, 100 }, offQuarter, offQuarter },
          { 0, 0, 0, 0, 0, 0 }, 40, 100 },
        { "Ambient Freeze",
          { { true, quarter, 16, 98, 0, 100, 100 }, offQuarter, offQuarter, offQuarter },
          { 20, 40, 30, 10, 30, 0 }, 70, 60 },
        { "Dub Delay",
          { { true, eighth, 3, 65, 0, 100, 100 }, { true, quarter, 2, 55, 0, 70, 100 }, offQuarter, offQuarter },
          { 50, 20, 15, 0, 60, 5 }, 50, 90 },
        { "Digital Chaos",
          { { true, thirtySecond, 12, 90, 3, 100, 90 }, { true, sixteenth, 8, 85, -5, 95, 85 },
            { true, eighthTriplet, 6, 80, 7, 90, 75 }, { true, thirtySecond, 10, 75, -7, 85, 70 } },
          { 30, 0, 0, 0, 0, 0 }, 20, 100 },
        { "Lo-Fi Dreams",
          { { true, eighth, 4, 75, 0, 100, 100 }, { true, sixteenth, 3, 70, 0, 85, 90 }, offQuarter, offQuarter },
          { 60, 50, 40, 30, 70, 20 }, 40, 100 },
        { "Rising Pitch",
          { { true, sixteenth, 8, 95, 12, 100, 100 }, { true, sixteenth, 6, 90, 7, 90, 100 },
            { true, sixteenth, 4, 85, 5, 80, 100 }, offQuarter },
          { 10, 0, 0, 0, 0, 0 }, 30, 100 },
        { "Polyrhythmic",
          { { true, quarter, 3, 80, 0, 100, 100 }, { true, eighth, 4, 75, 0, 90, 100 },
            { true, eighthTriplet, 5, 70, 0, 85, 100 }, { true, sixteenthTriplet, 6, 65, 0, 80, 100 } },
          { 0, 0, 0, 0, 0, 0 }, 30, 100 },
        { "Subtle Texture",
          { { true, sixteenth, 2, 60, 0, 60, 30 }, { true, thirtySecond, 2, 55, 0, 50, 25 }, offQuarter, offQuarter },
          { 15, 10, 5, 5, 20, 0 }, 80, 40 },
        { "Maximum Destruction",
          { { true, thirtySecond, 16, 100, 12, 100, 100 }, { true, thirtySecond, 16, 95, -12, 100, 100 },
            { true, thirtySecond, 14, 90, 7, 100, 100 }, { true, thirtySecond, 12, 85, -7, 100, 100 } },
          { 80, 60, 50, 40, 80, 30 }, 0, 100 },
        { "Euclidean Groove",
          { { true, quarter, 4, 85, 0, 100, 100 }, { true, eighth, 4, 80, 0, 90, 100 },
            { true, sixteenth, 6, 75, 0, 85, 100 }, { true, eighthTriplet, 5, 70, 0, 80, 100 } },
          { 10, 0, 0, 0, 0, 0 }, 40, 100 },
        { "Afro-Latin Stutter",
          { { true, eighth, 3, 80, 0, 100, 100 }, { true, eighth, 4, 75, 0, 90, 100 },
            { true, sixteenth, 4, 70, 0, 85, 100 }, offQuarter },
          { 30, 15, 10, 5, 40, 0 }, 50, 90 },
        { "Minimal Pulse",
          { { true, sixteenth, 6, 95, 0, 70, 100 }, { true, eighth, 4, 90, 0, 60, 100 }, offQuarter, offQuarter },
          { 50, 40, 30, 20, 60, 15 }, 60, 80 },
    };

// clang-format on

constexpr FactoryEuclideanSettings euclideanOff{false, 4, 16};

/** The Euclidean settings of the last three presets; the others leave these parameters alone. */
struct EuclideanRow
{
    // Must match a FactoryRow name exactly, as juce::String compares. A row whose name matches no
    // factory row is never applied.
    const char* name;
    FactoryEuclideanSettings lanes[numLanes];
};

// clang-format off
    const EuclideanRow euclideanRows[] = {
        { "Euclidean Groove", { { true, 3, 8 }, { true, 5, 8 }, { true, 7, 16 }, { true, 5, 12 } } },
        { "Afro-Latin Stutter", { { true, 3, 8 }, { true, 5, 8 }, { true, 5, 16 }, euclideanOff } },
        { "Minimal Pulse", { { true, 3, 16 }, { true, 2, 8 }, euclideanOff, euclideanOff } },
    };
// clang-format on
} // namespace

PresetValueMap makePresetValues (const FactoryLaneSettings& lane1, const FactoryLaneSettings& lane2,
                                 const FactoryLaneSettings& lane3, const FactoryLaneSettings& lane4,
                                 const FactoryTapeSettings& tape, float dryPercent, float wetPercent)
{
    PresetValueMap values;

    addLane (values, 1, lane1);
    addLane (values, 2, lane2);
    addLane (values, 3, lane3);
    addLane (values, 4, lane4);

    setPlain (values, tapeSaturation, tape.saturation);
    setPlain (values, tapeWow, tape.wow);
    setPlain (values, tapeFlutter, tape.flutter);
    setPlain (values, tapeHiss, tape.hiss);
    setPlain (values, tapeRolloff, tape.rolloff);
    setPlain (values, tapeDropout, tape.dropout);
    setPlain (values, tapeBypass, 0.0f);
    setPlain (values, midiEnabled, 0.0f);
    setPlain (values, manualTrigger, 0.0f);
    setPlain (values, sequencerEnabled, 1.0f);
    setPlain (values, mixDry, dryPercent);
    setPlain (values, mixWet, wetPercent);

    // Four lanes of 12 entries plus 12 shared entries make 60. The map keeps one value per ID, so
    // a repeated ID would make the count smaller, and an ID without a definition would also make
    // it smaller.
    jassert (values.size() == 60);
    return values;
}

void addEuclideanValues (PresetValueMap& values, const FactoryEuclideanSettings& lane1,
                         const FactoryEuclideanSettings& lane2, const FactoryEuclideanSettings& lane3,
                         const FactoryEuclideanSettings& lane4)
{
    addEuclideanLane (values, 1, lane1);
    addEuclideanLane (values, 2, lane2);
    addEuclideanLane (values, 3, lane3);
    addEuclideanLane (values, 4, lane4);
}

std::vector<FactoryPreset> createFactoryPresets()
{
    std::vector<FactoryPreset> presets;
    // One record per table row, fifteen in all.
    presets.reserve (std::size (factoryRows));

    for (const auto& row : factoryRows)
    {
        // lanes[0] to lanes[3] become lanes 1 to 4.
        FactoryPreset preset{row.name, makePresetValues (row.lanes[0], row.lanes[1], row.lanes[2], row.lanes[3],
                                                         row.tape, row.dryPercent, row.wetPercent)};

        // Each record is checked against all three Euclidean rows. At most one row matches, so its
        // entries are added once, after the lane and mix entries.
        for (const auto& euclidean : euclideanRows)
            if (preset.name == euclidean.name)
                addEuclideanValues (preset.parameterValues, euclidean.lanes[0], euclidean.lanes[1], euclidean.lanes[2],
                                    euclidean.lanes[3]);

        presets.push_back (std::move (preset));
    }

    return presets;
}

void writeFactoryPresetsIfMissing (BrindlowPresetManager& presetManager)
{
    // Any preset file left in the factory folder counts: a deleted or edited factory preset is
    // not brought back while at least one remains.
    const auto factoryDirectory = presetManager.getFactoryDirectory();

    // Only files directly inside the folder whose names end in ".json" are counted, whatever the
    // rest of the name is. A folder that does not exist yet counts as empty, so a first run writes
    // all fifteen presets.
    if (factoryDirectory.isDirectory() &&
        !factoryDirectory.findChildFiles (juce::File::findFiles, false, "*.json").isEmpty())
        return;

    // Each record is written on its own, and a write that fails leaves that file missing. Once at
    // least one file exists, later calls return early above, so a preset whose write failed is not
    // tried again.
    presetManager.initializeFactoryPresets (createFactoryPresets());
}
