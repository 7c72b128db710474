// Stepping through the presets as the page's arrows do: ask for the neighbouring name, then load
// it. A damaged preset in the list is refused, says why, and is stepped past.
#include "PresetTestSupport.h"

#include <functional>
#include <vector>

namespace
{
using namespace presets_test;

/** A user preset. A good one sets the dry mix to a value of its own, so that each load shows
    which file it read; a damaged one holds what its refusal names. */
struct UserPreset
{
    juce::String name;
    std::string content;
    const char* refusal; // the reason its refusal logs; nullptr for a good one
    float dryMix;
};

std::string settingDryMix (float value)
{
    return "{\"parameters\": {\"mix_dry\": " + std::to_string (value) + "}}";
}

/** In list order, with the damaged ones between good ones and at the end where the list wraps. */
const std::vector<UserPreset> userPresets{
    {"Alpha", "", "is empty", 0.0f},
    {"Bravo", settingDryMix (0.1f), nullptr, 0.1f},
    {"Charlie", "Charlie = no JSON at all", "holds no JSON", 0.0f},
    {"Delta", "[" + settingDryMix (0.9f) + "]", "holds JSON that is no object", 0.0f},
    {"Echo", settingDryMix (0.3f), nullptr, 0.3f},
    {"Foxtrot", settingDryMix (0.5f), nullptr, 0.5f},
};

class PresetSteppingTest : public PresetFixture
{
protected:
    void SetUp() override
    {
        PresetFixture::SetUp();
        writeUserPresets();
    }

    void writeUserPresets()
    {
        for (const auto& preset : userPresets)
            writeBytes (userFile (preset.name), preset.content.data(), preset.content.size());
    }

    /** One press of an arrow: the name asked for, which is then loaded. */
    juce::String pressArrow (int direction)
    {
        const auto name = direction > 0 ? manager.getNextPresetName() : manager.getPreviousPresetName();
        manager.loadPreset (name);
        return name;
    }

    static juce::StringArray namesInListOrder()
    {
        juce::StringArray names;

        for (const auto& preset : userPresets)
            names.add (preset.name);

        return names;
    }
};

TEST_F (PresetSteppingTest, ArrowsPassEachDamagedPresetOnceAndReachEveryGoodOneInListOrder)
{
    const auto list = manager.getPresetList();
    ASSERT_EQ (list, namesInListOrder());
    const auto n = (int)userPresets.size();

    for (const int direction : {1, -1})
    {
        SCOPED_TRACE (direction > 0 ? "next" : "previous");
        ASSERT_TRUE (manager.loadPreset ("Bravo"));
        auto loadedLast = juce::String ("Bravo");
        juce::StringArray asked, expectedAsked;

        // More than two laps from Bravo, the second entry.
        for (int step = 1; step <= 2 * n + 2; ++step)
        {
            const auto& expected = userPresets[(size_t)((1 + direction * step + 3 * n) % n)];
            expectedAsked.add (expected.name);
            const auto valuesBefore = snapshot();
            logger.lines.clear();

            const auto name = pressArrow (direction);
            asked.add (name);
            ASSERT_EQ (name, expected.name) << "asked so far: " << asked.joinIntoString (", ");

            if (expected.refusal == nullptr)
            {
                loadedLast = name;
                EXPECT_EQ (logger.lines.joinIntoString ("\n"), "[PresetManager] Preset loaded: " + name);
                EXPECT_NEAR (normalised ("mix_dry"), expected.dryMix, 1.0e-4f) << name;
            }
            else
            {
                EXPECT_EQ (logger.lines.joinIntoString ("\n"), "[PresetManager] Cannot load preset whose file " +
                                                                   juce::String (expected.refusal) + ": " + name);
                EXPECT_EQ (snapshot(), valuesBefore) << name;
            }

            // Only what loaded ever becomes the current name.
            EXPECT_EQ (manager.getCurrentPresetName(), loadedLast);
        }

        EXPECT_EQ (asked.joinIntoString (", "), expectedAsked.joinIntoString (", "));
    }
}

TEST_F (PresetSteppingTest, AskingTwiceWithoutALoadGivesTheSameNameAndKeepsTheCurrentName)
{
    ASSERT_TRUE (manager.loadPreset ("Bravo"));
    ASSERT_FALSE (manager.loadPreset ("Charlie"));

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (manager.getNextPresetName(), "Delta");
        EXPECT_EQ (manager.getPreviousPresetName(), "Bravo");
        EXPECT_EQ (manager.getCurrentPresetName(), "Bravo");
    }
}

/** After a damaged preset was asked for, anything else that sets the current name makes the
    arrows step from the current name again; so does a request whose name is no longer listed. */
TEST_F (PresetSteppingTest, StepsGoFromTheCurrentNameOnceItChangesByOtherMeans)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        const char* current;
        const char* next;
        const char* previous;
    };

    const auto restoreNaming = [this] (const juce::String& name)
    {
        auto xml = manager.createStateXml();
        xml->setAttribute ("currentPreset", name);
        manager.restoreStateXml (*xml);
    };

    const Case cases[]{
        {"nothing", [] {}, "Bravo", "Delta", "Bravo"},
        {"a save", [this] { ASSERT_TRUE (manager.savePreset ("Echo")); }, "Echo", "Foxtrot", "Delta"},
        {"a load from a file", [this] { ASSERT_TRUE (manager.loadPresetFromFile (userFile ("Echo"))); }, "Echo",
         "Foxtrot", "Delta"},
        {"a state restore", [&] { restoreNaming ("Foxtrot"); }, "Foxtrot", "Alpha", "Echo"},
        {"a state restore of the current name", [&] { restoreNaming ("Bravo"); }, "Bravo", "Charlie", "Alpha"},
        {"deleting the current preset", [this] { ASSERT_TRUE (manager.deletePreset ("Bravo")); }, "Default", "Alpha",
         "Alpha"},
        {"deleting the damaged preset asked for", [this] { ASSERT_TRUE (manager.deletePreset ("Charlie")); }, "Bravo",
         "Delta", "Alpha"},
        {"asking for a name that is not listed", [this] { ASSERT_FALSE (manager.loadPreset ("Missing")); }, "Bravo",
         "Charlie", "Alpha"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeUserPresets();
        ASSERT_TRUE (manager.loadPreset ("Bravo"));
        ASSERT_FALSE (manager.loadPreset ("Charlie"));

        c.change();

        EXPECT_EQ (manager.getCurrentPresetName(), c.current);
        EXPECT_EQ (manager.getNextPresetName(), c.next);
        EXPECT_EQ (manager.getPreviousPresetName(), c.previous);
    }
}
} // namespace
