#pragma once

#include <string>
#include <vector>

/**
    Preset files right at each of the plug-in's limits on a preset file, and the same files one
    step past it, for the preset tests and the benchmarks. The limits come in as a
    PresetFileLimits, the plug-in's own or smaller ones.

    Every file sets "mix_dry" to markerValue (normalised), so that a test sees at once whether it
    was applied.
*/
namespace PresetsAtTheLimits
{
constexpr float markerValue = 0.25f;

/** A file and the same one a step past a limit. */
struct Case
{
    std::string what;
    std::string atTheLimit;
    std::string pastTheLimit;
};

/** Members of "parameters" that name no parameter, each with a key of its own. */
inline std::string unknownMembers (int count)
{
    std::string members;

    for (int i = 0; i < count; ++i)
        members += ", \"unknown_" + std::to_string (i) + "\": 1.0";

    return members;
}

/** A preset file with the marker and more members in "parameters", and more at its top level.
    It holds four members of its own: "parameters", "mix_dry", "version" and "plugin". */
inline std::string file (const std::string& moreParameters, const std::string& moreMembers = {})
{
    return "{\"parameters\": {\"mix_dry\": 0.25" + moreParameters +
           "}, \"version\": \"1.0.0\", \"plugin\": \"B-Quillabrent\"" + moreMembers + "}";
}

/** The same file of exactly numBytes bytes, made up with a string member (a fifth member). */
inline std::string fileOfSize (const std::string& moreParameters, size_t numBytes)
{
    const auto empty = file (moreParameters, ", \"note\": \"\"");
    return file (moreParameters, ", \"note\": \"" + std::string (numBytes - empty.size(), 'x') + "\"");
}

/** One case for each limit: the largest file the limit lets through, and one more byte, member
    or level. */
template <typename Limits> std::vector<Case> cases (const Limits& limits)
{
    std::vector<Case> result;

    result.push_back (
        {"bytes of the file", fileOfSize ({}, limits.maxFileBytes), fileOfSize ({}, limits.maxFileBytes + 1)});

    result.push_back (
        {"members", file (unknownMembers (limits.maxMembers - 4)), file (unknownMembers (limits.maxMembers - 3))});

    // The file's own object is the first level. A fifth member holds the rest.
    const auto nested = [] (int levels)
    { return ", \"deep\": " + std::string ((size_t)levels, '[') + std::string ((size_t)levels, ']'); };
    result.push_back (
        {"nesting levels", file ({}, nested (limits.maxNestingDepth - 1)), file ({}, nested (limits.maxNestingDepth))});

    return result;
}
} // namespace PresetsAtTheLimits
