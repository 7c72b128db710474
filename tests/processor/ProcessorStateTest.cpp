#include "ProcessorTestSupport.h"

#include "ChildProcess.h"
#include "CraftedStates.h"
#include "GuardedAllocations.h"
#include "ParameterIDs.h"
#include "StateBlobReader.h"
#include "StateXmlLimits.h"
#include "StatesAtTheLimits.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <sys/mman.h>

using namespace ProcessorTest;

namespace
{
    /** Every parameter's plain value, in layout order, plus the current preset name. */
    struct Snapshot
    {
        std::vector<float> values;
        juce::String presetName;

        bool operator== (const Snapshot& other) const { return values == other.values && presetName == other.presetName; }
        bool operator!= (const Snapshot& other) const { return ! operator== (other); }
    };

    Snapshot takeSnapshot (BQuillabrentAudioProcessor& processor)
    {
        Snapshot s;
        for (const auto& id : ParameterIDs::getAllIds())
            s.values.push_back (getParameter (processor, id));
        s.presetName = processor.presetManager.getCurrentPresetName();
        return s;
    }

    /** A framed blob around any bytes of text, UTF-8 or not. */
    juce::MemoryBlock makeBlobFromBytes (const std::string& text)
    {
        const auto blob = CraftedStates::framed (text);
        return { blob.data(), blob.size() };
    }

    juce::MemoryBlock makeBlob (const juce::String& xmlText)
    {
        return makeBlobFromBytes (xmlText.toStdString());
    }

    juce::MemoryBlock blobFromBytes (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock blob;
        for (auto b : bytes)
        {
            const auto byte = (char) b;
            blob.append (&byte, 1);
        }
        return blob;
    }

    void changeSomeParameters (BQuillabrentAudioProcessor& processor)
    {
        setParameter (processor, "lane1_decay", 42.5f);
        setParameter (processor, "lane3_enabled", 1.0f);
        setParameter (processor, "lane4_subdivision", 5.0f);
        setParameter (processor, "lane2_pitch_rand_min", -3.25f);
        setParameter (processor, "pattern_lane2_step7", 0.0f);
        setParameter (processor, "tape_hiss", 12.3f);
        setParameter (processor, "mix_wet", 33.3f);
        setParameter (processor, "lane1_filter", -70.0f);
    }
} // namespace

//==============================================================================
TEST (ProcessorState, SaveAndRestoreRoundTrip)
{
    BQuillabrentAudioProcessor source;
    changeSomeParameters (source);
    ASSERT_TRUE (source.presetManager.savePreset ("Tom & Jerry's <Loop>"));

    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    // Framing: "VC2!", the text length, one line of XML text, a NUL.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains ("currentPreset=\"Tom &amp; Jerry"));
    EXPECT_TRUE (text.contains ("s &lt;Loop&gt;\""));

    BQuillabrentAudioProcessor restored;
    ASSERT_NE (takeSnapshot (restored), takeSnapshot (source));
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (takeSnapshot (restored), takeSnapshot (source));
    EXPECT_EQ (restored.presetManager.getCurrentPresetName(), "Tom & Jerry's <Loop>");
}

TEST (ProcessorState, FreshStateNamesTheDefaultPreset)
{
    BQuillabrentAudioProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.contains ("<Parameters currentPreset=\"Default\"><PARAM id=\"lane1_decay\" value=\"90.0\"/>"));
    EXPECT_TRUE (text.endsWith ("<PARAM id=\"tape_wow\" value=\"0.0\"/></Parameters>"));
}

// Blobs that carry no usable document change nothing at all.
TEST (ProcessorState, UnusableBlobsChangeNothing)
{
    const juce::String validText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"X\"><PARAM id=\"mix_dry\" value=\"10.0\"/></Parameters>";

    juce::String deeplyNested = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"Deep\">";
    {
        juce::MemoryOutputStream nested;
        for (int i = 0; i < 100000; ++i)
            nested << "<a>";
        deeplyNested += nested.toString();
    }

    // A DOCTYPE entity that expands into itself would recurse in the parser without end.
    const juce::String entityLoop = "<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY e \"<a>&e;</a>\">]>"
                                    "<Parameters currentPreset=\"Entity\">&e;</Parameters>";

    auto withFourthByte = makeBlob (validText);
    static_cast<char*> (withFourthByte.getData())[3] = 0x20;

    auto negativeLength = makeBlob (validText);
    static_cast<char*> (negativeLength.getData())[7] = (char) 0x80;

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    const std::vector<Case> cases {
        { "empty", {} },
        { "eight bytes", blobFromBytes ({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0 }) },
        { "magic with a zero length", blobFromBytes ({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0, '<', 'a', '/', '>', 0 }) },
        { "fourth byte is not 0x21", withFourthByte },
        { "length of 2^31 or more", negativeLength },
        { "not well-formed", makeBlob ("<Parameters currentPreset=\"X\"><PARAM") },
        { "100000 nested elements", makeBlob (deeplyNested) },
        { "self-expanding entity", makeBlob (entityLoop) },
        { "text ending in the middle of a UTF-8 sequence", makeBlobFromBytes (validText.toStdString() + "\xe2\x82") },
        { "an overlong UTF-8 form in the preset name", makeBlobFromBytes ("<Parameters currentPreset=\"\xc0\xaf\"/>") },
        { "a lone continuation byte in a value", makeBlobFromBytes ("<Parameters currentPreset=\"X\"><PARAM id=\"mix_dry\" value=\"1\x80\"/></Parameters>") },
        { "a surrogate encoded in UTF-8", makeBlobFromBytes ("<Parameters currentPreset=\"\xed\xa0\x80\"/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BQuillabrentAudioProcessor processor;
        changeSomeParameters (processor);
        const auto before = takeSnapshot (processor);

        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        EXPECT_EQ (takeSnapshot (processor), before);
    }
}

TEST (ProcessorState, LenientFramingStillRestores)
{
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"Lenient\"><PARAM id=\"mix_dry\" value=\"10.0\"/></Parameters>";

    auto overlong = makeBlob (text);
    overlong.setSize (overlong.getSize() - 1); // drop the NUL ...
    static_cast<char*> (overlong.getData())[4] += 5; // ... and claim more text than is present

    auto trailing = makeBlob (text);
    trailing.append ("garbage", 7);

    // The text is read up to the NUL that ends it, even when the length field reaches beyond.
    auto nulInsideTheLength = trailing;
    static_cast<char*> (nulInsideTheLength.getData())[4] += 5;

    for (const auto* blob : { &overlong, &trailing, &nulInsideTheLength })
    {
        BQuillabrentAudioProcessor processor;
        processor.setStateInformation (blob->getData(), (int) blob->getSize());
        EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Lenient");
        EXPECT_FLOAT_EQ (getParameter (processor, "mix_dry"), 10.0f);
    }
}

TEST (ProcessorState, ForeignRootSetsOnlyThePresetName)
{
    BQuillabrentAudioProcessor processor;
    changeSomeParameters (processor);
    auto before = takeSnapshot (processor);

    const auto blob = makeBlob ("<Other currentPreset=\"Elsewhere\"><PARAM id=\"mix_dry\" value=\"10.0\"/></Other>");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    before.presetName = "Elsewhere";
    EXPECT_EQ (takeSnapshot (processor), before);
}

// A project may name as its current preset what can name no preset file: control characters and
// surrogates standing alone written as character references (JUCE's XML reader makes a surrogate
// of &#xD800; as it stands, which is no UTF-8), a name too long for its file, or a path. The
// instance keeps the name it had; the parameters are restored all the same.
TEST (ProcessorState, PresetNamesThatCannotNameAPresetFileKeepTheCurrentName)
{
    const auto tooLong = juce::String::repeatedString ("a", 251);
    const auto tooLongInTwoByteCharacters = juce::String::repeatedString ("&#xE9;", 125) + "a";

    const juce::String names[] {
        "a&#x1;b", "&#1;", "a&#9;b", "a\tb", "line&#10;break", "&#13;", "x&#x1F;", "del&#x7F;", "&#127;",
        "a&#xD800;b", "&#xDFFF;", "&#55296;", "&#xD83D;&#xDD01;", tooLong, tooLongInTwoByteCharacters,
        "a/b", "a\\b", "a:b",
    };

    BQuillabrentAudioProcessor processor;
    ASSERT_TRUE (processor.presetManager.savePreset ("Current"));

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        setParameter (processor, "mix_dry", 90.0f);

        const auto blob = makeBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"" + name
                                    + "\"><PARAM id=\"mix_dry\" value=\"10.0\"/></Parameters>");
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_FLOAT_EQ (getParameter (processor, "mix_dry"), 10.0f);
        EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Current");

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
        EXPECT_TRUE (text.contains ("<Parameters currentPreset=\"Current\">")) << text.substring (0, 120);
    }

    // Characters written as references are read like any other, up to the longest name.
    const std::pair<juce::String, juce::String> usable[] {
        { "&#xE9;t&#xE9;", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9") },
        { "Echo &#x1F501;", juce::String::fromUTF8 ("Echo \xf0\x9f\x94\x81") },
        { juce::String::repeatedString ("&#xE9;", 125), juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 125) },
        { "", "" },
    };

    for (const auto& [written, name] : usable)
    {
        SCOPED_TRACE (written);
        const auto blob = makeBlob ("<Parameters currentPreset=\"" + written + "\"/>");
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor.presetManager.getCurrentPresetName(), name);
    }

    // Without the attribute, as before, the name is "Default".
    const auto blob = makeBlob ("<Parameters/>");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Default");
}

TEST (ProcessorState, OutOfRangeValuesStayFiniteOnTheAudioPath)
{
    Harness h;
    // Values away from the defaults, so that keeping them differs from a reset.
    h.set ("mix_dry", 20.0f);
    h.set ("mix_wet", 70.0f);
    h.set ("lane1_decay", 40.0f);
    const auto blob = makeBlob ("<Parameters><PARAM id=\"mix_dry\" value=\"1e999\"/><PARAM id=\"mix_wet\" value=\"-1e999\"/>"
                                "<PARAM id=\"lane1_decay\" value=\"nan\"/></Parameters>");
    h.processor->setStateInformation (blob.getData(), (int) blob.getSize());
    h.set ("manual_trigger", 1.0f);

    for (int block = 0; block < 20; ++block)
    {
        const auto out = h.runBlock (512);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (channel, i)));
    }
    EXPECT_EQ (h.processor->presetManager.getCurrentPresetName(), "Default");

    // Non-finite entries are skipped: those parameters keep the values they had.
    EXPECT_FLOAT_EQ (getParameter (*h.processor, "mix_dry"), 20.0f);
    EXPECT_FLOAT_EQ (getParameter (*h.processor, "mix_wet"), 70.0f);
    EXPECT_FLOAT_EQ (getParameter (*h.processor, "lane1_decay"), 40.0f);
}

// XML forbids an element to repeat an attribute. JUCE's tree would keep both: the parameter
// takes the first value, while the next save writes the last.
TEST (ProcessorState, ElementThatRepeatsAnAttributeIsRefusedWhole)
{
    struct Case
    {
        const char* what;
        juce::String from, to;
    };

    const Case cases[] {
        { "a number, then a value that is not one", "<PARAM id=\"mix_dry\" value=\"100.0\"/>",
          "<PARAM id=\"mix_dry\" value=\"50\" value=\"nan\"/>" },
        { "two numbers", "<PARAM id=\"mix_dry\" value=\"100.0\"/>", "<PARAM id=\"mix_dry\" value=\"50\" value=\"60\"/>" },
        { "the preset name twice", "currentPreset=\"Default\"", "currentPreset=\"A\" currentPreset=\"B\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BQuillabrentAudioProcessor processor;
        setParameter (processor, "mix_dry", 100.0f);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto before = takeSnapshot (processor);

        // The processor's own state, with one element changed.
        const auto text = StateBlobReader::unwrapText (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (text.contains (c.from));
        const auto blob = makeBlob (text.replace (c.from, c.to));
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_EQ (takeSnapshot (processor), before);

        juce::MemoryBlock savedAfter;
        processor.getStateInformation (savedAfter);
        EXPECT_EQ (savedAfter, saved);
    }
}

// Documents right at each limit on a state are restored; a step past it, nothing changes.
TEST (ProcessorState, StatesAtTheLimitsAreRestoredAndPastThemChangeNothing)
{
    for (const auto& c : StatesAtTheLimits::cases (StateXmlLimits()))
    {
        SCOPED_TRACE (c.what);

        BQuillabrentAudioProcessor processor;
        changeSomeParameters (processor);
        const auto before = takeSnapshot (processor);

        const auto past = makeBlobFromBytes (c.pastTheLimit);
        processor.setStateInformation (past.getData(), (int) past.getSize());
        EXPECT_EQ (takeSnapshot (processor), before);

        const auto at = makeBlobFromBytes (c.atTheLimit);
        processor.setStateInformation (at.getData(), (int) at.getSize());
        EXPECT_FLOAT_EQ (getParameter (processor, "mix_dry"), StatesAtTheLimits::markerValue);
        EXPECT_EQ (processor.presetManager.getCurrentPresetName(), juce::String (StatesAtTheLimits::presetName));
    }
}

// A state at a limit keeps what the plug-in does not know, and the plug-in adds what the state
// lacks; the state it writes next must still be one it reads back.
TEST (ProcessorState, StatesSavedAfterAStateAtTheLimitsAreReadBack)
{
    for (const auto& c : StatesAtTheLimits::cases (StateXmlLimits()))
    {
        SCOPED_TRACE (c.what);

        BQuillabrentAudioProcessor source;
        const auto at = makeBlobFromBytes (c.atTheLimit);
        source.setStateInformation (at.getData(), (int) at.getSize());
        ASSERT_FLOAT_EQ (getParameter (source, "mix_dry"), StatesAtTheLimits::markerValue);
        changeSomeParameters (source);

        juce::MemoryBlock saved;
        source.getStateInformation (saved);
        ASSERT_NE (StateBlobReader::readXml (saved.getData(), (int) saved.getSize()), nullptr);

        BQuillabrentAudioProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (takeSnapshot (restored), takeSnapshot (source));
    }
}

// The largest state the plug-in writes of its own: the longest preset name, in the characters
// that escaping makes longest, and every parameter away from its default.
TEST (ProcessorState, TheLargestStateThePluginWritesIsReadBack)
{
    constexpr auto maxNameBytes = (int) BrindlowPresetManager::maxNameBytes;
    juce::String quotes, farCharacters;

    for (int i = 0; i < maxNameBytes; ++i)
        quotes += "\"";

    for (int i = 0; i < maxNameBytes / 4; ++i)
        farCharacters += juce::String::charToString (0x10ffff);

    for (const auto& name : { quotes, farCharacters })
    {
        BQuillabrentAudioProcessor source;
        juce::Random random (7);

        for (const auto& id : ParameterIDs::getAllIds())
            source.apvts.getParameter (id)->setValueNotifyingHost (random.nextFloat());

        auto xml = source.presetManager.createStateXml();
        xml->setAttribute ("currentPreset", name);
        source.presetManager.restoreStateXml (*xml);

        juce::MemoryBlock blob;
        source.getStateInformation (blob);

        BQuillabrentAudioProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (takeSnapshot (restored), takeSnapshot (source));
        EXPECT_EQ (restored.presetManager.getCurrentPresetName(), name);
    }
}

//==============================================================================
TEST (StateBlobReader, UnwrapsTheFramingLikeJuce)
{
    const juce::String text = "<r a=\"\xc3\xa9\"/>";
    const auto blob = makeBlob (juce::String::fromUTF8 (text.toRawUTF8()));

    EXPECT_EQ (StateBlobReader::unwrapText (blob.getData(), (int) blob.getSize()), juce::String::fromUTF8 (text.toRawUTF8()));

    // The processor's own blob reads back to the same element as JUCE's reader gives.
    juce::XmlElement element ("Parameters");
    element.setAttribute ("currentPreset", "A & B");
    element.createNewChildElement ("PARAM")->setAttribute ("id", "mix_dry");
    juce::MemoryBlock juceBlob;
    juce::AudioProcessor::copyXmlToBinary (element, juceBlob);

    auto ours = StateBlobReader::readXml (juceBlob.getData(), (int) juceBlob.getSize());
    auto theirs = juce::AudioProcessor::getXmlFromBinary (juceBlob.getData(), (int) juceBlob.getSize());
    ASSERT_NE (ours, nullptr);
    ASSERT_NE (theirs, nullptr);
    EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false));
}

//==============================================================================
// Crafted blobs that once crashed or froze the host inside setStateInformation. Each restore runs
// in a child process (a death test), so that a crash or a hang there fails the test instead of
// the test program.
namespace
{
    constexpr unsigned childTimeLimitSeconds = 60;

    /** Restores the bytes into a processor away from its defaults; true when nothing changed.
        With guardedHeap, each heap block the restore allocates ends before a guard page. */
    bool restoringChangesNothing (const void* data, size_t size, bool guardedHeap = false)
    {
        BQuillabrentAudioProcessor processor;
        changeSomeParameters (processor);
        const auto before = takeSnapshot (processor);

        {
            std::optional<GuardedAllocations::Scope> guarded;

            if (guardedHeap)
                guarded.emplace();

            processor.setStateInformation (data, (int) size);
        }

        return takeSnapshot (processor) == before;
    }

    /** A copy of some bytes that ends where a page ends, before a page that cannot be read, so
        that reading even one byte past the end crashes at once instead of going unnoticed. */
    class BytesBeforeAGuardPage
    {
    public:
        explicit BytesBeforeAGuardPage (const juce::MemoryBlock& bytes)
            : pageSize ((size_t) ::sysconf (_SC_PAGESIZE)),
              mappedSize ((bytes.getSize() / pageSize + 2) * pageSize),
              mapping (::mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)),
              size (bytes.getSize())
        {
            if (mapping == MAP_FAILED)
                return;

            auto* guard = static_cast<char*> (mapping) + mappedSize - pageSize;
            ::mprotect (guard, pageSize, PROT_NONE);
            start = guard - size;
            bytes.copyTo (start, 0, size);
        }

        ~BytesBeforeAGuardPage()
        {
            if (mapping != MAP_FAILED)
                ::munmap (mapping, mappedSize);
        }

        const char* data() const noexcept { return start; }
        size_t getSize() const noexcept { return size; }

    private:
        const size_t pageSize, mappedSize;
        void* const mapping;
        const size_t size;
        char* start = nullptr;
    };
} // namespace

TEST (ProcessorStateDeathTest, BlobsThatBrokeTheXmlParserChangeNothing)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto& [what, text] : CraftedStates::parserBreakers())
    {
        const auto blob = makeBlobFromBytes (text);
        EXPECT_EXIT (ChildProcess::exitWithResult ([&] { return restoringChangesNothing (blob.getData(), blob.getSize()); },
                                                         childTimeLimitSeconds),
                     testing::ExitedWithCode (0), "")
            << what;
    }
}

TEST (ProcessorStateDeathTest, TextEndingInsideACharacterIsNotReadPastItsEnd)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // No NUL after the text: the blob's last byte starts a character whose other bytes are
    // missing, where the parser is still inside an attribute value or inside text. Its decoder
    // steps over the missing bytes, past the end of the text, and reads on.
    const auto& documentStart = CraftedStates::documentStart;

    for (const std::string& start : { documentStart.substr (0, documentStart.size() - 3), documentStart + "text" })
    {
        for (const std::string cut : { "\xc3", "\xe2\x82", "\xf0\x9f\x98" })
        {
            auto blob = makeBlobFromBytes (start + cut);
            blob.setSize (blob.getSize() - 1);

            EXPECT_EXIT (ChildProcess::exitWithResult ([&]
                                                             {
                                                                 const BytesBeforeAGuardPage bytes (blob);
                                                                 return bytes.data() != nullptr
                                                                     && restoringChangesNothing (bytes.data(), bytes.getSize(), true);
                                                             },
                                                             childTimeLimitSeconds),
                         testing::ExitedWithCode (0), "")
                << start.substr (start.size() - 10) << " + " << cut.size() << " bytes of a character";
        }
    }
}

TEST (GuardedAllocationsDeathTest, ReadingPastAGuardedBlockCrashes)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto readPast = [] (size_t size, size_t bytesPast)
    {
        GuardedAllocations::Scope guarded;
        auto* block = static_cast<volatile char*> (::operator new[] (size));
        auto sum = 0;

        for (size_t i = 0; i < size + bytesPast; ++i)
            sum += block[i];

        ::operator delete[] (const_cast<char*> (block));
        return sum == (int) size * 'x';
    };

    // Blocks end on 16 bytes, so those of other sizes end up to 15 bytes before the guard.
    EXPECT_EXIT (ChildProcess::exitWithResult ([&] { return readPast (48, 0); }, childTimeLimitSeconds), testing::ExitedWithCode (0), "");
    EXPECT_DEATH (readPast (48, 1), "");
    EXPECT_DEATH (readPast (40, 16), "");

    auto* unguarded = ::operator new (8);
    EXPECT_FALSE (GuardedAllocations::isGuarded (unguarded));
    ::operator delete (unguarded);
}

//==============================================================================
// A value outside 0..1 handed to a parameter, by the host's wrapper (which notifies) or straight to
// the parameter: every parameter takes the nearer end of its range, and a preset saved afterwards
// holds it. Told of it, the listeners hear that end, and the state holds it and gives it back.
namespace
{
    struct OutOfRangeWay
    {
        const char* name;
        bool notifies;
        void (*send) (juce::AudioProcessorParameter&, float);
    };

    const OutOfRangeWay outOfRangeWays[] {
        { "notifying", true, [] (juce::AudioProcessorParameter& p, float v) { p.setValueNotifyingHost (v); } },
        { "directly", false, [] (juce::AudioProcessorParameter& p, float v) { p.setValue (v); } },
    };

    /** Remembers the last value each parameter told its listeners of. */
    struct HeardValues final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float value) override { heard[index] = value; }
        void parameterGestureChanged (int, bool) override {}

        std::map<int, float> heard;
    };

    /** The number of values in a saved preset file that differ from the expected one. */
    int presetValuesOtherThan (const juce::File& file, float expected)
    {
        const auto preset = juce::JSON::parse (file.loadFileAsString());
        auto* saved = preset.getProperty ("parameters", {}).getDynamicObject();

        if (saved == nullptr || saved->getProperties().size() != (int) ParameterIDs::getAllIds().size())
        {
            ADD_FAILURE() << "the preset does not hold every parameter: " << file.loadFileAsString();
            return -1;
        }

        int count = 0;

        for (const auto& property : saved->getProperties())
            count += (float) (double) property.value == expected ? 0 : 1;

        return count;
    }
} // namespace

TEST (ProcessorState, AValueOutsideTheRangeIsStoredAsTheNearerEnd)
{
    BQuillabrentAudioProcessor processor;
    const float values[] { 7.5f, -3.0f, 1.0000001f, 1.0e30f, -1.0e30f };
    HeardValues listener;

    for (auto* parameter : processor.getParameters())
        parameter->addListener (&listener);

    for (const auto& way : outOfRangeWays)
    {
        for (auto value : values)
        {
            SCOPED_TRACE (std::string (way.name) + " " + std::to_string (value));
            const auto limited = juce::jlimit (0.0f, 1.0f, value);

            // From the other end first, so that every parameter changes.
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (1.0f - limited);

            listener.heard.clear();
            int stored = 0, plain = 0, heard = 0;

            for (auto* parameter : processor.getParameters())
            {
                way.send (*parameter, value);
                stored += parameter->getValue() == limited ? 0 : 1;

                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                plain += ranged != nullptr && getParameter (processor, ranged->getParameterID()) == ranged->convertFrom0to1 (limited) ? 0 : 1;
            }

            for (const auto& entry : listener.heard)
                heard += entry.second == limited ? 0 : 1;

            EXPECT_EQ (stored, 0) << "parameters that store another value";

            ASSERT_TRUE (processor.presetManager.savePreset ("Out Of Range"));
            const auto file = processor.presetManager.getUserDirectory().getChildFile ("Out Of Range.json");
            EXPECT_EQ (presetValuesOtherThan (file, limited), 0) << "values in the preset that are not the end of the range";

            // Only a notified change reaches the parameter tree, and with it the state.
            if (! way.notifies)
                continue;

            EXPECT_EQ ((int) listener.heard.size(), (int) ParameterIDs::getAllIds().size());
            EXPECT_EQ (heard, 0) << "parameters whose listeners heard another value";
            EXPECT_EQ (plain, 0) << "plain values that are not the end of the range";

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            BQuillabrentAudioProcessor reopened;
            reopened.setStateInformation (state.getData(), (int) state.getSize());
            int restored = 0;

            for (auto* parameter : reopened.getParameters())
                restored += parameter->getValue() == limited ? 0 : 1;

            EXPECT_EQ (restored, 0) << "parameters restored to another value";
        }
    }

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&listener);
}
