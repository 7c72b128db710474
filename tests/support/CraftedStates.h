#pragma once

#include <string>
#include <utility>
#include <vector>

/**
    Texts of crafted state documents, as a damaged or hostile project file could hold them, for
    the tests that restore them through the processor and through the test host.
*/
namespace CraftedStates
{
inline std::string repeated (const std::string& s, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += s;

    return result;
}

/** A plug-in state blob around any bytes of text, framed the way JUCE frames binary XML: "VC2!",
    the text's length as a 32-bit little-endian number, the text and a NUL. */
inline std::string framed (const std::string& text)
{
    const auto length = (unsigned long) text.size();
    std::string blob = "VC2!";

    for (int shift = 0; shift < 32; shift += 8)
        blob += (char) ((length >> shift) & 0xff);

    return blob + text + '\0';
}

inline const std::string documentStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"X\">";
inline const std::string documentEnd = "</Parameters>";

/**
    The documents that broke JUCE's XML parser, each with what it does. The references swallow the
    closing tag after them, so the parser nests one level per repeat (a few hundred kilobytes
    overflow the stack) while a screen that takes closing tags at their word sees one level; a
    processing instruction followed by text inside an element makes the parser loop for ever (as a
    blob, 97 bytes).
*/
inline std::vector<std::pair<const char*, std::string>> parserBreakers()
{
    return {
        { "nesting hidden behind character references", documentStart + repeated ("<a>&#1</a>;", 50000) + documentEnd },
        { "nesting hidden behind undeclared entities", documentStart + repeated ("<a>&e</a>;", 50000) + documentEnd },
        { "a processing instruction followed by text", documentStart + "<?p?>x" + documentEnd },
    };
}
} // namespace CraftedStates
