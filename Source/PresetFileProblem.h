#pragma once

/** Why a preset file was not applied; none when it was read as a JSON object. Each is decided
    where the file is read, and a load by name logs it. */
enum class PresetFileProblem
{
    none,
    notRegularFile, // a device, a named pipe, a socket
    tooLarge,       // past PresetFileLimits::maxFileBytes
    unreadable,     // the system refused to open or read it
    empty,
    notUtf8,
    unsafeToParse, // past what PresetJsonScreen lets through to JUCE's parser
    notJson,
    notAnObject
};
