#pragma once

#include <cstddef>

/**
    How much a preset file may hold before it is refused unread.

    JUCE's JSON parser makes every key an identifier in its process-wide string pool, whose
    insertion moves the names after it, and looks each key up among the members before it in its
    object; and it recurses once per level of nesting. Bounding the file's size, its members and
    its nesting keeps reading a preset linear in its size, and keeps the pool small for whatever
    follows.

    The plug-in writes user presets of 159 members two levels deep (4,403 bytes at the default
    values, under 8 KB at any), and factory presets of at most 76 members. Every limit stands far
    above that.

    The values given here are the plug-in's limits; tests may screen with smaller ones.
*/
struct PresetFileLimits
{
    /** Bytes of the file, a byte-order mark included. */
    size_t maxFileBytes = 1024 * 1024;

    /** Levels of objects and arrays. */
    int maxNestingDepth = 64;

    /** Members of all objects in the file together, repeated keys included. */
    int maxMembers = 4096;
};
