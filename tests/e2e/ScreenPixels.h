#pragma once

#include <juce_graphics/juce_graphics.h>

/** The pixels the X server shows in an area of the screen, read back from the root window: what
    a user sees, after every window's painting has reached the display. A null image when the
    display cannot be read. */
juce::Image screenPixels (juce::Rectangle<int> area);
