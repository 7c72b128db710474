/*
 * Takes apart and rebuilds the three layers of a saved state: the host blob, whose "IComponent"
 * child holds the component stream in base64; that stream, split into the plug-in blob and the
 * wrapper's trailer; and the plug-in blob's framed XML text. Reading the host blob goes through
 * getXmlText, because the host blob uses the same framing as the plug-in's. Writing goes the other
 * way through frame and frameText. The setters overwrite one field in place, so that tests can
 * build damaged states from good ones.
 */
#include "StateBlob.h"

#include "CraftedStates.h"

namespace StateBlob
{
namespace
{
    constexpr const char* hostStateTag = "VST3PluginState";
    constexpr const char* componentTag = "IComponent";
    // The "VC2!" magic and the 32-bit length field, four bytes each.
    constexpr size_t headerSize = 8;
    constexpr const char* trailerIdentifier = "JUCEPrivateData";
    // The character count of trailerIdentifier; the identifier is written without a NUL.
    constexpr size_t trailerIdentifierSize = 15;

    std::unique_ptr<juce::XmlElement> parseHostState (const juce::MemoryBlock& hostState)
    {
        // The host's blob is itself JUCE binary XML: the same framing as the plug-in's.
        if (hostState.getSize() <= headerSize)
            return {};

        // The result is null when the text does not parse as XML, as happens for any blob that is
        // not framed XML.
        auto text = getXmlText (hostState);
        return juce::parseXML (text);
    }

    juce::uint32 readLength (const juce::MemoryBlock& blob)
    {
        // Reads bytes 4 to 7; every caller first checks that the blob is longer than the header.
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4);
    }
}

std::optional<juce::MemoryBlock> getComponentStream (const juce::MemoryBlock& hostState)
{
    const auto xml = parseHostState (hostState);

    // Nothing comes back for an unparseable blob, another root tag, a missing "IComponent" child
    // or base64 that does not decode.
    if (xml == nullptr || ! xml->hasTagName (hostStateTag))
        return {};

    const auto* component = xml->getChildByName (componentTag);

    if (component == nullptr)
        return {};

    juce::MemoryBlock stream;

    if (! stream.fromBase64Encoding (component->getAllSubText()))
        return {};

    return stream;
}

juce::MemoryBlock withComponentStream (const juce::MemoryBlock& componentStream,
                                       const juce::MemoryBlock& existingHostState)
{
    auto xml = parseHostState (existingHostState);

    // Without a usable host blob, the result holds the component stream alone.
    if (xml == nullptr || ! xml->hasTagName (hostStateTag))
        xml = std::make_unique<juce::XmlElement> (hostStateTag);

    // Removing every earlier "IComponent" leaves exactly one; prepending puts it ahead of
    // "IEditController", and the parent takes ownership of the new element.
    xml->deleteAllChildElementsWithTagName (componentTag);
    auto* component = new juce::XmlElement (componentTag);
    component->addTextElement (componentStream.toBase64Encoding());
    xml->prependChildElement (component);

    return frame (*xml);
}

std::optional<Split> split (const juce::MemoryBlock& componentStream)
{
    if (componentStream.getSize() < headerSize + 1)
        return {};

    // The blob is the header, L text bytes and the NUL, so L = 100 gives 109 bytes. Everything
    // after them, possibly nothing, is the trailer.
    const auto blobSize = headerSize + (size_t) readLength (componentStream) + 1;

    // A length field that points past the end gives nothing rather than a short blob.
    if (blobSize > componentStream.getSize())
        return {};

    const auto* bytes = static_cast<const char*> (componentStream.getData());
    return Split { juce::MemoryBlock (bytes, blobSize),
                   juce::MemoryBlock (bytes + blobSize, componentStream.getSize() - blobSize) };
}

juce::String getXmlText (const juce::MemoryBlock& pluginBlob)
{
    if (pluginBlob.getSize() <= headerSize)
        return {};

    // The length is clamped to the bytes after the header, so a 20-byte blob whose length field
    // says 1000 yields its last 12 bytes as text.
    const auto length = juce::jmin ((size_t) readLength (pluginBlob), pluginBlob.getSize() - headerSize);
    return juce::String::fromUTF8 (static_cast<const char*> (pluginBlob.getData()) + headerSize, (int) length);
}

juce::MemoryBlock frame (const juce::XmlElement& xml)
{
    // One line, the form in which the plug-in blob stores its XML.
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine());
    return frameText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock frameText (const void* text, size_t numBytes)
{
    // The framing comes from CraftedStates::framed, so frame, frameText and crafted states share
    // one writer.
    const auto blob = CraftedStates::framed (std::string (static_cast<const char*> (text), numBytes));
    return { blob.data(), blob.size() };
}

juce::String getPresetName (const juce::MemoryBlock& hostState)
{
    const auto stream = getComponentStream (hostState);

    // Each placeholder in angle brackets names the layer at which reading stopped.
    if (! stream.has_value())
        return "<no component state>";

    const auto parts = split (*stream);

    if (! parts.has_value())
        return "<unreadable component state>";

    const auto xml = juce::parseXML (getXmlText (parts->pluginBlob));

    if (xml == nullptr)
        return "<no XML in the state>";

    return xml->getStringAttribute ("currentPreset", "<no currentPreset attribute>");
}

void setLengthField (juce::MemoryBlock& pluginBlob, juce::uint32 length)
{
    jassert (pluginBlob.getSize() >= headerSize);
    // Stored little-endian whatever the host's byte order; only bytes 4 to 7 change.
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    pluginBlob.copyFrom (&littleEndian, 4, 4);
}

void setTrailerSizeField (juce::MemoryBlock& trailer, juce::uint64 size)
{
    jassert (trailer.getSize() >= trailerIdentifierSize + 8);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
    // The offset is counted from the end. A trailer around one byte of data is 8 + 1 + 8 + 15 = 32
    // bytes, so the field starts at 32 − 23 = 9.
    trailer.copyFrom (&littleEndian, (int) (trailer.getSize() - trailerIdentifierSize - 8), 8);
}

juce::MemoryBlock trailerAround (const void* privateData, size_t numBytes)
{
    juce::MemoryOutputStream out;
    // JUCE's stream writes 64-bit numbers little-endian; this first one is the zero marker.
    out.writeInt64 (0);
    out.write (privateData, numBytes);
    // This size matches the data until setTrailerSizeField overwrites it.
    out.writeInt64 ((juce::int64) numBytes);
    out.write (trailerIdentifier, trailerIdentifierSize);
    return out.getMemoryBlock();
}
}
