#include "FolderCreation.h"

juce::Result FolderCreation::createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto parent = folder.getParentDirectory();

    if (parent == folder)
        return juce::Result::fail (folder.getFullPathName() + ": no such folder");

    if (const auto parentResult = createFolder (parent); parentResult.failed())
        return parentResult;

    // The parent is there now, so this is a single creation of the last part of the path.
    const auto created = folder.createDirectory();

    // Whoever created it, a folder is what was asked for.
    if (created.wasOk() || folder.isDirectory())
        return juce::Result::ok();

    if (folder.exists())
        return juce::Result::fail (folder.getFullPathName() + ": not a folder");

    return juce::Result::fail (folder.getFullPathName() + ": " + created.getErrorMessage());
}
