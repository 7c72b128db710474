#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/**
    Ways to run a check that may crash or hang (a crafted input against a parser, say) so that the
    test runner survives it and reports it.
*/
namespace ChildProcessChecks
{
    /**
        For a death test's statement, e.g.
            EXPECT_EXIT (ChildProcessChecks::exitWithResult ([] { return ...; }, 20),
                         testing::ExitedWithCode (0), "");
        Runs the check and ends the process with 0 when it answers true and 1 when not. A check
        still running after the time limit is ended by SIGALRM, so a hang fails the test instead
        of stalling it.
    */
    template <typename Check>
    [[noreturn]] void exitWithResult (Check&& check, unsigned timeLimitSeconds)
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
        space stays as it is. Answers false when a limit cannot be set.
    */
    inline bool limitResources (rlim_t stackBytes, rlim_t spareBytes)
    {
        rlimit stack {};

        if (::getrlimit (RLIMIT_STACK, &stack) != 0)
            return false;

        stack.rlim_cur = stackBytes;

        if (::setrlimit (RLIMIT_STACK, &stack) != 0)
            return false;

       #if defined(__SANITIZE_ADDRESS__)
        (void) spareBytes;
        return true;
       #else
        long pages = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld", &pages) != 1)
                pages = 0;

            std::fclose (statm);
        }

        if (pages <= 0)
            return false;

        rlimit addressSpace {};

        if (::getrlimit (RLIMIT_AS, &addressSpace) != 0)
            return false;

        addressSpace.rlim_cur = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + spareBytes;
        return ::setrlimit (RLIMIT_AS, &addressSpace) == 0;
       #endif
    }

    /** How a child process ended. */
    struct Outcome
    {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1;   // when it exited
        int signal = 0;      // when a signal ended it

        bool succeeded() const noexcept { return started && ! timedOut && signal == 0 && exitCode == 0; }

        std::string describe() const
        {
            if (! started)
                return "could not be started";

            if (timedOut)
                return "did not finish in time (hang)";

            if (signal != 0)
                return "was ended by signal " + std::to_string (signal) + " (crash)";

            return "exited with code " + std::to_string (exitCode);
        }
    };

    /** Runs a program (args[0] is its path) and waits for it at most timeLimit; a child still
        running then is killed. With an output path, the child's stdout and stderr go to that file. */
    inline Outcome run (const std::vector<std::string>& args, std::chrono::milliseconds timeLimit,
                        const std::string& outputPath = {})
    {
        Outcome outcome;
        std::vector<char*> argv;

        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);

        if (! outputPath.empty())
        {
            ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        }

        pid_t pid = 0;
        const auto spawned = ! args.empty() && ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        ::posix_spawn_file_actions_destroy (&actions);

        if (! spawned)
            return outcome;

        outcome.started = true;
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        int status = 0;

        for (;;)
        {
            const auto result = ::waitpid (pid, &status, WNOHANG);

            if (result == pid)
                break;

            if (result < 0)
                return outcome;

            if (std::chrono::steady_clock::now() > deadline)
            {
                outcome.timedOut = true;
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                return outcome;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        if (WIFEXITED (status))
            outcome.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            outcome.signal = WTERMSIG (status);

        return outcome;
    }

    /**
        Runs a check in a child process forked from the test program and returns what it found: an
        empty text when the check passed, the check's own description of a problem, or how the child
        ended when it crashed or hung.

        Checks that feed a plug-in hostile input may bring the process down with them; in a child,
        such a crash is reported as the failure of that one case and the test program goes on with
        the next. The child starts with a copy of the test program's memory, so a check may work on
        objects the parent has set up without changing them for the parent.
    */
    inline std::string runForked (const std::function<std::string()>& check, unsigned int timeLimitSeconds = 120)
    {
        int fds[2];

        if (::pipe (fds) != 0)
            return "could not make a pipe for the child process";

        std::fflush (nullptr);
        const auto pid = ::fork();

        if (pid < 0)
        {
            ::close (fds[0]);
            ::close (fds[1]);
            return "could not fork a child process";
        }

        if (pid == 0)
        {
            ::close (fds[0]);
            ::alarm (timeLimitSeconds);
            const auto problem = check();

            for (size_t written = 0; written < problem.size();)
            {
                const auto n = ::write (fds[1], problem.data() + written, problem.size() - written);

                if (n <= 0)
                    break;

                written += (size_t) n;
            }

            // Straight out: the parent's gtest, JUCE and static objects are the parent's to tear down.
            ::_exit (0);
        }

        ::close (fds[1]);
        std::string problem;
        char chunk[512];

        for (;;)
        {
            const auto n = ::read (fds[0], chunk, sizeof (chunk));

            if (n <= 0)
                break;

            problem.append (chunk, (size_t) n);
        }

        ::close (fds[0]);

        int status = 0;
        ::waitpid (pid, &status, 0);

        if (WIFSIGNALED (status))
        {
            const auto signal = WTERMSIG (status);
            return signal == SIGALRM ? "no answer within " + std::to_string (timeLimitSeconds) + " s"
                                     : "crashed with signal " + std::to_string (signal) + " (" + ::strsignal (signal) + ")";
        }

        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return "child process exited with status " + std::to_string (WEXITSTATUS (status));

        return problem;
    }
} // namespace ChildProcessChecks
