#include "StateBlobReader.h"

#include "StateXmlScreen.h"
#include "Utf8Validation.h"

#include <cstring>

namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!" read little-endian

    bool isValidUtf8 (std::string_view bytes) noexcept
    {
        return Utf8Validation::isValidUtf8 (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
    }
} // namespace

//==============================================================================
std::string_view StateBlobReader::getTextBytes (const void* data, int sizeInBytes)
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

    // A length field that claims more than is present gives the bytes present, and with them the
    // blob's terminating NUL, where the text ends.
    const auto* text = bytes + 8;
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, textLength);
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, available));
    return { text, nul != nullptr ? (size_t) (nul - text) : available };
}

juce::String StateBlobReader::unwrapText (const void* data, int sizeInBytes)
{
    const auto text = getTextBytes (data, sizeInBytes);

    if (text.empty() || ! isValidUtf8 (text))
        return {};

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::unique_ptr<juce::XmlElement> StateBlobReader::readXml (const void* data, int sizeInBytes)
{
    const auto text = getTextBytes (data, sizeInBytes);

    // The screen first: it refuses a text past the size limit before anything reads it whole.
    if (text.empty() || ! StateXmlScreen::screen (text.data(), text.size()).has_value() || ! isValidUtf8 (text))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
