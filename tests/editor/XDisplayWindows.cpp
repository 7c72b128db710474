#include "XDisplayWindows.h"

#include <memory>

// Xlib's internal header, for the resource ID mask of a connection; it defines min and max as
// macros, so it comes after every standard header.
#include <X11/Xlibint.h>

namespace
{
    struct DisplayCloser
    {
        void operator() (Display* display) const { XCloseDisplay (display); }
    };

    using ScopedDisplay = std::unique_ptr<Display, DisplayCloser>;
} // namespace

int countTopLevelXWindowsOfClient (unsigned long windowOfTheClient)
{
    ScopedDisplay display (XOpenDisplay (nullptr));

    if (display == nullptr)
        return -1;

    // The server gives every client the same mask for the low bits of its resource IDs; the
    // remaining high bits name the client that created the resource.
    const auto clientBits = ~(unsigned long) display->resource_mask;
    const auto client = windowOfTheClient & clientBits;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    if (XQueryTree (display.get(), DefaultRootWindow (display.get()), &root, &parent, &children, &numChildren) == 0)
        return -1;

    int count = 0;

    for (unsigned int i = 0; i < numChildren; ++i)
        if ((children[i] & clientBits) == client)
            ++count;

    if (children != nullptr)
        XFree (children);

    return count;
}

bool sendCloseRequest (unsigned long window)
{
    ScopedDisplay display (XOpenDisplay (nullptr));

    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const auto sent = XSendEvent (display.get(), window, False, NoEventMask, &event) != 0;
    XSync (display.get(), False);
    return sent;
}
