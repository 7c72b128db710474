#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

/**
    For test programs whose tests run on a worker thread while the main thread runs JUCE's
    message loop (windows, browsers and plug-in editors only work while messages are dispatched).
*/
namespace MessageThreadCalls
{
    /** A deadline that only a real fault reaches, also on a machine loaded several times over:
        the waits end as soon as what they wait for happens. */
    constexpr int defaultTimeoutMs = 60000;

    /** Runs a function on the message thread and waits for it; false when it did not run in time. */
    inline bool onMessageThread (std::function<void()> function, int timeoutMs = defaultTimeoutMs)
    {
        auto done = std::make_shared<juce::WaitableEvent>();
        juce::MessageManager::callAsync ([function = std::move (function), done]
        {
            function();
            done->signal();
        });
        return done->wait (timeoutMs);
    }

    /** Polls a condition from the calling thread until it holds or the time runs out. */
    inline bool eventually (const std::function<bool()>& condition, int timeoutMs = defaultTimeoutMs, int intervalMs = 20)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
        }

        return condition();
    }
} // namespace MessageThreadCalls
