/*
 * Checks the editor's parts that need no window: the web resources that getResource serves, the
 * lane progress payload for the page, and the relay order table. getResource is expected to answer
 * only exact served paths, with bytes equal to the source files on disk and a MIME type, and an
 * empty optional for anything else. The helpers map a served path back to its source file and turn
 * a resource into a MemoryBlock so the two can be compared byte for byte. The relay order tests
 * check the table against the parameter definitions and then against a real processor, which needs
 * a scratch home and JUCE initialised.
 */
#include "PluginEditor.h"
#include "ParameterIDs.h"
#include "RelayOrder.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    // Drops everything up to the first slash, so "/js/juce/index.js" becomes "js/juce/index.js"
    // and is looked up as "index.js" in BQ_JUCE_SCRIPTS_DIR. Other paths are looked up in
    // BQ_WEB_SOURCE_DIR, with "/" becoming "" and so "index.html".
    juce::MemoryBlock readSourceFile (const juce::String& servedPath)
    {
        const auto relative = servedPath.fromFirstOccurrenceOf ("/", false, false);
        const auto file = relative.startsWith ("js/juce/")
                              ? juce::File (BQ_JUCE_SCRIPTS_DIR).getChildFile (relative.fromFirstOccurrenceOf ("js/juce/", false, false))
                              : juce::File (BQ_WEB_SOURCE_DIR).getChildFile (relative.isEmpty() ? "index.html" : relative);

        juce::MemoryBlock block;
        // A file that fails to load records a failure but still returns an empty block, so the
        // comparison that follows fails as well.
        EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
        return block;
    }

    // A MemoryBlock lets EXPECT_EQ compare the served bytes with the file's bytes as one value.
    juce::MemoryBlock toBlock (const juce::WebBrowserComponent::Resource& resource)
    {
        return { resource.data.data(), resource.data.size() };
    }
} // namespace

//==============================================================================
TEST (WebResources, EveryTablePathServesItsFileWithItsMimeType)
{
    const std::pair<const char*, const char*> table[] {
        { "/", "text/html" },
        { "/index.html", "text/html" },
        { "/js/juce/index.js", "text/javascript" },
        { "/js/juce/check_native_interop.js", "text/javascript" },
        { "/js/parameter-bindings.js", "text/javascript" },
        { "/modules/preset-manager.js", "text/javascript" },
        { "/img/paper-background.jpg", "image/jpeg" },
        { "/img/botanical-bug.png", "image/png" },
    };

    for (const auto& [path, mimeType] : table)
    {
        SCOPED_TRACE (path);
        const auto resource = BQuillabrentAudioProcessorEditor::getResource (path);
        // ASSERT rather than EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, mimeType);

        // Exactly the file's bytes: the generator's trailing zero byte is not served.
        EXPECT_EQ (toBlock (*resource), readSourceFile (path));
    }
}

TEST (WebResources, RootAndIndexAreTheSamePage)
{
    const auto root = BQuillabrentAudioProcessorEditor::getResource ("/");
    const auto index = BQuillabrentAudioProcessorEditor::getResource ("/index.html");
    ASSERT_TRUE (root.has_value() && index.has_value());
    EXPECT_EQ (root->data, index->data);
    EXPECT_FALSE (root->data.empty());
}

// Changing one answer's bytes must not reach later answers, so each call has to hand out its own
// buffer.
TEST (WebResources, EachAnswerIsAFreshCopy)
{
    auto first = BQuillabrentAudioProcessorEditor::getResource ("/js/parameter-bindings.js");
    ASSERT_TRUE (first.has_value() && ! first->data.empty());

    const auto original = first->data;
    // Zeroes every byte of the first answer. If the second call shared that storage, it would read
    // zeros instead of the original text.
    std::fill (first->data.begin(), first->data.end(), std::byte { 0 });

    const auto second = BQuillabrentAudioProcessorEditor::getResource ("/js/parameter-bindings.js");
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (second->data, original);
}

// Only exact matches are served, so a different letter case, a query or fragment, blanks, dot
// segments, a bare folder, percent-encoding, a missing leading slash or a scheme prefix must all
// get nothing.
TEST (WebResources, AnyOtherPathGetsNothing)
{
    const char* const paths[] {
        "", "index.html", "/INDEX.HTML", "/Index.html", "/JS/juce/index.js", "/img/Botanical-Bug.png",
        "/index.html?x=1", "/?v=2", "/index.html#top", "/#top", "/js/juce/index.js?cache=0",
        "/img/paper-background.jpg#", " /index.html", "/index.html ", "/./index.html", "/js/../index.html",
        "/js/juce/", "/js/", "/img/", "//", "/favicon.ico", "/index.htm", "/js/parameter%2Dbindings.js",
        "img/botanical-bug.png", "juce://juce.backend/", "/BinaryData.h"
    };

    for (const auto* path : paths)
        EXPECT_FALSE (BQuillabrentAudioProcessorEditor::getResource (path).has_value()) << "\"" << path << "\"";
}

//==============================================================================
TEST (LaneProgressPayload, MatchesThePageFormatKeyOrderAndNumbers)
{
    const auto payload = BQuillabrentAudioProcessorEditor::createLaneProgressPayload ({ 0.25f, 0.0f, 0.0f, 0.0f },
                                                                                     { true, false, false, false });

    // With allOnOneLine set, the expected text pins the key order lane1 to lane4, "progress"
    // before "active", and zero written as 0.0.
    EXPECT_EQ (juce::JSON::toString (payload, true),
               R"({"lane1": {"progress": 0.25, "active": true}, "lane2": {"progress": 0.0, "active": false}, )"
               R"("lane3": {"progress": 0.0, "active": false}, "lane4": {"progress": 0.0, "active": false}})");
}

TEST (LaneProgressPayload, ProgressIsTheFloatWidenedToDouble)
{
    const auto payload = BQuillabrentAudioProcessorEditor::createLaneProgressPayload ({ 0.3f, 1.0f, 0.5f, 0.0f },
                                                                                     { false, true, true, false });
    const auto text = juce::JSON::toString (payload, true);

    // 0.3f cannot hold 0.3 exactly. The printed digits are those of the float's own value widened
    // to double, not a rounded 0.3.
    EXPECT_TRUE (text.contains (R"("lane1": {"progress": 0.300000011920929, "active": false})")) << text;
    EXPECT_TRUE (text.contains (R"("lane2": {"progress": 1.0, "active": true})")) << text;
    EXPECT_TRUE (text.contains (R"("lane3": {"progress": 0.5, "active": true})")) << text;
    EXPECT_TRUE (text.contains (R"("lane4": {"progress": 0.0, "active": false})")) << text;
    // The payload must come out on a single line.
    EXPECT_FALSE (text.containsChar ('\n'));
}

//==============================================================================
TEST (RelayOrder, IsAPermutationOfTheParameterLayoutWithKindsFromTheParameterTypes)
{
    const auto& entries = RelayOrder::getEntries();
    const auto& layoutIds = ParameterIDs::getAllIds();
    // Both sizes are asserted first, so the checks that follow never run against a table of the
    // wrong length.
    ASSERT_EQ ((int) entries.size(), 156);
    ASSERT_EQ (layoutIds.size(), 156);

    std::set<juce::String> seen;
    int sliders = 0, toggles = 0, combos = 0;

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.parameterId);
        // set::insert returns false in second when the id was already inserted, which marks a
        // duplicate.
        EXPECT_TRUE (seen.insert (entry.parameterId).second) << "listed twice";
        EXPECT_TRUE (layoutIds.contains (entry.parameterId)) << "not a parameter";

        const auto* definition = ParameterIDs::findDefinition (entry.parameterId);
        ASSERT_NE (definition, nullptr);

        // The expected mapping is boolean to toggle, choice to combo box, and integer or floating
        // to slider.
        switch (definition->kind)
        {
            case ParameterIDs::ParameterKind::boolean:  EXPECT_EQ (entry.kind, RelayOrder::RelayKind::toggle); break;
            case ParameterIDs::ParameterKind::choice:   EXPECT_EQ (entry.kind, RelayOrder::RelayKind::comboBox); break;
            case ParameterIDs::ParameterKind::integer:
            case ParameterIDs::ParameterKind::floating: EXPECT_EQ (entry.kind, RelayOrder::RelayKind::slider); break;
        }

        sliders += entry.kind == RelayOrder::RelayKind::slider ? 1 : 0;
        toggles += entry.kind == RelayOrder::RelayKind::toggle ? 1 : 0;
        combos  += entry.kind == RelayOrder::RelayKind::comboBox ? 1 : 0;
    }

    EXPECT_EQ ((int) seen.size(), 156);
    // 56 sliders, 96 toggles and 4 combo boxes add up to the 156 entries.
    EXPECT_EQ (sliders, 56);
    EXPECT_EQ (toggles, 96);
    EXPECT_EQ (combos, 4);
}

TEST (RelayOrder, FixedPositions)
{
    const auto& entries = RelayOrder::getEntries();
    ASSERT_EQ ((int) entries.size(), 156);

    // Positions are one-based. Each lane takes 20 (lane 1 is 1 to 20, lane 4 ends at 80), tape,
    // mix and global parameters take 81 to 92, and the pattern steps take 93 to 156, 16 per lane.
    const std::pair<int, const char*> positions[] {
        { 1, "lane1_repeats" }, { 2, "lane1_decay" }, { 3, "lane1_pitch" }, { 4, "lane1_filter" },
        { 5, "lane1_probability" }, { 6, "lane1_volume" }, { 7, "lane1_pan" }, { 8, "lane1_swing" },
        { 9, "lane1_enabled" }, { 10, "lane1_pingpong" }, { 11, "lane1_reverse" }, { 12, "lane1_manual_time_enabled" },
        { 13, "lane1_subdivision" }, { 14, "lane1_pitch_rand_enabled" }, { 15, "lane1_pitch_rand_min" },
        { 16, "lane1_pitch_rand_max" }, { 17, "lane1_pitch_rand_quantize" }, { 18, "lane1_euclidean_enabled" },
        { 19, "lane1_euclidean_pulses" }, { 20, "lane1_euclidean_steps" },
        { 21, "lane2_repeats" }, { 33, "lane2_subdivision" }, { 60, "lane3_euclidean_steps" }, { 80, "lane4_euclidean_steps" },
        { 81, "tape_saturation" }, { 82, "tape_wow" }, { 83, "tape_flutter" }, { 84, "tape_hiss" }, { 85, "tape_rolloff" },
        { 86, "tape_dropout" }, { 87, "tape_bypass" }, { 88, "mix_dry" }, { 89, "mix_wet" }, { 90, "midi_enabled" },
        { 91, "manual_trigger" }, { 92, "sequencer_enabled" },
        { 93, "pattern_lane1_step1" }, { 108, "pattern_lane1_step16" }, { 109, "pattern_lane2_step1" },
        { 141, "pattern_lane4_step1" }, { 156, "pattern_lane4_step16" },
    };

    for (const auto& [position, id] : positions)
        EXPECT_EQ (entries[(size_t) position - 1].parameterId, id) << "position " << position;
}

TEST (RelayOrder, EveryRelayFindsItsParameterInTheProcessor)
{
    // The home and the JUCE initialiser are declared before the processor, so it is destroyed
    // while both still exist.
    ScopedTestHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    BQuillabrentAudioProcessor processor;

    for (const auto& entry : RelayOrder::getEntries())
        EXPECT_NE (processor.apvts.getParameter (entry.parameterId), nullptr) << entry.parameterId;

    // Each relay entry must resolve to a parameter, and the processor must have exactly 156 of
    // them. Together with the permutation test, this means the relay order covers every parameter.
    EXPECT_EQ (processor.getParameters().size(), 156);
}
