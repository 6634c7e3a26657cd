#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface face ("Avenir Next", "Demi Bold" when bold) at a JUCE font height in pixels. */
juce::Font uiFont (float size, bool bold);

/** The monospaced face ("Menlo") at a JUCE font height in pixels. */
juce::Font monoFont (float size);

/** Loads the embedded faces and makes the interface face the default one of JUCE's stock controls.
    Done by the look-and-feel before anything is drawn; later calls do nothing. */
void useEmbeddedFontsByDefault();
