#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

#include <unistd.h>

/**
    Points HOME at a fresh, empty temporary folder for as long as it lives, so that nothing a test
    or benchmark does can see or change the real user's presets. Afterwards HOME is restored and
    the folder deleted.

    Make it before anything asks JUCE for the home folder.
*/
class ScopedTestHome
{
public:
    /** The folder's name holds the process ID, so test programs running side by side never share one. */
    ScopedTestHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("bq-test-home-" + juce::String (::getpid()), {}, false))
    {
        if (const auto* previous = std::getenv ("HOME"))
            previousHome = previous;

        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome()
    {
        if (previousHome.isNotEmpty())
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    /** Everything of the given kinds below the folder, as paths relative to it, sorted. */
    juce::StringArray listFiles (int whatToLookFor = juce::File::findFiles) const
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", whatToLookFor, juce::File::FollowSymlinks::no))
            paths.add (entry.getFile().getRelativePathFrom (folder));

        paths.sort (false);
        return paths;
    }

private:
    juce::File folder;
    juce::String previousHome;

    JUCE_DECLARE_NON_COPYABLE (ScopedTestHome)
};
