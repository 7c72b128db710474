#pragma once

#include <initializer_list>

#include <X11/Xlib.h>

/**
    Creates on the X display the window-manager atoms that a desktop session has long before any
    program starts. JUCE looks several of them up without creating them, once per copy of JUCE; on
    a bare virtual display it would find none, and then send requests with an empty atom, which X
    answers with an error that ends the program, and never recognise a window manager's close
    request. Make one before JUCE starts and keep it: it holds its own connection open, because a
    virtual X server that loses its last client starts afresh, without the atoms.
*/
class DesktopAtoms
{
public:
    DesktopAtoms()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_WM_ALLOWED_ACTIONS" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~DesktopAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    DesktopAtoms (const DesktopAtoms&) = delete;
    DesktopAtoms& operator= (const DesktopAtoms&) = delete;

    /** False when there is no X display to connect to. */
    bool isValid() const noexcept { return display != nullptr; }

private:
    Display* display = nullptr;
};
