#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/**
    What a test needs to know of the processes a program started: which of them still run,
    wherever they were reparented to.

    Linux only: it reads /proc.
*/
namespace ProcessTree
{
    /** One process as /proc shows it. */
    struct Process
    {
        int pid = 0;
        int parentPid = 0;
        char state = '?';
        juce::String commandLine;
    };

    /** Makes this process adopt the orphans of its descendants (a child subreaper), so that a
        process whose parent died still counts as one of this process's descendants. */
    bool adoptOrphans();

    /** Every process below the given one that has not exited (zombies are left out). */
    std::vector<Process> livingDescendantsOf (int pid);

    /** Collects the exit status of this process's children that have exited, so that they do
        not stay behind as zombies. Only the given processes are reaped. */
    void reapExited (const std::vector<int>& pids);

    /** Every zombie child of this process, by ID. */
    std::vector<int> exitedChildren();

    /** One line per process: ID, state and command line, for failure messages. */
    juce::String describe (const std::vector<Process>& processes);

    /** One line per thread of a process: thread ID, name, state, the kernel function it sleeps
        in and its system call with the first arguments, as /proc shows them; for the failure
        message of a process that hangs. */
    juce::String describeThreads (int pid);

    /** Kills the processes with SIGKILL and reaps those that are this process's children. */
    void killAll (const std::vector<Process>& processes);

    /** Each descriptor that a process holds open, by number, with what it refers to as /proc
        shows it: "pipe:[1234]", "socket:[5678]", a path. Empty when the process cannot be read. */
    std::map<int, juce::String> openDescriptors (int pid);
} // namespace ProcessTree
