#pragma once

#include "PresetFileProblem.h"

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

/**
    The file system as the preset manager meets it: a preset folder may hold anything a user, a
    preset pack or another program put there, such as links to devices, named pipes or folders
    named like presets, and file names whose bytes are no UTF-8.
*/
namespace PresetFileAccess
{
/** What a folder entry is, links followed. */
enum class EntryKind
{
    missing, // gone, or a link that leads nowhere
    folder,
    regularFile,
    other // a device, a named pipe, a socket
};

/** A folder entry whose file name is a name followed by the extension. */
struct NamedEntry
{
    juce::String name;
    EntryKind kind;
};

/**
    The entries of a folder (not its subfolders) whose file name is some text followed by the
    extension, matched byte for byte, with that text as the name. Only names that are valid
    UTF-8 and give back exactly the entry's file name when the extension is added are taken,
    so that every name returned leads back to its own entry. An entry that is gone or a link
    that leads nowhere is left out; a missing folder gives none.
*/
std::vector<NamedEntry> findNamedEntries (const juce::File& folder, std::string_view extension);

/** A file's whole content, or why it was not read. */
struct FileContent
{
    juce::MemoryBlock data;

    /** none, notRegularFile, tooLarge or unreadable; the data is empty unless none. */
    PresetFileProblem problem = PresetFileProblem::none;
};

/**
    The whole content of a regular file (links followed) of at most maxBytes; nothing, and why,
    when the path names anything else, cannot be read or holds more. Whatever size the file
    system states, no more than maxBytes + 1 bytes are read, and neither a device nor a named
    pipe is ever read from or waited on, even one put in the file's place while it is being
    opened.
*/
FileContent readRegularFile (const juce::File& file, size_t maxBytes);
} // namespace PresetFileAccess
