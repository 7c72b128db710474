#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    Number text as JUCE reads it, and the numbers that a preset or a saved state may hold.

    JUCE's JSON parser gathers the digits before a number's point or exponent in a 64-bit integer
    with no check for overflow, so a number with many digits there, such as
    99999999999999999999, is undefined behaviour, and in practice reads as a wrapped, plainly
    wrong value. Its text-to-double reading (String::getDoubleValue, and so var's conversion of
    text) reads any number at its true size, but an exponent of ten digits or more is still far
    from anything a writer of presets or states produces: such text is damage, not a number.
    Text from outside is checked here first.
*/
namespace NumberText
{
/** A number with more significant digits than this before its point overflows JUCE's 64-bit
    integer reading. No number this plug-in writes has more than one. */
constexpr int maxIntegerDigits = 18;

/** An exponent with more significant digits than this is no number of a preset or a state. Nine
    digits reach far beyond the range of a double, which becomes infinity or zero as it should;
    this plug-in writes three at most. */
constexpr int maxExponentDigits = 9;

/**
    Skips the number that starts at text, read as JUCE reads one: digits, an optional point and
    digits, then an optional exponent ("e" or "E", an optional sign, digits). Leading zeros are
    not significant. Sets isSafe to false when the number has more significant digits than the
    limits above; leaves it alone otherwise. Returns the first character after the number.
*/
const char* skipNumber (const char* text, bool& isSafe) noexcept;

/**
    The value as juce::var converts it to a double: a number as it is, true and false as 1 and 0,
    text as its leading number. Text whose leading number has more digits than the limits above
    gives NaN, so that callers treat it like any other value that is not a number.
*/
double toDouble (const juce::var& value);

/**
    The finite number a value holds, read as toDouble() reads it: a number, true or false, or text
    that starts with a number after its blanks and an optional sign (".5" counts, trailing text
    does not matter). Nothing for every other value: void, objects and arrays, text that starts
    with no number, and anything that reads as NaN or an infinity.
*/
std::optional<double> toFiniteNumber (const juce::var& value);
} // namespace NumberText
