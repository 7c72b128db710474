// Preset folders and operations: names, listing, stepping, protection, logging and failed writes.
#include "ChildProcess.h"
#include "PresetTestSupport.h"

#include "FactoryPresets.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <functional>
#include <utility>
#include <vector>
#include <unistd.h>

namespace
{
using namespace presets_test;

const juce::StringArray factoryNamesInListOrder{
    "Afro-Latin Stutter", "Ambient Freeze",  "Classic Stutter", "Digital Chaos",       "Dub Delay",
    "Euclidean Groove",   "Glitch Machine",  "Lo-Fi Dreams",    "Maximum Destruction", "Minimal Pulse",
    "Polyrhythmic",       "Rhythmic Bounce", "Rising Pitch",    "Subtle Texture",      "Tape Echo"};

class PresetManagerTest : public PresetFixture
{
protected:
    void writeFactoryPresets()
    {
        writeFactoryPresetsIfMissing (manager);
        logger.lines.clear();
    }

    /** Each name (with what it shows) is refused for loading, deleting, as a factory name and,
        when asked, for saving, and nothing changes: no file, no value, no log line, nor the
        current preset's name. */
    void expectRefusedLeavingAllAsItWas (const std::vector<std::pair<std::string, juce::String>>& names,
                                         bool forSavingToo)
    {
        const auto filesBefore = filesUnderHome();
        const auto valuesBefore = snapshot();
        const auto currentBefore = manager.getCurrentPresetName();

        for (const auto& [what, name] : names)
        {
            SCOPED_TRACE (what);

            if (forSavingToo)
            {
                EXPECT_FALSE (manager.savePreset (name));
            }

            EXPECT_FALSE (manager.loadPreset (name));
            EXPECT_FALSE (manager.deletePreset (name));
            EXPECT_FALSE (manager.isFactoryPreset (name));
        }

        EXPECT_EQ (filesUnderHome(), filesBefore);
        EXPECT_EQ (snapshot(), valuesBefore);
        EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
        EXPECT_EQ (manager.getCurrentPresetName(), currentBefore);
    }
};

/** The number of bytes a text takes in a file name: JUCE hands the file system the string's own
    bytes, whatever they are. */
size_t fileNameBytes (const juce::String& text)
{
    return std::strlen (text.toRawUTF8());
}

juce::String fromUtf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::String repeated (const char* utf8, int times)
{
    return juce::String::repeatedString (fromUtf8 (utf8), times);
}

TEST_F (PresetManagerTest, FoldersHangOffTheHomeFolder)
{
    const auto root = home.getFolder().getChildFile ("Library").getChildFile ("B-Quillabrent").getChildFile ("Presets");
    EXPECT_EQ (manager.getPresetsDirectory(), root);
    EXPECT_EQ (manager.getFactoryDirectory(), root.getChildFile ("Factory"));
    EXPECT_EQ (manager.getUserDirectory(), root.getChildFile ("User"));
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_TRUE (manager.getPresetList().isEmpty());
    EXPECT_FALSE (root.exists()); // nothing is created just by asking
}

TEST_F (PresetManagerTest, ListHoldsTheFactoryNamesInCaseInsensitiveOrder)
{
    writeFactoryPresets();
    EXPECT_EQ (manager.getPresetList(), factoryNamesInListOrder);

    writeFile (userFile ("zebra"), "{}");
    writeFile (userFile ("apple"), "{}");
    writeFile (userFile ("Beta"), "{}");
    writeFile (userFolder().getChildFile ("notes.txt"), "not a preset");
    userFolder().getChildFile ("Folder.json").createDirectory();
    writeFile (userFolder().getChildFile (".json"), "{}");

    // A file called ".json" names no preset: the name ".json" would load ".json.json".
    auto expected = factoryNamesInListOrder;
    expected.addArray ({"zebra", "apple", "Beta"});
    expected.sort (true);

    EXPECT_EQ (manager.getPresetList(), expected);
    EXPECT_EQ (manager.getPresetList()[0], "Afro-Latin Stutter");
    EXPECT_EQ (manager.getPresetList()[1], "Ambient Freeze");
    EXPECT_EQ (manager.getPresetList()[2], "apple");
}

/** Names from both folders that collide exactly, apart from case, in the extension's case, or
    that sort next to each other: each is listed once (compared exactly), and only from a file
    whose extension is ".json" exactly, as the loader looks for it; the list is sorted
    ignoring case, and stepping from any listed name visits every other once. Names that differ
    only in case may stand in any order among themselves. */
TEST_F (PresetManagerTest, ListHoldsEachNameOnceSortedAndSteppingVisitsEveryName)
{
    const char* factoryFiles[] = {"Dub Delay.json", "Pad.json", "pad 2.json", "Zebra.json", "b.JSON",
                                  "\xc3\x89" "chos.json", ".json", ".hidden.json", "x.json"};
    const char* userFiles[] = {"Dub Delay.json", "dub delay.json", "DUB DELAY.json", "Pad.json", "PAD.json",
                               "a.json", "a.JSON", "abc.json", "ABC.json", "Abc.json", "\xc3\xa9" "chos.json",
                               "Z\xc3\xa8" "bre.json", "zebra.json", "10.json", "9.json", "b.json", "x.json",
                               "notes.txt", "x.json.bak"};

    for (auto* file : factoryFiles)
        writeFile (factoryFolder().getChildFile (fromUtf8 (file)), "{}");

    for (auto* file : userFiles)
        writeFile (userFolder().getChildFile (fromUtf8 (file)), "{}");

    userFolder().getChildFile ("Folder.json").createDirectory();

    juce::StringArray expected;

    for (auto* name : {"Dub Delay", "Pad", "pad 2", "Zebra", "b", "\xc3\x89" "chos", ".hidden", "x", "dub delay",
                       "DUB DELAY", "PAD", "a", "abc", "ABC", "Abc", "\xc3\xa9" "chos", "Z\xc3\xa8" "bre", "zebra", "10", "9"})
        expected.add (fromUtf8 (name));

    const auto list = manager.getPresetList();

    auto exactlySorted = [] (juce::StringArray names)
    {
        names.sort (false);
        return names;
    };

    EXPECT_EQ (exactlySorted (list), exactlySorted (expected));

    for (int i = 1; i < list.size(); ++i)
        EXPECT_LE (list[i - 1].compareIgnoreCase (list[i]), 0) << list[i - 1] << " before " << list[i];

    EXPECT_EQ (list[0], ".hidden");
    EXPECT_EQ (list[1], "10");
    EXPECT_EQ (list[2], "9");

    // Stepping from a name that is not listed starts at the first; from then on each step gives
    // the neighbour in the list, wrapping around, in both directions.
    const auto makeCurrent = [this] (const juce::String& name)
    {
        auto xml = manager.createStateXml();
        xml->setAttribute ("currentPreset", name);
        manager.restoreStateXml (*xml);
        ASSERT_EQ (manager.getCurrentPresetName(), name);
    };

    for (const int direction : {1, -1})
    {
        SCOPED_TRACE (direction);
        makeCurrent ("Not Listed");
        juce::StringArray visited;

        for (int step = 0; step <= list.size(); ++step)
        {
            const auto name = direction > 0 ? manager.getNextPresetName() : manager.getPreviousPresetName();
            visited.add (name);
            makeCurrent (name);
        }

        juce::StringArray expectedVisits;

        for (int step = 0; step <= list.size(); ++step)
            expectedVisits.add (list[direction > 0 ? step % list.size() : (list.size() - step) % list.size()]);

        EXPECT_EQ (visited, expectedVisits);
    }
}

/** Files put into a preset folder from elsewhere whose names cannot name a preset: a colon, a
    control character, bytes that are no UTF-8, an encoded surrogate, and overlong forms of small
    characters, which JUCE's copy of a listed file name once wrote past the end of its string.
    They are made with the raw bytes of their names, as another program would. */
TEST_F (PresetManagerTest, FilesWhoseNamesCannotNameAPresetAreNotListed)
{
    writeFile (userFile ("Kept"), "{}");

    std::string overlongControls;

    for (int i = 0; i < 60; ++i)
        overlongControls += "\xe0\x80\x81";

    const std::string rawNames[] = {"Bass: Deep.json",
                                    "\x01" "Control.json",
                                    "Tab\tName.json",
                                    "\xff" "Invalid.json",
                                    "\xed\xa0\x80" "Surrogate.json",
                                    overlongControls + "tail.json",
                                    "\xe0\x80\x80" + std::string (200, 'b') + ".json"};

    for (const auto& rawName : rawNames)
    {
        const auto path = userFolder().getFullPathName().toStdString() + "/" + rawName;
        const auto fd = ::open (path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE (fd, 0) << path;
        ASSERT_EQ (::write (fd, "{}", 2), 2);
        ::close (fd);
    }

    EXPECT_EQ (manager.getPresetList(), juce::StringArray ("Kept"));

    // Stepping never lands on one of them.
    ASSERT_TRUE (manager.loadPreset ("Kept"));
    EXPECT_EQ (manager.getNextPresetName(), "Kept");
    EXPECT_EQ (manager.getPreviousPresetName(), "Kept");
}

TEST_F (PresetManagerTest, NextAndPreviousWrapAroundAndStartFromTheFirstForAnUnknownName)
{
    // No presets at all: the current name comes back.
    EXPECT_EQ (manager.getNextPresetName(), "Default");
    EXPECT_EQ (manager.getPreviousPresetName(), "Default");

    // One preset: both directions give it.
    ASSERT_TRUE (manager.savePreset ("Only"));
    EXPECT_EQ (manager.getNextPresetName(), "Only");
    EXPECT_EQ (manager.getPreviousPresetName(), "Only");
    ASSERT_TRUE (manager.deletePreset ("Only"));

    writeFactoryPresets();
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_EQ (manager.getNextPresetName(), "Afro-Latin Stutter");
    EXPECT_EQ (manager.getPreviousPresetName(), "Afro-Latin Stutter");

    ASSERT_TRUE (manager.loadPreset ("Afro-Latin Stutter"));
    EXPECT_EQ (manager.getNextPresetName(), "Ambient Freeze");
    EXPECT_EQ (manager.getPreviousPresetName(), "Tape Echo");
    EXPECT_EQ (manager.getCurrentPresetName(), "Afro-Latin Stutter"); // stepping only names

    ASSERT_TRUE (manager.loadPreset ("Tape Echo"));
    EXPECT_EQ (manager.getNextPresetName(), "Afro-Latin Stutter");
    EXPECT_EQ (manager.getPreviousPresetName(), "Subtle Texture");

    // The comparison is case-sensitive: a differently cased current name is unknown.
    auto xml = manager.createStateXml();
    xml->setAttribute ("currentPreset", "tape echo");
    manager.restoreStateXml (*xml);
    EXPECT_EQ (manager.getNextPresetName(), "Afro-Latin Stutter");
    EXPECT_EQ (manager.getPreviousPresetName(), "Afro-Latin Stutter");

    // A preset may itself be called "Default".
    ASSERT_TRUE (manager.savePreset ("Default"));
    EXPECT_EQ (manager.getNextPresetName(), "Digital Chaos");
    EXPECT_EQ (manager.getPreviousPresetName(), "Classic Stutter");
}

TEST_F (PresetManagerTest, FactoryPresetsCannotBeOverwrittenOrDeleted)
{
    writeFactoryPresets();
    const auto original = factoryFile ("Dub Delay").loadFileAsString();
    setNormalised ("mix_dry", 0.0f);

    EXPECT_TRUE (manager.isFactoryPreset ("Dub Delay"));
    EXPECT_FALSE (manager.savePreset ("Dub Delay"));
    EXPECT_FALSE (manager.deletePreset ("Dub Delay"));

    EXPECT_EQ (logger.lines, juce::StringArray ({"[PresetManager] Cannot overwrite factory preset: Dub Delay",
                                                 "[PresetManager] Cannot delete factory preset: Dub Delay"}));
    EXPECT_EQ (factoryFile ("Dub Delay").loadFileAsString(), original);
    EXPECT_FALSE (userFile ("Dub Delay").exists());
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");

    // A factory preset removed by hand frees its name.
    ASSERT_TRUE (factoryFile ("Dub Delay").deleteFile());
    EXPECT_FALSE (manager.isFactoryPreset ("Dub Delay"));
    EXPECT_TRUE (manager.savePreset ("Dub Delay"));
    EXPECT_TRUE (userFile ("Dub Delay").existsAsFile());
}

TEST_F (PresetManagerTest, FactoryStatusNeedsAFileInTheFactoryFolder)
{
    factoryFolder().getChildFile ("Folder.json").createDirectory();
    writeFile (userFile ("Mine"), "{\"factory\": true}");

    EXPECT_FALSE (manager.isFactoryPreset ("Folder"));
    EXPECT_FALSE (manager.isFactoryPreset ("Mine"));
    EXPECT_FALSE (manager.isFactoryPreset (""));
    EXPECT_TRUE (manager.deletePreset ("Mine"));
}

TEST_F (PresetManagerTest, UserFileShadowedByAFactoryFile)
{
    writeFactoryPresets();
    writeFile (userFile ("Classic Stutter"), "{\"parameters\": {\"mix_dry\": 0.0, \"mix_wet\": 0.0}}");
    writeFile (userFile ("classic stutter"), "{\"parameters\": {\"mix_dry\": 0.25}}");
    setNormalised ("mix_dry", 0.9f);

    const auto list = manager.getPresetList();
    EXPECT_EQ (list.size(), 16);
    EXPECT_EQ (std::count (list.begin(), list.end(), juce::String ("Classic Stutter")), 1);
    EXPECT_TRUE (list.contains ("classic stutter"));

    ASSERT_TRUE (manager.loadPreset ("Classic Stutter"));
    EXPECT_FLOAT_EQ (normalised ("mix_dry"), 0.5f); // the factory file's 50 %
    EXPECT_FLOAT_EQ (normalised ("mix_wet"), 1.0f);

    EXPECT_FALSE (manager.savePreset ("Classic Stutter"));
    EXPECT_FALSE (manager.deletePreset ("Classic Stutter"));
    EXPECT_TRUE (userFile ("Classic Stutter").existsAsFile());
    EXPECT_EQ (logger.lines, juce::StringArray ({"[PresetManager] Preset loaded: Classic Stutter",
                                                 "[PresetManager] Cannot overwrite factory preset: Classic Stutter",
                                                 "[PresetManager] Cannot delete factory preset: Classic Stutter"}));
}

TEST_F (PresetManagerTest, LogLinesOfEveryOutcome)
{
    writeFactoryPresetsIfMissing (manager);
    ASSERT_TRUE (manager.savePreset ("Mine"));
    ASSERT_TRUE (manager.loadPreset ("Mine"));
    ASSERT_FALSE (manager.loadPreset ("Missing"));
    ASSERT_TRUE (manager.loadPreset ("Polyrhythmic"));

    const auto outside = home.getFolder().getChildFile ("Elsewhere").getChildFile ("My.Sound.json");
    writeFile (outside, "{\"parameters\": {\"mix_dry\": 0.3}}");
    const auto missing = home.getFolder().getChildFile ("nothing.json");
    const auto broken = home.getFolder().getChildFile ("broken.json");
    writeFile (broken, "{");

    ASSERT_TRUE (manager.loadPresetFromFile (outside));
    ASSERT_FALSE (manager.loadPresetFromFile (missing));
    ASSERT_FALSE (manager.loadPresetFromFile (juce::File()));
    ASSERT_FALSE (manager.loadPresetFromFile (broken));
    ASSERT_FALSE (manager.savePreset ("Polyrhythmic"));
    ASSERT_FALSE (manager.deletePreset ("Polyrhythmic"));
    ASSERT_TRUE (manager.deletePreset ("Mine"));     // deleting logs nothing
    ASSERT_FALSE (manager.deletePreset ("Missing")); // nor does failing to

    EXPECT_EQ (logger.lines, juce::StringArray (std::initializer_list<juce::String>{
                                 "[PresetManager] Factory presets initialized: 15",
                                 "[PresetManager] Preset saved: Mine",
                                 "[PresetManager] Preset loaded: Mine",
                                 "[PresetManager] Preset not found: Missing",
                                 "[PresetManager] Preset loaded: Polyrhythmic",
                                 "[PresetManager] Preset loaded from file: " + outside.getFullPathName(),
                                 "[PresetManager] File not found: " + missing.getFullPathName(),
                                 "[PresetManager] File not found: ",
                                 "[PresetManager] Failed to parse preset file: " + broken.getFullPathName(),
                                 "[PresetManager] Cannot overwrite factory preset: Polyrhythmic",
                                 "[PresetManager] Cannot delete factory preset: Polyrhythmic",
                             }));
}

TEST_F (PresetManagerTest, LoadFromAFileOutsideBothFolders)
{
    const auto outside = home.getFolder().getChildFile ("Downloads").getChildFile ("Big.Room.json");
    writeFile (outside, "{\"parameters\": {\"tape_hiss\": 0.5}, \"plugin\": \"Another Plug-in\"}");

    ASSERT_TRUE (manager.loadPresetFromFile (outside));
    EXPECT_EQ (manager.getCurrentPresetName(), "Big.Room");
    EXPECT_FLOAT_EQ (normalised ("tape_hiss"), 0.5f);
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (manager.getPresetList().isEmpty()); // not copied anywhere

    const auto hidden = home.getFolder().getChildFile (".hidden");
    writeFile (hidden, "{}");
    ASSERT_TRUE (manager.loadPresetFromFile (hidden));
    EXPECT_EQ (manager.getCurrentPresetName(), ".hidden");

    // A user preset loaded by path behaves like a load by name.
    ASSERT_TRUE (manager.savePreset ("Kept"));
    ASSERT_TRUE (manager.savePreset ("Other"));
    ASSERT_TRUE (manager.loadPresetFromFile (userFile ("Kept")));
    EXPECT_EQ (manager.getCurrentPresetName(), "Kept");
}

TEST_F (PresetManagerTest, DeleteResetsTheCurrentNameOnlyForTheCurrentPreset)
{
    ASSERT_TRUE (manager.savePreset ("First"));
    ASSERT_TRUE (manager.savePreset ("Second"));

    EXPECT_TRUE (manager.deletePreset ("First"));
    EXPECT_EQ (manager.getCurrentPresetName(), "Second");
    EXPECT_FALSE (userFile ("First").exists());

    EXPECT_TRUE (manager.deletePreset ("Second"));
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_FALSE (manager.deletePreset ("Second"));
}

TEST_F (PresetManagerTest, FailedLoadsKeepTheCurrentName)
{
    ASSERT_TRUE (manager.savePreset ("Good"));
    writeFile (userFile ("Broken"), "{\"parameters\":");

    EXPECT_FALSE (manager.loadPreset ("Broken"));
    EXPECT_FALSE (manager.loadPreset ("Missing"));
    EXPECT_FALSE (manager.loadPresetFromFile (home.getFolder().getChildFile ("missing.json")));
    EXPECT_EQ (manager.getCurrentPresetName(), "Good");
}

/** Names that are not a single file name are refused before any file is touched. */
TEST_F (PresetManagerTest, BadNamesTouchNoFile)
{
    writeFactoryPresets();
    ASSERT_TRUE (manager.savePreset ("Victim"));

    // Files a crafted name might aim at, outside the user folder.
    writeFile (manager.getPresetsDirectory().getChildFile ("Victim.json"), "{\"parameters\": {\"mix_dry\": 0.0}}");
    writeFile (home.getFolder().getChildFile ("Victim.json"), "{\"parameters\": {\"mix_dry\": 0.0}}");
    logger.lines.clear();

    std::vector<std::pair<std::string, juce::String>> names;

    for (auto* name : {"",           "/",          "a/b",        "../Victim", "../../../../Victim",
                       "..\\Victim", "c:Victim",   "C:\\Victim", "Victim/",   "\\\\server\\share\\Victim",
                       "..:..",      "User/Victim"})
        names.emplace_back (name, name);

    expectRefusedLeavingAllAsItWas (names, true);
    EXPECT_EQ (manager.getCurrentPresetName(), "Victim");
}

/** Names that merely look like paths stay inside the user folder. */
TEST_F (PresetManagerTest, NamesThatLookLikePathsStayInTheUserFolder)
{
    const auto workingDirectory = home.getFolder().getChildFile ("cwd");
    workingDirectory.createDirectory();
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    workingDirectory.setAsCurrentWorkingDirectory();

    for (auto* name : {"~", "~root", "~evil", ".", "..", "...", " padded ", "\xc3\xa9t\xc3\xa9"})
    {
        SCOPED_TRACE (name);
        const juce::String presetName = juce::String::fromUTF8 (name);
        const auto expectedFile = juce::File (userFolder().getFullPathName() + "/" + presetName + ".json");

        EXPECT_TRUE (manager.savePreset (presetName));
        EXPECT_TRUE (expectedFile.existsAsFile());
        EXPECT_TRUE (manager.getPresetList().contains (presetName));
        EXPECT_TRUE (manager.loadPreset (presetName));
        EXPECT_EQ (manager.getCurrentPresetName(), presetName);
        EXPECT_TRUE (manager.deletePreset (presetName));
        EXPECT_FALSE (expectedFile.exists());
    }

    previousDirectory.setAsCurrentWorkingDirectory();

    // Nothing appeared anywhere but in the user folder, which is empty again.
    for (const auto& path : filesUnderHome())
        EXPECT_TRUE (path.startsWith ("cwd") ? path == "cwd" : path.startsWith ("Library")) << path;

    EXPECT_EQ (workingDirectory.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

/** A preset's file name "<name>.json" may take the 255 bytes that a file name can (a name that
    fits also fits Windows' 255 UTF-16 units, which are never more than the UTF-8 bytes). Each row
    holds a name that takes all of them and a name one byte longer, in characters of every UTF-8
    length. */
struct NameLengthCase
{
    const char* what;
    juce::String longest;
    juce::String onePast;
};

std::vector<NameLengthCase> nameLengthCases()
{
    return {
        {"one-byte characters", repeated ("a", 250), repeated ("a", 251)},
        {"two-byte characters", repeated ("\xc3\xa9", 125), repeated ("\xc3\xa9", 125) + "a"},
        {"three-byte characters", repeated ("\xe9\x9f\xb3", 83) + "a", repeated ("\xe9\x9f\xb3", 83) + "ab"},
        {"four-byte characters", repeated ("\xf0\x9f\x94\x81", 62) + "ab", repeated ("\xf0\x9f\x94\x81", 62) + "abc"},
        {"a character across the limit", repeated ("\xc3\xa9", 124) + "ab", repeated ("\xc3\xa9", 124) + fromUtf8 ("\xe9\x9f\xb3")},
    };
}

TEST_F (PresetManagerTest, NamesUpToTheLongestFileNameSaveLoadListAndDelete)
{
    for (const auto& c : nameLengthCases())
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (fileNameBytes (c.longest + ".json"), 255u);
        logger.lines.clear();

        EXPECT_TRUE (manager.savePreset (c.longest));
        EXPECT_TRUE (userFile (c.longest).existsAsFile());
        EXPECT_TRUE (manager.getPresetList().contains (c.longest));
        EXPECT_TRUE (manager.loadPreset (c.longest));
        EXPECT_EQ (manager.getCurrentPresetName(), c.longest);
        EXPECT_EQ (logger.lines, juce::StringArray (std::initializer_list<juce::String>{
                                     "[PresetManager] Preset saved: " + c.longest, "[PresetManager] Preset loaded: " + c.longest}));
        EXPECT_TRUE (manager.deletePreset (c.longest));
        EXPECT_FALSE (userFile (c.longest).exists());
    }

    // Nothing was left beside the files while they were written.
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (PresetManagerTest, NamesOneBytePastTheLongestAreRefusedAndTouchNoFile)
{
    writeFactoryPresets();
    ASSERT_TRUE (manager.savePreset ("Current"));
    logger.lines.clear();

    const auto filesBefore = filesUnderHome();
    const auto valuesBefore = snapshot();

    for (const auto& c : nameLengthCases())
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (fileNameBytes (c.onePast + ".json"), 256u);

        EXPECT_FALSE (manager.savePreset (c.onePast));
        EXPECT_FALSE (manager.loadPreset (c.onePast));
        EXPECT_FALSE (manager.deletePreset (c.onePast));
        EXPECT_FALSE (manager.isFactoryPreset (c.onePast));
    }

    EXPECT_EQ (filesUnderHome(), filesBefore);
    EXPECT_EQ (snapshot(), valuesBefore);
    EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
    EXPECT_EQ (manager.getCurrentPresetName(), "Current");
}

/** Names holding a character that no preset name may hold, made the ways such text reaches the
    manager: control characters come from the page and from a project as they are, and JUCE's XML
    reader turns a character reference to a surrogate (&#xD800;) into a surrogate standing alone,
    which is no UTF-8. */
std::vector<std::pair<const char*, juce::String>> namesThatAreNoText()
{
    const auto surrogate = [] (juce::juce_wchar c) { return juce::String::charToString (c); };

    return {
        {"tab", "a\tb"},
        {"line feed", "line\nbreak"},
        {"carriage return", "\r"},
        {"U+0001", "\x01"},
        {"U+001F", "x\x1f"},
        {"U+007F", "del\x7f"},
        {"a high surrogate alone", "a" + surrogate (0xd800) + "b"},
        {"a low surrogate alone", surrogate (0xdfff)},
        {"a surrogate pair as two characters", surrogate (0xd83d) + surrogate (0xdd01)},
    };
}

TEST_F (PresetManagerTest, NamesWithControlCharactersOrLoneSurrogatesAreRefused)
{
    ASSERT_TRUE (manager.savePreset ("Current"));
    logger.lines.clear();

    // Saving under such a name writes nothing.
    for (const auto& [what, name] : namesThatAreNoText())
    {
        SCOPED_TRACE (what);
        ASSERT_NE (fileNameBytes (name), 0u);
        EXPECT_FALSE (manager.savePreset (name));
    }

    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Files of those names put there by other means are neither loaded, deleted nor taken for
    // factory presets by that name.
    for (const auto& [what, name] : namesThatAreNoText())
    {
        writeFile (userFile (name), "{\"parameters\": {\"mix_dry\": 0.0}}");
        writeFile (factoryFile (name), "{\"parameters\": {\"mix_dry\": 0.0}}");
    }

    std::vector<std::pair<std::string, juce::String>> names;

    for (const auto& [what, name] : namesThatAreNoText())
        names.emplace_back (what, name);

    expectRefusedLeavingAllAsItWas (names, false);
    EXPECT_EQ (manager.getCurrentPresetName(), "Current");
}

TEST_F (PresetManagerTest, RestoredNamesThatCannotNameAPresetKeepTheCurrentName)
{
    auto names = namesThatAreNoText();

    for (const auto& c : nameLengthCases())
        names.emplace_back (c.what, c.onePast);

    for (const auto* name : {"a/b", "a\\b", "a:b"})
        names.emplace_back (name, name);

    for (const auto& [what, name] : names)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (manager.savePreset ("Current"));
        setNormalised ("mix_dry", 0.9f);

        auto xml = manager.createStateXml();
        xml->setAttribute ("currentPreset", name);
        xml->getChildByAttribute ("id", "mix_dry")->setAttribute ("value", 20.0);
        manager.restoreStateXml (*xml);

        EXPECT_EQ (manager.getCurrentPresetName(), "Current");
        EXPECT_FLOAT_EQ (plain ("mix_dry"), 20.0f); // the parameters are restored all the same
        EXPECT_EQ (manager.createStateXml()->getStringAttribute ("currentPreset"), "Current");
    }

    // The longest names are names like any other.
    for (const auto& c : nameLengthCases())
    {
        SCOPED_TRACE (c.what);
        auto xml = manager.createStateXml();
        xml->setAttribute ("currentPreset", c.longest);
        manager.restoreStateXml (*xml);
        EXPECT_EQ (manager.getCurrentPresetName(), c.longest);
    }
}

/** Restores the soft file-size limit and SIGXFSZ handling on scope exit. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = previous;
        limited.rlim_cur = maxBytes;
        ok = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool ok = false;

private:
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};

// A full disk cuts the write short. The previous file must survive whole.
TEST_F (PresetManagerTest, WriteCutShortLeavesThePreviousFileIntact)
{
    setNormalised ("mix_dry", 0.25f);
    ASSERT_TRUE (manager.savePreset ("Keep"));
    ASSERT_TRUE (manager.savePreset ("Current"));
    const auto original = userFile ("Keep").loadFileAsString();
    logger.lines.clear();

    setNormalised ("mix_dry", 0.75f);

    {
        ScopedFileSizeLimit limit (1000); // the preset needs 4,403 bytes
        ASSERT_TRUE (limit.ok);
        EXPECT_FALSE (manager.savePreset ("Keep"));
        EXPECT_FALSE (manager.savePreset ("New"));
    }

    EXPECT_EQ (userFile ("Keep").loadFileAsString(), original);
    EXPECT_FALSE (userFile ("New").exists());
    EXPECT_EQ (manager.getCurrentPresetName(), "Current");
    EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2); // no leftovers

    EXPECT_TRUE (manager.savePreset ("Keep"));
    EXPECT_NE (userFile ("Keep").loadFileAsString(), original);
}

/** Names what the copy of this program that runUntilTheFirstWriteKills starts is to do:
    "save:" followed by a preset name, or "factory" to write the factory presets. */
constexpr const char* childActionVariable = "BQ_PRESET_CHILD_ACTION";

/** Runs the action in a fresh copy of this program, in this test's home folder, which its first
    write to a file kills (SIGXFSZ), as a crash in the middle of a save would. A copy rather than a
    fork: JUCE's timer thread runs here, and a fork can catch it holding a lock the child needs. */
void runUntilTheFirstWriteKills (const std::string& action)
{
    auto child = ChildProcess::startTestProgram ("PresetManagerChild.DISABLED_ActsUntilTheFirstWriteKills",
                                                 {std::string (childActionVariable) + "=" + action});

    const auto outcome = child.waitForExit (std::chrono::seconds (60));
    ASSERT_EQ (outcome.signal, SIGXFSZ) << "the write was not interrupted: the child " << outcome.describe() << "\n"
                                        << child.getOutput();
}

std::string saving (const juce::String& name)
{
    return "save:" + name.toStdString();
}

// Not a test of its own: what the copies that runUntilTheFirstWriteKills starts do, with the
// home folder of the test that started them.
TEST (PresetManagerChild, DISABLED_ActsUntilTheFirstWriteKills)
{
    const char* action = std::getenv (childActionVariable);

    if (action == nullptr)
        GTEST_SKIP() << "runs only as the child of a test";

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ParameterTreeHolder processor;
    BrindlowPresetManager manager{processor.parameters, pluginName};

    rlimit limit{};
    getrlimit (RLIMIT_CORE, &limit);
    limit.rlim_cur = 0;
    setrlimit (RLIMIT_CORE, &limit);
    getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    setrlimit (RLIMIT_FSIZE, &limit);
    std::signal (SIGXFSZ, SIG_DFL);

    if (std::strcmp (action, "factory") == 0)
        writeFactoryPresetsIfMissing (manager);
    else if (std::strncmp (action, "save:", 5) == 0)
        manager.savePreset (juce::String::fromUTF8 (action + 5));
}

// A save cut short by a crash leaves its temporary file behind. It must not list as a preset,
// and in the factory folder it must not stop the factory presets from being written.
TEST_F (PresetManagerTest, FileLeftByAnInterruptedSaveIsNoPreset)
{
    runUntilTheFirstWriteKills (saving ("Crash"));
    runUntilTheFirstWriteKills ("factory");

    // The crashes did leave something behind, and nothing else.
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (factoryFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_FALSE (userFile ("Crash").exists());
    EXPECT_TRUE (manager.getPresetList().isEmpty()) << manager.getPresetList().joinIntoString (", ");

    writeFactoryPresetsIfMissing (manager);
    EXPECT_EQ (manager.getPresetList(), factoryNamesInListOrder);
    EXPECT_EQ (logger.lines, juce::StringArray ("[PresetManager] Factory presets initialized: 15"));
}

// The temporary file that a save writes first is named no longer than the preset's own file,
// so that every name whose file fits can be saved. A save cut short leaves it behind, to be seen.
TEST_F (PresetManagerTest, TemporaryFileNameIsNoLongerThanThePresetFileName)
{
    juce::StringArray names{"a", "Bass"};
    names.add (fromUtf8 ("\xc3\xa9"));

    for (const auto& c : nameLengthCases())
        names.add (c.longest);

    for (const auto& presetName : names)
    {
        const auto name = presetName;
        SCOPED_TRACE (name);
        runUntilTheFirstWriteKills (saving (name));

        const auto leftovers = userFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        ASSERT_EQ (leftovers.size(), 1);
        const auto temporaryName = leftovers.getFirst().getFileName();

        EXPECT_LE (fileNameBytes (temporaryName), fileNameBytes (name + ".json")) << temporaryName;
        EXPECT_TRUE (temporaryName.startsWith (".")) << temporaryName;
        EXPECT_FALSE (temporaryName.endsWithIgnoreCase (".json")) << temporaryName;
        EXPECT_TRUE (manager.getPresetList().isEmpty());

        // The next save of the name is not hindered by it.
        EXPECT_TRUE (manager.savePreset (name));
        EXPECT_TRUE (manager.deletePreset (name));
        ASSERT_TRUE (leftovers.getFirst().deleteFile());
    }
}

// Factory files that cannot be written are missing afterwards, with no temporary file left.
TEST_F (PresetManagerTest, FactoryWritingCutShortLeavesNoTemporaryFiles)
{
    {
        ScopedFileSizeLimit limit (1000); // every factory preset needs more
        ASSERT_TRUE (limit.ok);
        writeFactoryPresetsIfMissing (manager);
    }

    EXPECT_EQ (factoryFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_TRUE (manager.getPresetList().isEmpty());
}

TEST_F (PresetManagerTest, WriteIntoAReadOnlyFolderFails)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the file-size test covers failed writes";

    ASSERT_TRUE (manager.savePreset ("Keep"));
    const auto original = userFile ("Keep").loadFileAsString();
    setNormalised ("mix_dry", 0.75f);

    ASSERT_TRUE (userFolder().setReadOnly (true));
    EXPECT_FALSE (manager.savePreset ("Keep"));
    EXPECT_FALSE (manager.savePreset ("New"));
    userFolder().setReadOnly (false);

    EXPECT_EQ (userFile ("Keep").loadFileAsString(), original);
    EXPECT_FALSE (userFile ("New").exists());
}

TEST_F (PresetManagerTest, UserFolderThatCannotBeCreatedFailsTheSave)
{
    // A file where the presets root should be makes the user folder impossible.
    writeFile (manager.getPresetsDirectory(), "in the way");
    EXPECT_FALSE (manager.savePreset ("Anything"));
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_TRUE (logger.lines.isEmpty());
}
} // namespace
