// The test host's entry point: bq_host_tests --plugin=<module .so or .vst3 bundle> [gtest flags]
//
// HOME is pointed at a scratch folder before the module is loaded, because the plug-in writes
// its factory presets below the home folder when it is first instantiated. This thread becomes
// the JUCE message thread of the host, on which VST3 hosts create, prepare and restore plug-ins.

#include "HostEnvironment.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <iostream>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    juce::String pluginPath;

    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--plugin="))
            pluginPath = juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false);

    if (pluginPath.isEmpty() || ! juce::File (pluginPath).exists())
    {
        std::cerr << "usage: " << argv[0] << " --plugin=<B-Quillabrent.vst3 or its .so> [gtest flags]\n"
                  << "module not found: '" << pluginPath << "'\n";
        return 2;
    }

    const ScopedTestHome home;
    const juce::ScopedJuceInitialiser_GUI juceLibrary;
    HostEnvironment environment (juce::File (pluginPath), home.getFolder());

    return RUN_ALL_TESTS();
}
