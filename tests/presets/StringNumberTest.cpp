// JUCE's reading of a number's text, which a host's typed value (through the parameters' default
// text-to-value functions), a state entry and a preset value all pass through: every text must
// give the number it writes, however long its exponent, and do nothing undefined on the way.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr auto infinity = std::numeric_limits<double>::infinity();

struct Case
{
    std::string text;
    double expected;
};

std::string repeated (char c, size_t count)
{
    return std::string (count, c);
}

/** The text for a failure message: a long one by its start and length. */
std::string shown (const std::string& text)
{
    return text.size() > 60 ? text.substr (0, 30) + "... (" + std::to_string (text.size()) + " characters)" : text;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all{
        // Ordinary numbers, read as always.
        {"0", 0.0},
        {"25", 25.0},
        {"-12", -12.0},
        {" +7.5 st", 7.5},
        {"2.5e-3", 0.0025},
        {"1E+30", 1.0e30},
        {"75e-000000000000000000000000002", 0.75},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1e999", infinity},
        {"-1e400", -infinity},
        {"1e-999", 0.0},

        // Ten-digit exponents, past a 32-bit int, both ways.
        {"1e4294967297", infinity},
        {"1e2147483648", infinity},
        {"-1e4294967296", -infinity},
        {"5e4294967295", infinity},
        {"5e-4294967296", 0.0},
        {"1e-2147483649", 0.0},
        {"-5e-4294967296", 0.0},

        // Exponents of any length saturate, and leading zeros change nothing.
        {"1e" + repeated ('9', 40), infinity},
        {"-2.5e+" + repeated ('9', 40), -infinity},
        {"1e-" + repeated ('9', 40), 0.0},
        {"1e" + repeated ('0', 40) + "2", 100.0},
        {"1e-" + repeated ('0', 40) + "2", 0.01},

        // The mantissa's position counts, not the written exponent alone.
        {"0.001e310", 1.0e307},
        {"0e999", 0.0},
        {"0.0e4294967297", 0.0},
        {"1000e-310", 1.0e-307},
        {"5e-324", std::numeric_limits<double>::denorm_min()},
        {"1" + repeated ('0', 1100), infinity},
        {"1" + repeated ('0', 1100) + "e-1100", 1.0},
        {"1" + repeated ('0', 1100) + "e-4294967296", 0.0},
        {"0." + repeated ('0', 15) + "1e4294967297", infinity},
    };

    return all;
}

TEST (StringNumber, TextGivesTheNumberItWrites)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (shown (c.text));
        const juce::String text (c.text);

        EXPECT_EQ (text.getDoubleValue(), c.expected);
        EXPECT_EQ ((double)juce::var (text), c.expected);
    }
}

/** Whether JSON's parser hands the text to the same reading: a JSON number with a point or an
    exponent, with no more digits before them than its 64-bit integer holds (which the preset
    files' screen sees to). */
bool isReadAsJsonDouble (const std::string& text)
{
    const size_t start = text.front() == '-' ? 1 : 0;
    const auto end = text.find_first_not_of ("0123456789", start);

    return end != std::string::npos && end > start && end - start <= 18 &&
           (text[end] == '.' || text[end] == 'e' || text[end] == 'E') &&
           text.find_first_not_of ("0123456789.eE+-") == std::string::npos;
}

TEST (StringNumber, JsonNumbersGiveTheNumberTheyWrite)
{
    int read = 0;

    for (const auto& c : cases())
    {
        if (!isReadAsJsonDouble (c.text))
            continue;

        SCOPED_TRACE (shown (c.text));
        ++read;
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse ("[" + juce::String (c.text) + "]", parsed).wasOk());
        ASSERT_TRUE (parsed.isArray());
        EXPECT_EQ ((double)parsed[0], c.expected);
    }

    // The ten-digit exponents above, at least, went through the parser.
    EXPECT_GE (read, 7);
}
} // namespace
