// The exact text of preset files, and what a load takes from them.
#include "PresetFileLimits.h"
#include "PresetTestSupport.h"
#include "PresetsAtTheLimits.h"

#include <limits>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

namespace
{
using namespace presets_test;

class PresetFilesTest : public PresetFixture
{
protected:
    juce::MemoryBlock bytesOf (const juce::File& file) const
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return data;
    }
};

TEST_F (PresetFilesTest, DefaultUserPresetIsOneLineOf4403Bytes)
{
    ASSERT_TRUE (manager.savePreset ("Init"));

    const auto file = userFile ("Init");
    const auto data = bytesOf (file);
    const auto text = data.toString();

    EXPECT_EQ (data.getSize(), 4403u);
    EXPECT_TRUE (text.startsWith ("{\"parameters\": {\"lane1_enabled\": 1.0, \"lane1_subdivision\": 0.400000005960464, "
                                  "\"lane1_repeats\": 0.200000002980232, \"lane1_decay\": 0.899999976158142, "
                                  "\"lane1_pitch\": 0.5,"));
    EXPECT_TRUE (
        text.endsWith ("\"pattern_lane4_step16\": 1.0}, \"version\": \"1.0.0\", \"plugin\": \"B-Quillabrent\"}"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_NE (static_cast<const unsigned char*> (data.getData())[0], 0xef); // no byte-order mark

    const auto parsed = juce::JSON::parse (text);
    auto* parameters = parsed["parameters"].getDynamicObject();
    ASSERT_NE (parameters, nullptr);
    ASSERT_EQ (parameters->getProperties().size(), 156);

    // Members follow the layout order.
    for (int i = 0; i < 156; ++i)
        EXPECT_EQ (parameters->getProperties().getName (i).toString(), ParameterIDs::getAllIds()[i]);
}

TEST_F (PresetFilesTest, SavingTwiceGivesIdenticalFilesAndReplacesWithoutPrompt)
{
    setNormalised ("lane2_pitch", 17.0f / 24.0f);
    ASSERT_TRUE (manager.savePreset ("A"));
    ASSERT_TRUE (manager.savePreset ("B"));
    EXPECT_TRUE (userFile ("A").hasIdenticalContentTo (userFile ("B")));
    EXPECT_TRUE (userFile ("A").loadFileAsString().contains ("\"lane2_pitch\": 0.708333313465118,"));

    setNormalised ("mix_wet", 0.0f);
    const auto listBefore = manager.getPresetList();
    ASSERT_TRUE (manager.savePreset ("A"));
    EXPECT_EQ (manager.getPresetList(), listBefore);
    EXPECT_TRUE (userFile ("A").loadFileAsString().contains ("\"mix_wet\": 0.0,"));
    EXPECT_FALSE (userFile ("A").hasIdenticalContentTo (userFile ("B")));

    // No temporary files are left beside the presets.
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST_F (PresetFilesTest, SaveAndLoadRestoreEveryParameter)
{
    juce::Random random (42);

    for (const auto& id : ParameterIDs::getAllIds())
        setNormalised (id, random.nextFloat());

    const auto saved = snapshot();
    ASSERT_TRUE (manager.savePreset ("Everything"));

    for (const auto& id : ParameterIDs::getAllIds())
        setNormalised (id, parameter (id).getDefaultValue());

    ASSERT_TRUE (manager.loadPreset ("Everything"));
    EXPECT_EQ (snapshot(), saved);
}

TEST_F (PresetFilesTest, PartialFilesSetOnlyWhatTheyList)
{
    struct Case
    {
        const char* description;
        const char* text;
        std::map<juce::String, float> expectedChanges;
    };

    const Case cases[] = {
        {"empty object", "{}", {}},
        {"no parameters member", "{\"version\": \"1.0.0\", \"plugin\": \"Other\"}", {}},
        {"parameters is an array", "{\"parameters\": [1, 2, 3]}", {}},
        {"unknown and wrongly cased IDs",
         "{\"parameters\": {\"lane9_decay\": 0.1, \"Lane1_Decay\": 0.2, \"mix_dry\": 0.25}}",
         {{"mix_dry", 0.25f}}},
        {"string and boolean values",
         "{\"parameters\": {\"lane1_volume\": \"0.25\", \"tape_bypass\": true, \"lane1_enabled\": false}}",
         {{"lane1_volume", 0.25f}, {"tape_bypass", 1.0f}, {"lane1_enabled", 0.0f}}},
        {"values out of range are limited to 0..1",
         "{\"parameters\": {\"mix_dry\": 7, \"mix_wet\": -3, \"lane2_repeats\": 1e300}}",
         {{"mix_dry", 1.0f}, {"mix_wet", 0.0f}, {"lane2_repeats", 1.0f}}},
        {"other members are ignored",
         "{\"factory\": true, \"plugin\": \"Someone Else\", \"parameters\": {\"tape_wow\": 0.5}}",
         {{"tape_wow", 0.5f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        auto expected = snapshot();

        for (const auto& [id, value] : c.expectedChanges)
            expected[id] = value;

        writeFile (userFile ("Partial"), c.text);
        logger.lines.clear();

        ASSERT_TRUE (manager.loadPreset ("Partial"));
        EXPECT_EQ (manager.getCurrentPresetName(), "Partial");
        EXPECT_EQ (snapshot(), expected);
        EXPECT_EQ (logger.lines, juce::StringArray ("[PresetManager] Preset loaded: Partial"));

        ASSERT_TRUE (manager.savePreset ("Reset")); // moves the current name away again
    }
}

TEST_F (PresetFilesTest, ByteOrderMarkIsAccepted)
{
    const juce::String json = "{\"parameters\": {\"mix_dry\": 0.75}}";
    juce::MemoryOutputStream bytes;
    bytes.writeByte ((char)0xef);
    bytes.writeByte ((char)0xbb);
    bytes.writeByte ((char)0xbf);
    bytes << json;
    writeBytes (userFile ("Bom"), bytes.getData(), bytes.getDataSize());

    ASSERT_TRUE (manager.loadPreset ("Bom"));
    EXPECT_FLOAT_EQ (normalised ("mix_dry"), 0.75f);
}

TEST_F (PresetFilesTest, NonFiniteValuesAreSkipped)
{
    const auto before = snapshot();
    writeFile (userFile ("Weird"),
               "{\"parameters\": {\"mix_dry\": 1e999, \"mix_wet\": -1e999, \"lane1_decay\": \"nan\", "
               "\"lane1_pitch\": \"inf\", \"lane2_pitch\": \"-inf\", \"tape_wow\": 0.5}}");

    ASSERT_TRUE (manager.loadPreset ("Weird"));

    auto expected = before;
    expected["tape_wow"] = 0.5f;
    EXPECT_EQ (snapshot(), expected);

    for (const auto& id : ParameterIDs::getAllIds())
        EXPECT_TRUE (std::isfinite (plain (id))) << id;
}

/** Records the values that parameter changes report to the host. */
class HostNotifications final : public juce::AudioProcessorListener
{
public:
    explicit HostNotifications (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotifications() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float newValue) override
    {
        values.push_back (newValue);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<float> values;

private:
    juce::AudioProcessor& processor;
};

/** An entry that holds no number is skipped like an unknown ID: the parameter keeps its value
    and the rest of the file is applied. Text that starts with a number, and true and false, are
    numbers to a preset, as they always were. */
TEST_F (PresetFilesTest, EntriesThatHoldNoNumberAreSkipped)
{
    struct Case
    {
        const char* entry;
        std::optional<float> applied; // nothing: the parameter keeps its value
    };
    const Case cases[] = {
        {"null", {}},
        {"{}", {}},
        {"{\"value\": 0.25}", {}},
        {"[]", {}},
        {"[0.25]", {}},
        {"\"\"", {}},
        {"\"  \"", {}},
        {"\"abc\"", {}},
        {"\"-\"", {}},
        {"\".\"", {}},
        {"\"e5\"", {}},
        {"\"NaN\"", {}},
        {"\"-Infinity\"", {}},
        {"0.25", 0.25f},
        {"\"0.25\"", 0.25f},
        {"\" +.25\"", 0.25f},
        {"\"0.25 and more\"", 0.25f},
        {"true", 1.0f},
        {"false", 0.0f},
    };

    // One parameter of each kind. What an applied number gives is what the parameter itself
    // makes of it, shown by a tree of its own.
    for (const char* id : {"mix_dry", "lane2_repeats", "lane1_subdivision", "tape_bypass"})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (id) + " = " + c.entry);
            setNormalised (id, 0.6f);
            setNormalised ("tape_wow", 0.1f);
            auto expected = snapshot();
            expected["tape_wow"] = 0.5f;

            if (c.applied.has_value())
            {
                ParameterTreeHolder reference;
                auto* referenceParameter = reference.parameters.getParameter (id);
                referenceParameter->setValueNotifyingHost (*c.applied);
                expected[id] = referenceParameter->getValue();
            }

            writeFile (userFile ("Entry"),
                       "{\"parameters\": {\"" + juce::String (id) + "\": " + c.entry + ", \"tape_wow\": 0.5}}");
            ASSERT_TRUE (manager.loadPreset ("Entry"));
            EXPECT_EQ (snapshot(), expected);
        }
    }
}

/** A value that is not a number, handed to a parameter the way JUCE's VST3 wrapper hands on a
    host's value, is refused by the parameter: it keeps its value, the host is told of no change,
    and neither a preset saved afterwards nor the state holds anything but that value. */
TEST_F (PresetFilesTest, AValueThatIsNotANumberNeverReachesAPresetOrTheState)
{
    juce::Random random (20250314);

    for (const auto& id : ParameterIDs::getAllIds())
        setNormalised (id, random.nextFloat());

    const auto before = snapshot();
    const auto stateBefore = manager.createStateXml();
    ASSERT_NE (stateBefore, nullptr);

    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE (bad);
        HostNotifications host (processor);

        for (const auto& id : ParameterIDs::getAllIds())
            setNormalised (id, bad);

        EXPECT_TRUE (host.values.empty()) << host.values.size() << " changes reported, the first " << host.values.front();
        EXPECT_EQ (snapshot(), before);

        // The saves below change the current preset name, which the state holds as well.
        const auto state = manager.createStateXml();
        ASSERT_NE (state, nullptr);
        state->setAttribute ("currentPreset", stateBefore->getStringAttribute ("currentPreset"));
        EXPECT_TRUE (state->isEquivalentTo (stateBefore.get(), false))
            << state->toString (juce::XmlElement::TextFormat().singleLine()).substring (0, 300);

        ASSERT_TRUE (manager.savePreset ("After"));
        const auto text = userFile ("After").loadFileAsString();
        EXPECT_FALSE (text.contains ("null")) << text.substring (0, 300);

        const auto saved = juce::JSON::parse (text)["parameters"];

        for (const auto& id : ParameterIDs::getAllIds())
            EXPECT_EQ ((float)(double)saved[juce::Identifier (id)], before.at (id)) << id;
    }
}

/** A value outside 0..1 is limited before it reaches the parameter, for every kind of
    parameter: the parameter, the host and the next saved preset all see 0 or 1. */
TEST_F (PresetFilesTest, ValuesOutsideTheNormalisedRangeAreLimited)
{
    struct Case
    {
        const char* kind;
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"float", "mix_dry", "-3", 0.0f},
        {"float", "mix_dry", "5", 1.0f},
        {"int", "lane2_repeats", "-0.5", 0.0f},
        {"int", "lane2_repeats", "1.5", 1.0f},
        {"choice", "lane1_subdivision", "-1", 0.0f},
        {"choice", "lane1_subdivision", "7.25", 1.0f},
        {"bool", "tape_bypass", "-2", 0.0f},
        {"bool", "tape_bypass", "5", 1.0f},
        {"bool", "lane3_enabled", "\"9\"", 1.0f},
        {"bool", "lane3_enabled", "-1e300", 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + " " + c.id + " = " + c.text);
        setNormalised (c.id, 0.4f);
        writeFile (userFile ("Wide"), "{\"parameters\": {\"" + juce::String (c.id) + "\": " + c.text + "}}");

        HostNotifications host (processor);
        ASSERT_TRUE (manager.loadPreset ("Wide"));

        EXPECT_EQ (normalised (c.id), c.expected);
        ASSERT_FALSE (host.values.empty());

        for (auto value : host.values)
            EXPECT_EQ (value, c.expected);

        ASSERT_TRUE (manager.savePreset ("After"));
        const auto saved = juce::JSON::parse (userFile ("After").loadFileAsString());
        EXPECT_EQ ((double)saved["parameters"][juce::Identifier (c.id)], (double)c.expected);
    }
}

/** Numbers with more digits than a preset's number has: more before the point than JUCE's JSON
    parser can gather without overflowing, or an exponent of ten digits. Written bare, they make
    the file unreadable; written as text, they are no usable value and are skipped. */
TEST_F (PresetFilesTest, NumbersPastTheDigitLimits)
{
    const char* numbers[] = {
        "99999999999999999999",
        "18446744073709551616",  // read as 0 by a wrapping 64-bit integer
        "1000000000000000000.5", // nineteen digits before the point
        "5e4294967295",          // exponents past a 32-bit int
        "5e-00004294967295",
        "1e99999999999",         "0.5E+12345678901",
    };

    for (auto* number : numbers)
    {
        SCOPED_TRACE (number);
        setNormalised ("mix_dry", 0.25f);
        setNormalised ("mix_wet", 0.75f);
        ASSERT_TRUE (manager.savePreset ("Before"));
        const auto before = snapshot();

        writeFile (userFile ("Bare"),
                   "{\"parameters\": {\"mix_wet\": 0.5, \"mix_dry\": " + juce::String (number) + "}}");
        EXPECT_FALSE (manager.loadPreset ("Bare"));
        EXPECT_FALSE (manager.loadPresetFromFile (userFile ("Bare")));
        EXPECT_EQ (snapshot(), before);
        EXPECT_EQ (manager.getCurrentPresetName(), "Before");

        writeFile (userFile ("Quoted"),
                   "{\"parameters\": {\"mix_wet\": 0.5, \"mix_dry\": \" " + juce::String (number) + "\"}}");
        ASSERT_TRUE (manager.loadPreset ("Quoted"));
        auto expected = before;
        expected["mix_wet"] = 0.5f;
        EXPECT_EQ (snapshot(), expected);
    }
}

/** Numbers up to the digit limits are read as usual, whatever their leading zeros. */
TEST_F (PresetFilesTest, NumbersWithinTheDigitLimitsAreRead)
{
    struct Case
    {
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"100000000000000000e-18", 0.1f}, // eighteen digits before the exponent
        {"000000000000000000000000000000.5", 0.5f},
        {"0.2500000000000000000000000000000000000001", 0.25f},
        {"75e-000000000000000000000000002", 0.75f},
        {"1e999999999", 0.6f}, // nine exponent digits: infinity, skipped
        {"1e-999999999", 0.0f},
        {"- 0.5", 0.0f}, // JUCE reads a minus sign followed by a blank
        {"\"000000000000000000000000000000.5\"", 0.5f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        setNormalised ("mix_dry", 0.6f);
        writeFile (userFile ("Long"), "{\"parameters\": {\"mix_dry\": " + juce::String (c.text) + "}}");

        ASSERT_TRUE (manager.loadPreset ("Long"));
        EXPECT_FLOAT_EQ (normalised ("mix_dry"), c.expected);
    }
}

/** Bad files are refused whole: no parameter changes, the current name stays, nothing is applied.
    A load by name says why; a load from the file keeps its one line for them all. */
TEST_F (PresetFilesTest, BadFilesAreRefusedAndChangeNothing)
{
    const auto deepArray = juce::String::repeatedString ("[", 200000);
    const auto deepObject = juce::String::repeatedString ("{\"a\": ", 100000);
    // A double quote inside a single-quoted string must not hide the nesting that follows it.
    const auto hiddenDepth =
        "{\"parameters\": {\"mix_dry\": '\"'}, \"x\": " + juce::String::repeatedString ("[", 200000);

    const juce::String empty{"is empty"}, noJson{"holds no JSON"}, noObject{"holds JSON that is no object"},
        notUtf8{"is not UTF-8 text"}, unsafe{"is past the limits of safe JSON parsing"};

    struct Case
    {
        const char* description;
        juce::MemoryBlock bytes;
        juce::String reason;
    };
    std::vector<Case> cases;
    auto add = [&cases] (const char* description, const juce::String& text, const juce::String& reason) {
        cases.push_back ({description, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), reason});
    };

    add ("empty", "", empty);
    add ("whitespace", "  \n ", noJson);
    add ("a byte-order mark alone", juce::String::fromUTF8 ("\xef\xbb\xbf"), noJson);
    add ("truncated", "{\"parameters\": {\"mix_dry\": 0.75, \"mix_wet\": 0.", noJson);
    add ("not JSON", "mix_dry = 0.75", noJson);
    add ("array", "[{\"parameters\": {\"mix_dry\": 0.75}}]", noObject);
    add ("empty array", "[]", noObject);
    // JUCE's reader takes a JSON text to be an object or an array, as JSON's first definition did.
    add ("number", "0.75", noJson);
    add ("string", "\"mix_dry\"", noJson);
    add ("null", "null", noJson);
    add ("true", "true", noJson);
    add ("deeply nested arrays", deepArray, unsafe);
    add ("deeply nested objects", deepObject, unsafe);
    add ("nesting hidden behind a quote", hiddenDepth, unsafe);
    add ("a minus sign at the end", "{\"parameters\": {\"mix_dry\": -", unsafe);

    const unsigned char latin1[] = "{\"parameters\": {\"mix_dry\": 0.75}, \"note\": \"caf\xe9\"}";
    cases.push_back ({"not UTF-8", juce::MemoryBlock (latin1, sizeof (latin1) - 1), notUtf8});
    const unsigned char utf16[] = {0xff, 0xfe, '{', 0, '}', 0};
    cases.push_back ({"UTF-16", juce::MemoryBlock (utf16, sizeof (utf16)), notUtf8});

    ASSERT_TRUE (manager.savePreset ("Before"));
    setNormalised ("mix_dry", 0.1f);
    const auto before = snapshot();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto file = userFile ("Bad");
        writeBytes (file, c.bytes.getData(), c.bytes.getSize());
        logger.lines.clear();

        EXPECT_FALSE (manager.loadPreset ("Bad"));
        EXPECT_EQ (logger.lines.joinIntoString ("\n"),
                   "[PresetManager] Cannot load preset whose file " + c.reason + ": Bad");
        logger.lines.clear();

        EXPECT_FALSE (manager.loadPresetFromFile (file));
        EXPECT_EQ (logger.lines,
                   juce::StringArray ("[PresetManager] Failed to parse preset file: " + file.getFullPathName()));

        EXPECT_EQ (snapshot(), before);
        EXPECT_EQ (manager.getCurrentPresetName(), "Before");
    }
}

/** A file that the system cannot read: the kernel's view of this process's memory, whose first
    page is never mapped, answers a read with an error. */
TEST_F (PresetFilesTest, AFileThatCannotBeReadIsRefusedSayingSo)
{
    if (::access ("/proc/self/mem", R_OK) != 0)
        GTEST_SKIP() << "no /proc/self/mem to read";

    ASSERT_TRUE (manager.savePreset ("Before"));
    ASSERT_TRUE (juce::File ("/proc/self/mem").createSymbolicLink (userFile ("Memory"), true));
    ASSERT_TRUE (manager.getPresetList().contains ("Memory"));
    logger.lines.clear();

    EXPECT_FALSE (manager.loadPreset ("Memory"));
    EXPECT_FALSE (manager.loadPresetFromFile (userFile ("Memory")));
    EXPECT_EQ (logger.lines.joinIntoString ("\n"),
               "[PresetManager] Cannot load preset whose file cannot be read: Memory\n"
               "[PresetManager] Failed to parse preset file: " +
                   userFile ("Memory").getFullPathName());
    EXPECT_EQ (manager.getCurrentPresetName(), "Before");
}

/** A file right at each limit on a preset file loads; a step past it, the load fails as for any
    damaged file, and nothing changes. */
TEST_F (PresetFilesTest, FilesAtTheLimitsLoadAndPastThemAreRefused)
{
    const std::map<std::string, juce::String> reasonPastTheLimit{
        {"bytes of the file", "is larger than 1048576 bytes"},
        {"members", "is past the limits of safe JSON parsing"},
        {"nesting levels", "is past the limits of safe JSON parsing"}};

    for (const auto& c : PresetsAtTheLimits::cases (PresetFileLimits()))
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (manager.savePreset ("Before"));
        setNormalised ("mix_dry", 0.1f);
        const auto before = snapshot();

        const auto past = userFile ("Past");
        writeBytes (past, c.pastTheLimit.data(), c.pastTheLimit.size());
        logger.lines.clear();

        EXPECT_FALSE (manager.loadPreset ("Past"));
        EXPECT_EQ (logger.lines.joinIntoString ("\n"),
                   "[PresetManager] Cannot load preset whose file " + reasonPastTheLimit.at (c.what) + ": Past");
        logger.lines.clear();

        EXPECT_FALSE (manager.loadPresetFromFile (past));
        EXPECT_EQ (logger.lines,
                   juce::StringArray ("[PresetManager] Failed to parse preset file: " + past.getFullPathName()));
        EXPECT_EQ (snapshot(), before);
        EXPECT_EQ (manager.getCurrentPresetName(), "Before");

        const auto at = userFile ("At");
        writeBytes (at, c.atTheLimit.data(), c.atTheLimit.size());
        ASSERT_TRUE (manager.loadPresetFromFile (at));
        EXPECT_FLOAT_EQ (normalised ("mix_dry"), PresetsAtTheLimits::markerValue);
        EXPECT_EQ (manager.getCurrentPresetName(), "At");
    }
}

/** The size is that of the file: a byte-order mark counts, and a file far past the limit is
    refused like one just past it. */
TEST_F (PresetFilesTest, TheSizeLimitIsTheFiles)
{
    const PresetFileLimits limits;
    const std::string byteOrderMark = "\xef\xbb\xbf";

    const auto fits = byteOrderMark + PresetsAtTheLimits::fileOfSize ({}, limits.maxFileBytes - byteOrderMark.size());
    writeBytes (userFile ("Fits"), fits.data(), fits.size());
    EXPECT_TRUE (manager.loadPreset ("Fits"));

    const auto over = byteOrderMark + PresetsAtTheLimits::fileOfSize ({}, limits.maxFileBytes);
    writeBytes (userFile ("Over"), over.data(), over.size());
    EXPECT_FALSE (manager.loadPreset ("Over"));

    const auto far = PresetsAtTheLimits::fileOfSize ({}, 4 * limits.maxFileBytes);
    writeBytes (userFile ("Far"), far.data(), far.size());
    EXPECT_FALSE (manager.loadPreset ("Far"));
}

TEST_F (PresetFilesTest, BracketsInsideStringsDoNotCountAsNesting)
{
    const auto brackets = juce::String::repeatedString ("[{", 5000);
    writeFile (userFile ("Brackets"), "{\"plugin\": \"" + brackets + "\", \"note\": '" + brackets +
                                          "\"', "
                                          "\"parameters\": {\"mix_dry\": 0.75}}");

    ASSERT_TRUE (manager.loadPreset ("Brackets"));
    EXPECT_FLOAT_EQ (normalised ("mix_dry"), 0.75f);
}
} // namespace
