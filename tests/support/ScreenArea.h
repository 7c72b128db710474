#pragma once

#include <cstdint>
#include <vector>

/**
    What the X display named by DISPLAY shows in an area of the screen, read from the root window
    through a connection of its own: the pixels of every window that covers the area, whichever
    program drew them. A browser draws its page in a window of another process, which no JUCE
    snapshot of the editor can see.

    Row by row, each pixel as 0xRRGGBB; empty when the display cannot be opened or the area not read.
*/
std::vector<std::uint32_t> readScreenArea (int x, int y, int width, int height);
