#pragma once

#include "CraftedStates.h"

#include <algorithm>
#include <string>
#include <vector>

/**
    State documents right at each of the plug-in's limits on a state document, and the same
    documents one step past it, for the tests that restore them through the processor and the test
    host and for the benchmarks. The limits come in as a StateXmlLimits (the plug-in's own, or
    smaller ones for a screen on its own); the host's tests take that header from the plug-in's
    sources without linking any of its code, so it is not included here.

    Every document sets "mix_dry" to markerValue and names the preset "Limits", so that a test sees
    at once whether it was restored.
*/
namespace StatesAtTheLimits
{
constexpr float markerValue = 12.0f;
inline const std::string presetName = "Limits";
inline const std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"Limits\"";
inline const std::string marker = "<PARAM id=\"mix_dry\" value=\"12.0\"/>";
inline const std::string end = "</Parameters>";

/** A document at a limit and the same one a step past it. */
struct Case
{
    std::string what;
    std::string atTheLimit;
    std::string pastTheLimit;
};

/** The character U+10FFFF as a reference: the longest one there is, for one character. */
inline const std::string longestReference = "&#1114111;";

/** Unknown entries, each with an ID of its own, that the restore keeps as they are. */
inline std::string unknownEntries (int count, const std::string& value = "1.0")
{
    std::string entries;

    for (int i = 0; i < count; ++i)
        entries += "<PARAM id=\"unknown_" + std::to_string (i) + "\" value=\"" + value + "\"/>";

    return entries;
}

/** One attribute named name + index for each index in [first, first + count). */
inline std::string numberedAttributes (const std::string& name, int first, int count)
{
    std::string attributes;

    for (int i = first; i < first + count; ++i)
        attributes += " " + name + std::to_string (i) + "=\"1\"";

    return attributes;
}

/** Entries spread over count new attribute names, a few to an element. */
inline std::string entriesWithNewNames (int count)
{
    std::string entries;

    for (int first = 0; first < count; first += 4)
        entries += "<PARAM id=\"names_" + std::to_string (first) + "\"" +
                   numberedAttributes ("n", first, std::min (4, count - first)) + "/>";

    return entries;
}

/** The document around the root's extra attributes and its content, padded with blanks before
    its closing tag to numBytes when that is given. */
inline std::string document (const std::string& rootAttributes, const std::string& content, size_t numBytes = 0)
{
    auto text = start + rootAttributes + ">" + marker + content;

    if (numBytes > text.size() + end.size())
        text.append (numBytes - text.size() - end.size(), ' ');

    return text + end;
}

/** One case for each limit: the largest document the limit lets through, and one more byte,
    element, level, attribute, name or character. */
template <typename Limits> std::vector<Case> cases (const Limits& limits)
{
    using CraftedStates::repeated;
    std::vector<Case> result;

    result.push_back (
        {"bytes of text", document ({}, {}, limits.maxTextBytes), document ({}, {}, limits.maxTextBytes + 1)});

    // The root and the marker are two of them.
    result.push_back ({"elements", document ({}, unknownEntries (limits.maxElements - 2)),
                       document ({}, unknownEntries (limits.maxElements - 1))});

    // The marker's level is the second.
    const auto levels = [] (int count) { return repeated ("<a>", count) + repeated ("</a>", count); };
    result.push_back ({"element levels", document ({}, levels (limits.maxElementDepth - 1)),
                       document ({}, levels (limits.maxElementDepth))});

    // "currentPreset" is one of the root's attributes.
    result.push_back ({"attributes on one element",
                       document (numberedAttributes ("a", 0, limits.maxAttributesPerElement - 1), {}),
                       document (numberedAttributes ("a", 0, limits.maxAttributesPerElement), {})});

    // "Parameters", "currentPreset", "PARAM", "id" and "value" are five of them.
    result.push_back ({"distinct names", document ({}, entriesWithNewNames (limits.maxDistinctNames - 5)),
                       document ({}, entriesWithNewNames (limits.maxDistinctNames - 4))});

    // An attribute the plug-in does not know, kept in the state as it is.
    const auto valueOfLength = [] (int length) { return " note=\"" + repeated (longestReference, length) + "\""; };
    result.push_back ({"characters in one attribute value",
                       document (valueOfLength (limits.maxAttributeValueLength), {}),
                       document (valueOfLength (limits.maxAttributeValueLength + 1), {})});

    return result;
}
} // namespace StatesAtTheLimits
