#include "StateXmlScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    bool isNameStart (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    // Exactly the ASCII characters that JUCE's parser takes into a name, so that a name ends
    // where the parser ends it.
    bool isNameChar (char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    /** A character that may stand as it is in text or in an attribute value (NUL is never one). */
    bool isPlainCharacter (char c) noexcept
    {
        return static_cast<unsigned char> (c) >= 0x20 || c == '\t' || c == '\n' || c == '\r';
    }

    int digitValue (char c, bool hex) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';

        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;

        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;

        return -1;
    }

    bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
    {
        return a.size() == b.size()
            && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                           {
                               const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
                               return lower (x) == lower (y);
                           });
    }

    /** Whether a byte starts a character in UTF-8 text (it is not one of its continuation bytes). */
    bool startsCharacter (char c) noexcept
    {
        return (static_cast<unsigned char> (c) & 0xc0) != 0x80;
    }

    /** JUCE's tree reads an attribute "base64:x" as the property x when its value decodes. */
    constexpr std::string_view binaryPrefix = "base64:";

    class Screen
    {
    public:
        Screen (const char* text, size_t numBytes, const StateXmlLimits& limitsToUse)
            : p (text), end (text + numBytes), limits (limitsToUse)
        {
            open.reserve ((size_t) limits.maxElementDepth);
            names.reserve ((size_t) limits.maxDistinctNames + 1);
        }

        std::optional<StateXmlScreen::Shape> run()
        {
            if (! readDeclaration())
                return {};

            skipSpace();

            if (peek() != '<' || ! readStartTag())
                return {};

            while (! open.empty())
            {
                const auto c = peek();

                if (c == '<')
                {
                    if (! (peek (1) == '/' ? readEndTag() : readStartTag()))
                        return {};
                }
                else if (c == '&')
                {
                    if (! readReference())
                        return {};
                }
                else if (p != end && isPlainCharacter (c))
                {
                    ++p;
                }
                else
                {
                    return {};
                }
            }

            skipSpace();

            if (p != end)
                return {};

            return shape;
        }

    private:
        const char* p;
        const char* const end;
        const StateXmlLimits& limits;
        std::vector<std::string_view> open;

        // Every name seen so far, with the number of the last element that has an attribute of
        // that name (0 for none). Elements are numbered from 1 as they start.
        std::unordered_map<std::string_view, int> names;
        int numAttributes = 0;

        StateXmlScreen::Shape shape;

        char peek (size_t ahead = 0) const noexcept
        {
            return (size_t) (end - p) > ahead ? p[ahead] : 0;
        }

        bool skip (std::string_view literal) noexcept
        {
            if ((size_t) (end - p) < literal.size() || std::memcmp (p, literal.data(), literal.size()) != 0)
                return false;

            p += literal.size();
            return true;
        }

        /** True when at least one whitespace character was skipped. */
        bool skipSpace() noexcept
        {
            const auto* start = p;

            while (p != end && isSpace (*p))
                ++p;

            return p != start;
        }

        std::string_view readName() noexcept
        {
            const auto* start = p;

            if (p != end && isNameStart (*p))
                while (p != end && isNameChar (*p))
                    ++p;

            return { start, (size_t) (p - start) };
        }

        /** A name, counted among the different ones: each becomes an identifier in JUCE's string
            pool, so their number is what the pool grows by. Nothing when there are too many. */
        int* countName (std::string_view name)
        {
            const auto [entry, isNew] = names.try_emplace (name, 0);
            return isNew && (int) names.size() > limits.maxDistinctNames ? nullptr : &entry->second;
        }

        /** A name that the element being read has no attribute of yet. */
        bool isNewToThisElement (std::string_view name)
        {
            auto* lastElement = countName (name);

            if (lastElement == nullptr || *lastElement == shape.numElements)
                return false;

            *lastElement = shape.numElements;
            return true;
        }

        /** An attribute name of the element being read: one that it has not had yet, also as the
            property that "base64:" makes of it, and within the limits. */
        bool addAttribute (std::string_view name)
        {
            if (name.empty() || ++numAttributes > limits.maxAttributesPerElement || ! isNewToThisElement (name))
                return false;

            return name.substr (0, binaryPrefix.size()) != binaryPrefix
                || isNewToThisElement (name.substr (binaryPrefix.size()));
        }

        bool readEquals() noexcept
        {
            skipSpace();

            if (! skip ("="))
                return false;

            skipSpace();
            return true;
        }

        /** '&' and one of the references the grammar allows. */
        bool readReference() noexcept
        {
            ++p;

            for (const auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                if (skip (entity))
                    return true;

            if (! skip ("#"))
                return false;

            // The parser appends whatever code a reference gives as one character; a value outside
            // Unicode would be encoded into bytes that are not UTF-8, and 0 would cut the text.
            const bool hex = skip ("x");
            const int maxDigits = hex ? 6 : 7;
            std::uint32_t value = 0;
            int numDigits = 0;

            for (int digit; (digit = digitValue (peek(), hex)) >= 0; ++p)
            {
                if (++numDigits > maxDigits)
                    return false;

                value = value * (hex ? 16u : 10u) + (std::uint32_t) digit;
            }

            return numDigits > 0 && value >= 1 && value <= 0x10ffff && skip (";");
        }

        bool readAttributeValue() noexcept
        {
            const auto quote = peek();

            if (quote != '"' && quote != '\'')
                return false;

            // JUCE's parser regrows the value by a few bytes for each reference, so its time
            // grows with the square of the value's length.
            int length = 0;

            for (++p;;)
            {
                const auto c = peek();

                if (p == end || c == '<')
                    return false;

                if (c == quote)
                {
                    ++p;
                    return true;
                }

                if (c == '&')
                {
                    if (! readReference())
                        return false;

                    ++length;
                }
                else if (isPlainCharacter (c))
                {
                    length += startsCharacter (c) ? 1 : 0;
                    ++p;
                }
                else
                {
                    return false;
                }

                if (length > limits.maxAttributeValueLength)
                    return false;
            }
        }

        bool readStartTag()
        {
            ++p;
            const auto name = readName();
            const auto level = (int) open.size() + 1;

            if (name.empty() || level > limits.maxElementDepth || shape.numElements >= limits.maxElements
                || countName (name) == nullptr)
                return false;

            ++shape.numElements;
            shape.depth = std::max (shape.depth, level);
            numAttributes = 0;

            for (;;)
            {
                const bool spaced = skipSpace();

                if (skip ("/>"))
                    return true;

                if (skip (">"))
                {
                    open.push_back (name);
                    return true;
                }

                if (! spaced || ! addAttribute (readName()) || ! readEquals() || ! readAttributeValue())
                    return false;
            }
        }

        bool readEndTag()
        {
            p += 2;

            if (readName() != open.back())
                return false;

            skipSpace();

            if (! skip (">"))
                return false;

            open.pop_back();
            return true;
        }

        /** A quoted run of the characters that declaration values are made of. */
        bool readDeclarationValue (std::string_view& value) noexcept
        {
            const auto quote = peek();

            if (quote != '"' && quote != '\'')
                return false;

            const auto* start = ++p;

            while (p != end && (isNameChar (*p) && *p != ':'))
                ++p;

            value = { start, (size_t) (p - start) };
            return skip (std::string_view (&quote, 1));
        }

        bool readDeclaration() noexcept
        {
            if (! skip ("<?xml"))
                return true;

            std::string_view value;

            if (! skipSpace() || ! skip ("version") || ! readEquals() || ! readDeclarationValue (value)
                || value.size() < 3 || value.substr (0, 2) != "1."
                || value.find_first_not_of ("0123456789", 2) != std::string_view::npos)
                return false;

            bool spaced = skipSpace();

            if (spaced && skip ("encoding"))
            {
                if (! readEquals() || ! readDeclarationValue (value) || ! equalsIgnoringAsciiCase (value, "UTF-8"))
                    return false;

                spaced = skipSpace();
            }

            if (spaced && skip ("standalone"))
            {
                if (! readEquals() || ! readDeclarationValue (value) || (value != "yes" && value != "no"))
                    return false;

                skipSpace();
            }

            return skip ("?>");
        }
    };
} // namespace

std::optional<StateXmlScreen::Shape> StateXmlScreen::screen (const char* text, size_t numBytes, const StateXmlLimits& limits)
{
    if (text == nullptr || numBytes > limits.maxTextBytes || limits.maxElementDepth < 1)
        return {};

    return Screen (text, numBytes, limits).run();
}
