#pragma once

#include "PresetFileLimits.h"

#include <juce_core/juce_core.h>

/**
    Decides whether the text of a preset file may be handed to JUCE's JSON parser.

    The parser recurses once per level of nesting, so a crafted file of deeply nested brackets
    would run it out of stack; it reads numbers with unchecked integer arithmetic (see
    NumberText); after a minus sign at the very end of the text it reads past that end; and its
    time grows with the square of the number of keys (PresetFileLimits). A preset is two levels
    deep and holds short numbers and a few hundred keys, so text that could do any of this is no
    preset: it is refused whole, like malformed JSON.

    The screen follows the parser's view of strings (double or single quoted, backslash escapes),
    so nothing hidden inside a string counts and nothing outside one can hide from it.
*/
namespace PresetJsonScreen
{
/**
    True when, outside strings, brackets nest no deeper than the limit, there are no more colons
    (one to each member of an object) than the limit on members, every number keeps within
    NumberText's digit limits, and every minus sign is followed, after ASCII whitespace, by a
    digit. The file's size is its reader's to check.
*/
bool isSafeToParse (const juce::String& text, const PresetFileLimits& limits = {});
} // namespace PresetJsonScreen
