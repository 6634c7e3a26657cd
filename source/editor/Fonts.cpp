/*
 * Builds the window's fonts by family name: a sans face, plain or Demi Bold, and a plain
 * monospaced face.
 */
#include "editor/Fonts.h"

juce::Font uiFont (float size, bool bold)
{
    auto options = juce::FontOptions ("Avenir Next", size, juce::Font::plain);
    if (bold)
        options = options.withStyle ("Demi Bold");
    return juce::Font (options);
}

juce::Font monoFont (float size)
{
    return juce::Font (juce::FontOptions ("Menlo", size, juce::Font::plain));
}
