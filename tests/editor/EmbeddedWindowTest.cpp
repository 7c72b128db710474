// JUCE's X11 embedding, which holds the window that the browser's process draws the page in: a
// window of another X client, whose events reach the editor while the host may close it at any
// moment. Runs in the editor window tests' program (see EditorWindowTest.cpp for main), and once
// more with AddressSanitizer watching JUCE's embedding code.

#include "ClosableWindow.h"
#include "MessageThreadCalls.h"
#include "XDisplayWindows.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <memory>

// Xlib defines macros such as None and Bool: after every other header.
#include "ForeignWindow.h"

TEST (EmbeddedWindow, ClosedBeforeTheResizeItQueuedHasRunIsNotTouchedAgain)
{
    using MessageThreadCalls::onMessageThread;
    constexpr int timeoutMs = 30000;

    ForeignWindow foreign;
    ASSERT_NE (foreign.display, nullptr) << "no X display";

    std::unique_ptr<ClosableWindow> window;
    unsigned long topLevel = 0;
    ASSERT_TRUE (onMessageThread ([&]
    {
        // Not resizable by the embedded window, as the browser's embedding is: the embedding
        // answers the window's own resizing with a callback queued for the message thread.
        window = std::make_unique<ClosableWindow> (std::make_unique<juce::XEmbedComponent> (foreign.window, false, false));
        topLevel = window->getXWindow();
    }));

    ASSERT_TRUE (MessageThreadCalls::eventually ([&] { return foreign.isEmbedded(); }, timeoutMs)) << "the window was never embedded";

    // The message thread is held while the embedded window changes its size and the user clicks
    // the close box, so that both events wait for it together: it takes in the resize, which
    // queues the callback, and the click, which deletes the embedding, before any queued message.
    struct Hold
    {
        juce::WaitableEvent held, released;
    };

    auto hold = std::make_shared<Hold>();
    juce::MessageManager::callAsync ([hold]
    {
        hold->held.signal();
        hold->released.wait (timeoutMs);
    });

    ASSERT_TRUE (hold->held.wait (timeoutMs));
    XResizeWindow (foreign.display, foreign.window, 320, 240);
    XSync (foreign.display, False);
    const auto closeSent = sendCloseRequest (topLevel);
    hold->released.signal();
    ASSERT_TRUE (closeSent) << "the close request could not be sent";

    ASSERT_TRUE (window->contentDeleted.wait (timeoutMs)) << "the close request never reached the window";

    // Messages run in order: once this one has run, so has the callback that the resize queued.
    ASSERT_TRUE (onMessageThread ([] {}));
    ASSERT_TRUE (onMessageThread ([&] { window.reset(); }));
}
