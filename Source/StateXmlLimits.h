#pragma once

#include <cstddef>

/**
    How much a state document may hold before it is refused unread.

    A project file can hold any state, and JUCE's reading of it is not linear in every respect: a
    string built from character references is regrown by a few bytes per reference, the next save
    looks up each attribute of an element among those before it, and every tag and attribute name
    becomes an identifier in JUCE's process-wide string pool, whose insertion moves the names after
    it and which keeps them for as long as the restored tree uses them. Bounding the counts and
    sizes below keeps the reading, and every save after it, linear in the size of the document.

    The plug-in itself writes one root and one element per parameter (157 elements, two levels),
    at most two attributes to an element, five distinct names, and about 7 KB of text; its longest
    attribute value is the preset name, of at most BrindlowPresetManager::maxNameBytes (250) bytes
    of UTF-8, and so as many characters, which escaping makes at most 1.5 KB. Every limit stands far above that.

    The values given here are the plug-in's limits; tests may screen with smaller ones.
*/
struct StateXmlLimits
{
    /** Bytes of XML text. */
    size_t maxTextBytes = 1024 * 1024;

    /** Element levels, the root being level 1. JUCE's parser recurses once per level. */
    int maxElementDepth = 16;

    /** Elements in the whole document. */
    int maxElements = 4096;

    /** Attributes on one element. */
    int maxAttributesPerElement = 64;

    /** Different tag and attribute names in the whole document. */
    int maxDistinctNames = 256;

    /** Characters in one attribute value, after its references are read: a reference counts as
        the one character it stands for, as it does once the value is written again. */
    int maxAttributeValueLength = 4096;
};
