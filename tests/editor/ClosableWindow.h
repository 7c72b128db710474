#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/**
    A plug-in window as a host has it: a top-level window that deletes what it shows as soon as
    the user clicks its close box, within the handling of that click. Message thread only, apart
    from contentDeleted.
*/
class ClosableWindow final : public juce::Component
{
public:
    explicit ClosableWindow (std::unique_ptr<juce::Component> contentToShow)
        : content (std::move (contentToShow))
    {
        addAndMakeVisible (*content);
        setBounds (40, 40, 300, 200);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
        setVisible (true);
    }

    void resized() override
    {
        if (content != nullptr)
            content->setBounds (getLocalBounds());
    }

    // Called for every paint, even where the content covers the whole window.
    void paintOverChildren (juce::Graphics&) override
    {
        ++paints;
    }

    void userTriedToCloseWindow() override
    {
        content.reset();
        contentDeleted.signal();
    }

    /** The X window that stands for this window on the desktop. */
    unsigned long getXWindow() const
    {
        return (unsigned long) (juce::pointer_sized_uint) getPeer()->getNativeHandle();
    }

    /** What the window shows, until the close box deleted it. */
    juce::Component* getContent() const noexcept { return content.get(); }

    /** How often the window has been painted, for every thread that looks. */
    std::atomic<int> paints { 0 };

    /** Stays signalled once the close box deleted the content, for every thread that looks. */
    juce::WaitableEvent contentDeleted { true };

private:
    std::unique_ptr<juce::Component> content;
};
