#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/**
    Points HOME at a fresh temporary folder for the lifetime of the object, so that nothing a test
    does can reach the real user's presets. The folder is deleted afterwards.
*/
class TestHome
{
public:
    TestHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("bq-editor-test-home", {}, false))
    {
        if (const auto* home = std::getenv ("HOME"))
            previousHome = home;

        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TestHome()
    {
        if (previousHome.isNotEmpty())
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    /** Every file below the temporary home, as paths relative to it. */
    juce::StringArray listFiles() const
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            paths.add (entry.getFile().getRelativePathFrom (folder));

        paths.sort (false);
        return paths;
    }

private:
    juce::File folder;
    juce::String previousHome;

    JUCE_DECLARE_NON_COPYABLE (TestHome)
};
