#pragma once

#include "FolderCreation.h"

#include <juce_core/juce_core.h>

#include <iostream>

/**
    What a table writer's builder gives back: the table and a few words on what it holds (for the
    closing line, "wrote <summary> to <file>"), or why there is no table.
*/
struct JsonTable
{
    static JsonTable failed (const juce::String& reason) { return { {}, {}, reason }; }

    juce::var content;
    juce::String summary;
    juce::String error;
};

/** Writes the text to a hidden file beside the target and renames it over the target only when
    every byte was written; File::replaceWithText renames even after a failed write. */
inline bool writeReplacing (const juce::File& target, const juce::String& text)
{
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen() || ! out.writeText (text, false, false, nullptr))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

/**
    The whole main() of a program that writes a table of the plug-in's own facts as JSON for the
    page tests:

        <programName> <output.json>

    The path may be relative to the working folder; its folder is created, also when another
    program creates it at the same moment (the page tests' tables share one). buildTable() runs only
    once the folder exists. The table is written under a temporary name and then renamed, so a
    reader sees the whole table or none. Exit codes: 0 written, 1 the table or the file could not
    be made (the reason goes to stderr), 2 wrong usage.

    Needs FolderCreation: link bq_presets next to bq_test_support.
*/
template <typename BuildTable>
int runJsonTableWriter (int argc, char* argv[], const char* programName, juce::JSON::Spacing spacing, BuildTable&& buildTable)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << programName << " <output.json>" << std::endl;
        return 2;
    }

    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    if (const auto created = FolderCreation::createFolder (target.getParentDirectory()); created.failed())
    {
        std::cerr << "cannot create " << target.getParentDirectory().getFullPathName() << " ("
                  << created.getErrorMessage() << ")" << std::endl;
        return 1;
    }

    const JsonTable table = buildTable();

    if (table.error.isNotEmpty())
    {
        std::cerr << table.error << std::endl;
        return 1;
    }

    const auto options = juce::JSON::FormatOptions{}.withSpacing (spacing);

    if (! writeReplacing (target, juce::JSON::toString (table.content, options) + "\n"))
    {
        std::cerr << "cannot write " << target.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << "wrote " << table.summary << " to " << target.getFullPathName() << std::endl;
    return 0;
}
