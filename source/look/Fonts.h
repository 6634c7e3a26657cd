#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface face ("Avenir Next", "Demi Bold" when bold) at a JUCE font height in pixels. */
juce::Font uiFont (float size, bool bold);

/** The monospaced face ("Menlo") at a JUCE font height in pixels. */
juce::Font monoFont (float size);
