/*
 * Lists processes by reading /proc, and from those records finds the living descendants of a
 * process, reaps or kills them, and describes them, their open descriptors and their threads for
 * failure messages. readProcess turns one /proc folder (a process or a task) into a Process, and
 * allProcesses gathers them into one snapshot per call, so every result reflects the moment of its
 * own read. Descent is found by following parent IDs through a map built from that snapshot. Only
 * processes still present are seen, and with adoptOrphans in effect, orphans reparent to this
 * process rather than to init and so keep their place in the chain.
 */
#include "ProcessTree.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProcessTree
{
    namespace
    {
        // Returns nullopt when stat reads empty, as for a process that has just gone, or when
        // fewer than two fields follow the command name.
        std::optional<Process> readProcess (const juce::File& folder)
        {
            const auto stat = folder.getChildFile ("stat").loadFileAsString();

            if (stat.isEmpty())
                return std::nullopt;

            // The command name stands in parentheses and may hold blanks and parentheses itself:
            // the fields that follow start after the last closing one.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (fields.size() < 2)
                return std::nullopt;

            Process process;
            // The folder's name is the ID; for a task folder it is the thread ID.
            process.pid = folder.getFileName().getIntValue();
            // The first field after the name is the state and the second the parent: for "42 (a
            // (b)) S 7 ..." the fields start at "S", so state 'S' and parent 7.
            process.state = (char) fields[0][0];
            process.parentPid = fields[1].getIntValue();

            juce::MemoryBlock commandLine;
            folder.getChildFile ("cmdline").loadFileAsData (commandLine);

            // The arguments come separated by NUL characters, which would end a String at the
            // first one: they become blanks before the text is made.
            for (size_t i = 0; i < commandLine.getSize(); ++i)
                if (commandLine[i] == 0)
                    commandLine[i] = ' ';

            // The final NUL becomes a trailing blank that trim removes; a process with an empty
            // cmdline, such as a kernel thread, gets an empty command line.
            process.commandLine = juce::String::fromUTF8 ((const char*) commandLine.getData(), (int) commandLine.getSize()).trim();
            return process;
        }

        std::vector<Process> allProcesses()
        {
            std::vector<Process> processes;

            // Only all-digit folder names are processes, which skips entries like "self"; a
            // process that ends between listing and reading is dropped by readProcess.
            for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
                if (entry.getFile().getFileName().containsOnly ("0123456789"))
                    if (auto process = readProcess (entry.getFile()))
                        processes.push_back (*process);

            return processes;
        }
    } // namespace

    bool adoptOrphans()
    {
        // True only when prctl succeeds.
        return ::prctl (PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    }

    std::vector<Process> livingDescendantsOf (int pid)
    {
        const auto processes = allProcesses();
        std::map<int, int> parents;

        for (const auto& p : processes)
            parents[p.pid] = p.parentPid;

        const auto descendsFrom = [&] (int candidate)
        {
            // Bounded walk: a pid read twice while /proc changes cannot make it loop.
            for (int steps = 0; steps < 64; ++steps)
            {
                const auto found = parents.find (candidate);

                // A parent of 1 or less ends the chain without meeting pid, so a process is never
                // counted below init itself.
                if (found == parents.end() || found->second <= 1)
                    return false;

                // With pid 100 and the chain 300 → 200 → 100, the walk from 300 reaches 100 on its
                // second step.
                if (found->second == pid)
                    return true;

                candidate = found->second;
            }

            return false;
        };

        std::vector<Process> result;

        for (const auto& p : processes)
            if (p.state != 'Z' && p.state != 'X' && descendsFrom (p.pid))
                result.push_back (p);

        return result;
    }

    std::vector<int> exitedChildren()
    {
        std::vector<int> zombies;
        const int self = (int) ::getpid();

        // Only direct children of this process can be waited for, so only they are collected.
        for (const auto& p : allProcesses())
            if (p.parentPid == self && p.state == 'Z')
                zombies.push_back (p.pid);

        return zombies;
    }

    void reapExited (const std::vector<int>& pids)
    {
        for (auto pid : pids)
        {
            int status = 0;
            ::waitpid (pid, &status, WNOHANG);
        }
    }

    juce::String describe (const std::vector<Process>& processes)
    {
        juce::String text;

        for (const auto& p : processes)
            text << p.pid << " [" << juce::String::charToString ((juce::juce_wchar) p.state) << "] " << p.commandLine << "\n";

        return text;
    }

    void killAll (const std::vector<Process>& processes)
    {
        const int self = (int) ::getpid();

        // Every signal goes out before any wait, so no process keeps running while an earlier one
        // is awaited.
        for (const auto& p : processes)
            ::kill (p.pid, SIGKILL);

        for (const auto& p : processes)
        {
            if (p.parentPid == self)
            {
                int status = 0;
                ::waitpid (p.pid, &status, 0);
            }
        }
    }

    std::map<int, juce::String> openDescriptors (int pid)
    {
        std::map<int, juce::String> descriptors;
        const auto folderPath = "/proc/" + juce::String (pid) + "/fd";

        if (auto* folder = ::opendir (folderPath.toRawUTF8()))
        {
            // Listing its own descriptors opens one more, which the process holds only meanwhile.
            const auto listing = pid == (int) ::getpid() ? ::dirfd (folder) : -1;

            while (const auto* entry = ::readdir (folder))
            {
                const auto fd = std::atoi (entry->d_name);
                char target[512];

                // The "." and ".." entries would otherwise parse as descriptor 0.
                if (entry->d_name[0] == '.' || fd == listing)
                    continue;

                // readlink writes no terminating NUL, so the text is built from the returned
                // length; a longer target is cut at 512 bytes.
                if (const auto length = ::readlink ((folderPath + "/" + entry->d_name).toRawUTF8(), target, sizeof (target)); length > 0)
                    descriptors[fd] = juce::String::fromUTF8 (target, (int) length);
            }

            ::closedir (folder);
        }

        return descriptors;
    }

    juce::String describeThreads (int pid)
    {
        juce::StringArray lines;
        const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task");

        for (const auto& entry : juce::RangedDirectoryIterator (tasks, false, "*", juce::File::findDirectories))
        {
            const auto task = entry.getFile();
            const auto thread = readProcess (task);
            // "?" when the task's stat cannot be read, as for a thread that has just ended.
            const auto state = juce::String::charToString (thread.has_value() ? thread->state : '?');

            // The system call: its number, then its arguments (the first is the file for a read,
            // a write or a poll's list); "running" when the thread is not in one.
            const auto syscall = juce::StringArray::fromTokens (task.getChildFile ("syscall").loadFileAsString().trim(), " ", {});

            // The first three tokens of syscall: the number and its first two arguments.
            auto line = task.getFileName() + " " + task.getChildFile ("comm").loadFileAsString().trim().quoted()
                        + " state " + state
                        + " in " + task.getChildFile ("wchan").loadFileAsString().trim()
                        + " syscall " + syscall.joinIntoString (" ", 0, 3);

            // The file a read or a write waits on.
            if (syscall.size() > 1 && (syscall[0] == "0" || syscall[0] == "1"))
            {
                // The argument is hexadecimal with a "0x" prefix; anything else gives -1, which
                // the check below rejects.
                const auto fd = syscall[1].startsWith ("0x") ? syscall[1].substring (2).getHexValue64() : -1;
                const auto link = "/proc/" + juce::String (pid) + "/fd/" + juce::String (fd);
                // Zero-filled, and readlink is given one byte less, so the target stays
                // NUL-terminated for the stream.
                char target[256] {};

                if (fd >= 0 && fd < 65536 && ::readlink (link.toRawUTF8(), target, sizeof (target) - 1) > 0)
                    line << " (" << target << ")";
            }

            lines.add (line);
        }

        // The lines sort as text, so thread 100 comes before thread 99.
        lines.sort (true);
        return lines.joinIntoString ("\n");
    }
} // namespace ProcessTree
