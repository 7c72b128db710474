// JUCE's handling of the X events for its windows: an event is handled once it has arrived,
// whatever the message thread did with the X connection in the meantime. Both the loop that waits
// for events and every call that waits for a reply from the X server read the connection; an
// editor that misses an event this way ignores a close request, a resize or an exposure until
// something else happens on the display, which on a quiet display may be never. Runs in the
// editor window tests' program (see EditorWindowTest.cpp for main).

#include "ClosableWindow.h"
#include "MessageThreadCalls.h"
#include "XDisplayWindows.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <poll.h>
#include <vector>

// Xlib defines macros such as None and Bool: after every other header.
#include "ForeignWindow.h"

namespace
{
    using MessageThreadCalls::defaultTimeoutMs;
    using MessageThreadCalls::onMessageThread;

    /** A call that JUCE makes on the message thread and that waits for a reply from the X server. */
    struct CallTakingAReply
    {
        const char* description;
        std::function<void (juce::XEmbedComponent&)> make;
    };

    const std::vector<CallTakingAReply> callsTakingAReply {
        { "reading the mouse position", [] (juce::XEmbedComponent&) { [[maybe_unused]] const auto position = juce::Desktop::getMousePosition(); } },
        // What the embedding of the browser's window does when that window changed its size.
        { "bringing an embedded window's bounds up to date", [] (juce::XEmbedComponent& embedding) { embedding.updateEmbeddedBounds(); } },
    };

    /** Whose loop dispatches the events of JUCE's descriptors. */
    enum class Loop
    {
        juce, // JUCE's own message loop, as in a program of its own
        host  // a host's run loop, as a VST3 host runs a plug-in's descriptors
    };

    /**
        Runs, on the message thread and in place of JUCE's own loop, the loop that a VST3 host runs
        for a plug-in: it waits until one of the descriptors that JUCE registered is ready and then
        has JUCE handle that descriptor (what the plug-in's Linux event handler does when the host
        calls it), until the condition holds or the time is up.
    */
    void runAsAHostDoes (const std::function<bool()>& isDone, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! isDone())
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= end)
                return;

            std::vector<pollfd> descriptors;

            for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                descriptors.push_back ({ fd, POLLIN, 0 });

            if (::poll (descriptors.data(), (nfds_t) descriptors.size(), (int) (end - now)) <= 0)
                continue;

            for (const auto& descriptor : descriptors)
                if (descriptor.revents != 0)
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptor.fd);
        }
    }

    /**
        A host's window with an embedded window of another client in it, as the editor has the
        browser's; the test thread owns it, the message thread builds and deletes what it shows.
    */
    class WindowWithEmbedding
    {
    public:
        /** Opens the window and waits for the embedding and the window's first paint to settle; false
            (and a test failure) when that did not happen in time. */
        bool open()
        {
            if (foreign.display == nullptr)
            {
                ADD_FAILURE() << "no X display";
                return false;
            }

            if (! onMessageThread ([this]
                {
                    auto content = std::make_unique<juce::XEmbedComponent> (foreign.window, false, false);
                    embedding = content.get();
                    window = std::make_unique<ClosableWindow> (std::move (content));
                    topLevel = window->getXWindow();
                }))
            {
                ADD_FAILURE() << "the message thread did not open the window";
                return false;
            }

            if (! MessageThreadCalls::eventually ([this] { return foreign.isEmbedded(); }))
            {
                ADD_FAILURE() << "the window was never embedded";
                return false;
            }

            // Whatever the embedding still had queued for the message thread has run after this.
            if (! onMessageThread ([] {}))
                return false;

            if (! settle())
            {
                ADD_FAILURE() << "the window never finished painting";
                return false;
            }

            return true;
        }

        ~WindowWithEmbedding()
        {
            onMessageThread ([this] { window.reset(); });
        }

        ForeignWindow foreign;
        std::unique_ptr<ClosableWindow> window;
        juce::XEmbedComponent* embedding = nullptr; // message thread only, until the window's close box deletes it
        unsigned long topLevel = 0;

    private:
        /*  Waits until the window has painted and the X server owes its connection nothing more
            for it: a new window's first paint moves the window and puts its image, and both answer
            later with events of their own, which would bring whatever waits in Xlib's queue to
            JUCE's notice by chance. Each step paints what is pending and takes a reply, which
            brings in every event the server sent before it; the window is settled once two steps
            in a row painted nothing. */
        bool settle()
        {
            int quietSteps = 0;

            return MessageThreadCalls::eventually ([this, &quietSteps]
            {
                const auto paintsBefore = window->paints.load();

                if (! onMessageThread ([this]
                    {
                        if (auto* peer = window->getPeer())
                            peer->performAnyPendingRepaintsNow();

                        [[maybe_unused]] const auto position = juce::Desktop::getMousePosition();
                    }))
                    return false;

                quietSteps = paintsBefore > 0 && window->paints.load() == paintsBefore ? quietSteps + 1 : 0;
                return quietSteps >= 2;
            });
        }
    };


    /**
        Sends the window manager's close request to the window while the message thread is held,
        and has the message thread, before it returns to its loop, make the call. X answers a
        client in the order things happened, so the request comes before the reply and Xlib takes
        it into its own queue on the way: the connection then has nothing more to read, and the X
        server sends nothing more. The close request must still be handled. A request that waits
        in the queue unhandled waits for good; the deadline only ends the test.
    */
    void expectCloseRequestHandled (Loop loop, const CallTakingAReply& call)
    {
        WindowWithEmbedding target;

        if (! target.open())
            return;

        struct Hold
        {
            juce::WaitableEvent held, released, loopEnded;
        };

        auto hold = std::make_shared<Hold>();
        auto* window = target.window.get();
        auto* embedding = target.embedding;

        const auto holdThenCall = [hold, window, embedding, make = call.make]
        {
            hold->held.signal();

            if (hold->released.wait (defaultTimeoutMs) && window->getContent() == embedding)
                make (*embedding);
        };

        if (loop == Loop::juce)
        {
            juce::MessageManager::callAsync (holdThenCall);
        }
        else
        {
            juce::MessageManager::callAsync ([hold, window, holdThenCall]
            {
                juce::MessageManager::callAsync (holdThenCall);
                runAsAHostDoes ([window] { return window->contentDeleted.wait (0); }, defaultTimeoutMs);
                hold->loopEnded.signal();
            });
        }

        ASSERT_TRUE (hold->held.wait (defaultTimeoutMs)) << "the message thread never took the call";
        const auto sent = sendCloseRequest (target.topLevel);
        hold->released.signal();
        ASSERT_TRUE (sent) << "the close request could not be sent";

        EXPECT_TRUE (window->contentDeleted.wait (defaultTimeoutMs)) << "the close request was never handled";

        if (loop == Loop::host)
        {
            ASSERT_TRUE (hold->loopEnded.wait (2 * defaultTimeoutMs)) << "the host's loop did not end";
        }
    }
} // namespace

TEST (XEventHandling, ACloseRequestThatACallTakingAReplyReadInIsHandledByJucesOwnLoop)
{
    for (const auto& call : callsTakingAReply)
    {
        SCOPED_TRACE (call.description);
        expectCloseRequestHandled (Loop::juce, call);
    }
}

TEST (XEventHandling, ACloseRequestThatACallTakingAReplyReadInIsHandledInAHostsRunLoop)
{
    for (const auto& call : callsTakingAReply)
    {
        SCOPED_TRACE (call.description);
        expectCloseRequestHandled (Loop::host, call);
    }
}
