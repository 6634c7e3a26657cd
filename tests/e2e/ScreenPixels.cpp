/*
 * Reads a rectangle of the X root window back into a JUCE RGB image. It loads libX11 at run time
 * and looks up the five Xlib functions it needs by name. It then opens its own display connection,
 * syncs it and grabs the area as a ZPixmap. Pixels are copied only when each one is a 32-bit word
 * with the 0xff0000, 0xff00 and 0xff masks; any other layout, or any failure, gives a null image.
 * Once the display is open, the grabbed XImage and the connection are released on every path.
 */
#include "e2e/ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>

juce::Image screenPixels (juce::Rectangle<int> area)
{
    // Xlib is loaded here as JUCE loads it, so the tests need no link to it.
    static void* x11 = dlopen ("libX11.so.6", RTLD_NOW);
    // The handle is static, so the library is loaded once per process. An empty area returns a
    // null image before any connection is made.
    if (x11 == nullptr || area.isEmpty())
        return {};
    const auto openDisplay = reinterpret_cast<Display* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<int (*) (Display*)> (dlsym (x11, "XCloseDisplay"));
    const auto rootWindow = reinterpret_cast<Window (*) (Display*)> (dlsym (x11, "XDefaultRootWindow"));
    const auto getImage = reinterpret_cast<XImage* (*) (Display*, Drawable, int, int, unsigned int, unsigned int,
                                                        unsigned long, int)> (dlsym (x11, "XGetImage"));
    const auto sync = reinterpret_cast<int (*) (Display*, int)> (dlsym (x11, "XSync"));
    if (openDisplay == nullptr || closeDisplay == nullptr || rootWindow == nullptr || getImage == nullptr
        || sync == nullptr)
        return {};

    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return {};
    // Blocks until the server has handled this connection's earlier requests, so the grab reads
    // the screen as it now stands.
    sync (display, False);
    auto* shown = getImage (display, rootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                            (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;
    // Only this layout is decoded. For example, a pixel word 0x00336699 gives red 0x33, green 0x66
    // and blue 0x99.
    if (shown != nullptr && shown->bits_per_pixel == 32 && shown->red_mask == 0xff0000 && shown->green_mask == 0xff00
        && shown->blue_mask == 0xff)
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                std::uint32_t pixel = 0;
                // Rows start bytes_per_line apart, which can be more than width times 4 because of
                // padding. memcpy reads the word without needing alignment. For example, x=3 and
                // y=2 with 4000 bytes per line read from offset 8012.
                std::memcpy (&pixel, shown->data + y * shown->bytes_per_line + x * 4, sizeof (pixel));
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (pixel >> 16), (juce::uint8) (pixel >> 8),
                                                      (juce::uint8) pixel));
            }
    }
    // The image is freed through its own function table, whether or not its format was decoded.
    if (shown != nullptr)
        shown->f.destroy_image (shown);
    closeDisplay (display);
    return image;
}
