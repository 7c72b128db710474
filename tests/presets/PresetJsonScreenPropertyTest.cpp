// The preset files' JSON screen against JUCE's own JSON parser: for many generated documents,
// every one that the screen lets through must parse promptly, nest no deeper than the limit and
// do nothing undefined on the way. JUCE's parser runs in a sanitized child process (see
// JsonParseProbe.cpp) under a time limit.
//
// BQ_PROPERTY_SEED and BQ_PROPERTY_DOCUMENTS change the seed and the number of documents.
#include "BrindlowPresetManager.h"
#include "ChildProcess.h"
#include "FactoryPresets.h"
#include "ParameterIDs.h"
#include "ParameterTreeHolder.h"
#include "PresetJsonScreen.h"
#include "ScopedTestHome.h"
#include "Utf8Validation.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
const int depthLimit = PresetFileLimits().maxNestingDepth;

//==============================================================================
/** How one run of the probe went. */
struct ProbeRun
{
    ChildProcess::Outcome outcome;
    std::vector<int> depths;
    std::string output; /**< what it wrote to stdout and stderr: the sanitizers' reports */

    bool succeeded() const { return outcome.succeeded(); }
    std::string describe() const { return outcome.describe(); }
};

/** Parses the documents in a child process with JUCE's parser, killing it after the timeout. */
ProbeRun runProbe (const std::vector<std::string>& documents, std::chrono::seconds timeout)
{
    const juce::TemporaryFile input (".json"), results (".txt");

    {
        std::ofstream out (input.getFile().getFullPathName().toStdString(), std::ios::binary);

        for (const auto& document : documents)
            out << document.size() << '\n' << document;
    }

    const auto probe = std::string (BQ_JSON_PARSE_PROBE);
    const auto resultsPath = results.getFile().getFullPathName().toStdString();
    auto child = ChildProcess::start ({probe, input.getFile().getFullPathName().toStdString(), resultsPath});

    ProbeRun run;
    run.outcome = child.waitForExit (timeout);
    run.output = child.getOutput();

    if (run.outcome.started && ! run.outcome.timedOut)
    {
        std::ifstream in (resultsPath);

        for (int depth = 0; in >> depth;)
            run.depths.push_back (depth);
    }

    return run;
}

/** What the preset reader decides before JUCE's parser sees a file's text. */
bool readerAccepts (const std::string& document)
{
    return Utf8Validation::isValidUtf8 (reinterpret_cast<const unsigned char*> (document.data()), document.size()) &&
           PresetJsonScreen::isSafeToParse (juce::String::fromUTF8 (document.data(), (int)document.size()));
}

std::string printable (const std::string& document)
{
    constexpr size_t shown = 600;
    auto text = document.substr (0, shown);

    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';

    return text + (document.size() > shown ? "... (" + std::to_string (document.size()) + " bytes)" : "");
}

//==============================================================================
/**
    Documents aimed at the places where the screen and JUCE's parser could disagree: real preset
    files cut and spliced, nesting near the limit and behind strings of either quote, escapes,
    long and odd numbers, lone minus signs, comments, and non-ASCII whitespace.
*/
class DocumentGenerator
{
public:
    DocumentGenerator (std::uint64_t seed, std::vector<std::string> realFiles)
        : random (seed), presetFiles (std::move (realFiles))
    {
    }

    std::string next()
    {
        // A tame document is valid JSON whose numbers sit at or just inside the digit limits,
        // so that it reaches the parser whole; wild parts go past the limits and break syntax.
        tame = chance (60);

        switch (below (7))
        {
        case 0:
        case 1:
            return mutate (presetFiles[below (presetFiles.size())]);
        case 2:
            return value (spineDepth());
        case 3:
            return mutate (value (spineDepth()));
        case 4:
            return hiddenNesting();
        default:
            tame = false;
            return fragmentSoup();
        }
    }

private:
    size_t below (size_t n) { return n == 0 ? 0 : (size_t)(random() % n); }
    bool chance (int percent) { return (int)below (100) < percent; }

    template <typename T, size_t n> const T& pick (const T (&options)[n]) { return options[below (n)]; }

    std::string digits (size_t count, bool firstNonZero)
    {
        std::string text;

        for (size_t i = 0; i < count; ++i)
            text += (char)((i == 0 && firstNonZero ? '1' + below (9) : '0' + below (10)));

        return text;
    }

    /** A tame number has up to the limits' digits and a well-formed minus sign; a wild one may
        have more, or a minus sign followed by anything. */
    std::string number()
    {
        std::string text;

        if (chance (30))
            text += tame || chance (80) ? "-" : pick ({"- ", "-\n", "--", "-\t", "-}", "-"});

        if (chance (20))
            text.append (below (25), '0');

        const auto integerDigits = chance (50) ? below (4) : below (tame ? 19 : 26);
        text += integerDigits == 0 ? (tame || chance (95) ? "0" : "") : digits (integerDigits, true);

        if (chance (50))
            text += "." + digits (below (30), false);

        if (chance (40))
        {
            text += chance (50) ? "e" : "E";

            if (chance (60))
                text += chance (50) ? "-" : "+";

            if (chance (20))
                text.append (below (12), '0');

            const auto exponentDigits = chance (40) ? below (4) : below (tame ? 10 : 14);
            text += digits (juce::jmax ((size_t)(tame ? 1 : 0), exponentDigits), true);
        }

        return text;
    }

    /** A string in either quote, holding brackets, quotes and escapes. A tame one is always
        well-formed; a wild one may hold broken escapes or lack its closing quote. */
    std::string stringLiteral()
    {
        static const char* const pieces[] = {"abc",
                                             " ",
                                             "[",
                                             "{",
                                             "]",
                                             "}",
                                             "[[[[[[[[",
                                             "{\"a\": [",
                                             "\\\"",
                                             "\\'",
                                             "\\\\",
                                             "\\u0022",
                                             "\\u0027",
                                             "\\u005c",
                                             "\\ud83d\\ude00",
                                             "\\n",
                                             "\\/",
                                             "'",
                                             "\"",
                                             "-",
                                             "1e99999999999",
                                             "99999999999999999999",
                                             "\xc3\xa9",
                                             "\xf0\x9f\x98\x80"};
        static const char* const brokenPieces[] = {"\\", "\\u", "\\ud800", "\\u12"};

        const char quote = chance (70) ? '"' : '\'';
        std::string text (1, quote);

        for (auto n = below (8); n-- > 0;)
        {
            const std::string piece = !tame && chance (10) ? pick (brokenPieces) : pick (pieces);

            if (piece.size() == 1 && piece[0] == quote)
                continue; // would end the string early; fragments do that on purpose elsewhere

            text += piece;
        }

        if (tame || chance (95))
            text += quote;

        return text;
    }

    std::string scalar()
    {
        switch (below (4))
        {
        case 0:
        case 1:
            return number();
        case 2:
            return stringLiteral();
        default:
            return tame ? pick ({"true", "false", "null"}) : pick ({"true", "nan", "inf", "NaN", "Infinity", "nul"});
        }
    }

    std::string key()
    {
        if (tame || chance (95))
            return std::string ("\"") + pick ({"a", "mix_dry", "lane1_decay", "k", "[[{", "\\\"]"}) + "\"";

        return stringLiteral();
    }

    /** Mostly right around the limit, sometimes anywhere below or a little above it. */
    int spineDepth() { return chance (50) ? depthLimit - 6 + (int)below (13) : (int)below (depthLimit + 16); }

    /** A value that nests exactly `depth` levels along one spine, with shallow siblings. */
    std::string value (int depth)
    {
        if (depth <= 0)
            return scalar();

        const bool isObject = chance (50);
        std::string text = isObject ? "{" : "[";
        const auto members = 1 + below (3);
        const auto spine = below (members);

        for (size_t i = 0; i < members; ++i)
        {
            if (i > 0)
                text += tame || chance (97) ? ", " : pick ({" ", ",,", "; "});

            if (isObject)
                text += key() + (tame || chance (97) ? ": " : " ");

            text += i == spine ? value (depth - 1) : (chance (80) ? scalar() : value ((int)below (3)));
        }

        return text + (isObject ? "}" : "]");
    }

    std::string bracketRun()
    {
        const auto opener = pick ({"[", "{\"k\": ", "{'k': ", "[{\"a\": ", "{\"a\":["});
        std::string text;

        for (auto n = chance (70) ? below (depthLimit + 20) : below (400); n-- > 0;)
            text += opener;

        return text;
    }

    std::string fragment()
    {
        switch (below (6))
        {
        case 0:
            return number();
        case 1:
            return stringLiteral();
        case 2:
            return bracketRun();
        default:
            return pick ({"[",
                          "{",
                          "]",
                          "}",
                          "\"",
                          "'",
                          "\\",
                          "\\\"",
                          "\\'",
                          "\\\\",
                          "\\u",
                          "\\u00",
                          "\\ud800",
                          "\\uZZZZ",
                          "-",
                          "- ",
                          "-\n",
                          "+",
                          ".",
                          "e",
                          "E",
                          "e+",
                          "e-",
                          ":",
                          ",",
                          " ",
                          "\t",
                          "\n",
                          "\r\n",
                          "\xc2\xa0",
                          "\xe2\x80\x83",
                          "\xe3\x80\x80",
                          "\xe2\x80\xa8",
                          "//",
                          "/*",
                          "*/",
                          "# ",
                          "true",
                          "false",
                          "null",
                          "nan",
                          "inf",
                          "\xc3\xa9",
                          "\xf0\x9f\x98\x80",
                          "0",
                          "00000000000000000000",
                          "\"\"",
                          "''"});
        }
    }

    /** Nesting that follows a string the screen could misread: if it ended the string one
        character too early or too late, it would count the brackets wrongly. The tame ones are
        valid documents, closed again, so their depth is seen in the parsed result. */
    std::string hiddenNesting()
    {
        static const char* const validHiders[] = {"\"\\\"\"",     "'\\''",    "\"'\"",       "'\"'",
                                                  "\"\\\\\"",     "'\\\\'",   "\"\\u0022\"", "'\\u0027'",
                                                  "\"\\\\\\\"\"", "\"]]}}\"", "'[[{{'"};
        static const char* const brokenHiders[] = {"\"\\\"", "'\\'", "\"", "'", "\"\\u00\""};

        const bool inObject = chance (50);
        std::string text = inObject ? "{\"a\": " : "[";
        text += tame ? pick (validHiders) : pick (brokenHiders);
        text += inObject ? ", \"b\": " : ", ";

        const auto depth = chance (80) ? depthLimit - 6 + (int)below (12) : (int)below (5000);
        std::string closers;

        for (int i = 0; i < depth; ++i)
        {
            const bool isArray = chance (50);
            text += isArray ? "[" : "{\"c\": ";
            closers.insert (closers.begin(), isArray ? ']' : '}');
        }

        text += scalar() + closers + (inObject ? "}" : "]");
        return chance (30) ? mutate (text) : text;
    }

    std::string fragmentSoup()
    {
        std::string text = chance (50) ? "{" : "[";

        for (auto n = 5 + below (60); n-- > 0;)
            text += fragment();

        return text;
    }

    /** A position that does not split a UTF-8 sequence. */
    size_t boundary (const std::string& text)
    {
        auto position = below (text.size() + 1);

        while (position < text.size() && ((unsigned char)text[position] & 0xc0) == 0x80)
            ++position;

        return position;
    }

    std::string mutate (std::string text)
    {
        for (auto n = 1 + below (5); n-- > 0;)
        {
            const auto from = boundary (text);
            const auto to = juce::jmin (text.size(), from + below (40));
            auto end = to;

            while (end < text.size() && ((unsigned char)text[end] & 0xc0) == 0x80)
                ++end;

            switch (below (7))
            {
            case 5: // cut short, as a file whose writing was interrupted
                text.erase (from);
                break;
            case 6: // cut short, with something at the very end
                text.erase (from);
                text += fragment();
                break;
            case 0:
                text.insert (from, fragment());
                break;
            case 1:
                text.erase (from, end - from);
                break;
            case 2:
                text.replace (from, end - from, fragment());
                break;
            case 3:
                text.insert (boundary (text), text.substr (from, end - from));
                break;
            default:
                text.insert (from, bracketRun());
                break;
            }
        }

        return text;
    }

    std::mt19937_64 random;
    std::vector<std::string> presetFiles;
    bool tame = true;
};

/** Real preset files as the plug-in writes them: the fifteen factory files and two user files. */
std::vector<std::string> writeRealPresetFiles()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const ScopedTestHome home;
    ParameterTreeHolder processor;
    BrindlowPresetManager manager (processor.parameters, "B-Quillabrent");

    manager.initializeFactoryPresets (createFactoryPresets());
    manager.savePreset ("Default values");

    juce::Random random (11);

    for (const auto& id : ParameterIDs::getAllIds())
        processor.parameters.getParameter (id)->setValueNotifyingHost (random.nextFloat());

    manager.savePreset ("Random values");

    std::vector<std::string> files;

    for (const auto& folder : {manager.getFactoryDirectory(), manager.getUserDirectory()})
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
            files.push_back (file.loadFileAsString().toStdString());

    return files;
}

std::uint64_t environmentNumber (const char* name, std::uint64_t fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::strtoull (text, nullptr, 10) : fallback;
}

//==============================================================================
/**
    Valid JSON aimed at the limits on members and on nesting: objects and arrays around both, with
    keys and string values (in either quote) that hold colons, brackets and escaped quotes, which
    must not count. Each document comes with the number of members and the depth it was written
    with.
*/
class LimitGenerator
{
public:
    struct Document
    {
        std::string text;
        int members = 0;
        int depth = 0;
        bool repeatsAKey = false;
    };

    LimitGenerator (std::uint64_t seed, const PresetFileLimits& limitsToUse) : random (seed), limits (limitsToUse) {}

    Document next (bool aimAtMembers)
    {
        Document document;
        int keyNumber = 0;
        const auto near = [this] (int limit) { return std::max (1, limit - 1 + (int)below (3)); };

        if (aimAtMembers)
        {
            // The file's own members, then as many in "parameters" as bring the total near the limit.
            const auto wanted = near (limits.maxMembers);
            std::string parameters;

            for (int n = std::max (0, wanted - 3); --n >= 0;)
            {
                // Now and then a key again: it counts as a member of its own.
                const bool again = keyNumber > 0 && chance (2);
                document.repeatsAKey = document.repeatsAKey || again;
                parameters += (parameters.empty() ? "" : ", ") + key (again ? keyNumber - 1 : keyNumber++) + ": " + scalar();
            }

            // An array beside "parameters" adds a level no deeper than it, and no members.
            const auto version = chance (30) ? "[" + scalar() + ", " + scalar() + "]" : scalar();
            document.text = "{\"parameters\": {" + parameters + "}, \"version\": " + version + ", \"plugin\": " + scalar() + "}";
            document.members = std::max (0, wanted - 3) + 3;
            document.depth = 2;
            return document;
        }

        // Nesting along one spine, in objects or arrays, each object with a few members.
        const auto levels = near (limits.maxNestingDepth);
        std::string closers;

        for (int level = 0; level < levels; ++level)
        {
            if (chance (50))
            {
                document.text += "[" + std::string (chance (50) ? scalar() + ", " : "");
                closers.insert (0, "]");
            }
            else
            {
                const auto siblings = (int)below (2);

                for (int n = 0; n < siblings; ++n)
                    document.text += std::string (n == 0 ? "{" : "") + key (keyNumber++) + ": " + scalar() + ", ";

                document.text += std::string (siblings == 0 ? "{" : "") + key (keyNumber++) + ": ";
                document.members += siblings + 1;
                closers.insert (0, "}");
            }
        }

        document.text += scalar() + closers;
        document.depth = levels;
        return document;
    }

private:
    size_t below (size_t n) { return n == 0 ? 0 : (size_t)(random() % n); }
    bool chance (int percent) { return (int)below (100) < percent; }

    std::string pick (std::initializer_list<const char*> options) { return *(options.begin() + below (options.size())); }

    /** A key of its own for each number, holding what could be taken for structure. */
    std::string key (int number)
    {
        return "\"" + pick ({"k", "a:b", "{:", "[:]", "\\\":", "\\u003a", "x\\\\"}) + std::to_string (number) + "\"";
    }

    std::string scalar()
    {
        switch (below (4))
        {
        case 0:
            return pick ({"0.5", "-1.25e-3", "1", "0.899999976158142", "true", "false", "null"});
        case 1:
            return "'" + pick ({"a:b", "{\"k\": 1}", "[:]", "\\':", "\""}) + "'";
        default:
            return "\"" + pick ({"", "plain", "a: b, c: d", "{\\\"k\\\": [1]}", "'", ":"}) + "\"";
        }
    }

    std::mt19937_64 random;
    const PresetFileLimits limits;
};

/** Members of every object in a parsed value, and its depth. */
void measure (const juce::var& value, int level, int& members, int& depth)
{
    if (auto* array = value.getArray())
    {
        depth = juce::jmax (depth, level);

        for (const auto& element : *array)
            measure (element, level + 1, members, depth);
    }
    else if (auto* object = value.getDynamicObject())
    {
        depth = juce::jmax (depth, level);
        members += object->getProperties().size();

        for (const auto& member : object->getProperties())
            measure (member.value, level + 1, members, depth);
    }
}

TEST (PresetJsonScreenProperty, MembersAndNestingDecideTheVerdictAsTheRuleSays)
{
    // Small limits, so that many documents cross them; then the plug-in's own, on fewer.
    PresetFileLimits small;
    small.maxMembers = 12;
    small.maxNestingDepth = 5;

    const std::pair<PresetFileLimits, int> runs[] = {{small, 3000}, {PresetFileLimits(), 30}};
    std::uint64_t seed = 20250614;

    for (const auto& [limits, count] : runs)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + ", limit of " + std::to_string (limits.maxMembers) + " members");
        LimitGenerator generator (seed++, limits);
        int accepted[2] = {}, refused[2] = {};

        for (int i = 0; i < count; ++i)
        {
            for (const bool aimAtMembers : {true, false})
            {
                const auto document = generator.next (aimAtMembers);
                const auto text = juce::String::fromUTF8 (document.text.data(), (int)document.text.size());

                // The document is what the generator says it wrote, as JUCE's parser reads it.
                const auto parsed = juce::JSON::parse (text);
                ASSERT_TRUE (parsed.isObject() || parsed.isArray()) << printable (document.text);
                int members = 0, depth = 0;
                measure (parsed, 1, members, depth);
                ASSERT_EQ (depth, document.depth) << printable (document.text);

                if (!document.repeatsAKey)
                {
                    ASSERT_EQ (members, document.members) << printable (document.text);
                }

                const bool expected = document.members <= limits.maxMembers && document.depth <= limits.maxNestingDepth;
                const bool verdict = PresetJsonScreen::isSafeToParse (text, limits);
                ASSERT_EQ (verdict, expected) << document.members << " members, depth " << document.depth << ":\n"
                                              << printable (document.text);

                ++(verdict ? accepted : refused)[aimAtMembers ? 0 : 1];
            }
        }

        // Both aims must land on both sides of the screen for the property to say much.
        for (int aim = 0; aim < 2; ++aim)
        {
            EXPECT_GT (accepted[aim], 0) << aim;
            EXPECT_GT (refused[aim], 0) << aim;
        }
    }
}

//==============================================================================
/** The probe must catch what the screen exists for, or the property test below could never fail. */
TEST (PresetJsonScreenProperty, ProbeCatchesWhatTheScreenRefuses)
{
    struct Case
    {
        const char* fault;
        std::string document;
    };

    const std::vector<Case> cases{
        {"64-bit integer overflow", "{\"a\": 99999999999999999999}"},
        {"64-bit integer overflow before an exponent", "{\"a\": 18446744073709551616e-19}"},
        {"one level too deep", std::string ((size_t)depthLimit + 1, '[') + std::string ((size_t)depthLimit + 1, ']')},
        {"stack overflow", std::string (1000000, '[')},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        EXPECT_FALSE (readerAccepts (c.document));

        const auto run = runProbe ({c.document}, std::chrono::seconds (60));
        const bool tooDeep = run.succeeded() && !run.depths.empty() && run.depths[0] > depthLimit;
        EXPECT_TRUE (!run.succeeded() || tooDeep) << run.describe() << "\n" << run.output;
    }

    // A minus sign at the very end makes the parser read past the text. Whether that leaves the
    // allocation depends on the text's length, so try a few.
    std::vector<std::string> lonelyMinus;

    for (const auto* tail : {"-", " -", "  -", "   -"})
    {
        lonelyMinus.push_back (std::string ("{\"a\":") + tail);
        EXPECT_FALSE (readerAccepts (lonelyMinus.back()));
    }

    int caught = 0;

    for (const auto& document : lonelyMinus)
        caught += runProbe ({document}, std::chrono::seconds (60)).succeeded() ? 0 : 1;

    EXPECT_GT (caught, 0) << "no read past the text was seen";

    // And it passes what is fine, exponents of any length among it. The screen still refuses
    // those, as numbers that no preset holds.
    const std::string longExponents[] = {"{\"a\": 1e99999999999}", "{\"a\": [5e-4294967295, -1e2147483648]}"};

    for (const auto& document : longExponents)
        EXPECT_FALSE (readerAccepts (document)) << document;

    const auto fine = runProbe ({"{\"a\": [1, -2.5e-3, \"x\"]}", "[]", "not json", longExponents[0], longExponents[1]},
                                std::chrono::seconds (60));
    ASSERT_TRUE (fine.succeeded()) << fine.describe() << "\n" << fine.output;
    EXPECT_EQ (fine.depths, (std::vector<int>{2, 1, 0, 1, 2}));
}

TEST (PresetJsonScreenProperty, EveryAcceptedDocumentParsesSafelyAndShallowly)
{
    const auto seed = environmentNumber ("BQ_PROPERTY_SEED", 20240917);
    const auto count = environmentNumber ("BQ_PROPERTY_DOCUMENTS", 12000);
    SCOPED_TRACE ("seed " + std::to_string (seed) + " (BQ_PROPERTY_SEED)");

    const auto realFiles = writeRealPresetFiles();
    ASSERT_EQ (realFiles.size(), 17u);

    DocumentGenerator generator (seed, realFiles);
    std::vector<std::string> accepted;
    size_t refused = 0;

    for (std::uint64_t i = 0; i < count; ++i)
    {
        auto document = generator.next();

        if (readerAccepts (document))
            accepted.push_back (std::move (document));
        else
            ++refused;
    }

    // The real files themselves, unchanged, must pass too.
    for (const auto& file : realFiles)
        ASSERT_TRUE (readerAccepts (file)) << printable (file);

    accepted.insert (accepted.end(), realFiles.begin(), realFiles.end());

    // Neither side may be trivial, or the generator has stopped probing the boundary.
    ASSERT_GT (refused, count / 10);
    ASSERT_GT (accepted.size(), count / 10);

    constexpr size_t batchSize = 1000;
    int deepest = 0;

    for (size_t first = 0; first < accepted.size(); first += batchSize)
    {
        const std::vector<std::string> batch (accepted.begin() + (std::ptrdiff_t)first,
                                              accepted.begin() +
                                                  (std::ptrdiff_t)juce::jmin (accepted.size(), first + batchSize));
        const auto run = runProbe (batch, std::chrono::seconds (60));

        // The probe writes each result as soon as it has it, so the count names the culprit.
        const auto done = run.depths.size();
        ASSERT_TRUE (run.succeeded()) << run.describe() << " on accepted document " << first + done << ":\n"
                                      << (done < batch.size() ? printable (batch[done]) : std::string()) << "\n"
                                      << run.output;
        ASSERT_EQ (done, batch.size());

        for (size_t i = 0; i < done; ++i)
        {
            ASSERT_LE (run.depths[i], depthLimit) << printable (batch[i]);
            deepest = juce::jmax (deepest, run.depths[i]);
        }
    }

    // Documents right at the limit were among those parsed.
    EXPECT_EQ (deepest, depthLimit);

    std::cout << "[ property ] " << count << " documents, " << accepted.size() - realFiles.size() << " accepted, "
              << refused << " refused, seed " << seed << std::endl;
}
} // namespace
