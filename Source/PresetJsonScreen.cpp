#include "PresetJsonScreen.h"

#include "NumberText.h"

namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isAsciiWhitespace (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

namespace PresetJsonScreen
{
bool isSafeToParse (const juce::String& text, const PresetFileLimits& limits)
{
    int depth = 0, members = 0;
    char openQuote = 0;
    auto* p = text.toRawUTF8();

    while (*p != 0)
    {
        const auto c = *p;

        if (openQuote != 0)
        {
            if (c == '\\' && p[1] != 0)
                ++p;
            else if (c == openQuote)
                openQuote = 0;

            ++p;
        }
        else if (c == '"' || c == '\'')
        {
            openQuote = c;
            ++p;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > limits.maxNestingDepth)
                return false;

            ++p;
        }
        else if (c == ':')
        {
            // Each key becomes an identifier in JUCE's string pool and is looked up among the
            // members before it.
            if (++members > limits.maxMembers)
                return false;

            ++p;
        }
        else if (c == '}' || c == ']')
        {
            --depth;
            ++p;
        }
        else if (c == '-')
        {
            // The parser skips whitespace after a minus and then takes the next character as a
            // digit, even when it is the end of the text.
            for (++p; isAsciiWhitespace (*p); ++p)
            {
            }

            if (!isDigit (*p))
                return false;
        }
        else if (isDigit (c))
        {
            bool isSafe = true;
            p = NumberText::skipNumber (p, isSafe);

            if (!isSafe)
                return false;
        }
        else
        {
            ++p;
        }
    }

    return true;
}
} // namespace PresetJsonScreen
