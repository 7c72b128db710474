#pragma once

#include <X11/Xlib.h>

/**
    Another X client's window, as the browser's process makes it, on a connection of its own. The
    connection reads nothing, so the window never answers what it is sent.
*/
struct ForeignWindow
{
    ForeignWindow()
        : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
        {
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 300, 200, 0, 0, 0);
            XSync (display, False);
        }
    }

    ~ForeignWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    ForeignWindow (const ForeignWindow&) = delete;
    ForeignWindow& operator= (const ForeignWindow&) = delete;

    /** Whether the window has been taken into another one. */
    bool isEmbedded() const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int numChildren = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
            return false;

        if (children != nullptr)
            XFree (children);

        return parent != root;
    }

    Display* display = nullptr;
    Window window = 0;
};
