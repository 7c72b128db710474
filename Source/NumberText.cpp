#include "NumberText.h"

#include <cmath>
#include <limits>

namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Skips a run of digits and counts those after its leading zeros. */
const char* skipDigits (const char* text, int& significantDigits) noexcept
{
    significantDigits = 0;

    for (; isDigit (*text); ++text)
        if (significantDigits > 0 || *text != '0')
            ++significantDigits;

    return text;
}

/** Whether JUCE's reading of the text finds a number to read: after blanks and one optional
    sign, a digit, or a point followed by a digit. ("nan" and "inf", which JUCE also reads, are
    no finite number anyway.) */
bool startsWithNumber (const juce::String& string) noexcept
{
    auto* text = string.getCharPointer().findEndOfWhitespace().getAddress();

    if (*text == '+' || *text == '-')
        ++text;

    return isDigit (*text) || (*text == '.' && isDigit (text[1]));
}
} // namespace

namespace NumberText
{
const char* skipNumber (const char* text, bool& isSafe) noexcept
{
    int integerDigits = 0, unused = 0;
    text = skipDigits (text, integerDigits);

    // Digits after the point are only counted up to a fixed number by JUCE, whatever their length.
    if (*text == '.')
        text = skipDigits (text + 1, unused);

    int exponentDigits = 0;

    if (*text == 'e' || *text == 'E')
    {
        ++text;

        if (*text == '+' || *text == '-')
            ++text;

        text = skipDigits (text, exponentDigits);
    }

    if (integerDigits > maxIntegerDigits || exponentDigits > maxExponentDigits)
        isSafe = false;

    return text;
}

double toDouble (const juce::var& value)
{
    if (value.isString())
    {
        // The same start as JUCE's reading: whitespace, then an optional sign.
        const auto string = value.toString();
        auto* text = string.getCharPointer().findEndOfWhitespace().getAddress();

        if (*text == '+' || *text == '-')
            ++text;

        bool isSafe = true;
        skipNumber (text, isSafe);

        if (!isSafe)
            return std::numeric_limits<double>::quiet_NaN();
    }

    return static_cast<double> (value);
}

std::optional<double> toFiniteNumber (const juce::var& value)
{
    const bool holdsNumber = value.isInt() || value.isInt64() || value.isDouble() || value.isBool()
                             || (value.isString() && startsWithNumber (value.toString()));

    if (!holdsNumber)
        return std::nullopt;

    const auto number = toDouble (value);

    if (!std::isfinite (number))
        return std::nullopt;

    return number;
}
} // namespace NumberText
