// How the editor's browser starts where the system makes that hard: a temporary folder that
// cannot run programs, a system that refuses to run programs from memory, and a helper whose exec
// fails. Each case runs in a host of its own (see main), started with what the case needs.

#include "ChildProcess.h"
#include "HostEnvironment.h"
#include "MessageThreadCalls.h"
#include "ProcessTree.h"

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

namespace
{
    const auto hostTimeLimit = std::chrono::minutes (3);

    std::string hostProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    }

    std::string pluginArgument()
    {
        return ("--plugin=" + HostEnvironment::get().getModuleBinary().getFullPathName()).toStdString();
    }

    /** This program's living descendants; exited ones that were adopted are reaped on the way. */
    std::vector<ProcessTree::Process> ownLivingDescendants()
    {
        ProcessTree::reapExited (ProcessTree::exitedChildren());
        return ProcessTree::livingDescendantsOf ((int) ::getpid());
    }

    /** The mount options of a folder as a process sees it in its own mount namespace; empty when
        no mount sits exactly there. */
    juce::String mountOptionsSeenBy (int pid, const juce::File& folder)
    {
        const auto lines = juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/mountinfo").loadFileAsString());

        for (const auto& line : lines)
        {
            const auto fields = juce::StringArray::fromTokens (line, " ", {});

            if (fields.size() > 5 && fields[4] == folder.getFullPathName())
                return fields[5];
        }

        return {};
    }
} // namespace

TEST (HostedEditorStart, TheBrowserStartsWithTheTemporaryFolderMountedNoexec)
{
    ASSERT_TRUE (ProcessTree::adoptOrphans()) << "orphans would go to init, out of this test's sight";

    const juce::ScopeGuard killLeftovers { []
    {
        ProcessTree::killAll (ownLivingDescendants());
        ProcessTree::reapExited (ProcessTree::exitedChildren());
    } };

    // The host gets a temporary folder of its own, on which a mount namespace of its own puts a
    // tmpfs that cannot run programs, as hardened systems mount /tmp.
    const auto temp = HostEnvironment::get().getHome().getChildFile ("noexec-tmp");
    ASSERT_TRUE (temp.createDirectory());

    // Root needs only the mount namespace; anyone else maps themselves to root in a user
    // namespace of their own, where the kernel allows that.
    std::vector<std::string> command { "env", "TMPDIR=" + temp.getFullPathName().toStdString(), "unshare", "--mount", "--propagation", "private" };

    if (::geteuid() != 0)
        command.push_back ("--map-root-user");

    for (const auto* argument : { "sh", "-c", "mount -t tmpfs -o noexec,nosuid,nodev bq-noexec \"$TMPDIR\" && exec \"$0\" \"$@\"" })
        command.push_back (argument);

    for (const auto& argument : { hostProgram(), pluginArgument(), std::string ("--hold-editor-open") })
        command.push_back (argument);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto host = ChildProcess::start (command);
    ASSERT_TRUE (host.wasStarted());

    host.waitForOutput ([] (const std::string& said)
    {
        return said.find ("editor-ready") != std::string::npos || said.find ("editor-not-shown") != std::string::npos;
    }, std::chrono::milliseconds (120000));

    const auto said = host.getOutput();
    const auto ready = said.find ("editor-ready") != std::string::npos;

    if (said.find ("unshare:") != std::string::npos || said.find ("mount:") != std::string::npos)
        GTEST_SKIP() << "this system lets the test make no noexec mount of its own:\n" << said;

    const auto options = mountOptionsSeenBy (host.getPid(), temp);
    ASSERT_TRUE (ready) << "the editor showed no page; the host " << host.waitForExit (std::chrono::seconds (1)).describe() << ":\n" << said;
    EXPECT_TRUE (options.contains ("noexec")) << "the host's temporary folder is not mounted noexec: '" << options << "'";
    std::cout << "[  figures ] with the temporary folder mounted noexec, the page showed "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms after the host started" << std::endl;

    host.kill();
    EXPECT_TRUE (MessageThreadCalls::eventually ([] { return ownLivingDescendants().empty(); }))
        << ProcessTree::describe (ownLivingDescendants());
}

namespace
{
    /** Runs a host started with a flag that makes it refuse some execs (see main), in a temporary
        folder of its own, to its end, and checks that it said what was awaited, outlived its
        editor and was left with nothing of the editor's browser. False when this system cannot
        make execs fail. */
    bool runHostRefusingExecs (const char* flag, const char* awaited)
    {
        EXPECT_TRUE (ProcessTree::adoptOrphans()) << "orphans would go to init, out of this test's sight";

        const juce::ScopeGuard killLeftovers { []
        {
            ProcessTree::killAll (ownLivingDescendants());
            ProcessTree::reapExited (ProcessTree::exitedChildren());
        } };

        const auto temp = HostEnvironment::get().getHome().getChildFile (juce::String (flag).trimCharactersAtStart ("-") + "-tmp");
        EXPECT_TRUE (temp.createDirectory());

        auto host = ChildProcess::start ({ "env", "TMPDIR=" + temp.getFullPathName().toStdString(), hostProgram(), pluginArgument(), flag });
        EXPECT_TRUE (host.wasStarted());

        const auto outcome = host.waitForExit (hostTimeLimit);
        const auto said = juce::String (host.getOutput());
        std::cout << said << std::flush;

        if (said.contains ("exec-cannot-be-blocked"))
            return false;

        EXPECT_TRUE (outcome.succeeded()) << "the host " << outcome.describe() << ":\n" << said;
        EXPECT_TRUE (said.contains (awaited)) << "the host did not say " << awaited << ":\n" << said;
        EXPECT_TRUE (said.contains ("host-still-running")) << said;
        EXPECT_FALSE (said.contains ("exit-handlers-ran-in-a-copy-of-the-host"))
            << "a forked child whose exec failed ran the host's exit handlers:\n" << said;

        for (const auto* left : { "process-left", "unreaped-process-left", "temp-file-left", "descriptor-left" })
            EXPECT_FALSE (said.contains (left)) << said;

        EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the temporary folder was left with files";
        return true;
    }
} // namespace

TEST (HostedEditorStart, AHelperWhoseExecFailsLeavesNothingBehindAndTheEditorSaysSo)
{
    // No exec succeeds, neither from memory nor from a file: the editor says that its page
    // could not start.
    if (! runHostRefusingExecs ("--exec-fails", "message-shown"))
        GTEST_SKIP() << "this system cannot make the host's execs fail";
}

TEST (HostedEditorStart, TheBrowserStartsWhereRunningAProgramFromMemoryIsRefused)
{
    // Programs may run from files but not from memory: the browser's helper goes to the
    // temporary folder instead, and from there with the editor.
    if (! runHostRefusingExecs ("--memory-exec-refused", "page-shown"))
        GTEST_SKIP() << "this system cannot make the host's execs fail";
}
