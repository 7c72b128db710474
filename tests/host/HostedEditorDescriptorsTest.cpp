// What opening and closing the editor many times leaves in the host's descriptor table, and what
// the browser process of a later opening gets of it.

#include "ChildProcess.h"
#include "HostEnvironment.h"
#include "HostedEditorWindow.h"
#include "MessageThreadCalls.h"
#include "ProcessTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <unistd.h>

namespace
{
    using namespace MessageThreadCalls;

    constexpr int pageTimeoutMs = 60000;

    const juce::String browserChildFlag { "--juce-gtkwebkitfork-child" };

    juce::String describe (const std::map<int, juce::String>& descriptors)
    {
        juce::String text;

        for (const auto& [fd, target] : descriptors)
            text << "  " << fd << " -> " << target << "\n";

        return text;
    }

    std::map<int, juce::String> ownDescriptors()
    {
        return ProcessTree::openDescriptors ((int) ::getpid());
    }

    /** A pipe or a socket: what each process that holds it shares. (Other kinds, such as an
        eventfd, look the same in every process that has one of its own.) */
    bool isSharedObject (const juce::String& target)
    {
        return target.startsWith ("pipe:[") || target.startsWith ("socket:[");
    }

    /** This program's living descendants; exited ones that were adopted are reaped on the way. */
    std::vector<ProcessTree::Process> ownLivingDescendants()
    {
        ProcessTree::reapExited (ProcessTree::exitedChildren());
        return ProcessTree::livingDescendantsOf ((int) ::getpid());
    }
} // namespace

TEST (HostedEditor, TwentyOpeningsLeaveNoDescriptorsBehind)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    ASSERT_TRUE (onMessageThread ([&] { instance = HostEnvironment::get().createInstance (44100.0, 512); }));
    ASSERT_NE (instance, nullptr);

    // What the host held before any editor opened (its standard streams, its connections, the
    // plug-in's message queue): a process it starts may share these.
    const auto beforeFirstOpening = ownDescriptors();
    std::set<juce::String> heldBeforeFirstOpening;

    for (const auto& [fd, target] : beforeFirstOpening)
        heldBeforeFirstOpening.insert (target);

    constexpr int openings = 20;
    std::map<int, juce::String> afterFirstClose;

    for (int opening = 1; opening <= openings; ++opening)
    {
        auto window = HostedEditorWindow::open (*instance);
        ASSERT_NE (window, nullptr) << "opening " << opening;

        // The first and the last opening show their page, so that the counts include whatever
        // a page that runs opens; the others close while it may still be loading.
        if (opening == 1 || opening == openings)
        {
            EXPECT_TRUE (window->waitForPage (pageTimeoutMs)) << "opening " << opening;
        }

        if (opening == openings)
        {
            // The browser process (the helper that runs JUCE's GTK side) holds its own two ends
            // of its channel, which its command line names, and nothing the host opened for the
            // editors before it.
            const auto started = ownLivingDescendants();
            const auto helper = std::find_if (started.begin(), started.end(), [] (const ProcessTree::Process& p)
            {
                return p.parentPid == (int) ::getpid() && p.commandLine.contains (browserChildFlag);
            });
            ASSERT_NE (helper, started.end()) << "no browser process below the host:\n" << ProcessTree::describe (started);

            const auto arguments = juce::StringArray::fromTokens (helper->commandLine, " ", {});
            const auto flagIndex = arguments.indexOf (browserChildFlag);
            ASSERT_GE (flagIndex, 0);
            ASSERT_LT (flagIndex + 2, arguments.size()) << helper->commandLine;
            const std::set<int> ownChannel { arguments[flagIndex + 1].getIntValue(), arguments[flagIndex + 2].getIntValue() };

            std::set<juce::String> heldByTheHostNow;

            for (const auto& [fd, target] : ownDescriptors())
                heldByTheHostNow.insert (target);

            const auto browserDescriptors = ProcessTree::openDescriptors (helper->pid);
            std::map<int, juce::String> inherited;

            for (const auto& [fd, target] : browserDescriptors)
                if (isSharedObject (target) && ownChannel.count (fd) == 0
                    && heldByTheHostNow.count (target) != 0 && heldBeforeFirstOpening.count (target) == 0)
                    inherited[fd] = target;

            std::cout << "[  figures ] browser process of opening " << opening << ": " << browserDescriptors.size()
                      << " descriptors, " << inherited.size() << " of them from the host's earlier editors" << std::endl;
            EXPECT_TRUE (inherited.empty()) << "the browser process of opening " << opening
                                            << " holds what the host opened for earlier editors:\n" << describe (inherited)
                                            << "all it holds:\n" << describe (browserDescriptors);

            // Nor does any other program that the host starts while an editor is open get a share
            // of the editor's channel: it lists what it holds, beside the output it was given.
            auto lister = ChildProcess::start ({ "find", "/proc/self/fd", "-mindepth", "1", "-printf", "%f %l\n" });
            const auto listed = lister.waitForExit (std::chrono::milliseconds (pageTimeoutMs));
            ASSERT_TRUE (listed.succeeded()) << "listing a started program's descriptors " << listed.describe() << ":\n" << lister.getOutput();

            std::map<int, juce::String> heldByAStartedProgram;

            for (const auto& line : juce::StringArray::fromLines (juce::String (lister.getOutput())))
            {
                const auto fd = line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
                const auto target = line.fromFirstOccurrenceOf (" ", false, false);

                if (fd > STDERR_FILENO && isSharedObject (target)
                    && heldByTheHostNow.count (target) != 0 && heldBeforeFirstOpening.count (target) == 0)
                    heldByAStartedProgram[fd] = target;
            }

            EXPECT_TRUE (heldByAStartedProgram.empty()) << "a program started while editor " << opening
                                                        << " is open holds what the host opened for its editors:\n"
                                                        << describe (heldByAStartedProgram) << "all it holds:\n" << lister.getOutput();
        }

        HostedEditorWindow::close (std::move (window));
        EXPECT_TRUE (eventually ([] { return ownLivingDescendants().empty(); }))
            << "after opening " << opening << ":\n" << ProcessTree::describe (ownLivingDescendants());

        if (opening == 1)
            afterFirstClose = ownDescriptors();
    }

    const auto afterLastClose = ownDescriptors();
    std::cout << "[  figures ] host descriptors: " << beforeFirstOpening.size() << " before the first opening, "
              << afterFirstClose.size() << " after the first close, " << afterLastClose.size() << " after close "
              << openings << std::endl;
    EXPECT_LE (afterLastClose.size(), afterFirstClose.size())
        << "after the first close:\n" << describe (afterFirstClose) << "after close " << openings << ":\n" << describe (afterLastClose);

    ASSERT_TRUE (onMessageThread ([&] { instance.reset(); }));
}
