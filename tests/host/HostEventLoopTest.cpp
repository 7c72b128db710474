// The host's Linux message loop, on which JUCE's VST3 hosting runs the descriptors that a plug-in
// registers with it (its message queue, its X connection): the loop frees the callbacks of those
// descriptors with the host's run loop when the last plug-in instance goes, possibly in the
// middle of a round that has already collected them.

#include "MessageThreadCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    /** A pipe whose read end is watched by the message loop. */
    struct WatchedPipe
    {
        WatchedPipe()
        {
            if (::pipe2 (ends, O_CLOEXEC) != 0)
                ends[0] = ends[1] = -1;
        }

        ~WatchedPipe()
        {
            for (auto fd : ends)
                if (fd >= 0)
                    ::close (fd);
        }

        int readEnd() const noexcept { return ends[0]; }

        void makeReady() const
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (ends[1], &byte, 1);
        }

        void drain() const
        {
            char byte;
            [[maybe_unused]] const auto read = ::read (ends[0], &byte, 1);
        }

        int ends[2] {};
    };

    /** What the descriptors' callbacks saw; shared with them, so that it outlives them whatever they do. */
    struct Round
    {
        WatchedPipe first, second;
        std::atomic<bool> secondUnregistered { false };
        std::atomic<int> secondCallsAfterItWasUnregistered { 0 };
        juce::WaitableEvent firstCalled;
    };
} // namespace

TEST (HostEventLoop, ACallbackWhoseDescriptorWasUnregisteredEarlierInTheRoundIsNotCalled)
{
    auto round = std::make_shared<Round>();
    ASSERT_GE (round->first.readEnd(), 0);
    ASSERT_GE (round->second.readEnd(), 0);

    // The loop calls the ready descriptors of a round in the order of their numbers.
    if (round->first.readEnd() > round->second.readEnd())
        std::swap (round->first.ends, round->second.ends);

    // Both descriptors become ready in the same message, so that the next round collects both.
    // The first one's callback does what deleting a host's last plug-in instance does to the
    // descriptors of its run loop: it unregisters the second, whose owner is then gone.
    ASSERT_TRUE (MessageThreadCalls::onMessageThread ([round]
    {
        juce::LinuxEventLoop::registerFdCallback (round->first.readEnd(), [round] (int)
        {
            round->first.drain();
            juce::LinuxEventLoop::unregisterFdCallback (round->first.readEnd());
            juce::LinuxEventLoop::unregisterFdCallback (round->second.readEnd());
            round->secondUnregistered = true;
            round->firstCalled.signal();
        });

        juce::LinuxEventLoop::registerFdCallback (round->second.readEnd(), [round] (int)
        {
            round->second.drain();

            if (round->secondUnregistered)
                ++round->secondCallsAfterItWasUnregistered;
        });

        round->first.makeReady();
        round->second.makeReady();
    }));

    ASSERT_TRUE (round->firstCalled.wait (MessageThreadCalls::defaultTimeoutMs)) << "the message loop never called the first descriptor's callback";

    // A message posted now runs only once the loop has finished the round that called the first
    // callback, and so has had its chance to call the second.
    ASSERT_TRUE (MessageThreadCalls::onMessageThread ([] {}));
    EXPECT_EQ (round->secondCallsAfterItWasUnregistered.load(), 0)
        << "the callback of a descriptor unregistered earlier in the same round was still called";
}
