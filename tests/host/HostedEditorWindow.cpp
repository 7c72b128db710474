#include "HostedEditorWindow.h"

#include "MessageThreadCalls.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    // How long the message thread may take to build or tear down the editor: building it starts
    // the browser's process and waits for its window, which takes seconds on a busy machine.
    constexpr int editorTimeoutMs = 60000;

    /**
        Whether the X display shows the plug-in's page in the given screen area: the frame's dark
        border at its corners and mostly the page's cream paper inside. The browser draws in a
        window of another process, so this reads the pixels from the X server.
    */
    bool displayShowsThePage (juce::Rectangle<int> area)
    {
        if (area.getWidth() < 100 || area.getHeight() < 100)
            return false;

        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        bool shown = false;

        if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                     (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
        {
            const auto colourAt = [image] (int x, int y)
            {
                const auto pixel = XGetPixel (image, x, y);
                return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
            };

            const auto isBorder = [] (juce::Colour c)
            {
                return std::abs (c.getRed() - 0x44) < 12 && std::abs (c.getGreen() - 0x44) < 12 && std::abs (c.getBlue() - 0x44) < 12;
            };

            const auto isPaper = [] (juce::Colour c)
            {
                return c.getRed() > 150 && c.getRed() > c.getBlue() + 20 && c.getGreen() > c.getBlue();
            };

            const int right = area.getWidth() - 1, bottom = area.getHeight() - 1;
            const bool framed = isBorder (colourAt (0, 0)) && isBorder (colourAt (right, 0))
                             && isBorder (colourAt (0, bottom)) && isBorder (colourAt (right, bottom));

            int paper = 0, sampled = 0;

            for (int y = 10; y < bottom - 10; y += 20)
            {
                for (int x = 10; x < right - 10; x += 20)
                {
                    ++sampled;

                    if (isPaper (colourAt (x, y)))
                        ++paper;
                }
            }

            shown = framed && paper > sampled / 2;
            XDestroyImage (image);
        }

        XCloseDisplay (display);
        return shown;
    }
} // namespace

HostedEditorWindow::~HostedEditorWindow() = default;

std::unique_ptr<HostedEditorWindow> HostedEditorWindow::open (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<HostedEditorWindow> window (new HostedEditorWindow());

    const auto answered = MessageThreadCalls::onMessageThread ([raw = window.get(), &instance]
    {
        raw->editor.reset (instance.createEditorIfNeeded());

        if (raw->editor == nullptr)
            return;

        raw->editor->setTopLeftPosition (20, 20);
        raw->editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        raw->editor->setVisible (true);
        raw->screenBounds = raw->editor->getScreenBounds();
    }, editorTimeoutMs);

    if (! answered)
    {
        ADD_FAILURE() << "the message thread did not open the editor in time";
        // The call may still run later: the window must outlive it, so it is left to leak.
        window.release();
        return nullptr;
    }

    if (window->editor == nullptr)
    {
        ADD_FAILURE() << "the plug-in made no editor";
        return nullptr;
    }

    return window;
}

void HostedEditorWindow::close (std::unique_ptr<HostedEditorWindow> window)
{
    if (window == nullptr)
        return;

    auto* raw = window.release();

    if (! MessageThreadCalls::onMessageThread ([raw] { delete raw; }, editorTimeoutMs))
        ADD_FAILURE() << "the message thread did not close the editor in time";
}

bool HostedEditorWindow::waitForPage (int timeoutMs) const
{
    return MessageThreadCalls::eventually ([this] { return displayShowsThePage (screenBounds); }, timeoutMs, 200);
}
