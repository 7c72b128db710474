// The screen in front of JUCE's XML parser: what it lets through and what it refuses. The
// property test (StateXmlScreenPropertyTest.cpp) checks the same screen on generated documents.

#include "CraftedStates.h"
#include "StateBlobReader.h"
#include "XmlTreeShape.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    using CraftedStates::repeated;

    std::optional<StateXmlScreen::Shape> screen (const std::string& text, int maxDepth = StateBlobReader::maxElementDepth)
    {
        return StateXmlScreen::screen (text.data(), text.size(), maxDepth);
    }

    std::string nested (int depth, const std::string& inner = {})
    {
        return repeated ("<a>", depth) + inner + repeated ("</a>", depth);
    }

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

    const std::vector<Case> cases {
        { "the plug-in's own state", declaration + "<Parameters currentPreset=\"Default\"><PARAM id=\"lane1_decay\" value=\"90.0\"/>"
                                                   "<PARAM id=\"tape_wow\" value=\"0.0\"/></Parameters>", { 3, 2 } },
        { "no declaration", "<r/>", { 1, 1 } },
        { "single-quoted declaration", "<?xml version='1.0'?><r/>", { 1, 1 } },
        { "encoding in lower case and standalone", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<r/>\n", { 1, 1 } },
        { "at the depth limit", nested (StateBlobReader::maxElementDepth), { StateBlobReader::maxElementDepth, StateBlobReader::maxElementDepth } },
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
        ASSERT_TRUE (shape.has_value());
        EXPECT_EQ (*shape, c.shape);

        // JUCE's parser reads the same elements from it.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
        ASSERT_NE (xml, nullptr);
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

    const std::vector<Case> cases {
        { "nothing", "" },
        { "whitespace only", " \n" },
        { "one level deeper than the limit", nested (StateBlobReader::maxElementDepth + 1) },
        { "a leaf one level deeper than the limit", nested (StateBlobReader::maxElementDepth, "<b/>") },
        { "unclosed elements", repeated ("<a>", StateBlobReader::maxElementDepth) },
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

    for (const auto& c : cases)
        EXPECT_FALSE (screen (c.text).has_value()) << c.name;
}

TEST (StateXmlScreen, AcceptsEveryCharacterTheWriterEscapes)
{
    // JUCE's writer leaves ASCII letters, digits and some punctuation as they are, writes &amp;
    // &quot; &gt; &lt; for those four, and every other character as a decimal reference.
    juce::String everything;

    for (juce::juce_wchar c = 1; c < 0x300; ++c)
        everything += juce::String::charToString (c);

    for (const juce::juce_wchar c : { 0x20ac, 0xfffd, 0x1f600, 0x10ffff })
        everything += juce::String::charToString (c);

    juce::XmlElement root ("Parameters");
    root.setAttribute ("currentPreset", everything);
    root.createNewChildElement ("PARAM")->addTextElement (everything);

    juce::XmlElement::TextFormat lineFeedsOnly;
    lineFeedsOnly.newLineChars = "\n";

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
        EXPECT_EQ (*shape, (StateXmlScreen::Shape { 2, 2 }));

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("currentPreset"), everything);

        // Text keeps CR as it is, and the parser reads a CR as a line feed.
        EXPECT_EQ (xml->getChildElement (0)->getAllSubText(), everything.replace ("\r", "\n"));
    }
}

TEST (StateXmlScreen, TheLimitIsTheCallers)
{
    EXPECT_TRUE (screen (nested (3), 3).has_value());
    EXPECT_FALSE (screen (nested (4), 3).has_value());
    EXPECT_FALSE (screen ("<r/>", 0).has_value());
    EXPECT_FALSE (StateXmlScreen::screen (nullptr, 0, 16).has_value());
}
