// The screen in front of JUCE's XML parser: what it lets through and what it refuses. The
// property test (StateXmlScreenPropertyTest.cpp) checks the same screen on generated documents.

#include "CraftedStates.h"
#include "StateBlobReader.h"
#include "StatesAtTheLimits.h"
#include "XmlTreeShape.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
    using CraftedStates::repeated;

    const StateXmlLimits limits;
    const int maxDepth = limits.maxElementDepth;

    // Passes the string's size with its data, so the screen reads exactly those bytes: the NUL
    // case below keeps its embedded zero byte, and nothing relies on a terminator.
    std::optional<StateXmlScreen::Shape> screen (const std::string& text, const StateXmlLimits& limitsToUse = limits)
    {
        return StateXmlScreen::screen (text.data(), text.size(), limitsToUse);
    }

    // Starts from the default limits and changes only the depth, so every other limit stays at the
    // plug-in's own value.
    StateXmlLimits withDepth (int depth)
    {
        StateXmlLimits l;
        l.maxElementDepth = depth;
        return l;
    }

    // Builds a single chain of elements with the inner text at the bottom. For example, nested (3,
    // "x") gives "<a><a><a>x</a></a></a>", which is three elements three deep; with no inner text
    // the shape is { depth, depth }.
    std::string nested (int depth, const std::string& inner = {})
    {
        return repeated ("<a>", depth) + inner + repeated ("</a>", depth);
    }

    // The trailing space shows that whitespace between the declaration and the root is accepted.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
}

TEST (StateXmlScreen, AcceptsWhatThePluginWritesAndReportsItsShape)
{
    struct Case
    {
        const char* name;
        std::string text;
        StateXmlScreen::Shape shape;
    };

    // Each expected shape is { elements, depth }. For example, "siblings do not add up" has the
    // root plus 1000 pairs of a and b, so 1 + 2000 = 2001 elements, but the depth is only 3
    // because siblings never stack.
    const std::vector<Case> cases {
        { "the plug-in's own state", declaration + "<Parameters currentPreset=\"Default\"><PARAM id=\"lane1_decay\" value=\"90.0\"/>"
                                                   "<PARAM id=\"tape_wow\" value=\"0.0\"/></Parameters>", { 3, 2 } },
        { "no declaration", "<r/>", { 1, 1 } },
        { "single-quoted declaration", "<?xml version='1.0'?><r/>", { 1, 1 } },
        { "encoding in lower case and standalone", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<r/>\n", { 1, 1 } },
        { "at the depth limit", nested (maxDepth), { maxDepth, maxDepth } },
        { "siblings do not add up", "<r>" + repeated ("<a><b/></a>", 1000) + "</r>", { 2001, 3 } },
        { "self-closing tags with whitespace", "<r>" + repeated ("<a x=\"1\" />", 1000) + "</r>", { 1001, 2 } },
        { "'>' inside quoted values", "<a v=\"x>y\"><b v='/>'/></a>", { 2, 2 } },
        { "whitespace around '=' and before '>'", "<r a = \"1\"\tb\n=\n'2' ></r >", { 1, 1 } },
        { "the five entities and character references in text and attributes",
          "<r a=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;&#1114111;\">x &amp; y&#10;&#x3c;b&#x3E;&#60;/r&gt;</r>", { 1, 1 } },
        { "text beside elements", "<r>one<a>two</a>three<b/>four</r>", { 3, 2 } },
        { "raw UTF-8 in text and attributes", "<r a=\"\xc3\xa9\xf0\x9f\x98\x80\">\xe2\x82\xac</r>", { 1, 1 } },
        { "names with digits, '_', ':', '.' and '-'", "<_a:b.c-1 x.y-z_:w=\"1\"></_a:b.c-1>", { 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shape = screen (c.text);
        // The test stops at a refusal so that it never dereferences an empty optional on the next
        // line.
        ASSERT_TRUE (shape.has_value());
        EXPECT_EQ (*shape, c.shape);

        // JUCE's parser reads the same elements from it.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
        ASSERT_NE (xml, nullptr);
        // Comparing against the tree JUCE builds shows that the screen counts the same elements
        // the parser will create. Text, entities and references add nothing to either count.
        EXPECT_EQ (shapeOf (*xml), c.shape);
    }
}

TEST (StateXmlScreen, RefusesEverythingElse)
{
    struct Case
    {
        const char* name;
        std::string text;
    };

    // nested (maxDepth, "<b/>") puts its leaf at maxDepth + 1. The refusal therefore comes from
    // the leaf's depth and not from the chain around it.
    const std::vector<Case> cases {
        { "nothing", "" },
        { "whitespace only", " \n" },
        { "one level deeper than the limit", nested (maxDepth + 1) },
        { "a leaf one level deeper than the limit", nested (maxDepth, "<b/>") },
        { "unclosed elements", repeated ("<a>", maxDepth) },
        { "an unclosed root", "<r>text" },
        { "'<' inside a quoted value", "<a v=\"<b>\"/>" },
        { "'<' inside a tag", "<a <b>" },
        { "a comment", "<r><!-- c --></r>" },
        { "a comment before the root", "<!-- c --><r/>" },
        { "a CDATA section", "<r><![CDATA[x]]></r>" },
        { "a processing instruction", "<r><?p?></r>" },
        { "a processing instruction followed by text", "<r><?p?>x</r>" },
        { "a processing instruction before the root", "<?p?><r/>" },
        { "a DOCTYPE", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>" },
        { "an undeclared entity", "<r>&e;</r>" },
        { "an entity whose name is markup", "<r>&<a><a>;</r>" },
        { "an entity in upper case", "<r>&AMP;</r>" },
        { "an entity without ';'", "<r>&amp</r>" },
        { "a bare '&'", "<r a=\"x & y\"/>" },
        { "a reference without digits", "<r>&#;</r>" },
        { "a hex reference without digits", "<r>&#x;</r>" },
        { "a reference to code 0", "<r>&#0;</r>" },
        { "a reference above Unicode", "<r>&#x110000;</r>" },
        { "a decimal reference with eight digits", "<r>&#00000065;</r>" },
        { "a hex reference with seven digits", "<r>&#x0000041;</r>" },
        { "an upper-case 'X' reference", "<r>&#X41;</r>" },
        { "a reference without ';'", "<r>&#65</r>" },
        { "a reference that swallows a closing tag", "<r><a>&#1</a>;</r>" },
        { "a reference in an attribute that swallows the quote", "<r a=\"&#1\"/>;\"/>" },
        { "a closing tag of another element", "<a></b>" },
        { "a closing tag with more in it", "<a></a junk>" },
        { "an empty closing tag", "<a></>" },
        { "text before the root", "x<r/>" },
        { "text after the root", "<r/>x" },
        { "two roots", "<r/><r/>" },
        { "whitespace before the declaration", " <?xml version=\"1.0\"?><r/>" },
        { "a declaration of XML 2.0", "<?xml version=\"2.0\"?><r/>" },
        { "another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>" },
        { "an unquoted attribute value", "<r a=1/>" },
        { "an attribute without a value", "<r a/>" },
        { "attributes without whitespace between them", "<r a=\"1\"b=\"2\"/>" },
        { "whitespace after '<'", "< r/>" },
        { "a name starting with a digit", "<1r/>" },
        { "a name with a character outside ASCII", "<r\xc3\xa9/>" },
        { "a control character in text", "<r>\x01</r>" },
        { "a NUL in text", std::string ("<r>\0</r>", 8) },
        { "a control character in an attribute", "<r a=\"\x1b\"/>" },
    };

    // There is no SCOPED_TRACE here, so the case name is streamed onto each failure instead.
    for (const auto& c : cases)
        EXPECT_FALSE (screen (c.text).has_value()) << c.name;
}

TEST (StateXmlScreen, AcceptsEveryCharacterTheWriterEscapes)
{
    // JUCE's writer leaves ASCII letters, digits and some punctuation as they are, writes &amp;
    // &quot; &gt; &lt; for those four, and every other character as a decimal reference.
    juce::String everything;

    // Starts at 1, not 0. Code 0 cannot be written as XML, and the screen refuses it even as &#0;,
    // as a case above shows.
    for (juce::juce_wchar c = 1; c < 0x300; ++c)
        everything += juce::String::charToString (c);

    // Adds characters past the loop's range: the euro sign, the replacement character, one outside
    // the Basic Multilingual Plane, and 0x10FFFF, the highest code point.
    for (const juce::juce_wchar c : { 0x20ac, 0xfffd, 0x1f600, 0x10ffff })
        everything += juce::String::charToString (c);

    juce::XmlElement root ("Parameters");
    root.setAttribute ("currentPreset", everything);
    root.createNewChildElement ("PARAM")->addTextElement (everything);

    juce::XmlElement::TextFormat lineFeedsOnly;
    lineFeedsOnly.newLineChars = "\n";

    // These cover single-line output and both line endings the writer can use, so the screen sees
    // the whitespace between elements in each form.
    const std::pair<const char*, juce::XmlElement::TextFormat> formats[] {
        { "single line", juce::XmlElement::TextFormat().singleLine() },
        { "lines ending in CR LF", juce::XmlElement::TextFormat() },
        { "lines ending in LF", lineFeedsOnly },
    };

    for (const auto& [name, format] : formats)
    {
        SCOPED_TRACE (name);
        const auto text = root.toString (format).toStdString();
        const auto shape = screen (text);
        ASSERT_TRUE (shape.has_value()) << text.substr (0, 200);
        // The shape is the root and its one PARAM child, two elements two deep. The added text
        // element does not count as an element.
        EXPECT_EQ (*shape, (StateXmlScreen::Shape { 2, 2 }));

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        // The attribute must come back character for character, so every escape the writer made
        // has to be undone exactly.
        EXPECT_EQ (xml->getStringAttribute ("currentPreset"), everything);

        // Text keeps CR as it is, and the parser reads a CR as a line feed.
        EXPECT_EQ (xml->getChildElement (0)->getAllSubText(), everything.replace ("\r", "\n"));
    }
}

TEST (StateXmlScreen, TheLimitIsTheCallers)
{
    EXPECT_TRUE (screen (nested (3), withDepth (3)).has_value());
    EXPECT_FALSE (screen (nested (4), withDepth (3)).has_value());
    // A depth limit of 0 refuses even a lone empty root.
    EXPECT_FALSE (screen ("<r/>", withDepth (0)).has_value());
    // A null pointer with zero length is refused rather than read. With no limits argument, the
    // call uses the screen's own default limits.
    EXPECT_FALSE (StateXmlScreen::screen (nullptr, 0).has_value());
}

// XML forbids an element to repeat an attribute, and JUCE keeps both: its tree reads the first,
// and the next save writes the last.
TEST (StateXmlScreen, RefusesAnElementThatRepeatsAnAttribute)
{
    // Each refused case repeats a property name on one element. A "base64:" attribute clashes with
    // the plain attribute named after its prefix, and two "base64:" attributes clash when they can
    // make the same property.
    const std::vector<std::pair<const char*, std::string>> refused {
        { "a value and a value that is not a number", "<Parameters><PARAM id=\"mix_dry\" value=\"50\" value=\"nan\"/></Parameters>" },
        { "two numbers", "<Parameters><PARAM id=\"mix_dry\" value=\"50\" value=\"60\"/></Parameters>" },
        { "the same value twice", "<Parameters><PARAM id=\"mix_dry\" value=\"50\" value=\"50\"/></Parameters>" },
        { "the preset name twice", "<Parameters currentPreset=\"A\" currentPreset=\"B\"/>" },
        { "apart, in other quotes and spacing", "<r a='1' b=\"2\"\n a = \"3\"/>" },
        { "on an element with content", "<r a=\"1\" a=\"1\"><b/></r>" },
        { "as the property a binary attribute makes", "<r value=\"1\" base64:value=\"1.AA\"/>" },
        { "the binary attribute first", "<r base64:value=\"1.AA\" value=\"1\"/>" },
        { "one binary attribute twice", "<r base64:v=\"x\" base64:v=\"y\"/>" },
        { "binary attributes that can make the same property", "<r base64:v=\"x\" base64:base64:v=\"y\"/>" },
    };

    // Names are compared exactly, so case and longer or shorter names make them distinct.
    // Repeating a name is only refused within one element.
    const std::vector<std::pair<const char*, std::string>> accepted {
        { "the same name on different elements", "<r a=\"1\"><b a=\"1\"/><b a=\"2\"><c a=\"3\"/></b></r>" },
        { "names that differ in case", "<r value=\"1\" Value=\"2\" VALUE=\"3\"/>" },
        { "names that only begin alike", "<r value=\"1\" values=\"2\" value2=\"3\" base64=\"4\"/>" },
        { "an attribute named like its element", "<value value=\"1\"/>" },
        { "binary attributes of other properties", "<r base64:a=\"x\" base64:b=\"y\" c=\"z\"/>" },
    };

    for (const auto& [what, text] : refused)
        EXPECT_FALSE (screen (text).has_value()) << what;

    for (const auto& [what, text] : accepted)
        EXPECT_TRUE (screen (text).has_value()) << what;
}

// Why a "base64:" name counts as the name after it: JUCE's tree reads such an attribute as that
// property, beside a plain attribute of the same name.
TEST (StateXmlScreen, JuceReadsABinaryAttributeAsThePropertyAfterItsPrefix)
{
    // Two raw bytes are base64-encoded for the binary attribute, so its value is whatever the
    // encoder produces.
    juce::MemoryBlock bytes ("\x01\x02", 2);
    const auto xml = juce::parseXML ("<r value=\"1\" base64:value=\"" + bytes.toBase64Encoding() + "\"/>");
    ASSERT_NE (xml, nullptr);

    const auto tree = juce::ValueTree::fromXml (*xml);
    // Both attributes become properties, and both carry the same name "value". This is the clash
    // the screen refuses before JUCE can build such a tree.
    ASSERT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "value");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "value");
}

TEST (StateXmlScreen, TakesEachLimitUpToItsValue)
{
    // The plug-in's own limits, and small ones of a caller's, with room for the documents of
    // each case within the others.
    StateXmlLimits small;
    small.maxTextBytes = 1000;
    small.maxElementDepth = 4;
    small.maxElements = 6;
    small.maxAttributesPerElement = 5;
    small.maxDistinctNames = 12;
    small.maxAttributeValueLength = 10;

    // The same generated cases run under both sets of limits, so no check can pass just because of
    // the size of the defaults.
    for (const auto& l : { limits, small })
    {
        // Each case supplies a document exactly at one limit and one just past it. The screen must
        // accept the first and refuse the second.
        for (const auto& c : StatesAtTheLimits::cases (l))
        {
            // maxTextBytes tells the two limit sets apart in the trace, with 1000 standing for the
            // small one.
            SCOPED_TRACE (c.what + " of " + std::to_string (l.maxTextBytes) + " bytes' limits");
            EXPECT_TRUE (screen (c.atTheLimit, l).has_value());
            EXPECT_FALSE (screen (c.pastTheLimit, l).has_value());
        }
    }
}

TEST (StateXmlScreen, CountsTheCharactersOfAnAttributeValueAsJuceReadsThem)
{
    StateXmlLimits threeCharacters;
    // Only the attribute value length changes; every other limit keeps its default.
    threeCharacters.maxAttributeValueLength = 3;

    struct Case
    {
        const char* what;
        std::string value;
        bool accepted;
    };

    // Length is counted in decoded characters, not bytes. "a\xc3\xa9\xe2\x82\xac" is a, é and € in
    // 1 + 2 + 3 bytes, which makes three characters. "&amp;&#65;&#x1F600;" is also three, one per
    // entity or reference.
    const Case cases[] {
        { "three characters of one, two, three and four bytes", "a\xc3\xa9\xe2\x82\xac", true },
        { "three of four bytes each", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", true },
        { "an entity and references", "&amp;&#65;&#x1F600;", true },
        { "references of the longest kind", "&#1114111;&#1114111;&#x10FFFF;", true },
        { "blanks and line breaks", " \t\r", true },
        { "nothing", "", true },
        { "four characters", "abcd", false },
        { "four characters of four bytes", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", false },
        { "three references and a character", "&lt;&gt;&quot;x", false },
    };

    for (const auto& c : cases)
    {
        const auto text = "<r a=\"" + c.value + "\"/>";
        // The value sits in a single attribute, so the length limit alone decides the outcome.
        EXPECT_EQ (screen (text, threeCharacters).has_value(), c.accepted) << c.what;

        // The limit holds in text between elements no more than in the plug-in's writing.
        EXPECT_TRUE (screen ("<r>" + c.value + c.value + "</r>", threeCharacters).has_value()) << c.what;
    }
}

TEST (StateXmlScreen, CountsTagAndAttributeNamesTogether)
{
    StateXmlLimits threeNames;
    // Tag and attribute names share one set of distinct names, limited here to three.
    threeNames.maxDistinctNames = 3;

    // For example, a, b and c make three names, while adding d makes four and is refused.
    // "base64:b" counts as itself and as b, so adding c to it reaches four.
    const std::pair<std::string, bool> cases[] {
        { "<a b=\"1\"><c/><c b=\"2\"/></a>", true },
        { "<a b=\"1\"><c d=\"1\"/></a>", false },
        { "<a a=\"1\"><a a=\"1\"><a/></a></a>", true },
        { "<a base64:b=\"x\"/>", true },       // a, base64:b and b
        { "<a base64:b=\"x\" c=\"1\"/>", false },
        { "<a><b/><c/><d/></a>", false },
    };

    for (const auto& [text, accepted] : cases)
        EXPECT_EQ (screen (text, threeNames).has_value(), accepted) << text;
}
