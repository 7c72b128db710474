// The hosted-editor tests' entry point:
//   bq_hosted_editor_tests --plugin=<module .so or .vst3 bundle> [gtest flags]
//   bq_hosted_editor_tests --plugin=<...> --hold-editor-open
//   bq_hosted_editor_tests --plugin=<...> --release-after-editor
//
// The first form runs the tests. The other two are hosts that a test starts as processes of
// their own. The second opens the editor, says "editor-ready" on its standard output once the
// page shows, and keeps the editor open until it is killed (or for two minutes at most). The
// third opens and closes the editor, lets its only plug-in instance go and says whether the page
// showed and whether the browser's libraries are still loaded.
//
// The tests run on a worker thread while this thread runs the host's message loop, on which
// the plug-in's editor and its browser live.

#include "HostEnvironment.h"
#include "HostedEditorWindow.h"
#include "MessageThreadCalls.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <thread>

// Xlib defines macros such as None and Bool: after every other header.
#include "DesktopAtoms.h"

namespace
{
    /** Opens the editor of a new plug-in instance, calls whileOpen with whether the page showed,
        closes the editor and lets the instance go. Empty when no instance could be made. */
    std::optional<bool> withEditorOfNewInstance (const std::function<void (bool pageShown)>& whileOpen)
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        MessageThreadCalls::onMessageThread ([&] { instance = HostEnvironment::get().createInstance (44100.0, 512); });

        if (instance == nullptr)
            return std::nullopt;

        auto window = HostedEditorWindow::open (*instance);
        const auto shown = window != nullptr && window->waitForPage (60000);
        whileOpen (shown);

        HostedEditorWindow::close (std::move (window));
        MessageThreadCalls::onMessageThread ([&] { instance.reset(); });
        return shown;
    }

    int holdEditorOpen()
    {
        const auto shown = withEditorOfNewInstance ([] (bool pageShown)
        {
            std::cout << (pageShown ? "editor-ready" : "editor-not-shown") << std::endl;
            std::this_thread::sleep_for (std::chrono::minutes (2));
        });

        return shown.value_or (false) ? 0 : 1;
    }

    bool browserLibrariesLoaded()
    {
        return juce::File ("/proc/self/maps").loadFileAsString().contains ("libgtk-3.so");
    }

    int releaseAfterEditor()
    {
        const auto shown = withEditorOfNewInstance ([] (bool) {});

        if (! shown.has_value())
            return 1;

        // The last instance took the plug-in's JUCE down with it. The browser's libraries, which
        // started threads of their own in this process, must still be there for those threads.
        std::cout << (*shown ? "page-shown" : "page-not-shown") << " "
                  << (browserLibrariesLoaded() ? "libraries-loaded" : "libraries-unloaded") << std::endl;
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::String pluginPath;
    bool hold = false;
    bool release = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--plugin="))
            pluginPath = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (argument == "--hold-editor-open")
            hold = true;
        else if (argument == "--release-after-editor")
            release = true;
    }

    if (pluginPath.isEmpty() || ! juce::File (pluginPath).exists())
    {
        std::cerr << "usage: " << argv[0] << " --plugin=<B-Quillabrent.vst3 or its .so> [--hold-editor-open | gtest flags]\n"
                  << "module not found: '" << pluginPath << "'\n";
        return 2;
    }

    // A host started by a test lives in the home of that test.
    const auto runsTests = ! hold && ! release;
    std::optional<ScopedTestHome> home;

    if (runsTests)
    {
        testing::InitGoogleTest (&argc, argv);
        home.emplace();
    }

    const DesktopAtoms desktopAtoms;

    if (! desktopAtoms.isValid())
    {
        std::cerr << "no X display: run this under tests/support/run-in-xvfb.sh\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceLibrary;
    HostEnvironment environment (juce::File (pluginPath), juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    int result = 1;
    std::thread worker ([&result, hold, release]
    {
        result = hold ? holdEditorOpen() : release ? releaseAfterEditor() : RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();
    return result;
}
