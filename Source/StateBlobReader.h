#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

/**
    Unwraps the XML document from a state blob that a host hands back to the plug-in.

    The blob is JUCE's binary XML form: the magic "VC2!", a 32-bit little-endian text length,
    the UTF-8 text and a NUL. Its framing is checked the way AudioProcessor::getXmlFromBinary
    checks it. The blob comes from a project file, which may be damaged or crafted, so before
    JUCE's XML parser sees the text it must pass StateXmlScreen, which admits only the grammar the
    plug-in writes, within the plug-in's limits (StateXmlLimits), and be valid UTF-8 (JUCE's
    decoder reads past the end of a sequence cut short).
*/
class StateBlobReader
{
public:
    /** The blob's document element, or nullptr when the framing is wrong, the screen refuses the
        text, the text is not valid UTF-8, or JUCE's parser finds it not well-formed. */
    static std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** The bytes of the blob's text: cut to the bytes present and at the first NUL, as a string
        made from them would end there. Empty when the framing is wrong. Not yet validated. */
    static std::string_view getTextBytes (const void* data, int sizeInBytes);

    /** The blob's text as a string; empty when the framing is wrong or the text is not valid UTF-8. */
    static juce::String unwrapText (const void* data, int sizeInBytes);

private:
    StateBlobReader() = delete;
};
