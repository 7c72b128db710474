#include "StateBlobReader.h"

#include <cstring>

namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!" read little-endian

    bool startsWith (const char* text, const char* prefix) noexcept
    {
        return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
    }

    /** Position just past the terminator, or nullptr when the text ends first. */
    const char* skipPast (const char* text, const char* terminator) noexcept
    {
        const char* found = std::strstr (text, terminator);
        return found != nullptr ? found + std::strlen (terminator) : nullptr;
    }

    enum class TagEnd
    {
        opened,      // the element has content and a closing tag
        selfClosed,  // "<name ... />"
        endOfText,
        refused
    };

    /** Scans an opening tag from just after its '<' up to and including its '>'. */
    TagEnd scanOpeningTag (const char*& p) noexcept
    {
        char previous = 0;

        for (;;)
        {
            const char c = *p;

            if (c == 0)
                return TagEnd::endOfText;

            if (c == '<')
                return TagEnd::refused;

            ++p;

            if (c == '>')
                return previous == '/' ? TagEnd::selfClosed : TagEnd::opened;

            if (c == '"' || c == '\'')
            {
                // A quoted value is skipped whole. It may hold '>', but never '<', so no element
                // can hide in what is skipped here.
                for (;; ++p)
                {
                    if (*p == 0)
                        return TagEnd::endOfText;

                    if (*p == '<')
                        return TagEnd::refused;

                    if (*p == c)
                        break;
                }

                ++p;
                previous = c;
                continue;
            }

            if (! juce::CharacterFunctions::isWhitespace (c))
                previous = c;
        }
    }
} // namespace

//==============================================================================
juce::String StateBlobReader::unwrapText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return {};

    // Read as signed, so a length of 2^31 or more is refused like a zero one.
    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength <= 0)
        return {};

    return juce::String::fromUTF8 (bytes + 8, juce::jmin (sizeInBytes - 8, textLength));
}

bool StateBlobReader::isSafeToParse (const juce::String& xmlText, int maxDepth)
{
    const char* p = xmlText.toRawUTF8();
    int depth = 0;

    while (p != nullptr && *p != 0)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            p = skipPast (p + 4, "-->");
        }
        else if (startsWith (p, "<![CDATA["))
        {
            p = skipPast (p + 9, "]]>");
        }
        else if (startsWith (p, "<?"))
        {
            p = skipPast (p + 2, "?>");
        }
        else if (startsWith (p, "<!"))
        {
            return false;
        }
        else if (startsWith (p, "</"))
        {
            // The parser ends the innermost element at the next '>', whatever lies between.
            depth = juce::jmax (0, depth - 1);
            p = skipPast (p + 2, ">");
        }
        else
        {
            ++p;

            switch (scanOpeningTag (p))
            {
                case TagEnd::refused:
                    return false;

                case TagEnd::endOfText:
                    return true;

                case TagEnd::selfClosed:
                    break;

                case TagEnd::opened:
                    if (++depth > maxDepth)
                        return false;
                    break;
            }
        }
    }

    return true;
}

std::unique_ptr<juce::XmlElement> StateBlobReader::readXml (const void* data, int sizeInBytes)
{
    const auto text = unwrapText (data, sizeInBytes);

    if (text.isEmpty() || ! isSafeToParse (text))
        return {};

    return juce::parseXML (text);
}
