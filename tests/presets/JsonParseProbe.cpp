// Hands documents to JUCE's JSON parser, the way the preset manager does, and reports how deeply
// each result nests. The preset screen's property test runs this in a child process under a time
// limit. It is built with AddressSanitizer and UndefinedBehaviorSanitizer, both set to abort, so
// a stack overflow, a read past the text or an integer overflow while parsing ends it at once.
//
//   bq_json_parse_probe <documents> <results>
//
// <documents> holds, for each document, its length in bytes as decimal text and a newline, then
// its bytes. <results> gets one line per parsed document: the nesting depth of the parsed value
// (0 for a failed parse or a scalar), written as soon as the document is done, so a probe that
// dies leaves behind how far it got.
#include <juce_core/juce_core.h>

#include <cstdio>
#include <fstream>
#include <string>

extern "C" const char* __asan_default_options()
{
    // Fresh heap memory reads as the digit '1', so a parser that reads past the end of its text
    // into the rest of the allocation keeps reading digits until it leaves the allocation, where
    // the sanitizer sees it. JUCE's leak detector and singletons are no concern here, and the
    // caller only needs to know that the probe failed, not where: no symbols, which are slow.
    return "detect_leaks=0:malloc_fill_byte=49:max_malloc_fill_size=262144:symbolize=0";
}

namespace
{
int nestingDepth (const juce::var& value)
{
    int deepest = 0;

    if (auto* array = value.getArray())
    {
        for (const auto& element : *array)
            deepest = juce::jmax (deepest, nestingDepth (element));

        return deepest + 1;
    }

    if (auto* object = value.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
            deepest = juce::jmax (deepest, nestingDepth (member.value));

        return deepest + 1;
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <documents> <results>\n", argv[0]);
        return 2;
    }

    std::ifstream documents (argv[1], std::ios::binary);
    auto* results = std::fopen (argv[2], "w");

    if (!documents || results == nullptr)
        return 2;

    std::string line, bytes;

    while (std::getline (documents, line))
    {
        bytes.resize (std::stoul (line));
        documents.read (bytes.data(), (std::streamsize)bytes.size());

        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), (int)bytes.size()));
        std::fprintf (results, "%d\n", nestingDepth (parsed));
        std::fflush (results);
    }

    std::fclose (results);
    return 0;
}
