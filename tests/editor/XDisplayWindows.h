#pragma once

/**
    Two looks at the X display named by DISPLAY from outside the program's own connection, as
    the X server and a window manager see it.
*/

/**
    The number of windows directly below the root window that belong to the same X client (the
    same connection) as the given window, or -1 when the display cannot be opened.

    With the window of a program's own JUCE peer, this counts every top-level window that the
    program made through JUCE's connection, including those that no JUCE component stands for,
    and none of other programs such as a browser's child processes.
*/
int countTopLevelXWindowsOfClient (unsigned long windowOfTheClient);

/**
    Sends a top-level window the WM_DELETE_WINDOW message that a window manager sends when the
    user clicks the window's close box. False when the display cannot be opened or the message
    was not sent.
*/
bool sendCloseRequest (unsigned long window);
