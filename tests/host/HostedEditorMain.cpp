// The hosted-editor tests' entry point:
//   bq_hosted_editor_tests --plugin=<module .so or .vst3 bundle> [gtest flags]
//   bq_hosted_editor_tests --plugin=<...> --hold-editor-open
//   bq_hosted_editor_tests --plugin=<...> --release-after-editor
//   bq_hosted_editor_tests --plugin=<...> --exec-fails
//   bq_hosted_editor_tests --plugin=<...> --memory-exec-refused
//
// The first form runs the tests. The other two are hosts that a test starts as processes of
// their own. The second opens the editor, says "editor-ready" on its standard output once the
// page shows, and keeps the editor open until it is killed (or for two minutes at most). The
// third opens and closes the editor, lets its only plug-in instance go and says whether the page
// showed and whether the browser's libraries are still loaded. The fourth can start no program
// (every exec fails, as for a browser helper that cannot run): it opens the editor, waits for the
// editor's message that the page could not start, and says what the failed start left behind.
// The fifth may run programs from files only, not from memory (running a file descriptor is
// refused, as a policy against running memory files refuses it): it opens the editor, waits for
// the page, closes the editor and says what it left behind.
//
// The tests run on a worker thread while this thread runs the host's message loop, on which
// the plug-in's editor and its browser live.

#include "HostEnvironment.h"
#include "HostedEditorWindow.h"
#include "MessageThreadCalls.h"
#include "ProcessTree.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

    pid_t hostPid = 0;

    /** Says so when exit handlers run in a process forked from this host, which is what exit()
        does in a forked child whose exec failed. */
    void reportExitHandlersInCopies()
    {
        if (::getpid() != hostPid)
        {
            static const char said[] = "exit-handlers-ran-in-a-copy-of-the-host\n";
            [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, said, sizeof (said) - 1);
        }
    }

    /** Makes every exec of a file descriptor (execveat), and with fromFilesToo every exec of a
        path too, of this process and of all it forks fail with EACCES, from now on. Call it while
        the process has one thread, so that every later thread inherits the filter. */
    bool refuseExecs (bool fromFilesToo)
    {
       #if defined (__x86_64__)
        constexpr auto architecture = AUDIT_ARCH_X86_64;
       #elif defined (__aarch64__)
        constexpr auto architecture = AUDIT_ARCH_AARCH64;
       #else
        return false;
       #endif

        sock_filter filter[] {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned) offsetof (seccomp_data, arch)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned) offsetof (seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 2, 0),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, fromFilesToo ? 1 : 0, 0),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
        };

        const sock_fprog program { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };
        return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }

    /** The names in a folder. */
    std::set<juce::String> namesIn (const juce::File& folder)
    {
        std::set<juce::String> names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.insert (entry.getFile().getFileName());

        return names;
    }

    /** What the browser's channel would leave behind: pipes and memory files. */
    std::set<juce::String> channelDescriptors()
    {
        std::set<juce::String> held;

        for (const auto& [fd, target] : ProcessTree::openDescriptors ((int) ::getpid()))
            if (target.startsWith ("pipe:") || target.startsWith ("/memfd:"))
                held.insert (juce::String (fd) + " -> " + target);

        return held;
    }

    /** Says on standard output what an editor left behind that was not there when this was
        made: processes, unreaped children, files in the temporary folder, channel descriptors. */
    class LeftoverReport
    {
    public:
        void print (const char* when) const
        {
            for (const auto& p : ProcessTree::livingDescendantsOf ((int) ::getpid()))
                std::cout << "process-left " << when << ": " << p.pid << " " << p.commandLine << std::endl;

            for (const auto pid : ProcessTree::exitedChildren())
                std::cout << "unreaped-process-left " << when << ": " << pid << std::endl;

            for (const auto& name : namesIn (temp))
                if (tempBefore.count (name) == 0)
                    std::cout << "temp-file-left " << when << ": " << name << std::endl;

            for (const auto& held : channelDescriptors())
                if (descriptorsBefore.count (held) == 0)
                    std::cout << "descriptor-left " << when << ": " << held << std::endl;
        }

    private:
        const juce::File temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        const std::set<juce::String> tempBefore = namesIn (temp);
        const std::set<juce::String> descriptorsBefore = channelDescriptors();
    };

    /** Opens the editor of a new instance, waits until the display shows what is awaited in its
        area, says whether it did and what was left behind, and closes it. */
    int openEditorAndWaitFor (const char* awaited, bool (HostedEditorWindow::* wait) (int) const, bool reportWhileOpen)
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        MessageThreadCalls::onMessageThread ([&] { instance = HostEnvironment::get().createInstance (44100.0, 512); });

        if (instance == nullptr)
            return 1;

        const LeftoverReport leftovers;
        const auto openedAt = juce::Time::getMillisecondCounterHiRes();

        auto window = HostedEditorWindow::open (*instance);

        if (window == nullptr)
            return 1;

        // The editor gives its page 50 s to start; a minute more for a loaded machine.
        const auto shown = ((*window).*wait) (110000);
        std::cout << awaited << (shown ? "-shown" : "-not-shown") << " after "
                  << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - openedAt) << " ms" << std::endl;

        if (reportWhileOpen)
            leftovers.print ("while-open");

        HostedEditorWindow::close (std::move (window));
        leftovers.print ("after-close");
        MessageThreadCalls::onMessageThread ([&] { instance.reset(); });

        std::cout << "host-still-running" << std::endl;
        return shown ? 0 : 1;
    }

    /** The failed start leaves nothing behind even while the editor is still open. */
    int openEditorWhoseExecFails()
    {
        return openEditorAndWaitFor ("message", &HostedEditorWindow::waitForStartFailureMessage, true);
    }

    /** The browser's helper, refused from memory, runs from a file that goes with the editor. */
    int openEditorWhereMemoryExecIsRefused()
    {
        return openEditorAndWaitFor ("page", &HostedEditorWindow::waitForPage, false);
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
    bool execFails = false;
    bool memoryExecRefused = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--plugin="))
            pluginPath = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (argument == "--hold-editor-open")
            hold = true;
        else if (argument == "--release-after-editor")
            release = true;
        else if (argument == "--exec-fails")
            execFails = true;
        else if (argument == "--memory-exec-refused")
            memoryExecRefused = true;
    }

    if (pluginPath.isEmpty() || ! juce::File (pluginPath).exists())
    {
        std::cerr << "usage: " << argv[0] << " --plugin=<B-Quillabrent.vst3 or its .so> [--hold-editor-open | gtest flags]\n"
                  << "module not found: '" << pluginPath << "'\n";
        return 2;
    }

    // A host started by a test lives in the home of that test.
    const auto runsTests = ! hold && ! release && ! execFails && ! memoryExecRefused;

    if (execFails || memoryExecRefused)
    {
        hostPid = ::getpid();
        std::atexit (reportExitHandlersInCopies);

        if (! refuseExecs (execFails))
        {
            std::cout << "exec-cannot-be-blocked" << std::endl;
            return 3;
        }
    }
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
    std::thread worker ([&result, hold, release, execFails, memoryExecRefused]
    {
        result = hold                ? holdEditorOpen()
               : release             ? releaseAfterEditor()
               : execFails           ? openEditorWhoseExecFails()
               : memoryExecRefused   ? openEditorWhereMemoryExecIsRefused()
                                     : RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();
    return result;
}
