/*
 * Tests the preset functions that the editor's page calls, each run against a real processor's
 * preset manager with a scoped test home. Every function answers through a completion; the
 * fixture's call helpers collect what that completion receives and expect exactly one value. Tests
 * check the answer (bool, string, array, or a success-and-name object from the dialog functions),
 * the files under the home folder before and after, parameter values and the manager's current
 * preset name. Name-taking functions are looped over together from one table, so every case holds
 * for save, load, delete and the factory check alike.
 */
#include "CapturingLogger.h"
#include "NativePresetFunctions.h"
#include "PluginProcessor.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace
{
    using Arguments = NativePresetFunctions::Arguments;

    /** Records every value a completion receives, so a test can see it was called exactly once. */
    struct CompletionRecorder
    {
        // Every value is appended rather than overwriting the last, so a completion called twice
        // shows as two answers and fails only().
        juce::Array<juce::var> answers;

        NativePresetFunctions::Completion completion()
        {
            // The lambda holds this recorder by pointer, so it may only run while the recorder
            // lives; the call helpers read the answer as soon as the function returns, which means
            // the functions under test must answer before returning.
            return [this] (juce::var value) { answers.add (std::move (value)); };
        }

        // Fails the test unless exactly one answer arrived, then hands back that answer.
        const juce::var& only() const
        {
            EXPECT_EQ (answers.size(), 1);
            return answers.getReference (0);
        }
    };

    // The second argument asks for JSON on one line, giving text such as {"success": false,
    // "name": ""} that the dialog tests compare verbatim.
    juce::String toJson (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    class NativePresetFunctionsTest : public ::testing::Test
    {
    protected:
        // Members are built in declaration order, so the test home exists before JUCE starts and
        // before the processor and its preset manager are made, and is torn down after them.
        ScopedTestHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        BQuillabrentAudioProcessor processor;
        BrindlowPresetManager& manager = processor.presetManager;

        // The user and factory presets live in these two subfolders of the manager's presets
        // directory.
        juce::File userFolder() const    { return manager.getPresetsDirectory().getChildFile ("User"); }
        juce::File factoryFolder() const { return manager.getPresetsDirectory().getChildFile ("Factory"); }

        // Overload for the functions that take a name: the arguments are passed through untouched
        // and the single answer is returned.
        juce::var call (void (*function) (BrindlowPresetManager&, const Arguments&, NativePresetFunctions::Completion),
                        const Arguments& args)
        {
            CompletionRecorder recorder;
            function (manager, args, recorder.completion());
            return recorder.only();
        }

        // Overload for the functions that take no arguments, such as getCurrentPreset and the next
        // and previous selectors.
        juce::var call (void (*function) (BrindlowPresetManager&, NativePresetFunctions::Completion))
        {
            CompletionRecorder recorder;
            function (manager, recorder.completion());
            return recorder.only();
        }

        // Parameters are read and written in their normalised 0 to 1 form, the same form a preset
        // round trip is compared in.
        float normalisedValue (const char* id)
        {
            return processor.apvts.getParameter (id)->getValue();
        }

        void setNormalisedValue (const char* id, float value)
        {
            // Set as a host or editor would, so the change is the parameter's live value that a
            // save must capture.
            processor.apvts.getParameter (id)->setValueNotifyingHost (value);
        }
    };

    using NameFunction = void (*) (BrindlowPresetManager&, const Arguments&, NativePresetFunctions::Completion);

    // Each entry pairs a function with its name, which the loops pass to SCOPED_TRACE so a failure
    // says which function broke the rule.
    const std::pair<const char*, NameFunction> nameTakingFunctions[] {
        { "savePreset", &NativePresetFunctions::savePreset },
        { "loadPreset", &NativePresetFunctions::loadPreset },
        { "deletePreset", &NativePresetFunctions::deletePreset },
        { "isFactoryPreset", &NativePresetFunctions::isFactoryPreset },
    };
} // namespace

//==============================================================================
TEST_F (NativePresetFunctionsTest, NameTakingFunctionsAnswerFalseForNoArgumentOrNullAndTouchNoFile)
{
    // A snapshot of every file under the test home; comparing it afterwards proves that no call
    // created, removed or replaced a file.
    const auto filesBefore = home.listFiles();

    for (const auto& [name, function] : nameTakingFunctions)
    {
        SCOPED_TRACE (name);

        // An empty Arguments list, then a list holding one void var; both must answer the bool
        // false, not a void or other type.
        const auto withNothing = call (function, {});
        EXPECT_TRUE (withNothing.isBool());
        EXPECT_FALSE ((bool) withNothing);

        const auto withNull = call (function, { juce::var() });
        EXPECT_TRUE (withNull.isBool());
        EXPECT_FALSE ((bool) withNull);
    }

    EXPECT_EQ (home.listFiles(), filesBefore);
    // "Default" is the name the manager reports before any preset has been loaded, and it must
    // survive every refused call.
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
}

TEST_F (NativePresetFunctionsTest, SaveLoadAndDeleteByNameRoundTrip)
{
    // Saved at 0.25 and then moved to 0.75, so only a real load can bring the value back to 0.25.
    setNormalisedValue ("lane1_decay", 0.25f);
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::savePreset, { "My Bass" }));
    EXPECT_TRUE (userFolder().getChildFile ("My Bass.json").existsAsFile());
    EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), "My Bass");

    setNormalisedValue ("lane1_decay", 0.75f);

    // A second argument is ignored: the first names the preset.
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::loadPreset, { "My Bass", "Something Else" }));
    EXPECT_NEAR (normalisedValue ("lane1_decay"), 0.25f, 1.0e-3f);

    EXPECT_FALSE ((bool) call (&NativePresetFunctions::isFactoryPreset, { "My Bass" }));
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::deletePreset, { "My Bass" }));
    EXPECT_FALSE (userFolder().getChildFile ("My Bass.json").exists());
    // Deleting the preset that is current drops the current name back to "Default".
    EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), "Default");

    // Once the file is gone, both load and delete of that name answer false.
    EXPECT_FALSE ((bool) call (&NativePresetFunctions::loadPreset, { "My Bass" }));
    EXPECT_FALSE ((bool) call (&NativePresetFunctions::deletePreset, { "My Bass" }));
}

TEST_F (NativePresetFunctionsTest, ArgumentsOfOtherTypesAreUsedAsTheirText)
{
    // The number 42 names the preset "42".
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::savePreset, { 42 }));
    // The number's text names the file, here 42.json, and the string "42" then loads that same
    // preset.
    EXPECT_TRUE (userFolder().getChildFile ("42.json").existsAsFile());
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::loadPreset, { "42" }));
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::deletePreset, { 42 }));

    // A fractional number keeps its decimal text.
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::savePreset, { 2.5 }));
    // 2.5 becomes 2.5.json, the dot included.
    EXPECT_TRUE (userFolder().getChildFile ("2.5.json").existsAsFile());

    // An empty string is refused like a missing name.
    for (const auto& [name, function] : nameTakingFunctions)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE ((bool) call (function, { "" }));
    }
}

TEST_F (NativePresetFunctionsTest, FactoryPresetsAreRecognisedAndProtected)
{
    // The first listed name is used as the factory name; the assertion stops the test before
    // indexing an empty list.
    const auto list = manager.getPresetList();
    ASSERT_FALSE (list.isEmpty());
    const auto factoryName = list[0];

    EXPECT_TRUE ((bool) call (&NativePresetFunctions::isFactoryPreset, { factoryName }));
    EXPECT_TRUE ((bool) call (&NativePresetFunctions::loadPreset, { factoryName }));
    // Saving over a factory name is refused, and the check below shows no user file of that name
    // was written to shadow it.
    EXPECT_FALSE ((bool) call (&NativePresetFunctions::savePreset, { factoryName }));
    EXPECT_FALSE ((bool) call (&NativePresetFunctions::deletePreset, { factoryName }));
    EXPECT_TRUE (factoryFolder().getChildFile (factoryName + ".json").existsAsFile());
    EXPECT_FALSE (userFolder().getChildFile (factoryName + ".json").exists());
}

TEST_F (NativePresetFunctionsTest, NamesThatAreNotASingleFileNameNeverReachOutsideThePresetFolders)
{
    // Something a stray delete could hit, beside and above the presets folders.
    const auto outsider = home.getFolder().getChildFile ("outsider.json");
    // One decoy sits at the root of the test home, another beside the User folder inside the
    // presets directory; a path that escaped the User folder by one or more levels would hit one
    // of them.
    ASSERT_TRUE (outsider.replaceWithText ("{}"));
    const auto userOutsider = userFolder().getSiblingFile ("outsider.json");
    ASSERT_TRUE (userFolder().createDirectory());
    ASSERT_TRUE (userOutsider.replaceWithText ("{}"));

    const auto filesBefore = home.listFiles();

    // Parent steps, both kinds of separator, a drive-relative name, an absolute path, and a bare
    // colon; none is a single plain file name.
    const char* const badNames[] {
        "../outsider", "../../../../outsider", "a/b", "a\\b", "C:evil", "..\\outsider", "/tmp/evil",
        "sub/../../outsider", ":"
    };

    for (const auto* badName : badNames)
    {
        for (const auto& [functionName, function] : nameTakingFunctions)
        {
            SCOPED_TRACE (juce::String (functionName) + " " + badName);
            EXPECT_FALSE ((bool) call (function, { badName }));
        }
    }

    EXPECT_EQ (home.listFiles(), filesBefore);
    EXPECT_TRUE (outsider.existsAsFile());
    EXPECT_TRUE (userOutsider.existsAsFile());
    // The absolute name must not have created a file at that path outside the test home either.
    EXPECT_FALSE (juce::File ("/tmp/evil.json").exists());
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
}

// The page's arguments arrive as JSON text that JUCE's reader turns into the arguments array,
// control characters and all. The longest name whose file fits is the last one taken.
TEST_F (NativePresetFunctionsTest, NamesFromThePageThatCannotNameAPresetFileAreRefused)
{
    // "Current" is saved and mix_dry is then changed without saving, so a load of any planted file
    // would show up as mix_dry moving.
    ASSERT_TRUE ((bool) call (&NativePresetFunctions::savePreset, { "Current" }));
    setNormalisedValue ("mix_dry", 0.25f);

    // The last message carries 251 a's, one more than this longest name; it is the one name
    // skipped when files are planted, since it is over 250 bytes.
    const auto longest = juce::String::repeatedString ("a", 250);
    const juce::String messages[] { R"(["a\u0001b"])", R"(["tab\there"])", R"(["line\nbreak"])", R"(["\r"])",
                                    R"(["x\u001f"])", R"(["del\u007f"])", "[\"" + longest + "a\"]" };

    // Files of those names (that fit), put there by other means, are not reached through them either.
    for (const auto& message : messages)
    {
        // The JSON reader turns each escape into the real control character, so the planted file
        // names hold those characters.
        const auto args = juce::JSON::fromString (message);
        ASSERT_TRUE (args.isArray()) << message;

        if (args[0].toString().getNumBytesAsUTF8() > 250)
            continue;

        const auto file = userFolder().getChildFile (args[0].toString() + ".json");
        // Each planted file would set mix_dry to 1.0 if it were ever loaded.
        ASSERT_TRUE (file.replaceWithText ("{\"parameters\": {\"mix_dry\": 1.0}}")) << message;
    }

    const auto filesBefore = home.listFiles();

    for (const auto& message : messages)
    {
        const auto args = juce::JSON::fromString (message);
        ASSERT_TRUE (args.isArray()) << message;

        for (const auto& [functionName, function] : nameTakingFunctions)
        {
            SCOPED_TRACE (juce::String (functionName) + " " + message);
            // The parsed array is passed as the arguments, exactly as the page's message would
            // arrive; the answer must be the bool false itself.
            EXPECT_EQ (call (function, *args.getArray()), juce::var (false));
        }
    }

    EXPECT_EQ (home.listFiles(), filesBefore);
    // Exact equality holds because nothing was loaded, so the value set above was never touched.
    EXPECT_EQ (normalisedValue ("mix_dry"), 0.25f);
    EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), "Current");

    const auto longestArgs = juce::JSON::fromString ("[\"" + longest + "\"]");
    ASSERT_TRUE (longestArgs.isArray());
    // 250 a's is accepted and becomes the current preset.
    EXPECT_EQ (call (&NativePresetFunctions::savePreset, *longestArgs.getArray()), juce::var (true));
    EXPECT_TRUE (userFolder().getChildFile (longest + ".json").existsAsFile());
    EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), longest);

    // A surrogate standing alone never reaches a handler from the page: JUCE's JSON reader
    // refuses the whole message that carries it.
    EXPECT_TRUE (juce::JSON::fromString (R"(["\ud800"])").isVoid());
    EXPECT_TRUE (juce::JSON::fromString (R"(["\udc00"])").isVoid());
}

TEST_F (NativePresetFunctionsTest, PresetListAnswersAnArrayOfStringsAndIgnoresArguments)
{
    const auto answer = call (&NativePresetFunctions::getPresetList);
    ASSERT_TRUE (answer.isArray());
    // A fresh home lists fifteen presets, answered as strings in the manager's own order.
    ASSERT_EQ (answer.size(), 15);

    const auto expected = manager.getPresetList();

    for (int i = 0; i < answer.size(); ++i)
    {
        EXPECT_TRUE (answer[i].isString());
        EXPECT_EQ (answer[i].toString(), expected[i]);
    }

    // With the factory folder gone the answer is still an array, just an empty one.
    factoryFolder().deleteRecursively();
    const auto empty = call (&NativePresetFunctions::getPresetList);
    EXPECT_TRUE (empty.isArray());
    EXPECT_EQ (empty.size(), 0);
}

TEST_F (NativePresetFunctionsTest, NextAndPreviousOnlyNameAPresetAndLoadNothing)
{
    const auto list = manager.getPresetList();
    ASSERT_EQ (list.size(), 15);

    // "Default" is not listed, so both directions start at the first name.
    const auto next = call (&NativePresetFunctions::selectNextPreset);
    // The selector answers a string; asking again gives the same first name because nothing was
    // loaded in between.
    EXPECT_TRUE (next.isString());
    EXPECT_EQ (next.toString(), list[0]);
    EXPECT_EQ (call (&NativePresetFunctions::selectNextPreset).toString(), list[0]);
    EXPECT_EQ (call (&NativePresetFunctions::selectPreviousPreset).toString(), list[0]);
    // Selecting only names a preset; the current name stays "Default".
    EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), "Default");

    ASSERT_TRUE ((bool) call (&NativePresetFunctions::loadPreset, { list[0] }));
    EXPECT_EQ (call (&NativePresetFunctions::selectNextPreset).toString(), list[1]);
    // Previous from the first name wraps round to the last of the fifteen.
    EXPECT_EQ (call (&NativePresetFunctions::selectPreviousPreset).toString(), list[14]);
    EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), list[0]);
}

// The page's arrows ask for the neighbouring name and then load it, two calls. Damaged user
// presets among the factory ones are each refused once, with a line that says why, and passed.
TEST_F (NativePresetFunctionsTest, ArrowsAsThePageCallsThemPassDamagedPresets)
{
    ASSERT_TRUE (userFolder().createDirectory());
    // Three damaged files whose names sort in among the factory names; each maps to its content
    // and the reason the load should log.
    const std::map<juce::String, std::pair<juce::String, juce::String>> damaged{
        {"B Empty", {"", "is empty"}},
        {"D No JSON", {"mix_dry = 0.5", "holds no JSON"}},
        {"E Array", {"[{\"parameters\": {}}]", "holds JSON that is no object"}},
    };

    for (const auto& [name, contentAndReason] : damaged)
    {
        const auto file = userFolder().getChildFile (name + ".json");
        // The file is created first so that "B Empty", whose content is empty, exists as an empty
        // file after the append.
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (file.appendText (contentAndReason.first));
    }

    const auto answer = call (&NativePresetFunctions::getPresetList);
    ASSERT_TRUE (answer.isArray());
    juce::StringArray list;

    for (const auto& name : *answer.getArray())
        list.add (name.toString());

    // Fifteen factory names plus the three damaged ones, at the positions the expected indices
    // below depend on.
    ASSERT_EQ (list.size(), 18);
    ASSERT_EQ (list.indexOf ("B Empty"), 2);
    ASSERT_EQ (list.indexOf ("D No JSON"), 4);
    ASSERT_EQ (list.indexOf ("E Array"), 7);
    const auto n = list.size();

    // Captures the lines the manager logs while the test runs, so each refusal's reason can be
    // compared.
    CapturingLogger logger;

    for (const int direction : {1, -1})
    {
        SCOPED_TRACE (direction > 0 ? "next" : "previous");
        const auto select = direction > 0 ? &NativePresetFunctions::selectNextPreset
                                          : &NativePresetFunctions::selectPreviousPreset;
        // Each direction starts from a successful load of the first name.
        ASSERT_EQ (call (&NativePresetFunctions::loadPreset, { list[0] }), juce::var (true));
        auto loadedLast = list[0];

        // More than a full lap.
        for (int step = 1; step <= n + 3; ++step)
        {
            // Adding 2n keeps the operand positive for a backward step, since step never exceeds
            // n+3, which is less than 2n. With n = 18, going back one step gives (-1 + 36) % 18 =
            // 17, the last name; going forward 18 steps gives 54 % 18 = 0, the first again.
            const auto expected = list[(direction * step + 2 * n) % n];
            const auto name = call (select);
            // The expected name moves one step each time even after a failed load, so a damaged
            // preset is passed over rather than returned to.
            ASSERT_EQ (name.toString(), expected);

            // Asking again before the load answers the same, and the current name has not moved.
            EXPECT_EQ (call (select), name);
            EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), loadedLast);

            // Cleared before the load so the joined text holds only this load's lines.
            logger.lines.clear();
            const auto loaded = call (&NativePresetFunctions::loadPreset, { name });
            const auto damage = damaged.find (expected);

            if (damage == damaged.end())
            {
                EXPECT_EQ (loaded, juce::var (true)) << expected;
                loadedLast = expected;
            }
            else
            {
                EXPECT_EQ (loaded, juce::var (false)) << expected;
                // The whole log output must be this one line: the fixed prefix, the reason from
                // the table, and the preset's name.
                EXPECT_EQ (logger.lines.joinIntoString ("\n"),
                           "[PresetManager] Cannot load preset whose file " + damage->second.second + ": " + expected);
            }

            EXPECT_EQ (call (&NativePresetFunctions::getCurrentPreset).toString(), loadedLast);
        }
    }
}

TEST_F (NativePresetFunctionsTest, SelectingDoesNotChangeParameters)
{
    // Exact equality below holds only if neither selector loaded anything.
    setNormalisedValue ("mix_wet", 0.123f);
    const auto before = normalisedValue ("mix_wet");

    call (&NativePresetFunctions::selectNextPreset);
    call (&NativePresetFunctions::selectPreviousPreset);

    EXPECT_EQ (normalisedValue ("mix_wet"), before);
}

//==============================================================================
TEST_F (NativePresetFunctionsTest, DialogAnswersHaveSuccessThenName)
{
    // An empty file list, as from a cancelled dialog, answers false with an empty name and changes
    // nothing.
    EXPECT_EQ (toJson (NativePresetFunctions::saveChosenFile (manager, {})), R"({"success": false, "name": ""})");
    EXPECT_EQ (toJson (NativePresetFunctions::loadChosenFile (manager, {})), R"({"success": false, "name": ""})");
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
}

TEST_F (NativePresetFunctionsTest, SaveDialogUsesOnlyTheChosenNameAndWritesIntoTheUserFolder)
{
    const auto elsewhere = home.getFolder().getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    // The file is chosen in another folder, but only its name is used: the preset is written into
    // the User folder, and the chosen folder stays empty.
    const auto answer = NativePresetFunctions::saveChosenFile (manager, { elsewhere.getChildFile ("My Bass.json") });
    EXPECT_EQ (toJson (answer), R"({"success": true, "name": "My Bass"})");
    EXPECT_TRUE (userFolder().getChildFile ("My Bass.json").existsAsFile());
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (manager.getCurrentPresetName(), "My Bass");

    // Only the text up to the last dot is the name, and a typed extension does not matter.
    EXPECT_EQ (toJson (NativePresetFunctions::saveChosenFile (manager, { elsewhere.getChildFile ("a.b.json") })),
               R"({"success": true, "name": "a.b"})");
    // The typed .txt is dropped like .json; the preset is still stored as Pad.json.
    EXPECT_EQ (toJson (NativePresetFunctions::saveChosenFile (manager, { elsewhere.getChildFile ("Pad.txt") })),
               R"({"success": true, "name": "Pad"})");
    EXPECT_TRUE (userFolder().getChildFile ("a.b.json").existsAsFile());
    EXPECT_TRUE (userFolder().getChildFile ("Pad.json").existsAsFile());
}

TEST_F (NativePresetFunctionsTest, SaveDialogRefusesAFactoryNameButStillSendsIt)
{
    const auto factoryName = manager.getPresetList()[0];
    // The chosen file lies in the User folder and carries a factory name; the answer still names
    // it so the page can show what was refused.
    const auto answer = NativePresetFunctions::saveChosenFile (manager, { userFolder().getChildFile (factoryName + ".json") });

    EXPECT_FALSE ((bool) answer["success"]);
    EXPECT_EQ (answer["name"].toString(), factoryName);
    EXPECT_FALSE (userFolder().getChildFile (factoryName + ".json").exists());
}

TEST_F (NativePresetFunctionsTest, LoadDialogLoadsTheFileWhereItLies)
{
    setNormalisedValue ("tape_wow", 0.5f);
    // Saved through the manager directly, then copied elsewhere under a new file name to stand for
    // a shared preset.
    ASSERT_TRUE (manager.savePreset ("Wobble"));
    const auto saved = userFolder().getChildFile ("Wobble.json");

    const auto elsewhere = home.getFolder().getChildFile ("Downloads").getChildFile ("Shared Wobble.json");
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory());
    ASSERT_TRUE (saved.copyFileTo (elsewhere));

    setNormalisedValue ("tape_wow", 0.0f);
    const auto answer = NativePresetFunctions::loadChosenFile (manager, { elsewhere });

    // The name comes from the chosen file, and the preset is loaded from where it lies without a
    // copy appearing in the User folder.
    EXPECT_EQ (toJson (answer), R"({"success": true, "name": "Shared Wobble"})");
    EXPECT_NEAR (normalisedValue ("tape_wow"), 0.5f, 1.0e-3f);
    EXPECT_EQ (manager.getCurrentPresetName(), "Shared Wobble");
    EXPECT_FALSE (userFolder().getChildFile ("Shared Wobble.json").exists());
}

TEST_F (NativePresetFunctionsTest, LoadDialogWithAnUnreadableFileFailsButSendsTheName)
{
    // Readable JSON that is an array, not a preset object; the name is the text up to the last
    // dot, broken.preset.
    const auto broken = home.getFolder().getChildFile ("broken.preset.json");
    ASSERT_TRUE (broken.replaceWithText ("[1, 2, 3]"));

    const auto answer = NativePresetFunctions::loadChosenFile (manager, { broken });
    EXPECT_EQ (toJson (answer), R"({"success": false, "name": "broken.preset"})");
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");

    // A file that does not exist fails too and still answers its name.
    const auto missing = home.getFolder().getChildFile ("missing.json");
    EXPECT_EQ (toJson (NativePresetFunctions::loadChosenFile (manager, { missing })), R"({"success": false, "name": "missing"})");
}

//==============================================================================
namespace
{
    /** File names that hold no usable preset name, as a dialog may return them: control characters
        and bytes that are no UTF-8 are allowed in a file name here, and a surrogate standing alone
        is what JUCE makes of such bytes; a name of 251 bytes fits into a file name without the
        ".json". Each with the name the dialog answers with. */
    std::vector<std::pair<juce::String, juce::String>> fileNamesThatNameNoPreset()
    {
        // A surrogate that stands alone, and a name one byte longer than the longest that fits.
        const auto surrogate = juce::String::charToString (0xd800);
        const auto tooLong = juce::String::repeatedString ("a", 251);

        // Each pair is the chosen file name and the name the dialog must answer with, the file
        // name up to its last dot.
        return { { "a\x01" "b.json", "a\x01" "b" },
                 { "tab\there.json", "tab\there" },
                 { "del\x7f.json", "del\x7f" },
                 { "x" + surrogate + ".json", "x" + surrogate },
                 { tooLong + ".txt", tooLong } };
    }
} // namespace

TEST_F (NativePresetFunctionsTest, SaveDialogRefusesFileNamesThatCannotNameAPreset)
{
    ASSERT_TRUE (manager.savePreset ("Current"));
    const auto elsewhere = home.getFolder().getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // This snapshot lists folders as well as files, so a folder made by a save would also show.
    const auto filesBefore = home.listFiles (juce::File::findFilesAndDirectories);

    for (const auto& [fileName, name] : fileNamesThatNameNoPreset())
    {
        SCOPED_TRACE (fileName);
        const auto answer = NativePresetFunctions::saveChosenFile (manager, { juce::File (elsewhere.getFullPathName() + "/" + fileName) });

        // Each of these is refused while the answer still carries the name.
        EXPECT_EQ (answer["success"], juce::var (false));
        EXPECT_EQ (answer["name"].toString(), name);
    }

    EXPECT_EQ (home.listFiles (juce::File::findFilesAndDirectories), filesBefore);
    EXPECT_EQ (manager.getCurrentPresetName(), "Current");

    // The longest name that fits is saved.
    const auto longest = juce::String::repeatedString ("a", 250);
    // 250 a's fits and is saved into the User folder as the current preset.
    EXPECT_EQ (NativePresetFunctions::saveChosenFile (manager, { elsewhere.getChildFile (longest + ".json") })["success"], juce::var (true));
    EXPECT_TRUE (userFolder().getChildFile (longest + ".json").existsAsFile());
    EXPECT_EQ (manager.getCurrentPresetName(), longest);
}

TEST_F (NativePresetFunctionsTest, LoadDialogRefusesFilesWhoseNameCannotNameAPreset)
{
    ASSERT_TRUE (manager.savePreset ("Current"));
    setNormalisedValue ("mix_dry", 0.25f);
    const auto downloads = home.getFolder().getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());

    for (const auto& [fileName, name] : fileNamesThatNameNoPreset())
    {
        SCOPED_TRACE (fileName);
        // Written in place: JUCE's replaceWithText would go through a temporary file whose longer
        // name does not fit.
        const juce::File file (downloads.getFullPathName() + "/" + fileName);
        // The content would set mix_dry to 1.0 if this file were ever loaded.
        ASSERT_TRUE (file.appendText ("{\"parameters\": {\"mix_dry\": 1.0}}"));
        ASSERT_TRUE (file.existsAsFile());

        const auto answer = NativePresetFunctions::loadChosenFile (manager, { file });

        EXPECT_EQ (answer["success"], juce::var (false));
        EXPECT_EQ (answer["name"].toString(), name);
        // After every refusal the unsaved 0.25 and the name "Current" are both still in place.
        EXPECT_EQ (normalisedValue ("mix_dry"), 0.25f);
        EXPECT_EQ (manager.getCurrentPresetName(), "Current");
    }

    // The longest name that fits is loaded.
    const auto longest = juce::String::repeatedString ("a", 250);
    const auto file = downloads.getChildFile (longest + ".json");
    ASSERT_TRUE (file.appendText ("{\"parameters\": {\"mix_dry\": 1.0}}"));
    // The answer carries the full 250-byte name, and the file's 1.0 for mix_dry is applied.
    EXPECT_EQ (toJson (NativePresetFunctions::loadChosenFile (manager, { file })), R"({"success": true, "name": ")" + longest + "\"}");
    EXPECT_EQ (normalisedValue ("mix_dry"), 1.0f);
    EXPECT_EQ (manager.getCurrentPresetName(), longest);
}
