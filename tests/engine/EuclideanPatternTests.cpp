// The Euclidean generator: its published table, every valid pair, and the edges.

#include "RepeatLane.h"

#include <gtest/gtest.h>

namespace
{
// The generator always fills all 16 entries, so the string is always 16 characters long, whatever
// the value of steps.
std::string generate (int pulses, int steps)
{
    bool pattern[16];
    RepeatLane::generateEuclideanPattern (pulses, steps, pattern);

    std::string text;

    for (auto on : pattern)
        text += on ? '1' : '0';

    return text;
}

// Expected patterns list only their steps; padding compares them against the full storage. For
// example, "10100" gains eleven zeros, and an empty pattern becomes sixteen zeros, meaning no
// pulses at all.
std::string padTo16 (std::string s)
{
    s.resize (16, '0');
    return s;
}

struct PatternCase
{
    int pulses, steps;
    const char* pattern;
};

// Lets the test framework print a case as, for example, 3_over_8 instead of its raw bytes.
void PrintTo (const PatternCase& c, std::ostream* os)
{
    *os << c.pulses << "_over_" << c.steps;
}
} // namespace

class EuclideanTable : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P (EuclideanTable, GivesThePublishedPattern)
{
    const auto& c = GetParam();
    EXPECT_EQ (generate (c.pulses, c.steps), padTo16 (c.pattern));
}

// Besides the table proper, the edge cases show that pulses at or above steps fill every step (16
// over 7 gives seven ones), and that zero or negative counts give no pulses at all.
INSTANTIATE_TEST_SUITE_P (
    Engine, EuclideanTable,
    ::testing::Values (PatternCase{2, 5, "10100"}, PatternCase{3, 4, "1110"}, PatternCase{3, 8, "10010010"},
                       PatternCase{5, 8, "10110110"}, PatternCase{2, 8, "10001000"}, PatternCase{7, 8, "11111110"},
                       PatternCase{5, 12, "100101001010"}, PatternCase{1, 16, "1000000000000000"},
                       PatternCase{3, 16, "1000010000100000"}, PatternCase{4, 16, "1000100010001000"},
                       PatternCase{5, 16, "1001001001001000"}, PatternCase{6, 16, "1001010010010100"},
                       PatternCase{7, 16, "1001010100101010"}, PatternCase{8, 16, "1010101010101010"},
                       PatternCase{9, 16, "1011010101101010"}, PatternCase{11, 16, "1011011011011011"},
                       PatternCase{13, 16, "1011110111101111"}, PatternCase{15, 16, "1111111111111110"},
                       PatternCase{5, 5, "11111"}, PatternCase{16, 7, "1111111"}, PatternCase{16, 2, "11"},
                       PatternCase{16, 16, "1111111111111111"}, PatternCase{0, 8, ""}, PatternCase{4, 0, ""},
                       PatternCase{-3, 8, ""}, PatternCase{3, -8, ""}),
    [] (const auto& testInfo)
    {
        // Test names cannot contain a minus sign, so -3 over 8 is named minus3_over_8.
        const auto number = [] (int n) { return n < 0 ? "minus" + std::to_string (-n) : std::to_string (n); };
        return number (testInfo.param.pulses) + "_over_" + number (testInfo.param.steps);
    });

TEST (EuclideanGenerator, EveryValidPairSpreadsItsPulsesFromStepZero)
{
    int pairs = 0;

    // Covers every pair with 1 <= pulses < steps for steps 2 to 16, that is 1 + 2 + ... + 15 = 120
    // pairs, which the count at the end checks.
    for (int steps = 2; steps <= 16; ++steps)
    {
        for (int pulses = 1; pulses < steps; ++pulses)
        {
            const auto pattern = generate (pulses, steps);
            ++pairs;

            // The pattern starts on step 0, holds exactly as many pulses as asked within its
            // steps, and has no pulse past them.
            EXPECT_EQ (pattern[0], '1') << pulses << "/" << steps;
            EXPECT_EQ (std::count (pattern.begin(), pattern.begin() + steps, '1'), pulses) << pulses << "/" << steps;
            EXPECT_EQ (pattern.find ('1', (size_t)steps), std::string::npos) << pulses << "/" << steps;

            // Evenly spread: the gaps between neighbouring pulses (around the cycle)
            // differ by at most one step.
            std::vector<int> onsets;

            for (int i = 0; i < steps; ++i)
                if (pattern[(size_t)i] == '1')
                    onsets.push_back (i);

            int shortest = steps, longest = 0;

            for (size_t i = 0; i < onsets.size(); ++i)
            {
                // The last gap wraps around the cycle: for 3 over 8, "10010010" has onsets 0, 3
                // and 6, giving gaps 3, 3 and 8 - 6 = 2, a spread of 1.
                const auto next = i + 1 < onsets.size() ? onsets[i + 1] : onsets[0] + steps;
                shortest = std::min (shortest, next - onsets[i]);
                longest = std::max (longest, next - onsets[i]);
            }

            EXPECT_LE (longest - shortest, 1) << pulses << "/" << steps << " " << pattern;
        }
    }

    EXPECT_EQ (pairs, 120);
}

// For example, 3 over 4 must give "1110".
TEST (EuclideanGenerator, OneStepShortOfFullIsPulsesThenARest)
{
    for (int steps = 2; steps <= 16; ++steps)
        EXPECT_EQ (generate (steps - 1, steps), padTo16 (std::string ((size_t)steps - 1, '1') + "0"));
}

// Both steps above 16 and pulses above steps stay within the 16 entries.
TEST (EuclideanGenerator, StepsBeyondItsStorageStayWithinSixteenEntries)
{
    // Outside the lane's clamped range, but a direct caller must not run past the
    // generator's fixed storage.
    EXPECT_EQ (generate (3, 40).size(), 16u);
    // Thirty pulses over twenty steps fill all sixteen stored entries.
    EXPECT_EQ (generate (30, 20), std::string (16, '1'));
}
