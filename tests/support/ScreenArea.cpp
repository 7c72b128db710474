/*
 * Copies a screen rectangle of the default X display from its root window and converts each pixel
 * to 0xRRGGBB, returning nothing on a bad size, an area off the screen, or a failed read.
 */
#include "ScreenArea.h"

#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::vector<std::uint32_t> readScreenArea (int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    // The deleter closes the connection on every return below.
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

    // An area that leaves the screen is refused by the server with an error, which ends the program.
    if (display == nullptr || x < 0 || y < 0 || x + width > DisplayWidth (display.get(), DefaultScreen (display.get()))
        || y + height > DisplayHeight (display.get(), DefaultScreen (display.get())))
        return {};

    auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), x, y, (unsigned int) width, (unsigned int) height,
                             AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    // The channels as the visual lays them out, each scaled to eight bits.
    const auto channel = [] (unsigned long pixel, unsigned long mask) -> std::uint32_t
    {
        if (mask == 0)
            return 0;

        int shift = 0;

        // mask is non-zero here, so this finds its lowest set bit.
        while (((mask >> shift) & 1) == 0)
            ++shift;

        const auto maximum = mask >> shift;
        // For a 16-bit red mask of 0xF800, shift is 11 and maximum 31, so a channel value of 31
        // maps to 255 and 16 maps to 131.
        return (std::uint32_t) (((pixel & mask) >> shift) * 255 / maximum);
    };

    std::vector<std::uint32_t> pixels;
    // Exactly one entry per pixel, row by row.
    pixels.reserve ((size_t) width * (size_t) height);

    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            const auto pixel = XGetPixel (image, column, row);
            pixels.push_back ((channel (pixel, image->red_mask) << 16) | (channel (pixel, image->green_mask) << 8)
                              | channel (pixel, image->blue_mask));
        }
    }

    // The image is freed on this path only after every pixel has been read from it.
    XDestroyImage (image);
    return pixels;
}
