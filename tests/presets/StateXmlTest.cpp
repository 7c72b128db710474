// The XML form of the plug-in state, with the current preset name.
#include "PresetTestSupport.h"

namespace
{
using namespace presets_test;

class StateXmlTest : public PresetFixture
{
protected:
    static juce::String singleLine (const juce::XmlElement& xml)
    {
        return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
};

TEST_F (StateXmlTest, FreshStateHoldsEveryParameterAndTheDefaultName)
{
    auto xml = manager.createStateXml();
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "Default");
    EXPECT_EQ (xml->getNumChildElements(), 156);

    const auto text = singleLine (*xml);
    EXPECT_TRUE (text.startsWith (
        "<Parameters currentPreset=\"Default\"><PARAM id=\"lane1_decay\" value=\"90.0\"/>"
        "<PARAM id=\"lane1_enabled\" value=\"1.0\"/><PARAM id=\"lane1_euclidean_enabled\" value=\"0.0\"/>"))
        << text.substring (0, 200);
    EXPECT_TRUE (text.endsWith ("<PARAM id=\"tape_wow\" value=\"0.0\"/></Parameters>"));
}

TEST_F (StateXmlTest, SaveAndRestoreGiveBackValuesAndName)
{
    juce::Random random (7);

    // The state stores plain values, so use values that a parameter can hold exactly.
    for (const auto& id : ParameterIDs::getAllIds())
        setNormalised (id, parameter (id).convertTo0to1 (parameter (id).convertFrom0to1 (random.nextFloat())));

    ASSERT_TRUE (manager.savePreset ("Tom & Jerry's"));
    const auto saved = snapshot();
    auto xml = manager.createStateXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (singleLine (*xml).contains ("currentPreset=\"Tom &amp; Jerry's\""));

    for (const auto& id : ParameterIDs::getAllIds())
        setNormalised (id, 0.0f);

    ASSERT_TRUE (manager.savePreset ("Other"));

    const auto reparsed = juce::parseXML (xml->toString());
    ASSERT_NE (reparsed, nullptr);
    manager.restoreStateXml (*reparsed);

    EXPECT_EQ (manager.getCurrentPresetName(), "Tom & Jerry's");
    EXPECT_EQ (snapshot(), saved);

    // The restored document's attribute is written once, in place, with the current name.
    ASSERT_TRUE (manager.savePreset ("Later"));
    auto again = manager.createStateXml();
    EXPECT_EQ (again->getNumAttributes(), 1);
    EXPECT_EQ (again->getStringAttribute ("currentPreset"), "Later");
}

TEST_F (StateXmlTest, RestoringTheNameFollowsTheAttribute)
{
    struct Case
    {
        const char* description;
        const char* document;
        const char* expectedName;
        bool parametersReplaced;
    };
    const Case cases[] = {
        {"lower-case root is the parameter tree",
         "<parameters currentPreset=\"Lower\"><PARAM id=\"mix_dry\" value=\"20.0\"/></parameters>", "Lower", true},
        {"no attribute", "<Parameters><PARAM id=\"mix_dry\" value=\"20.0\"/></Parameters>", "Default", true},
        {"empty attribute", "<Parameters currentPreset=\"\"><PARAM id=\"mix_dry\" value=\"20.0\"/></Parameters>", "",
         true},
        {"attribute name is case-sensitive",
         "<Parameters CurrentPreset=\"X\"><PARAM id=\"mix_dry\" value=\"20.0\"/></Parameters>", "Default", true},
        {"foreign root", "<Other currentPreset=\"Foreign\"><PARAM id=\"mix_dry\" value=\"20.0\"/></Other>", "Foreign",
         false},
        {"foreign root without a name", "<Other><PARAM id=\"mix_dry\" value=\"20.0\"/></Other>", "Default", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        setNormalised ("mix_dry", 0.9f);
        ASSERT_TRUE (manager.savePreset ("Before"));

        auto xml = juce::parseXML (c.document);
        ASSERT_NE (xml, nullptr);
        manager.restoreStateXml (*xml);

        EXPECT_EQ (manager.getCurrentPresetName(), juce::String (c.expectedName));
        EXPECT_FLOAT_EQ (plain ("mix_dry"), c.parametersReplaced ? 20.0f : 90.0f);
        EXPECT_TRUE (logger.lines.contains ("[PresetManager] Preset saved: Before"));
    }
}

/** An entry that is not a finite number changes nothing: the parameter keeps the value it had,
    which is not its default, while the other entries of the same document still apply. */
TEST_F (StateXmlTest, EntriesThatAreNotFiniteNumbersKeepTheCurrentValue)
{
    const char* values[] = {"nan", "-nan", "inf", "-inf", " 1e999", "-1e999",
                            // Exponents with more digits than any state has.
                            "5e4294967295", "5e-00004294967295", "1e4294967296"};

    for (auto* value : values)
    {
        SCOPED_TRACE (value);
        setNormalised ("lane1_decay", 0.3f);
        setNormalised ("mix_dry", 0.9f);
        ASSERT_NE (plain ("lane1_decay"),
                   parameter ("lane1_decay").convertFrom0to1 (parameter ("lane1_decay").getDefaultValue()));

        juce::XmlElement xml ("Parameters");
        auto* decay = xml.createNewChildElement ("PARAM");
        decay->setAttribute ("id", "lane1_decay");
        decay->setAttribute ("value", value);
        auto* dry = xml.createNewChildElement ("PARAM");
        dry->setAttribute ("id", "mix_dry");
        dry->setAttribute ("value", "20.0");
        auto* unknown = xml.createNewChildElement ("PARAM");
        unknown->setAttribute ("id", "lane9_decay");
        unknown->setAttribute ("value", value);

        manager.restoreStateXml (xml);

        EXPECT_FLOAT_EQ (normalised ("lane1_decay"), 0.3f);
        EXPECT_FLOAT_EQ (plain ("mix_dry"), 20.0f);

        // The kept value is also what the next saved state holds.
        auto saved = manager.createStateXml();
        ASSERT_NE (saved, nullptr);
        auto* entry = saved->getChildByAttribute ("id", "lane1_decay");
        ASSERT_NE (entry, nullptr);
        EXPECT_FLOAT_EQ ((float)entry->getDoubleAttribute ("value"), plain ("lane1_decay"));
        EXPECT_EQ (saved->getChildByAttribute ("id", "lane9_decay"), nullptr);
    }
}

/** What the restore keeps of a document's entries, and in which order: everything but an entry
    that is not a number and names no parameter, as the document has it, then the parameters it
    lacked. */
TEST_F (StateXmlTest, RestoreKeepsTheEntriesInTheDocumentsOrder)
{
    setNormalised ("lane1_decay", 0.3f);
    const auto decayBefore = plain ("lane1_decay");

    const auto xml = juce::parseXML ("<Parameters currentPreset=\"Kept\" extra=\"1\">"
                                     "<PARAM id=\"lane9_first\" value=\"1\"/>"
                                     "<PARAM id=\"lane9_dropped\" value=\"nan\"/>"
                                     "<PARAM id=\"lane1_decay\" value=\"inf\"/>"
                                     "<PARAM id=\"lane9_no_value\"/>"
                                     "<Other id=\"lane9_other\" value=\"-inf\"/>"
                                     "<PARAM id=\"mix_dry\" value=\"20.0\"/>"
                                     "<PARAM value=\"nan\"/>"
                                     "<PARAM id=\"lane9_last\" value=\"2\"/>"
                                     "</Parameters>");
    ASSERT_NE (xml, nullptr);
    manager.restoreStateXml (*xml);

    EXPECT_FLOAT_EQ (plain ("lane1_decay"), decayBefore);
    EXPECT_FLOAT_EQ (plain ("mix_dry"), 20.0f);

    const auto saved = manager.createStateXml();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("extra"), "1");

    juce::StringArray ids;

    for (auto* entry : saved->getChildIterator())
        ids.add (entry->getStringAttribute ("id"));

    const juce::StringArray expectedFirst{"lane9_first", "lane1_decay", "lane9_no_value", "mix_dry", "lane9_last"};
    ASSERT_EQ (ids.size(), expectedFirst.size() + 156 - 2);

    for (int i = 0; i < expectedFirst.size(); ++i)
        EXPECT_EQ (ids[i], expectedFirst[i]) << i;

    EXPECT_EQ (saved->getChildElement (2)->getNumAttributes(), 1) << "an entry without a value stays without one";
    EXPECT_EQ (saved->getChildByAttribute ("id", "lane9_dropped"), nullptr);
    EXPECT_EQ (saved->getChildByAttribute ("id", "lane9_other"), nullptr);
}

TEST_F (StateXmlTest, RestoredNameWithoutAFileStartsSteppingAtTheFirstPreset)
{
    ASSERT_TRUE (manager.savePreset ("Alpha"));
    ASSERT_TRUE (manager.savePreset ("Beta"));

    auto xml = juce::parseXML ("<Parameters currentPreset=\"Gone\"/>");
    manager.restoreStateXml (*xml);

    EXPECT_EQ (manager.getCurrentPresetName(), "Gone");
    EXPECT_EQ (manager.getNextPresetName(), "Alpha");
    EXPECT_EQ (manager.getPreviousPresetName(), "Alpha");
}
} // namespace
