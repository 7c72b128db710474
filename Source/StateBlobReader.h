#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Unwraps the XML document from a state blob that a host hands back to the plug-in.

    The blob is JUCE's binary XML form: the magic "VC2!", a 32-bit little-endian text length,
    the UTF-8 text and a NUL. Its framing is checked the way AudioProcessor::getXmlFromBinary
    checks it, but the text is screened before it reaches the XML parser. The parser recurses once
    per element level (and once per expansion of an entity declared in a DOCTYPE), so a crafted
    blob from a damaged or hostile project file could otherwise exhaust the stack and take the
    host down. The plug-in's own state is two levels deep and never carries a DOCTYPE.
*/
class StateBlobReader
{
public:
    /** Deepest element nesting accepted; far above the two levels the plug-in writes. */
    static constexpr int maxElementDepth = 16;

    /** The blob's document element, or nullptr when the framing is wrong, the text is refused
        by isSafeToParse(), or the text is not well-formed XML. */
    static std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** The text of the blob, cut to the bytes present; empty when the framing is wrong. */
    static juce::String unwrapText (const void* data, int sizeInBytes);

    /**
        True when handing this text to JUCE's XML parser cannot recurse deeply.

        Refuses element nesting deeper than maxElementDepth, any declaration other than a comment
        or CDATA section (a DOCTYPE can declare entities that expand into elements, without limit),
        and a '<' inside a tag, where no legal document has one. Comments, CDATA sections and
        processing instructions are skipped the way the parser skips them.
    */
    static bool isSafeToParse (const juce::String& xmlText, int maxDepth = maxElementDepth);

private:
    StateBlobReader() = delete;
};
