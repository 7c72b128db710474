#include "StateXmlScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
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

    class Screen
    {
    public:
        Screen (const char* text, size_t numBytes, int maxDepthToUse)
            : p (text), end (text + numBytes), maxDepth (maxDepthToUse)
        {
            open.reserve ((size_t) maxDepth);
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
        const int maxDepth;
        std::vector<std::string_view> open;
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
                }
                else if (isPlainCharacter (c))
                {
                    ++p;
                }
                else
                {
                    return false;
                }
            }
        }

        bool readStartTag()
        {
            ++p;
            const auto name = readName();
            const auto level = (int) open.size() + 1;

            if (name.empty() || level > maxDepth)
                return false;

            ++shape.numElements;
            shape.depth = std::max (shape.depth, level);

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

                if (! spaced || readName().empty() || ! readEquals() || ! readAttributeValue())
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

std::optional<StateXmlScreen::Shape> StateXmlScreen::screen (const char* text, size_t numBytes, int maxDepth)
{
    if (text == nullptr || maxDepth < 1)
        return {};

    return Screen (text, numBytes, maxDepth).run();
}
