#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/**
    Points HOME and the XDG base folders (data, cache, config, state) at a fresh temporary
    folder while it exists, and removes the folder afterwards. Whatever the plug-in or its
    browser writes into a user's home then lands where the tests can see it, and never in the
    real one.

    Make it before the module is loaded: the plug-in writes its factory presets below the home
    folder when it is first instantiated.
*/
class ScratchHome
{
public:
    ScratchHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("bq-host-home", {}, false))
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

        for (const auto& [variable, path] : { std::pair { "XDG_DATA_HOME", ".local/share" },
                                              std::pair { "XDG_CACHE_HOME", ".cache" },
                                              std::pair { "XDG_CONFIG_HOME", ".config" },
                                              std::pair { "XDG_STATE_HOME", ".local/state" } })
            ::setenv (variable, folder.getChildFile (path).getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome() { folder.deleteRecursively(); }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchHome)
};
