#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

/**
    Points HOME and the XDG base folders (data, cache, config, state) at a fresh, empty temporary
    folder for as long as it lives, so that nothing a test or benchmark does can see or change the
    real user's presets, and whatever the plug-in or its browser writes into a home lands where
    the tests can see it. Afterwards the variables are restored and the folder deleted.

    Make it before anything asks JUCE for the home folder, and before the module is loaded: the
    plug-in writes its factory presets below the home folder when it is first instantiated.

    TMPDIR points at a folder inside it too. A process started meanwhile (a death test's child, a
    host that a test kills) makes its own scratch home in there, so whatever that process leaves
    when it crashes or is killed goes with this folder.
*/
class ScopedTestHome
{
public:
    /** The folder's name holds the process ID, so test programs running side by side never share one. */
    ScopedTestHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("bq-test-home-" + juce::String (::getpid()), {}, false))
    {
        folder.createDirectory();

        for (size_t i = 0; i < variables.size(); ++i)
        {
            if (const auto* previous = std::getenv (variables[i].name))
                previousValues[i] = previous;

            const auto path = variables[i].below[0] == 0 ? folder : folder.getChildFile (variables[i].below);

            if (variables[i].mustExist)
                path.createDirectory();

            ::setenv (variables[i].name, path.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ScopedTestHome()
    {
        for (size_t i = 0; i < variables.size(); ++i)
        {
            if (previousValues[i].has_value())
                ::setenv (variables[i].name, previousValues[i]->c_str(), 1);
            else
                ::unsetenv (variables[i].name);
        }

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    /** Everything of the given kinds below the folder but outside its TMPDIR, as paths relative
        to it, sorted. */
    juce::StringArray listFiles (int whatToLookFor = juce::File::findFiles) const
    {
        const auto temporaryFolder = folder.getChildFile (temporaryFolderName);
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", whatToLookFor, juce::File::FollowSymlinks::no))
            if (entry.getFile() != temporaryFolder && ! entry.getFile().isAChildOf (temporaryFolder))
                paths.add (entry.getFile().getRelativePathFrom (folder));

        paths.sort (false);
        return paths;
    }

private:
    struct Variable
    {
        const char* name;
        const char* below; // the folder inside the scratch home it points at; empty for the home itself
        bool mustExist;
    };

    static constexpr const char* temporaryFolderName = "tmp";

    static constexpr std::array<Variable, 6> variables { { { "HOME", "", true },
                                                           { "XDG_DATA_HOME", ".local/share", false },
                                                           { "XDG_CACHE_HOME", ".cache", false },
                                                           { "XDG_CONFIG_HOME", ".config", false },
                                                           { "XDG_STATE_HOME", ".local/state", false },
                                                           { "TMPDIR", temporaryFolderName, true } } };

    juce::File folder;
    std::array<std::optional<std::string>, variables.size()> previousValues;

    JUCE_DECLARE_NON_COPYABLE (ScopedTestHome)
};
