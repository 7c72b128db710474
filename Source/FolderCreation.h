#pragma once

#include <juce_core/juce_core.h>

/**
    Creating a folder that other processes may create at the same moment: two plug-in instances
    starting together in a host, or two test programs writing into one output folder.

    JUCE's File::createDirectory looks first and then creates, so it fails when the folder appears
    in between. Here a creation that fails is judged by what is at the path afterwards.
*/
namespace FolderCreation
{
/** Makes sure the folder exists, creating it and any missing parent folders. A folder that exists
    already, or that someone else creates meanwhile, is success; anything else at the path or at
    one of its parents (a file, a link to a file) is a failure, as is a creation the system
    refuses. The failure's message names the path that could not be made. */
juce::Result createFolder (const juce::File& folder);
} // namespace FolderCreation
