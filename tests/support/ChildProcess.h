#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/**
    A process that a test starts: a program, or a function run in a copy of the test program.

    A thread of its own reads what the child writes to its standard output and error as it comes
    (so a chatty child never blocks on a full pipe) and reaps the child when its process file
    descriptor says it has ended. A test waits for those events, a word the child says or its end,
    up to a deadline; a child still running at its deadline or when this object goes is killed and
    reaped: a test that starts a process never leaves it behind and never stalls on it.

    Tests that feed a parser or a plug-in hostile input run each case in a child too, so that a
    crash or a hang is reported as the failure of that case (see runCheck).

    A child is forked only while the test program has no other thread. A thread running at the
    moment of a fork (JUCE's timer thread, a watcher of another child) may hold a lock that the
    child then waits for forever: the sanitizers' allocator of GCC 12 takes no lock around fork,
    so a child that allocates hangs now and then. Where other threads run, runCheck starts a fresh
    copy of the test program instead, as gtest's "threadsafe" death tests do.
*/
class ChildProcess
{
public:
    /** How a child process ended. */
    struct Outcome
    {
        bool started = false;
        std::string notStartedBecause;
        bool timedOut = false;
        int exitCode = -1; // when it exited
        int signal = 0;    // when a signal ended it

        bool succeeded() const noexcept { return started && ! timedOut && signal == 0 && exitCode == 0; }

        std::string describe() const
        {
            if (! started)
                return "could not be started" + (notStartedBecause.empty() ? "" : ": " + notStartedBecause);

            if (timedOut)
                return "did not finish in time (hang)";

            if (signal != 0)
                return "was ended by signal " + std::to_string (signal) + " (" + ::strsignal (signal) + ")";

            return "exited with code " + std::to_string (exitCode);
        }
    };

    /** Starts a program; arguments[0] is its path, or its name to look for in PATH. The program
        inherits the test program's environment, with each "NAME=value" of environment set. */
    static ChildProcess start (const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
    {
        int ends[2];

        if (arguments.empty() || ! openPipe (ends))
            return {};

        std::vector<char*> argv;

        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);

        std::vector<char*> envp;

        for (auto** inherited = environ; *inherited != nullptr; ++inherited)
        {
            const auto replaced = std::any_of (environment.begin(), environment.end(), [&] (const auto& setting)
            {
                const auto nameLength = setting.find ('=') + 1;
                return std::strncmp (*inherited, setting.c_str(), nameLength) == 0;
            });

            if (! replaced)
                envp.push_back (*inherited);
        }

        for (const auto& setting : environment)
            envp.push_back (const_cast<char*> (setting.c_str()));

        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, ends[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2 (&actions, ends[1], STDERR_FILENO);

        pid_t pid = 0;

        if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;

        ::posix_spawn_file_actions_destroy (&actions);
        return watch (pid, ends);
    }

    /**
        Starts a fresh copy of the test program that runs only the named test (e.g. a DISABLED_
        one that is the body of such copies), with each "NAME=value" of environment set.
    */
    static ChildProcess startTestProgram (const std::string& testName, const std::vector<std::string>& environment = {})
    {
        char path[4096];
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);

        if (length <= 0)
            return {};

        return start ({ std::string (path, (size_t) length), "--gtest_filter=" + testName,
                        "--gtest_also_run_disabled_tests", "--gtest_repeat=1", "--gtest_brief=1" },
                      environment);
    }

    /**
        Runs a function in a child forked from the test program; what it returns becomes the
        child's exit code. The child starts with a copy of the test program's memory, so the
        function may work on objects the parent has set up without changing them for the parent.

        Only a test program that runs no other thread forks: otherwise the child is not started
        and the outcome says which threads run.
    */
    static ChildProcess fork (const std::function<int()>& body)
    {
        int ends[2];

        if (const auto others = describeOtherThreads(); ! others.empty())
        {
            ChildProcess refused;
            refused.notStartedBecause = "the test program runs other threads (" + others
                                        + "), which may hold locks that a forked child would wait for forever";
            return refused;
        }

        if (! openPipe (ends))
            return {};

        std::fflush (nullptr);
        const auto pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (ends[1], STDOUT_FILENO);
            ::dup2 (ends[1], STDERR_FILENO);
            const auto code = body();
            std::fflush (nullptr);

            // Straight out: the parent's gtest, JUCE and static objects are the parent's to tear down.
            ::_exit (code);
        }

        return watch (pid, ends);
    }

    /**
        Runs a check in a child process and returns what it found: empty when it passed, the
        check's own description of a problem, or how the child ended when it crashed or hung.

        The child is forked when the test program runs no other thread. Otherwise it is a fresh
        copy of the test program that runs the current test again up to this check (the checks
        before it left out) and then only the check, so a check must be reached again, on the same
        objects, when its test runs again: set-up that a test does before its checks, not results
        of earlier checks.
    */
    static std::string runCheck (const std::function<std::string()>& check,
                                 std::chrono::milliseconds timeLimit = std::chrono::minutes (2))
    {
        const auto thisCheck = nameThisCheck();
        const auto reportFromChild = [] (const std::function<std::string()>& c) -> int
        {
            const auto problem = c();
            std::fputs (problem.c_str(), stdout);
            return problem.empty() ? checkPassedExitCode : problemExitCode;
        };

        if (const auto* wanted = std::getenv (freshCopyVariable); wanted != nullptr && ! thisCheck.empty())
        {
            // This is a fresh copy: it runs the one check it was started for and ends there.
            if (thisCheck == wanted)
            {
                const auto code = reportFromChild (check);
                std::fflush (nullptr);
                ::_exit (code);
            }

            if (std::strncmp (wanted, thisCheck.c_str(), thisCheck.rfind ('#') + 1) == 0)
                return {};
        }

        const bool forked = describeOtherThreads().empty();
        auto child = forked || thisCheck.empty()
                         ? fork ([&] { return reportFromChild (check); })
                         : startTestProgram (thisCheck.substr (0, thisCheck.rfind ('#')),
                                             { std::string (freshCopyVariable) + "=" + thisCheck });

        const auto outcome = child.waitForExit (timeLimit);
        const auto said = child.getOutput();
        const bool ended = outcome.started && ! outcome.timedOut && outcome.signal == 0;

        if (ended && outcome.exitCode == checkPassedExitCode)
            return {};

        if (ended && outcome.exitCode == problemExitCode)
            return said;

        if (ended && ! forked)
            return "the fresh copy of the test " + outcome.describe()
                   + " without reaching the check: its test did not reach it again"
                   + (said.empty() ? "" : ":\n" + said);

        return "the check " + outcome.describe() + (said.empty() ? "" : ":\n" + said);
    }

    /**
        For a death test's statement, e.g.
            EXPECT_EXIT (ChildProcess::exitWithResult ([] { return ...; }, 20),
                         testing::ExitedWithCode (0), "");
        Runs the check and ends the process with 0 when it answers true and 1 when not. A check
        still running after the time limit is ended by SIGALRM, so a hang fails the test instead
        of stalling it.
    */
    template <typename Check>
    [[noreturn]] static void exitWithResult (Check&& check, unsigned timeLimitSeconds)
    {
        ::alarm (timeLimitSeconds);
        const bool passed = check();
        std::fflush (stdout);
        std::fflush (stderr);
        std::_Exit (passed ? 0 : 1);
    }

    /**
        For a check in a child process: the limits of a host on a smaller machine. The main
        thread's stack may grow to stackBytes (a Windows program's main thread, on which hosts open
        projects, has 1 MiB, where Linux gives 8), and the address space to what the process
        already uses and spareBytes more: a reservation of many gigabytes then fails as it does on
        a machine that cannot back it, instead of passing unnoticed on this kernel, which promises
        memory it never has to give, and no runaway allocation can take the machine's memory.
        Under AddressSanitizer, which reserves terabytes of shadow memory at start, the address
        space stays as it is; the private writable memory (the data limit) is held instead to what
        the process already has and spareBytes more. The shadow is reserved once, at start, so
        every heap mapping after this counts against the spare. Answers false when a limit cannot
        be set.
    */
    static bool limitResources (rlim_t stackBytes, rlim_t spareBytes)
    {
        rlimit stack {};

        if (::getrlimit (RLIMIT_STACK, &stack) != 0)
            return false;

        stack.rlim_cur = stackBytes;

        if (::setrlimit (RLIMIT_STACK, &stack) != 0)
            return false;

        // statm: total size, resident, shared, text, libraries, data (with the stack), in pages.
        long pages = 0, dataPages = 0, unused = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld %ld %ld %ld %ld", &pages, &unused, &unused, &unused, &unused, &dataPages) != 6)
                pages = dataPages = 0;

            std::fclose (statm);
        }

       #if defined(__SANITIZE_ADDRESS__)
        const auto limit = RLIMIT_DATA;
        pages = dataPages;
       #else
        const auto limit = RLIMIT_AS;
       #endif

        if (pages <= 0)
            return false;

        rlimit memory {};

        if (::getrlimit (limit, &memory) != 0)
            return false;

        memory.rlim_cur = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + spareBytes;
        return ::setrlimit (limit, &memory) == 0;
    }

    //==============================================================================
    ChildProcess (ChildProcess&&) noexcept = default;
    ChildProcess& operator= (ChildProcess&&) = delete;

    ~ChildProcess()
    {
        kill();

        if (watcher.joinable())
            watcher.join();
    }

    /** The child's process ID; 0 when it could not be started. */
    int getPid() const noexcept { return state != nullptr ? (int) state->pid : 0; }

    bool wasStarted() const noexcept { return getPid() != 0; }

    /** What the child has written so far. */
    std::string getOutput() const
    {
        if (state == nullptr)
            return {};

        const std::lock_guard<std::mutex> lock (state->mutex);
        return state->output;
    }

    /**
        Waits until saidEnough accepts all that the child has written, the child ends or the time
        runs out; answers whether saidEnough accepted it.
    */
    bool waitForOutput (const std::function<bool (const std::string&)>& saidEnough, std::chrono::milliseconds timeout)
    {
        if (state == nullptr)
            return false;

        std::unique_lock<std::mutex> lock (state->mutex);
        state->changed.wait_for (lock, timeout, [&] { return saidEnough (state->output) || state->ended; });
        return saidEnough (state->output);
    }

    /** Waits for the child to end; a child still running at the deadline is killed and the
        outcome says it timed out. */
    Outcome waitForExit (std::chrono::milliseconds timeLimit)
    {
        if (state == nullptr)
        {
            Outcome notStarted;
            notStarted.notStartedBecause = notStartedBecause;
            return notStarted;
        }

        {
            std::unique_lock<std::mutex> lock (state->mutex);

            if (state->changed.wait_for (lock, timeLimit, [this] { return state->ended; }))
                return state->outcome;
        }

        kill();
        const std::lock_guard<std::mutex> lock (state->mutex);
        auto outcome = state->outcome;
        outcome.timedOut = true;
        return outcome;
    }

    /** Ends the child at once, with no clean-up (SIGKILL), as a crash or a task manager would,
        and waits until it has been reaped. */
    void kill()
    {
        if (state == nullptr)
            return;

        std::unique_lock<std::mutex> lock (state->mutex);

        if (! state->ended)
            ::kill (state->pid, SIGKILL);

        state->changed.wait (lock, [this] { return state->ended; });
    }

private:
    static constexpr int problemExitCode = 3;
    static constexpr int checkPassedExitCode = 4;

    /** Names the test and the check that a fresh copy of the test program is to run. */
    static constexpr const char* freshCopyVariable = "BQ_CHILD_PROCESS_CHECK";

    /** The threads of the test program other than the calling one, by name, or why they could
        not be listed; empty when there are none. */
    static std::string describeOtherThreads()
    {
        auto* tasks = ::opendir ("/proc/self/task");

        if (tasks == nullptr)
            return "unknown: /proc/self/task cannot be read";

        const auto self = (long) ::syscall (SYS_gettid);
        std::string others;

        while (const auto* task = ::readdir (tasks))
        {
            if (task->d_name[0] == '.' || std::atol (task->d_name) == self)
                continue;

            char name[64] = "?";

            if (auto* comm = std::fopen (("/proc/self/task/" + std::string (task->d_name) + "/comm").c_str(), "r"))
            {
                if (std::fgets (name, sizeof (name), comm) != nullptr)
                    name[std::strcspn (name, "\n")] = 0;

                std::fclose (comm);
            }

            others += (others.empty() ? "" : ", ") + std::string (task->d_name) + " " + name;
        }

        ::closedir (tasks);
        return others;
    }

    /** "Suite.Test#n" for the n-th check of the running test, counted from 0 at each start of a
        test (repeats too); empty outside a test. */
    static std::string nameThisCheck()
    {
        static int checksSoFar = 0;

        struct CheckCounter final : public ::testing::EmptyTestEventListener
        {
            void OnTestStart (const ::testing::TestInfo&) override { checksSoFar = 0; }
        };

        [[maybe_unused]] static const bool counting = []
        {
            // The test running now has started already: its first check is number 0.
            ::testing::UnitTest::GetInstance()->listeners().Append (new CheckCounter());
            return true;
        }();

        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();

        if (test == nullptr)
            return {};

        return std::string (test->test_suite_name()) + "." + test->name() + "#" + std::to_string (checksSoFar++);
    }

    /** What the watcher thread and the test share. */
    struct State
    {
        pid_t pid = 0;
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        std::string output;
        Outcome outcome;
    };

    ChildProcess() = default;

    /** The pipe's read end for the watcher and its write end for the child; both close on exec,
        so no other process the test starts inherits them. */
    static bool openPipe (int (&ends)[2])
    {
        return ::pipe2 (ends, O_CLOEXEC) == 0;
    }

    /** Called in the parent once the child runs (pid > 0) or failed to start. */
    static ChildProcess watch (pid_t pid, int (&ends)[2])
    {
        // The child holds its own copy of the write end; with this one closed, the pipe ends when
        // the child and whatever inherited its output have gone.
        ::close (ends[1]);
        ChildProcess child;

        if (pid <= 0)
        {
            ::close (ends[0]);
            return child;
        }

        child.state = std::make_unique<State>();
        child.state->pid = pid;
        child.watcher = std::thread ([s = child.state.get(), readEnd = ends[0]] { watchUntilReaped (*s, readEnd); });
        return child;
    }

    /**
        The watcher thread: takes in the child's output as it comes and reaps the child when it
        ends, telling waiting tests each time. The output is read until the child has ended: its
        own descendants may hold the pipe open long after.
    */
    static void watchUntilReaped (State& s, int readEnd)
    {
        // Called through syscall: glibc 2.36's header declares pidfd_open without C linkage.
        const int exitWatch = (int) ::syscall (SYS_pidfd_open, s.pid, 0);
        bool outputOpen = true;

        for (;;)
        {
            // Without a process file descriptor (an old kernel), the end of the child is looked
            // for at each short turn instead.
            pollfd fds[2] { { outputOpen ? readEnd : -1, POLLIN, 0 }, { exitWatch, POLLIN, 0 } };
            ::poll (fds, 2, exitWatch >= 0 ? -1 : 10);

            if (fds[0].revents != 0)
            {
                char chunk[4096];
                const auto n = ::read (readEnd, chunk, sizeof (chunk));

                if (n > 0)
                {
                    const std::lock_guard<std::mutex> lock (s.mutex);
                    s.output.append (chunk, (size_t) n);
                    s.changed.notify_all();
                    continue;
                }

                if (n == 0 || errno != EINTR)
                    outputOpen = false;
            }

            int status = 0;
            const auto reaped = ::waitpid (s.pid, &status, WNOHANG);

            if (reaped == 0 || (reaped < 0 && errno == EINTR))
                continue;

            // What the child wrote just before it ended is still in the pipe.
            for (char chunk[4096]; outputOpen;)
            {
                pollfd fd { readEnd, POLLIN, 0 };

                if (::poll (&fd, 1, 0) <= 0)
                    break;

                const auto n = ::read (readEnd, chunk, sizeof (chunk));

                if (n <= 0)
                    break;

                const std::lock_guard<std::mutex> lock (s.mutex);
                s.output.append (chunk, (size_t) n);
            }

            const std::lock_guard<std::mutex> lock (s.mutex);

            if (reaped == s.pid && WIFEXITED (status))
                s.outcome.exitCode = WEXITSTATUS (status);
            else if (reaped == s.pid && WIFSIGNALED (status))
                s.outcome.signal = WTERMSIG (status);

            s.outcome.started = true;
            s.ended = true;
            s.changed.notify_all();
            break;
        }

        if (exitWatch >= 0)
            ::close (exitWatch);

        ::close (readEnd);
    }

    std::unique_ptr<State> state;
    std::string notStartedBecause;
    std::thread watcher;
};
