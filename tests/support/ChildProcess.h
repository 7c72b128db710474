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
*/
class ChildProcess
{
public:
    /** How a child process ended. */
    struct Outcome
    {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1; // when it exited
        int signal = 0;    // when a signal ended it

        bool succeeded() const noexcept { return started && ! timedOut && signal == 0 && exitCode == 0; }

        std::string describe() const
        {
            if (! started)
                return "could not be started";

            if (timedOut)
                return "did not finish in time (hang)";

            if (signal != 0)
                return "was ended by signal " + std::to_string (signal) + " (" + ::strsignal (signal) + ")";

            return "exited with code " + std::to_string (exitCode);
        }
    };

    /** Starts a program; arguments[0] is its path, or its name to look for in PATH. */
    static ChildProcess start (const std::vector<std::string>& arguments)
    {
        int ends[2];

        if (arguments.empty() || ! openPipe (ends))
            return {};

        std::vector<char*> argv;

        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, ends[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2 (&actions, ends[1], STDERR_FILENO);

        pid_t pid = 0;

        if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;

        ::posix_spawn_file_actions_destroy (&actions);
        return watch (pid, ends);
    }

    /**
        Runs a function in a child forked from the test program; what it returns becomes the
        child's exit code. The child starts with a copy of the test program's memory, so the
        function may work on objects the parent has set up without changing them for the parent.
    */
    static ChildProcess fork (const std::function<int()>& body)
    {
        int ends[2];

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
        Runs a check in a forked child and returns what it found: empty when it passed, the check's
        own description of a problem, or how the child ended when it crashed or hung.
    */
    static std::string runCheck (const std::function<std::string()>& check,
                                 std::chrono::milliseconds timeLimit = std::chrono::minutes (2))
    {
        auto child = fork ([&check]
        {
            const auto problem = check();
            std::fputs (problem.c_str(), stdout);
            return problem.empty() ? 0 : problemExitCode;
        });

        const auto outcome = child.waitForExit (timeLimit);
        const auto said = child.getOutput();

        if (outcome.succeeded())
            return {};

        if (outcome.started && ! outcome.timedOut && outcome.signal == 0 && outcome.exitCode == problemExitCode)
            return said;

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
            return {};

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
    std::thread watcher;
};
