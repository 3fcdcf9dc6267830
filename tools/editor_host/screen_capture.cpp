/*
 * Reads the X server's state through a connection that each call opens for itself and closes on
 * every way out. For a capture, the root window's image is fetched in one request, and each pixel
 * is split by the image's own colour masks into 8-bit red, green and blue, so the code assumes no
 * fixed pixel layout.
 */
#include "screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace editor_host
{

namespace
{

// The shift that brings the lowest bit of a colour mask to bit 0, and the bits the mask keeps.
struct Channel
{
    explicit Channel(unsigned long channel_mask)
        : mask(channel_mask)
    {
        // A mask of 0xF800 gives shift 11 and bits 5. The test for zero keeps an empty mask from
        // looping for ever.
        while (channel_mask != 0 && (channel_mask & 1u) == 0)
        {
            channel_mask >>= 1;
            ++shift;
        }
        while ((channel_mask & 1u) != 0)
        {
            channel_mask >>= 1;
            ++bits;
        }
    }
    juce::uint8 of(unsigned long pixel) const
    {
        if (bits == 0)
            return 0;
        const unsigned long v = (pixel & mask) >> shift;
        // Wide channels drop their low bits, so 10-bit 1023 becomes 255. Narrow ones are scaled to
        // reach full white: 5-bit 31 becomes 255 and 16 becomes 131.
        return static_cast<juce::uint8>(bits >= 8 ? v >> (bits - 8) : v * 255u / ((1u << bits) - 1u));
    }
    unsigned long mask;
    int shift = 0;
    int bits = 0;
};

} // namespace

juce::Image capture_x_screen(juce::String& error)
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display == nullptr)
    {
        error = "no X display";
        return {};
    }
    // Every request of every connection that reached the server before this one is done.
    XSync(display.get(), False);
    const int screen = DefaultScreen(display.get());
    const auto width = static_cast<unsigned>(DisplayWidth(display.get(), screen));
    const auto height = static_cast<unsigned>(DisplayHeight(display.get(), screen));
    XImage* shot = XGetImage(display.get(), RootWindow(display.get(), screen), 0, 0, width, height, AllPlanes, ZPixmap);
    if (shot == nullptr)
    {
        error = "the X server gave no image of the screen";
        return {};
    }
    const Channel red(shot->red_mask), green(shot->green_mask), blue(shot->blue_mask);
    // The pixels start uncleared because the loops below write every one.
    juce::Image image(juce::Image::RGB, static_cast<int>(width), static_cast<int>(height), false);
    {
        // The inner scope ends the write access before the image is returned.
        juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < static_cast<int>(height); ++y)
            for (int x = 0; x < static_cast<int>(width); ++x)
            {
                const unsigned long pixel = XGetPixel(shot, x, y);
                out.setPixelColour(x, y, juce::Colour(red.of(pixel), green.of(pixel), blue.of(pixel)));
            }
    }
    XDestroyImage(shot);
    return image;
}

std::optional<juce::Point<int>> x_pointer_position()
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display == nullptr)
        return std::nullopt;
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // False means that the pointer is on another screen than this root window. x and y are
    // relative to the root, wx and wy to the window asked about.
    if (!XQueryPointer(display.get(), DefaultRootWindow(display.get()), &root, &child, &x, &y, &wx, &wy, &mask))
        return std::nullopt;
    return juce::Point<int>(x, y);
}

} // namespace editor_host
