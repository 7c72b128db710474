#pragma once

#include <cstdint>
#include <string>
#include <vector>

/**
    The private data that JUCE's VST3 wrapper keeps in its trailer (see StateBlob), written byte by
    byte in the binary form in which JUCE stores a ValueTree, so that a test can write what the
    wrapper writes and what a damaged or crafted project may hold instead:

    - a tree: its type as text, a count of properties, each a name (text) and a value, then a count
      of children, each a tree;
    - a value: its size in bytes (the marker byte included) as a count, a marker byte saying its
      kind, then the value; an array holds a count of values, then the values;
    - a count: one byte giving the number of bytes that follow (its top bit set for a negative
      number), then that many bytes of the number's magnitude, little-endian;
    - a text: UTF-8 and a NUL.

    The wrapper writes one tree of type "JUCEPrivateData" with one property, "Bypass", a bool.
*/
namespace PrivateDataBytes
{
enum Marker : char
{
    boolTrue = 2,
    boolFalse = 3,
    string = 5,
    array = 7,
    binary = 8
};

/** A count of any magnitude below 2^32, also one that no writer produces. */
inline std::string count (std::int64_t value)
{
    auto magnitude = (std::uint64_t) (value < 0 ? -value : value);
    std::string bytes (1, '\0');

    while (magnitude > 0)
    {
        bytes += (char)(magnitude & 0xff);
        magnitude >>= 8;
    }

    bytes[0] = (char)((bytes.size() - 1) | (value < 0 ? 0x80 : 0));
    return bytes;
}

inline std::string text (const std::string& s)
{
    return s + '\0';
}

/** A value of a kind with its content: its size field counts the marker and the content. */
inline std::string value (Marker marker, const std::string& content)
{
    return count ((std::int64_t)content.size() + 1) + (char)marker + content;
}

inline std::string boolValue (bool b)
{
    return value (b ? boolTrue : boolFalse, {});
}

inline std::string stringValue (const std::string& s)
{
    return value (string, text (s));
}

/** The wrapper's tree up to its children: its type, the property count (one more for each
    property the caller writes after "Bypass") and "Bypass". */
inline std::string rootHead (bool bypassed, int numPropertiesAfterBypass = 0)
{
    return text ("JUCEPrivateData") + count (1 + numPropertiesAfterBypass) + text ("Bypass") + boolValue (bypassed);
}

/** What the wrapper itself writes. */
inline std::string wrappersOwn (bool bypassed)
{
    return rootHead (bypassed) + count (0);
}

/** The wrapper's tree with a chain of trees nested under it, levels deep. */
inline std::string nestedTrees (bool bypassed, size_t levels)
{
    const std::string level = text ("a") + count (0) + count (1);
    std::string bytes = rootHead (bypassed) + count (1);
    bytes.reserve (bytes.size() + levels * level.size() + 8);

    for (size_t i = 1; i < levels; ++i)
        bytes += level;

    return bytes + text ("a") + count (0) + count (0);
}

/** The wrapper's tree with a property after "Bypass" that holds an array holding an array, and
    so on, levels deep, each with its true size. */
inline std::string nestedArrays (bool bypassed, size_t levels)
{
    // Each array's size field depends on everything inside it, so the sizes are worked out from
    // the innermost array outwards and the bytes written from the outermost inwards.
    const std::string innermost = value (array, count (0));
    std::vector<std::int64_t> sizeFields (levels > 0 ? levels - 1 : 0);
    auto innerSize = (std::int64_t)innermost.size();

    for (auto it = sizeFields.rbegin(); it != sizeFields.rend(); ++it)
    {
        *it = 1 + (std::int64_t)count (1).size() + innerSize;
        innerSize = (std::int64_t)count (*it).size() + *it;
    }

    std::string bytes = rootHead (bypassed, 1) + text ("a");
    bytes.reserve (bytes.size() + (size_t)innerSize + 1);

    for (const auto sizeField : sizeFields)
        bytes += count (sizeField) + (char)array + count (1);

    return bytes + innermost + count (0);
}
} // namespace PrivateDataBytes
