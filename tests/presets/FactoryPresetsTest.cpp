// The fifteen factory presets: their records, their files and when they are written.
#include "PresetTestSupport.h"

#include "FactoryPresets.h"

namespace
{
using namespace presets_test;

// The expected names, in the order createFactoryPresets returns its records; indices 12 to 14 are
// the three records that hold Euclidean values.
const juce::StringArray factoryNamesInTableOrder{
    "Classic Stutter", "Glitch Machine",      "Tape Echo",        "Rhythmic Bounce",    "Ambient Freeze",
    "Dub Delay",       "Digital Chaos",       "Lo-Fi Dreams",     "Rising Pitch",       "Polyrhythmic",
    "Subtle Texture",  "Maximum Destruction", "Euclidean Groove", "Afro-Latin Stutter", "Minimal Pulse"};

class FactoryPresetsTest : public PresetFixture
{
protected:
    // Counts only files matching *.json directly in the factory folder, so neither a folder named
    // like a preset nor a file of another type counts.
    int numberOfFactoryFiles() const { return factoryFolder().getNumberOfChildFiles (juce::File::findFiles, "*.json"); }
};

TEST_F (FactoryPresetsTest, RecordsHoldSixtyOrSeventyTwoValues)
{
    const auto presets = createFactoryPresets();
    ASSERT_EQ (presets.size(), 15u);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        EXPECT_EQ (presets[i].name, factoryNamesInTableOrder[(int)i]);
        // The first twelve records hold 60 values. The last three hold twelve more, as many as
        // addEuclideanValues adds below.
        EXPECT_EQ (presets[i].parameterValues.size(), i >= 12 ? 72u : 60u);

        for (const auto& [id, value] : presets[i].parameterValues)
        {
            EXPECT_NE (ParameterIDs::findDefinition (id), nullptr) << id;
            // No record lists a pattern step, filter or pitch-randomisation parameter. The load
            // test below relies on this when it checks that such parameters keep their values.
            EXPECT_FALSE (id.startsWith ("pattern_") || id.contains ("filter") || id.contains ("pitch_rand")) << id;
            EXPECT_GE (value, 0.0f);
            EXPECT_LE (value, 1.0f);
        }
    }
}

TEST_F (FactoryPresetsTest, MakePresetValuesNormalisesThePlainSettings)
{
    // The plain settings, in the order the expected values show: enabled, subdivision index,
    // repeats, decay, pitch, volume, probability.
    const FactoryLaneSettings lane1{false, 3, 8, 85.0f, 5.0f, 100.0f, 80.0f}; // enabled is ignored for lane 1
    const FactoryLaneSettings lane2{true, 5, 16, 0.0f, -12.0f, 50.0f, 25.0f};
    const FactoryLaneSettings off{false, 0, 1, 90.0f, 12.0f, 0.0f, 100.0f};
    // The six numbers become the tape values divided by 100, and 30 and 100 become mix_dry 0.3 and
    // mix_wet 1.0.
    auto values = makePresetValues (lane1, lane2, off, off, {10, 20, 30, 40, 50, 60}, 30.0f, 100.0f);

    // Worked through: lane 1's repeats of 8 give (8 − 1) / 15 = 7/15, and its pitch of 5 gives (5
    // + 12) / 24 = 17/24. The off lanes' repeats of 1 and pitch of 12 land at 0 and 1, and lane 1
    // is enabled whatever its flag says.
    const std::pair<const char*, float> expected[] = {
        {"lane1_enabled", 1.0f},
        {"lane1_subdivision", 3.0f / 5.0f},
        {"lane1_repeats", 7.0f / 15.0f},
        {"lane1_decay", 0.85f},
        {"lane1_pitch", 17.0f / 24.0f},
        {"lane1_volume", 1.0f},
        {"lane1_probability", 0.8f},
        {"lane1_pan", 0.5f},
        {"lane1_swing", 0.0f},
        {"lane1_pingpong", 0.0f},
        {"lane1_reverse", 0.0f},
        {"lane1_manual_time_enabled", 0.0f},
        {"lane2_enabled", 1.0f},
        {"lane2_subdivision", 1.0f},
        {"lane2_repeats", 1.0f},
        {"lane2_pitch", 0.0f},
        {"lane2_volume", 0.5f},
        {"lane2_probability", 0.25f},
        {"lane3_enabled", 0.0f},
        {"lane3_repeats", 0.0f},
        {"lane3_pitch", 1.0f},
        {"lane4_pan", 0.5f},
        {"tape_saturation", 0.1f},
        {"tape_wow", 0.2f},
        {"tape_flutter", 0.3f},
        {"tape_hiss", 0.4f},
        {"tape_rolloff", 0.5f},
        {"tape_dropout", 0.6f},
        {"tape_bypass", 0.0f},
        {"midi_enabled", 0.0f},
        {"manual_trigger", 0.0f},
        {"sequencer_enabled", 1.0f},
        {"mix_dry", 0.3f},
        {"mix_wet", 1.0f},
    };

    EXPECT_EQ (values.size(), 60u);

    for (const auto& [id, value] : expected)
        EXPECT_EQ (values[id], value) << id; // the same single-precision divisions, bit for bit

    // Each lane's Euclidean settings are enabled, pulses and steps. Pulses map as (p − 1) / 15 and
    // steps as (s − 2) / 14, so {3, 8} gives 2/15 and 6/14, {1, 2} gives 0 and 0, and 16 pulses
    // give 1.
    addEuclideanValues (values, {true, 3, 8}, {true, 1, 2}, {false, 16, 16}, {true, 5, 12});
    EXPECT_EQ (values.size(), 72u);
    EXPECT_EQ (values["lane1_euclidean_enabled"], 1.0f);
    EXPECT_EQ (values["lane1_euclidean_pulses"], 2.0f / 15.0f);
    EXPECT_EQ (values["lane1_euclidean_steps"], 6.0f / 14.0f);
    EXPECT_EQ (values["lane2_euclidean_pulses"], 0.0f);
    EXPECT_EQ (values["lane2_euclidean_steps"], 0.0f);
    EXPECT_EQ (values["lane3_euclidean_enabled"], 0.0f);
    EXPECT_EQ (values["lane3_euclidean_pulses"], 1.0f);
    EXPECT_EQ (values["lane4_euclidean_steps"], 10.0f / 14.0f);
}

// Pins the exact bytes of one file: 1560 in all, keys in sorted order, single-precision values
// printed as doubles (0.899999976158142 is 0.9f, lane 1's decay of 90), and the three closing
// fields.
TEST_F (FactoryPresetsTest, ClassicStutterFileIs1560Bytes)
{
    writeFactoryPresetsIfMissing (manager);
    const auto text = factoryFile ("Classic Stutter").loadFileAsString();

    EXPECT_EQ (factoryFile ("Classic Stutter").getSize(), 1560);
    EXPECT_TRUE (text.startsWith ("{\"parameters\": {\"lane1_decay\": 0.899999976158142, \"lane1_enabled\": 1.0, "
                                  "\"lane1_manual_time_enabled\": 0.0, \"lane1_pan\": 0.5,"));
    EXPECT_TRUE (text.endsWith ("\"tape_saturation\": 0.0, \"tape_wow\": 0.0}, \"version\": \"1.0.0\", "
                                "\"plugin\": \"B-Quillabrent\", \"factory\": true}"));
}

TEST_F (FactoryPresetsTest, FilesListTheirValuesInCodePointOrder)
{
    writeFactoryPresetsIfMissing (manager);

    for (const auto& name : factoryNamesInTableOrder)
    {
        SCOPED_TRACE (name);
        const auto text = factoryFile (name).loadFileAsString();
        // containsAnyOf looks for either character, so the file holds no line break at all, not
        // even a final one.
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));

        const auto parsed = juce::JSON::parse (text);
        auto* root = parsed.getDynamicObject();
        ASSERT_NE (root, nullptr);
        // Exactly four top-level properties, and the one at index 3, the last, must be "factory"
        // holding true.
        ASSERT_EQ (root->getProperties().size(), 4);
        EXPECT_EQ (root->getProperties().getName (3).toString(), "factory");
        EXPECT_EQ (root->getProperties().getValueAt (3), juce::var (true));

        auto* parameters = parsed["parameters"].getDynamicObject();
        ASSERT_NE (parameters, nullptr);

        // Each key must compare strictly less than the next, which rules out both unsorted and
        // repeated keys.
        for (int i = 1; i < parameters->getProperties().size(); ++i)
            EXPECT_LT (parameters->getProperties().getName (i - 1).toString().compare (
                           parameters->getProperties().getName (i).toString()),
                       0);
    }

    // The Euclidean entries follow each lane's enabled entry, and the numbers use JUCE's JSON form.
    const auto groove = factoryFile ("Euclidean Groove").loadFileAsString();
    // These are the floats 2/15 and 6/14 from the Euclidean mapping, and 17/24 for Glitch
    // Machine's pitch, written at double precision.
    EXPECT_TRUE (
        groove.contains ("\"lane1_enabled\": 1.0, \"lane1_euclidean_enabled\": 1.0, "
                         "\"lane1_euclidean_pulses\": 0.133333340287209, \"lane1_euclidean_steps\": 0.428571432828903, "
                         "\"lane1_manual_time_enabled\": 0.0,"));
    EXPECT_TRUE (factoryFile ("Glitch Machine").loadFileAsString().contains ("\"lane1_pitch\": 0.708333313465118,"));
}

TEST_F (FactoryPresetsTest, WrittenOnlyWhenTheFactoryFolderHoldsNoPresetFile)
{
    writeFactoryPresetsIfMissing (manager);
    // Written once into an empty folder, with a single log line giving the record count.
    EXPECT_EQ (numberOfFactoryFiles(), 15);
    EXPECT_EQ (logger.lines, juce::StringArray ("[PresetManager] Factory presets initialized: 15"));

    // One deleted, one edited: neither is restored while other files remain.
    ASSERT_TRUE (factoryFile ("Tape Echo").deleteFile());
    writeFile (factoryFile ("Dub Delay"), "{}");
    logger.lines.clear();

    writeFactoryPresetsIfMissing (manager);
    // Fourteen files: the deleted preset stays missing and the edited one keeps its "{}", because
    // writing happens only when no *.json file is left.
    EXPECT_EQ (numberOfFactoryFiles(), 14);
    EXPECT_EQ (factoryFile ("Dub Delay").loadFileAsString(), "{}");
    EXPECT_TRUE (logger.lines.isEmpty());

    // Only other file types and folders left: all fifteen come back.
    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
        ASSERT_TRUE (file.deleteFile());

    // Neither a text file nor a folder named Sub.json counts as a preset file, so the next call
    // writes all fifteen again, including the deleted "Dub Delay".
    writeFile (factoryFolder().getChildFile ("readme.txt"), "hello");
    factoryFolder().getChildFile ("Sub.json").createDirectory();

    writeFactoryPresetsIfMissing (manager);
    EXPECT_EQ (numberOfFactoryFiles(), 15);
    EXPECT_NE (factoryFile ("Dub Delay").loadFileAsString(), "{}");
    EXPECT_EQ (logger.lines, juce::StringArray ("[PresetManager] Factory presets initialized: 15"));
}

TEST_F (FactoryPresetsTest, HiddenPresetFileCountsAsPresent)
{
    // A dot-file matching *.json is enough to stop the writing, so it stays the only file.
    writeFile (factoryFolder().getChildFile (".hidden.json"), "{}");
    writeFactoryPresetsIfMissing (manager);
    EXPECT_EQ (numberOfFactoryFiles(), 1);
}

TEST_F (FactoryPresetsTest, UnwritableFactoryFolderStillLogsTheRecordCount)
{
    // A file in place of the factory folder: nothing can be written, and the constructor goes on.
    writeFile (factoryFolder(), "in the way");
    // A plain file takes the factory folder's path, so no preset can be written. Even so, the log
    // still reports fifteen records, and the manager lists nothing.
    writeFactoryPresetsIfMissing (manager);

    EXPECT_TRUE (factoryFolder().existsAsFile());
    EXPECT_EQ (logger.lines, juce::StringArray ("[PresetManager] Factory presets initialized: 15"));
    EXPECT_TRUE (manager.getPresetList().isEmpty());
}

TEST_F (FactoryPresetsTest, LoadingAFactoryPresetLeavesUnlistedParametersAlone)
{
    writeFactoryPresetsIfMissing (manager);
    // These three parameters appear in no record, so no factory load may change them; the checks
    // after the second load read them back.
    setNormalised ("pattern_lane2_step5", 0.0f);
    setNormalised ("lane3_filter", 0.25f);
    setNormalised ("lane1_pitch_rand_enabled", 1.0f);

    ASSERT_TRUE (manager.loadPreset ("Euclidean Groove"));
    EXPECT_EQ (plain ("lane1_euclidean_enabled"), 1.0f);
    EXPECT_EQ (plain ("lane1_euclidean_pulses"), 3.0f);
    EXPECT_EQ (plain ("lane1_euclidean_steps"), 8.0f);
    EXPECT_EQ (plain ("lane2_euclidean_pulses"), 5.0f);
    EXPECT_EQ (plain ("lane3_euclidean_pulses"), 7.0f);
    EXPECT_EQ (plain ("lane3_euclidean_steps"), 16.0f);
    EXPECT_EQ (plain ("lane4_euclidean_pulses"), 5.0f);
    EXPECT_EQ (plain ("lane4_euclidean_steps"), 12.0f);
    EXPECT_EQ (plain ("lane4_subdivision"), 4.0f); // 1/8T

    // Every parameter that differs between these snapshots must be listed in Classic Stutter's
    // record (index 0), because a load touches only what its record lists.
    const auto before = snapshot();
    ASSERT_TRUE (manager.loadPreset ("Classic Stutter"));
    const auto after = snapshot();

    int changed = 0;

    for (const auto& [id, value] : after)
        if (before.at (id) != value)
        {
            ++changed;
            EXPECT_TRUE (createFactoryPresets()[0].parameterValues.count (id) == 1) << id;
        }

    EXPECT_GT (changed, 0);
    EXPECT_EQ (plain ("pattern_lane2_step5"), 0.0f);
    // The filter value set before the first load, read back in plain units, is unchanged after
    // both loads.
    EXPECT_FLOAT_EQ (plain ("lane3_filter"), -50.0f);
    EXPECT_EQ (plain ("lane1_pitch_rand_enabled"), 1.0f);
    // The Euclidean values from Euclidean Groove survive, because Classic Stutter's record holds
    // 60 values and none of them is Euclidean.
    EXPECT_EQ (plain ("lane1_euclidean_enabled"), 1.0f);
    EXPECT_EQ (plain ("lane4_euclidean_steps"), 12.0f);

    // The plain settings of the table come back exactly.
    EXPECT_EQ (plain ("lane1_enabled"), 1.0f);
    // Normalising and loading reproduce the table's plain settings; whole-number ones compare
    // exactly, the rest within float tolerance.
    EXPECT_EQ (plain ("lane1_subdivision"), 2.0f);
    EXPECT_EQ (plain ("lane1_repeats"), 4.0f);
    EXPECT_FLOAT_EQ (plain ("lane1_decay"), 90.0f);
    EXPECT_EQ (plain ("lane2_enabled"), 0.0f);
    EXPECT_EQ (plain ("lane3_enabled"), 0.0f);
    EXPECT_EQ (plain ("lane4_enabled"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("mix_dry"), 50.0f);
    EXPECT_FLOAT_EQ (plain ("mix_wet"), 100.0f);

    // Signed pitches come back on both sides of zero: 12 for Rising Pitch and −12 for Maximum
    // Destruction.
    ASSERT_TRUE (manager.loadPreset ("Rising Pitch"));
    EXPECT_FLOAT_EQ (plain ("lane1_pitch"), 12.0f);
    EXPECT_FLOAT_EQ (plain ("lane2_pitch"), 7.0f);
    EXPECT_FLOAT_EQ (plain ("lane3_volume"), 80.0f);

    ASSERT_TRUE (manager.loadPreset ("Maximum Destruction"));
    EXPECT_FLOAT_EQ (plain ("lane2_pitch"), -12.0f);
    EXPECT_EQ (plain ("lane1_repeats"), 16.0f);
    EXPECT_FLOAT_EQ (plain ("tape_dropout"), 30.0f);
    EXPECT_FLOAT_EQ (plain ("mix_dry"), 0.0f);
}
} // namespace
