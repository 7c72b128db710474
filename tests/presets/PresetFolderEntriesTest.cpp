// What a preset folder may hold besides presets, put there by a preset pack, another program or a
// pick in the load dialog: links to devices, named pipes, folders named like presets, file names
// in other letter cases or bytes that are no UTF-8, and file names that name no preset.
#include "ChildProcess.h"
#include "PresetTestSupport.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace presets_test;

class PresetFolderEntriesTest : public PresetFixture
{
protected:
    /** The path of an entry given by the raw bytes of its name, as another program makes it. */
    static std::string rawPath (const juce::File& folder, const std::string& rawName)
    {
        return folder.getFullPathName().toStdString() + "/" + rawName;
    }

    static void writeRawFile (const juce::File& folder, const std::string& rawName, const std::string& content)
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto fd = ::open (rawPath (folder, rawName).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE (fd, 0) << rawName;
        ASSERT_EQ (::write (fd, content.data(), content.size()), (ssize_t)content.size());
        ::close (fd);
    }

    static std::string presetSettingDryMix (float value)
    {
        return "{\"parameters\": {\"mix_dry\": " + std::to_string (value) + "}}";
    }
};

/** What a check in a child process finds, said at once on its standard error, one line each, so
    that what came before a hang or a crash is seen; and an exception is caught and said where it
    was thrown. */
class Findings
{
public:
    void say (const juce::String& line)
    {
        std::fputs ((line + "\n").toRawUTF8(), stderr);
        std::fflush (stderr);
    }

    void expect (bool holds, const juce::String& what)
    {
        if (!holds)
        {
            ++numProblems;
            say (what);
        }
    }

    /** The action's answer; false when it threw. */
    template <typename Action> bool attempt (const juce::String& what, Action&& action)
    {
        try
        {
            return action();
        }
        catch (const std::exception& e)
        {
            expect (false, what + " threw " + e.what());
            return false;
        }
    }

    bool allHeld() const noexcept { return numProblems == 0; }

private:
    int numProblems = 0;
};

/** A preset folder entry that is not a regular file, made as a preset pack or another program
    would, with the log lines a load by name and a load from the file give. */
struct HostileEntry
{
    juce::String name;
    juce::File folder;
    juce::String loadLog;     // loadPreset (name)
    juce::String fromFileLog; // loadPresetFromFile (folder / name.json)
};

// Links to the zero and the random device, a named pipe and a link to it, a folder named like a
// preset, a link that leads nowhere, and a link to a kernel file that states a size of 0 and holds
// far more than a preset may. None is listed, and each is refused at once: a load that read the
// devices or the kernel file to their end ran out of memory, and one that opened the pipe waited
// for good. The check runs in a child process with a time and memory limit, so that such a load
// fails the test instead of stalling or ending it. The child is a fresh run of this test program,
// which makes the entries again in a home of its own: a child forked from this process, where
// JUCE's timer thread runs, could find the sanitizers' allocator locked for good.
TEST_F (PresetFolderEntriesTest, EntriesThatAreNoRegularFileAreRefusedAtOnceEveryWayOfLoading)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto user = userFolder();
    const auto factory = factoryFolder();
    writeRawFile (user, "Alpha.json", presetSettingDryMix (0.25f));
    writeRawFile (user, "Beta.json", presetSettingDryMix (0.75f));

    const auto userPath = [&] (const char* name) { return rawPath (user, name); };
    ASSERT_TRUE (factory.createDirectory());

    ASSERT_EQ (::symlink ("/dev/zero", userPath ("Zero.json").c_str()), 0);
    ASSERT_EQ (::symlink ("/dev/urandom", userPath ("Random.json").c_str()), 0);
    ASSERT_EQ (::mkfifo (userPath ("Pipe.json").c_str(), 0644), 0);
    ASSERT_EQ (::symlink ("Pipe.json", userPath ("Link To Pipe.json").c_str()), 0);
    ASSERT_EQ (::mkdir (userPath ("Folder.json").c_str(), 0755), 0);
    ASSERT_EQ (::symlink ("/nowhere/at/all", userPath ("Nowhere.json").c_str()), 0);
    ASSERT_EQ (::symlink ("/dev/zero", rawPath (factory, "Factory Zero.json").c_str()), 0);

    // A factory entry is looked for first, so a pipe there is taken before a user file of that name.
    ASSERT_EQ (::mkfifo (rawPath (factory, "Shadow.json").c_str(), 0644), 0);
    writeRawFile (user, "Shadow.json", presetSettingDryMix (0.5f));

    const auto fileOf = [] (const juce::File& folder, const juce::String& name)
    { return folder.getChildFile (name + ".json").getFullPathName(); };
    const auto damaged = [&] (const juce::String& name, const juce::File& folder)
    {
        return HostileEntry{name, folder,
                            "[PresetManager] Cannot load preset whose file is not a regular file: " + name,
                            "[PresetManager] Failed to parse preset file: " + fileOf (folder, name)};
    };
    const auto missing = [&] (const juce::String& name)
    {
        return HostileEntry{name, user, "[PresetManager] Preset not found: " + name,
                            "[PresetManager] File not found: " + fileOf (user, name)};
    };

    std::vector<HostileEntry> entries{damaged ("Zero", user),
                                      damaged ("Random", user),
                                      damaged ("Pipe", user),
                                      damaged ("Link To Pipe", user),
                                      damaged ("Factory Zero", factory),
                                      damaged ("Shadow", factory),
                                      missing ("Folder"),
                                      missing ("Nowhere")};

    // The kernel file is a regular file, listed like any other in a preset folder and refused
    // like any damaged one; it is loaded from elsewhere here.
    if (::access ("/proc/self/pagemap", R_OK) == 0)
    {
        const auto downloads = home.getFolder().getChildFile ("Downloads");
        ASSERT_TRUE (downloads.createDirectory());
        ASSERT_EQ (::symlink ("/proc/self/pagemap", rawPath (downloads, "Kernel Pages.json").c_str()), 0);
        auto entry = damaged ("Kernel Pages", downloads);
        entry.loadLog = "[PresetManager] Preset not found: Kernel Pages";
        entries.push_back (entry);
    }

    ASSERT_TRUE (manager.loadPreset ("Alpha"));
    setNormalised ("mix_wet", 0.125f);
    logger.lines.clear();

    const auto checkEveryWayOfLoading = [&]
    {
        Findings findings;

        if (!ChildProcess::limitResources (8 << 20, 256 << 20))
        {
            findings.expect (false, "the memory limit could not be set");
            return false;
        }

        findings.expect (manager.getPresetList() == juce::StringArray ("Alpha", "Beta"),
                         "listed: " + manager.getPresetList().joinIntoString (", "));

        const auto valuesBefore = snapshot();

        for (const auto& entry : entries)
        {
            logger.lines.clear();
            findings.say ("loading " + entry.name);
            findings.expect (
                !findings.attempt (entry.name + " by name", [&] { return manager.loadPreset (entry.name); }),
                entry.name + " loaded by name");
            findings.expect (logger.lines == juce::StringArray (entry.loadLog),
                             entry.name + " by name logged: " + logger.lines.joinIntoString (" | "));

            logger.lines.clear();
            const auto file = entry.folder.getChildFile (entry.name + ".json");
            findings.expect (
                !findings.attempt (entry.name + " from its file", [&] { return manager.loadPresetFromFile (file); }),
                entry.name + " loaded from its file");
            findings.expect (logger.lines == juce::StringArray (entry.fromFileLog),
                             entry.name + " from its file logged: " + logger.lines.joinIntoString (" | "));

            findings.expect (snapshot() == valuesBefore, entry.name + " changed a parameter");
            findings.expect (manager.getCurrentPresetName() == "Alpha",
                             entry.name + " changed the current name to " + manager.getCurrentPresetName());
        }

        // Stepping, as the page's arrows do it: from each of those names, which a restored
        // project may hold, and then through the whole list in both directions, loading each
        // name that comes back.
        for (const auto& entry : entries)
        {
            auto xml = manager.createStateXml();
            xml->setAttribute ("currentPreset", entry.name);
            manager.restoreStateXml (*xml);
            findings.expect (manager.getNextPresetName() == "Alpha" && manager.getPreviousPresetName() == "Alpha",
                             "stepping from " + entry.name + " gave " + manager.getNextPresetName() + " and " +
                                 manager.getPreviousPresetName());
        }

        findings.expect (manager.loadPreset ("Alpha"), "Alpha did not load");
        const std::pair<int, const char*> steps[]{{1, "Beta"},   {1, "Alpha"}, {1, "Beta"},
                                                  {-1, "Alpha"}, {-1, "Beta"}, {-1, "Alpha"}};

        for (const auto& [step, expected] : steps)
        {
            const auto name = step > 0 ? manager.getNextPresetName() : manager.getPreviousPresetName();
            findings.expect (name == expected, "stepped to " + name + " instead of " + expected);
            findings.expect (manager.loadPreset (name), "the listed " + name + " did not load");
        }

        return findings.allHeld();
    };

    EXPECT_EXIT (ChildProcess::exitWithResult (checkEveryWayOfLoading, 60), testing::ExitedWithCode (0), "");
}

// The list holds exactly the names that load, and stepping visits each once and wraps. A file's
// name counts only when it is valid UTF-8 followed by ".json" exactly, as a load looks for it:
// JUCE turns bytes that are no UTF-8 into other text (a Latin-1 "Bass \xb1" into "Bass 1", an
// overlong "A" into "A"), the name of another file or of none, and a load finds no
// "Upper.json" for "Upper.JSON". Each file sets the dry mix to a value of its own, so each load
// shows which file it read.
TEST_F (PresetFolderEntriesTest, EveryListedNameLoadsItsOwnFileAndSteppingVisitsEachOnce)
{
    struct Entry
    {
        juce::File folder;
        std::string rawName;
        const char* listedAs; // nullptr when it names no preset
    };

    const std::vector<Entry> entries{
        {userFolder(), "Ordinary.json", "Ordinary"},     {userFolder(), "A.json", "A"},
        {userFolder(), "Twice.json.json", "Twice.json"}, {userFolder(), "\xc3\xa9t\xc3\xa9.json", "\xc3\xa9t\xc3\xa9"},
        {factoryFolder(), "Factory.json", "Factory"},    {userFolder(), "Upper.JSON", nullptr},
        {userFolder(), "Mixed.Json", nullptr},           {userFolder(), "Bass \xb1.json", nullptr},
        {userFolder(), "\xc1\x81.json", nullptr},        {userFolder(), "\xe0\x80\x81.json", nullptr},
        {userFolder(), "Cut \xe2\x82.json", nullptr},    {userFolder(), "End \xc3.json", nullptr},
        {userFolder(), "\xed\xa0\x80.json", nullptr},    {userFolder(), ".json", nullptr},
        {factoryFolder(), "Lower.jSON", nullptr},        {factoryFolder(), "\xff\xfe.json", nullptr},
    };

    std::map<juce::String, float> valueOf;
    juce::StringArray expected;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto value = (float)(i + 1) / 100.0f;
        writeRawFile (entries[i].folder, entries[i].rawName, presetSettingDryMix (value));

        if (entries[i].listedAs != nullptr)
        {
            const auto name = juce::String::fromUTF8 (entries[i].listedAs);
            valueOf[name] = value;
            expected.add (name);
        }
    }

    expected.sort (true);
    const auto list = manager.getPresetList();
    ASSERT_EQ (list.joinIntoString (" | "), expected.joinIntoString (" | "));

    for (const int direction : {1, -1})
    {
        SCOPED_TRACE (direction);
        auto xml = manager.createStateXml();
        xml->setAttribute ("currentPreset", "Default");
        manager.restoreStateXml (*xml);

        juce::StringArray visited;

        for (int step = 0; step <= list.size(); ++step)
        {
            const auto name = direction > 0 ? manager.getNextPresetName() : manager.getPreviousPresetName();
            visited.add (name);
            ASSERT_TRUE (manager.loadPreset (name)) << name;
            EXPECT_NEAR (normalised ("mix_dry"), valueOf[name], 1.0e-4f) << name;
            EXPECT_EQ (manager.getCurrentPresetName(), name);
        }

        // From the unlisted "Default" both directions start at the first name.
        juce::StringArray expectedVisits (list[0]);

        for (int step = 1; step <= list.size(); ++step)
            expectedVisits.add (list[(list.size() + direction * step) % list.size()]);

        EXPECT_EQ (visited.joinIntoString (" | "), expectedVisits.joinIntoString (" | "));
    }
}

// A preset file from anywhere whose name cannot be a preset's is refused, as its name would become
// the current one; the log line says why, and nothing changes.
TEST_F (PresetFolderEntriesTest, LoadFromAFileWhoseNameCannotNameAPresetSaysWhy)
{
    const auto surrogate = juce::String::charToString (0xd800);
    const struct
    {
        juce::String fileName;
        const char* why;
    } cases[] = {
        {"Bass: Deep.json", "holds a colon"},
        {"Back\\slash.json", "holds a backslash"},
        {"Tab\there.json", "holds a control character"},
        {"x" + surrogate + ".json", "is not valid UTF-8"},
        {juce::String::repeatedString ("a", 251) + ".txt", "is longer than 250 bytes"},
    };

    ASSERT_TRUE (manager.savePreset ("Current"));
    setNormalised ("mix_dry", 0.25f);
    const auto valuesBefore = snapshot();
    const auto downloads = home.getFolder().getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Written in place: a temporary file's longer name would not fit beside the longest.
        const juce::File file (downloads.getFullPathName() + "/" + c.fileName);
        ASSERT_TRUE (file.appendText ("{\"parameters\": {\"mix_dry\": 1.0}}"));
        ASSERT_TRUE (file.existsAsFile());
        logger.lines.clear();

        EXPECT_FALSE (manager.loadPresetFromFile (file));
        EXPECT_EQ (logger.lines.joinIntoString ("\n"), "[PresetManager] Cannot load preset file whose name " +
                                                           juce::String (c.why) + ": " + file.getFullPathName());
        EXPECT_EQ (snapshot(), valuesBefore);
        EXPECT_EQ (manager.getCurrentPresetName(), "Current");
    }
}

TEST_F (PresetFolderEntriesTest, EachNameProblemIsFoundAsItself)
{
    using Problem = BrindlowPresetManager::NameProblem;
    const std::pair<juce::String, Problem> cases[] = {
        {"", Problem::empty},
        {"a/b", Problem::slash},
        {"a\\b", Problem::backslash},
        {"a:b", Problem::colon},
        {juce::String::charToString (0xdfff), Problem::notUtf8},
        {"a\x1f", Problem::controlCharacter},
        {"a\x7f", Problem::controlCharacter},
        {juce::String::repeatedString ("a", 251), Problem::tooLong},
        {juce::String::repeatedString ("a", 250), Problem::none},
        {juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 ~ .. *"), Problem::none},
    };

    for (const auto& [name, problem] : cases)
    {
        EXPECT_EQ (BrindlowPresetManager::findNameProblem (name), problem) << name;
        EXPECT_EQ (BrindlowPresetManager::isUsableName (name), problem == Problem::none) << name;
    }
}
} // namespace
