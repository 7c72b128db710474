/*
 * Checks the parameter layout that a ParameterTreeHolder builds against values written out here,
 * and against the ParameterIDs definition table. Each test gets a fresh tree from the fixture and
 * reads it by host index through at(), so several tests depend on the block order that expectedIds
 * builds: 68 per-lane IDs, 12 Euclidean IDs, 12 global IDs, then 64 pattern steps.
 */
#include "PresetTestSupport.h"

namespace
{
using namespace presets_test;

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Declared before processor so that JUCE is set up before the tree is built and is torn down
    // only after the tree is gone, since members are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ParameterTreeHolder processor;

    // The index is the host order from getParameters(), 0 to 155. The result is dereferenced
    // directly, so every parameter reached here is taken to be a RangedAudioParameter.
    juce::RangedAudioParameter& at (int index)
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }
};

/** The IDs in host order, written out by block so that a renamed or moved ID shows up. */
juce::StringArray expectedIds()
{
    // The per-lane order: each lane takes 17 consecutive indices, so lane1 fills 0 to 16 and
    // lane1_manual_time_enabled lands on index 12.
    const char* laneSuffixes[] = {"enabled",
                                  "subdivision",
                                  "repeats",
                                  "decay",
                                  "pitch",
                                  "filter",
                                  "probability",
                                  "volume",
                                  "pan",
                                  "swing",
                                  "pingpong",
                                  "reverse",
                                  "manual_time_enabled",
                                  "pitch_rand_enabled",
                                  "pitch_rand_min",
                                  "pitch_rand_max",
                                  "pitch_rand_quantize"};
    juce::StringArray ids;

    for (auto lane : {"1", "2", "3", "4"})
        for (auto* suffix : laneSuffixes)
            ids.add (juce::String ("lane") + lane + "_" + suffix);

    // The Euclidean block starts after 4 × 17 = 68 lane IDs, so lane4_euclidean_steps is 68 + 3 ×
    // 3 + 2 = 79.
    for (auto lane : {"1", "2", "3", "4"})
        for (auto* suffix : {"euclidean_enabled", "euclidean_pulses", "euclidean_steps"})
            ids.add (juce::String ("lane") + lane + "_" + suffix);

    // The twelve globals fill indices 80 to 91, so the pattern steps start at 92.
    ids.addArray ({"tape_saturation", "tape_wow", "tape_flutter", "tape_hiss", "tape_rolloff", "tape_dropout",
                   "tape_bypass", "midi_enabled", "manual_trigger", "sequencer_enabled", "mix_dry", "mix_wet"});

    // pattern_laneN_stepS sits at 92 + (N − 1) × 16 + (S − 1); for lane 4, step 16 that is 92 + 48
    // + 15 = 155.
    for (auto lane : {"1", "2", "3", "4"})
        for (int step = 1; step <= 16; ++step)
            ids.add (juce::String ("pattern_lane") + lane + "_step" + juce::String (step));

    return ids;
}

TEST_F (ParameterLayoutTest, HostSeesTheParametersInLayoutOrderWithVersionHintOne)
{
    const auto expected = expectedIds();
    // 68 + 12 + 12 + 64 = 156. The test asserts this before the loop so that a wrong count stops
    // it before at() runs past the end.
    ASSERT_EQ (expected.size(), 156);
    ASSERT_EQ (processor.getParameters().size(), 156);

    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (at (i).getParameterID(), expected[i]) << "index " << i;
        EXPECT_EQ (at (i).getVersionHint(), 1) << expected[i];
    }

    EXPECT_EQ (ParameterIDs::getAllIds(), expected);
    EXPECT_EQ (at (12).getParameterID(), "lane1_manual_time_enabled");
    EXPECT_EQ (at (79).getParameterID(), "lane4_euclidean_steps");
    EXPECT_EQ (at (155).getParameterID(), "pattern_lane4_step16");
}

TEST_F (ParameterLayoutTest, KindsAndCounts)
{
    // Each successful cast adds 1. Because the four expected counts sum to 156, every parameter
    // must be exactly one of these four kinds.
    int bools = 0, choices = 0, ints = 0, floats = 0;

    for (auto* p : processor.getParameters())
    {
        bools += dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        choices += dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr;
        ints += dynamic_cast<juce::AudioParameterInt*> (p) != nullptr;
        floats += dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr;
    }

    EXPECT_EQ (bools, 96);
    EXPECT_EQ (choices, 4);
    EXPECT_EQ (ints, 12);
    EXPECT_EQ (floats, 44);

    auto* subdivision =
        dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("lane2_subdivision"));
    ASSERT_NE (subdivision, nullptr);
    // With six choices, choice index k has the normalised value k / 5.
    EXPECT_EQ (subdivision->choices, juce::StringArray ({"1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"}));
}

TEST_F (ParameterLayoutTest, NamesLabelsAndDisplayedDecimals)
{
    struct Case
    {
        const char* id;
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {"lane1_enabled", "Lane 1 Enabled", ""},
        {"lane3_pingpong", "Lane 3 Ping-Pong", ""},
        {"lane2_manual_time_enabled", "Lane 2 Manual Time", ""},
        {"lane4_pitch_rand_quantize", "Lane 4 Pitch Rand Quantize", ""},
        {"lane1_decay", "Lane 1 Decay", "%"},
        {"lane1_pitch", "Lane 1 Pitch", "st"},
        {"lane1_pitch_rand_min", "Lane 1 Pitch Rand Min", "st"},
        {"lane2_pan", "Lane 2 Pan", ""},
        {"lane2_filter", "Lane 2 Filter", ""},
        {"lane3_euclidean_enabled", "Lane 3 Euclidean", ""},
        {"lane3_euclidean_pulses", "Lane 3 Euclidean Pulses", ""},
        {"lane3_euclidean_steps", "Lane 3 Euclidean Steps", ""},
        {"tape_rolloff", "Tape Rolloff", "%"},
        {"midi_enabled", "MIDI Trigger", ""},
        {"mix_wet", "Mix Wet", "%"},
        {"pattern_lane4_step16", "Lane 4 Step 16", ""},
        {"pattern_lane2_step1", "Lane 2 Step 1", ""},
    };

    for (const auto& c : cases)
    {
        auto* p = processor.parameters.getParameter (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        // A maximum length of 100 keeps getName from cutting any of these names short.
        EXPECT_EQ (p->getName (100), c.name) << c.id;
        EXPECT_EQ (p->getLabel(), c.label) << c.id;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }

    auto* randMin = processor.parameters.getParameter ("lane1_pitch_rand_min");
    auto* pitch = processor.parameters.getParameter ("lane1_pitch");
    // Both values go to normalised form and back to text. The two parameters share the "st" label,
    // but the text shows 3.25 with two decimals and 3.2 with one.
    EXPECT_EQ (randMin->getText (randMin->convertTo0to1 (3.25f), 100), "3.25");
    EXPECT_EQ (pitch->getText (pitch->convertTo0to1 (3.2f), 100), "3.2");
}

TEST_F (ParameterLayoutTest, DefaultNormalisedValues)
{
    const std::pair<const char*, float> cases[] = {
        {"lane1_decay", 0.9f},
        {"lane1_pitch", 0.5f},
        {"lane1_pan", 0.5f},
        {"lane1_filter", 0.5f},
        {"lane1_repeats", 0.2f},
        {"lane3_euclidean_pulses", 0.2f},
        {"lane3_euclidean_steps", 1.0f},
        {"mix_dry", 0.5f},
        {"mix_wet", 1.0f},
        {"sequencer_enabled", 1.0f},
        {"lane2_pitch_rand_quantize", 1.0f},
        {"lane1_subdivision", 0.4f},
        {"lane2_subdivision", 0.2f},
        {"lane3_subdivision", 0.8f},
        {"lane4_subdivision", 0.6f},
        {"lane1_enabled", 1.0f},
        {"lane2_enabled", 1.0f},
        {"lane3_enabled", 0.0f},
        {"lane4_enabled", 0.0f},
        {"lane1_probability", 1.0f},
        {"tape_bypass", 0.0f},
        {"lane4_pitch_rand_max", 0.5f},
    };

    for (const auto& [id, expected] : cases)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), expected) << id;
        EXPECT_FLOAT_EQ (p->getValue(), expected) << id;
    }

    // Indices 92 to 155 are the 64 pattern steps, and each must start at 1.0.
    for (int step = 0; step < 64; ++step)
        EXPECT_EQ (at (92 + step).getValue(), 1.0f) << at (92 + step).getParameterID();
}

TEST_F (ParameterLayoutTest, EuclideanStepsStopAtTwoAndPulsesMayExceedSteps)
{
    auto* steps = processor.parameters.getParameter ("lane1_euclidean_steps");
    auto* pulses = processor.parameters.getParameter ("lane1_euclidean_pulses");

    // A normalised 0 puts steps at its minimum of 2, and a normalised 1 puts pulses at 16. The
    // pulses range does not depend on the steps value.
    steps->setValueNotifyingHost (0.0f);
    pulses->setValueNotifyingHost (1.0f);

    EXPECT_EQ (processor.parameters.getRawParameterValue ("lane1_euclidean_steps")->load(), 2.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("lane1_euclidean_pulses")->load(), 16.0f);
}

// Other code converts with the definition table instead of the parameter objects, so both must agree.
TEST_F (ParameterLayoutTest, DefinitionTableMatchesTheBuiltParameters)
{
    const auto& definitions = ParameterIDs::getDefinitions();
    // size() is unsigned, so it is cast to compare with an int literal.
    ASSERT_EQ ((int)definitions.size(), 156);

    for (size_t i = 0; i < definitions.size(); ++i)
    {
        const auto& definition = definitions[i];
        auto& p = at ((int)i);
        // ASSERT stops the test at the first misplaced ID, because every other check at that index
        // would compare different parameters.
        ASSERT_EQ (definition.id, p.getParameterID());
        // findDefinition must return the address of this table entry, not an equal copy.
        EXPECT_EQ (ParameterIDs::findDefinition (definition.id), &definition);
        EXPECT_EQ (definition.name, p.getName (100));
        EXPECT_EQ (definition.label, p.getLabel());
        EXPECT_EQ (definition.getDefaultNormalised(), p.getDefaultValue()) << definition.id;
        EXPECT_EQ (definition.minValue, p.getNormalisableRange().start) << definition.id;
        EXPECT_EQ (definition.maxValue, p.getNormalisableRange().end) << definition.id;

        // 0.4999 and 0.5 sit on either side of the midpoint, where rounding to a step can split.
        // The ends 0 and 1 check the range limits.
        for (float normalisedValue : {0.0f, 0.03f, 0.1f, 0.25f, 0.4999f, 0.5f, 0.77f, 0.9f, 1.0f})
        {
            const auto expectedPlain = p.convertFrom0to1 (normalisedValue);
            // The plain value may differ by a few ULPs, but the conversion back to normalised at
            // 218 must match exactly.
            EXPECT_FLOAT_EQ (definition.convertFrom0to1 (normalisedValue), expectedPlain)
                << definition.id << " at " << normalisedValue;
            EXPECT_EQ (definition.convertTo0to1 (expectedPlain), p.convertTo0to1 (expectedPlain))
                << definition.id << " at " << normalisedValue;
        }
    }

    // Lookups are case-sensitive, and only lanes 1 to 4 exist, so both calls return nullptr.
    EXPECT_EQ (ParameterIDs::findDefinition ("Lane1_decay"), nullptr);
    EXPECT_EQ (ParameterIDs::findDefinition ("lane5_decay"), nullptr);
}

TEST_F (ParameterLayoutTest, OnlyFilterAndManualTimeStayOutOfTheAudioPath)
{
    juce::StringArray silent;

    // IDs are collected in table order, which is why the expected list is grouped by lane and not
    // by suffix.
    for (const auto& definition : ParameterIDs::getDefinitions())
        if (!definition.usedByAudioPath)
            silent.add (definition.id);

    EXPECT_EQ (silent, juce::StringArray ({"lane1_filter", "lane1_manual_time_enabled", "lane2_filter",
                                           "lane2_manual_time_enabled", "lane3_filter", "lane3_manual_time_enabled",
                                           "lane4_filter", "lane4_manual_time_enabled"}));
}

// A plain TEST, because composing IDs needs no parameter tree. Lane and step numbers are 1-based,
// as pattern_lane1_step1 shows.
TEST (ParameterIdHelpers, ComposeLaneAndStepIds)
{
    EXPECT_EQ (ParameterIDs::laneId (1, ParameterIDs::decay), "lane1_decay");
    EXPECT_EQ (ParameterIDs::laneId (4, ParameterIDs::euclideanSteps), "lane4_euclidean_steps");
    EXPECT_EQ (ParameterIDs::laneId (3, ParameterIDs::manualTimeEnabled), "lane3_manual_time_enabled");
    EXPECT_EQ (ParameterIDs::patternStepId (3, 12), "pattern_lane3_step12");
    EXPECT_EQ (ParameterIDs::patternStepId (1, 1), "pattern_lane1_step1");
}
} // namespace
