#include "HostedEditorWindow.h"

#include "MessageThreadCalls.h"
#include "ScreenArea.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // How long the message thread may take to build or tear down the editor: building it starts
    // the browser's process and waits for its window, which takes seconds on a busy machine.
    constexpr int editorTimeoutMs = 60000;

    using ColourAt = std::function<juce::Colour (int x, int y)>;

    /** Reads the given screen area from the X server and asks a question of its pixels; false
        when the display or the area cannot be read. */
    bool displayArea (juce::Rectangle<int> area, const std::function<bool (const ColourAt&, int width, int height)>& question)
    {
        if (area.getWidth() < 100 || area.getHeight() < 100)
            return false;

        const auto pixels = readScreenArea (area.getX(), area.getY(), area.getWidth(), area.getHeight());

        if (pixels.empty())
            return false;

        return question ([&pixels, width = area.getWidth()] (int x, int y)
        {
            const auto pixel = pixels[(size_t) (y * width + x)];
            return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
        }, area.getWidth(), area.getHeight());
    }

    /** The editor's message for a page that could not start: its dark ground at the corners,
        and light text in the middle. */
    bool displayShowsStartFailure (juce::Rectangle<int> area)
    {
        return displayArea (area, [] (const ColourAt& colourAt, int width, int height)
        {
            const auto isGround = [] (juce::Colour c)
            {
                return std::abs (c.getRed() - 0x2b) < 8 && std::abs (c.getGreen() - 0x2b) < 8 && std::abs (c.getBlue() - 0x2b) < 8;
            };

            if (! (isGround (colourAt (0, 0)) && isGround (colourAt (width - 1, 0))
                   && isGround (colourAt (0, height - 1)) && isGround (colourAt (width - 1, height - 1))))
                return false;

            int light = 0;

            for (int y = height / 2 - 20; y < height / 2 + 20; ++y)
                for (int x = 0; x < width; ++x)
                    if (colourAt (x, y).getBrightness() > 0.6f)
                        ++light;

            return light > 50;
        });
    }

    /**
        Whether the X display shows the plug-in's page in the given screen area: the frame's dark
        border at its corners and mostly the page's cream paper inside. The browser draws in a
        window of another process, so this reads the pixels from the X server.
    */
    bool displayShowsThePage (juce::Rectangle<int> area)
    {
        return displayArea (area, [] (const ColourAt& colourAt, int width, int height)
        {
            const auto isBorder = [] (juce::Colour c)
            {
                return std::abs (c.getRed() - 0x44) < 12 && std::abs (c.getGreen() - 0x44) < 12 && std::abs (c.getBlue() - 0x44) < 12;
            };

            const auto isPaper = [] (juce::Colour c)
            {
                return c.getRed() > 150 && c.getRed() > c.getBlue() + 20 && c.getGreen() > c.getBlue();
            };

            const int right = width - 1, bottom = height - 1;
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

            return framed && paper > sampled / 2;
        });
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

bool HostedEditorWindow::waitForStartFailureMessage (int timeoutMs) const
{
    return MessageThreadCalls::eventually ([this] { return displayShowsStartFailure (screenBounds); }, timeoutMs, 200);
}
