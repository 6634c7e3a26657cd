#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A square button drawing one vector icon: 0 a power symbol, 1..7 the band-type curves (band
    type + 1: High Pass, Low Shelf, Bell, Notch, Vowel, High Shelf, Low Pass), 8 undo, 9 redo. */
class IconButton final : public juce::Button
{
public:
    IconButton (int iconKind, juce::Colour accentColour);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The icon's colour when on, and the tint of the on-state background. */
    juce::Colour colour;
    const int kind;

    /** The path of a band-type, undo or redo icon (kinds 1..9) in the icon box (x, y, w, h); empty
        for any other kind. */
    static juce::Path iconPath (int kind, float x, float y, float w, float h);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
