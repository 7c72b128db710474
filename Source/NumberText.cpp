#include "NumberText.h"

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
} // namespace NumberText
