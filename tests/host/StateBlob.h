#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/**
    The layers of a saved state as a JUCE-based host stores it:

    - the host's own blob: JUCE's binary XML of a "VST3PluginState" element whose "IComponent"
      child holds the component's stream (base64) and whose "IEditController" child holds the
      controller's;
    - the component's stream: the plug-in's own blob, followed by the trailer that JUCE's VST3
      wrapper appends: 8 zero bytes, the wrapper's private data (its bypass state), the size of
      that data as a 64-bit little-endian number, and "JUCEPrivateData";
    - the plug-in's own blob: "VC2!", a 32-bit little-endian text length L, L bytes of UTF-8 XML
      on one line, and a NUL.
*/
namespace StateBlob
{
    /** The component's stream inside a host blob, or nothing when the host blob holds none. */
    std::optional<juce::MemoryBlock> getComponentStream (const juce::MemoryBlock& hostState);

    /** A host blob that carries this component stream, keeping the rest of an existing host blob
        (its controller part) when one is given. */
    juce::MemoryBlock withComponentStream (const juce::MemoryBlock& componentStream,
                                           const juce::MemoryBlock& existingHostState = {});

    /** The plug-in's own blob at the start of a component stream, and the bytes after it. */
    struct Split
    {
        juce::MemoryBlock pluginBlob;
        juce::MemoryBlock trailer;
    };

    std::optional<Split> split (const juce::MemoryBlock& componentStream);

    /** The XML text of a plug-in blob (without the framing), as stored. */
    juce::String getXmlText (const juce::MemoryBlock& pluginBlob);

    /** The plug-in blob for an XML element, framed the way JUCE frames binary XML. */
    juce::MemoryBlock frame (const juce::XmlElement& xml);

    /** A plug-in blob around any bytes of text (a crafted or damaged one, say), framed the same way. */
    juce::MemoryBlock frameText (const void* text, size_t numBytes);

    /** The value of the "currentPreset" attribute of the state saved in a host blob. */
    juce::String getPresetName (const juce::MemoryBlock& hostState);

    /** Overwrites the 32-bit little-endian length field of a plug-in blob. */
    void setLengthField (juce::MemoryBlock& pluginBlob, juce::uint32 length);

    /** Overwrites the 64-bit size field of the wrapper's trailer, which stands just before the
        trailer's closing "JUCEPrivateData". */
    void setTrailerSizeField (juce::MemoryBlock& trailer, juce::uint64 size);

    /** The wrapper's trailer around private data of any content: the zero marker, the data, its
        size and the closing "JUCEPrivateData". */
    juce::MemoryBlock trailerAround (const void* privateData, size_t numBytes);
}
