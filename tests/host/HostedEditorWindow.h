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

private:
    HostedEditorWindow() = default;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Rectangle<int> screenBounds;

    JUCE_DECLARE_NON_COPYABLE (HostedEditorWindow)
};

/**
    Creates on the X display the window-manager atoms that a desktop session has long before any
    plug-in loads. JUCE looks several of them up without creating them, once per copy of JUCE; on
    a bare virtual display the module's copy would find none and send requests with an empty
    atom, which X answers with an error that ends the program. Make one before JUCE starts and
    keep it: it holds its own connection open, because a virtual X server that loses its last
    client starts afresh, without the atoms.
*/
class DesktopAtoms
{
public:
    DesktopAtoms();
    ~DesktopAtoms();

    /** False when there is no X display to connect to. */
    bool isValid() const noexcept { return display != nullptr; }

private:
    struct _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DesktopAtoms)
};
