#pragma once

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

/**
    Runs a check in a child process forked from the test program and returns what it found: an
    empty text when the check passed, the check's own description of a problem, or how the child
    ended when it crashed or hung.

    Checks that feed a plug-in hostile input may bring the process down with them; in a child,
    such a crash is reported as the failure of that one case and the test program goes on with
    the next. The child starts with a copy of the test program's memory, so a check may work on
    objects the parent has set up without changing them for the parent.
*/
inline std::string runInChildProcess (const std::function<std::string()>& check, unsigned int timeLimitSeconds = 120)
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
