// The editor as a user meets it on Linux: loaded from the built module by a host, with the
// page in JUCE's browser process (a helper program that the module writes out and starts).

#include "ChildProcess.h"
#include "HostEnvironment.h"
#include "HostedEditorWindow.h"
#include "MessageThreadCalls.h"
#include "ProcessTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
    using namespace MessageThreadCalls;

    constexpr int pageTimeoutMs = 60000;

    /** This test program started again as a host of its own (see main), in one of its modes. */
    ChildProcess startHost (const char* mode)
    {
        return ChildProcess::start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
                                      ("--plugin=" + HostEnvironment::get().getModuleBinary().getFullPathName()).toStdString(),
                                      mode });
    }

    /** This program's living descendants; exited ones that were adopted are reaped on the way. */
    std::vector<ProcessTree::Process> ownLivingDescendants()
    {
        ProcessTree::reapExited (ProcessTree::exitedChildren());
        return ProcessTree::livingDescendantsOf ((int) ::getpid());
    }

    /** Whether a process has ended: it is gone, or a zombie that its parent has not reaped yet. */
    bool hasExited (int pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWith ("Z");
    }

    /**
        For as long as it lives, records every X error in this process instead of letting it pass,
        so a test can tell whether a host that ends on X errors would have ended. Xlib keeps one
        handler for the whole process, whichever copy of JUCE or other library set it.
    */
    class StrictXErrors
    {
    public:
        StrictXErrors() : previous (XSetErrorHandler (record)) { errors().clear(); }
        ~StrictXErrors() { XSetErrorHandler (previous); }

        /** One line per error: the error and the request that caused it; empty when there was none. */
        std::string describe() const
        {
            const std::lock_guard<std::mutex> lock (mutex());
            return errors();
        }

    private:
        static int record (Display*, XErrorEvent* error)
        {
            const std::lock_guard<std::mutex> lock (mutex());
            errors() += "X error " + std::to_string ((int) error->error_code) + " for request " + std::to_string ((int) error->request_code)
                      + "." + std::to_string ((int) error->minor_code) + " on resource " + std::to_string (error->resourceid) + "\n";
            return 0;
        }

        static std::mutex& mutex()
        {
            static std::mutex m;
            return m;
        }

        static std::string& errors()
        {
            static std::string e;
            return e;
        }

        XErrorHandler previous;
    };

    bool isBrowserProcess (const ProcessTree::Process& process)
    {
        return process.commandLine.contains ("juce_gtkWebkitMain") || process.commandLine.contains ("WebKit");
    }
} // namespace

//==============================================================================
TEST (HostedEditor, TheBrowserProcessesEndWhenTheHostIsKilled)
{
    ASSERT_TRUE (ProcessTree::adoptOrphans()) << "orphans would go to init, out of this test's sight";
    ASSERT_TRUE (ownLivingDescendants().empty()) << ProcessTree::describe (ownLivingDescendants());

    // Whatever way the test ends, it leaves no process behind (this runs after the host is gone).
    const juce::ScopeGuard killLeftovers { []
    {
        ProcessTree::killAll (ownLivingDescendants());
        ProcessTree::reapExited (ProcessTree::exitedChildren());
    } };

    auto host = startHost ("--hold-editor-open");
    ASSERT_TRUE (host.wasStarted()) << "the host did not start";
    host.waitForOutput ([] (const std::string& said)
    {
        return said.find ("editor-ready") != std::string::npos || said.find ("editor-not-shown") != std::string::npos;
    }, std::chrono::milliseconds (pageTimeoutMs));
    ASSERT_NE (host.getOutput().find ("editor-ready"), std::string::npos) << "the held editor did not show its page:\n" << host.getOutput();

    const auto started = ProcessTree::livingDescendantsOf (host.getPid());
    EXPECT_TRUE (std::any_of (started.begin(), started.end(), isBrowserProcess))
        << "no browser process below the host:\n" << ProcessTree::describe (started);

    host.kill();

    // With the host gone, everything it started comes to this process; none of it may stay.
    const auto allGone = eventually ([] { return ownLivingDescendants().empty(); });
    const auto left = ownLivingDescendants();
    EXPECT_TRUE (allGone) << left.size() << " processes left a minute after the host was killed:\n"
                          << ProcessTree::describe (left);
}

TEST (HostedEditor, OpeningAndClosingFiveTimesLeavesNoFoldersInTheHome)
{
    const juce::File dataHome (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}));
    const juce::File cacheHome (juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {}));
    ASSERT_TRUE (dataHome.isAChildOf (HostEnvironment::get().getHome()));
    ASSERT_TRUE (cacheHome.isAChildOf (HostEnvironment::get().getHome()));

    // What the editor's openings left in the user's data and cache folders, as "data/<name>" and
    // "cache/<name>".
    const auto leftInHome = [&]
    {
        juce::StringArray names;

        for (const auto& [label, folder] : { std::pair { "data/", dataHome }, std::pair { "cache/", cacheHome } })
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                names.add (label + entry.getFile().getFileName());

        names.sort (false);
        return names;
    };

    std::unique_ptr<juce::AudioPluginInstance> instance;
    ASSERT_TRUE (onMessageThread ([&] { instance = HostEnvironment::get().createInstance (44100.0, 512); }));
    ASSERT_NE (instance, nullptr);

    juce::StringArray afterFirstOpening;

    for (int i = 0; i < 5; ++i)
    {
        auto window = HostedEditorWindow::open (*instance);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->waitForPage (pageTimeoutMs)) << "opening " << i + 1;
        HostedEditorWindow::close (std::move (window));

        // The browser has finished with the home once its processes are gone.
        EXPECT_TRUE (eventually ([] { return ownLivingDescendants().empty(); }))
            << ProcessTree::describe (ownLivingDescendants());

        if (i == 0)
            afterFirstOpening = leftInHome();
    }

    ASSERT_TRUE (onMessageThread ([&] { instance.reset(); }));

    const auto afterFifthOpening = leftInHome();
    EXPECT_EQ (afterFifthOpening.joinIntoString (", "), afterFirstOpening.joinIntoString (", "))
        << "the openings after the first left more behind";

    // Only the caches that GLib's settings, fontconfig, GStreamer and Mesa keep for every program
    // of the user, under fixed names that each program reuses.
    const juce::StringArray sharedCaches { "cache/dconf", "cache/fontconfig", "cache/gstreamer-1.0", "cache/mesa_shader_cache" };

    for (const auto& name : afterFifthOpening)
        EXPECT_TRUE (sharedCaches.contains (name)) << name << " was left in the home";
}

TEST (HostedEditor, TheHostOutlivesItsLastInstanceAfterTheEditorWasOpen)
{
    // A host of its own (see main) opens and closes the editor and lets its only instance go,
    // which takes the plug-in's JUCE down. The browser's libraries started threads in that host
    // which live on: unloading the libraries would crash it when one of them wakes. And JUCE's
    // VST3 hosting frees the run loop it shares among its instances with the last of them, while
    // the host's message loop may be in the middle of a round that still calls into it: that
    // crashed one host run in twenty or so, hence several runs (BQ_RELEASE_RUNS sets how many).
    const auto runs = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("BQ_RELEASE_RUNS", "10").getIntValue());
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int run = 1; run <= runs; ++run)
    {
        auto host = startHost ("--release-after-editor");
        const auto outcome = host.waitForExit (std::chrono::minutes (2));
        const auto said = juce::String (host.getOutput());

        EXPECT_TRUE (outcome.succeeded()) << "run " << run << " of " << runs << ": the host " << outcome.describe() << ":\n" << said;
        EXPECT_TRUE (said.contains ("page-shown")) << "run " << run << ": " << said;
        EXPECT_TRUE (said.contains ("libraries-loaded")) << "run " << run << ": " << said;

        if (::testing::Test::HasFailure())
            break;
    }

    std::cout << "[  hosts   ] " << runs << " runs in " << juce::roundToInt ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0) << " s" << std::endl;
}

TEST (HostedEditor, TheHostOutlivesABrowserProcessThatDies)
{
    // A host that does not ignore SIGPIPE, as most programs do not: a write to the dead browser's
    // pipe would end this test program.
    ASSERT_NE (std::signal (SIGPIPE, SIG_DFL), SIG_ERR);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    ASSERT_TRUE (onMessageThread ([&] { instance = HostEnvironment::get().createInstance (44100.0, 512); }));
    ASSERT_NE (instance, nullptr);

    auto window = HostedEditorWindow::open (*instance);
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (window->waitForPage (pageTimeoutMs));

    // From here on, an X error counts as it does in a host built on GTK, whose handler ends the
    // program on any error it did not expect: the browser's window vanishes with its process,
    // and no request may still be sent for it. Installed after the editor opened, as such a host
    // does, since the plug-in's JUCE puts in a handler of its own that lets every error pass.
    const StrictXErrors strictXErrors;

    // The browser child of this host (the helper that runs JUCE's GTK side), killed as a crash
    // would end it.
    const auto started = ownLivingDescendants();
    const auto helper = std::find_if (started.begin(), started.end(), [] (const ProcessTree::Process& p)
    {
        return p.parentPid == (int) ::getpid() && p.commandLine.contains ("juce_linux_subprocess");
    });
    ASSERT_NE (helper, started.end()) << "no browser helper below the host:\n" << ProcessTree::describe (started);
    ASSERT_EQ (::kill (helper->pid, SIGKILL), 0);

    // The editor keeps sending the page its lane progress thirty times a second, into the dead
    // channel. Two seconds of that must neither end this process nor keep a core busy here.
    const auto cpuSeconds = []
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6
             + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1.0e-6;
    };

    EXPECT_TRUE (eventually ([pid = helper->pid] { return hasExited (pid); })) << "the browser helper did not die";
    const auto cpuBefore = cpuSeconds();
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto cpuUsed = cpuSeconds() - cpuBefore;
    EXPECT_LT (cpuUsed, 0.5) << "the host kept busy for " << cpuUsed << " s of CPU in 2 s after the browser died";

    // Closing that editor and opening a new one work as usual.
    HostedEditorWindow::close (std::move (window));

    auto reopened = HostedEditorWindow::open (*instance);
    ASSERT_NE (reopened, nullptr);
    EXPECT_TRUE (reopened->waitForPage (pageTimeoutMs)) << "a new editor after the browser's death showed no page";
    HostedEditorWindow::close (std::move (reopened));

    EXPECT_EQ (strictXErrors.describe(), "") << "a host that ends on X errors would have ended";

    ASSERT_TRUE (onMessageThread ([&] { instance.reset(); }));

    EXPECT_TRUE (eventually ([] { return ownLivingDescendants().empty(); }))
        << ProcessTree::describe (ownLivingDescendants());
}
