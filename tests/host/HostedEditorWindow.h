#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    The plug-in's editor in a desktop window of its own, the way a host shows it: created from
    the instance when the user opens the plug-in window, deleted when they close it.

    The editor lives on the message thread; open() and close() are called from a test's worker
    thread and wait for the message thread.
*/
class HostedEditorWindow
{
public:
    ~HostedEditorWindow();

    /** Opens the editor of the instance in a window; nullptr (and a test failure) when the
        plug-in gives no editor or the message thread does not answer in time. */
    static std::unique_ptr<HostedEditorWindow> open (juce::AudioPluginInstance& instance);

    /** Closes the window and deletes the editor on the message thread. */
    static void close (std::unique_ptr<HostedEditorWindow> window);

    /** Waits until the X display shows the page in the editor's area. */
    bool waitForPage (int timeoutMs) const;

    /** Waits until the X display shows, in the editor's area, the editor's own one-line message
        on its dark ground that stands in for a page that could not start. */
    bool waitForStartFailureMessage (int timeoutMs) const;

private:
    HostedEditorWindow() = default;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Rectangle<int> screenBounds;

    JUCE_DECLARE_NON_COPYABLE (HostedEditorWindow)
};
