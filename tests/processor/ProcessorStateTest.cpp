#include "ProcessorTestSupport.h"

#include "ParameterIDs.h"
#include "StateBlobReader.h"

#include <cmath>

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

    juce::MemoryBlock makeBlob (const juce::String& xmlText)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out << xmlText;
        out.writeByte (0);
        out.flush();
        return blob;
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

    for (const auto* blob : { &overlong, &trailing })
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

//==============================================================================
TEST (StateBlobReader, ScreensTheTextBeforeParsing)
{
    auto nested = [] (int depth, const juce::String& open = "<a>", const juce::String& close = "</a>")
    {
        return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
    };

    struct Case
    {
        const char* name;
        juce::String text;
        bool safe;
    };

    const std::vector<Case> cases {
        { "the plug-in's own two levels", "<?xml version=\"1.0\"?> <Parameters a=\"1\"><PARAM id=\"x\" value=\"1.0\"/></Parameters>", true },
        { "at the depth limit", nested (StateBlobReader::maxElementDepth), true },
        { "one level deeper", nested (StateBlobReader::maxElementDepth + 1), false },
        { "siblings do not add up", juce::String::repeatedString ("<a><b/></a>", 1000), true },
        { "unclosed elements add up", juce::String::repeatedString ("<a>", StateBlobReader::maxElementDepth + 1), false },
        { "self-closing tags do not nest", juce::String::repeatedString ("<a x=\"1\" />", 1000), true },
        { "'>' inside a quoted value", "<a v=\"x>y\"><b v='/>'/></a>", true },
        { "'<' inside a quoted value", "<a v=\"<b>\"/>", false },
        { "'<' inside a tag", "<a <b>", false },
        { "tags inside a comment are skipped", "<r><!--" + nested (100) + "--></r>", true },
        { "tags inside CDATA are skipped", "<r><![CDATA[" + nested (100) + "]]></r>", true },
        { "processing instructions are skipped", "<r><?pi <a><a><a> ?></r>", true },
        { "a DOCTYPE is refused", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false },
        { "deep nesting after a comment", "<!-- c -->" + nested (500), false },
        { "unterminated comment hides nothing", "<r><!--" + nested (100), true },
        { "close tags end at the next '>'", juce::String::repeatedString ("<a></a junk>", 500), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateBlobReader::isSafeToParse (c.text), c.safe) << c.name;
}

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
