// Connects to the X display named by DISPLAY and says which one it reached:
//   x_display_probe
// Exit codes: 0 connected, 1 no connection.

#include <X11/Xlib.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    std::printf ("%s: %dx%d\n", DisplayString (display), DisplayWidth (display, 0), DisplayHeight (display, 0));
    XCloseDisplay (display);
    return 0;
}
