#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where a rotary knob's parts go inside its drawing area: the centre and radii, the value angle,
    the angle the value arc starts from (twelve o'clock for a knob whose range spans zero) and the
    pointer's inner and outer distance from the centre. Angles are clockwise from twelve o'clock. */
struct KnobGeometry
{
    float cx = 0, cy = 0, radius = 0, arcRadius = 0;
    float valueAngle = 0, originAngle = 0;
    float pointerInner = 0, pointerOuter = 0;

    /** A value arc is drawn only when the value has moved away from its origin. */
    bool hasValueArc() const noexcept { return std::abs (valueAngle - originAngle) > 0.01f; }
};

KnobGeometry knobGeometry (int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, bool bipolar) noexcept;

/** The window's look: colours for JUCE's stock controls, the knob drawing and the button font. */
class TavroLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    TavroLookAndFeel();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    // Menus: the window's panel colour, a hairline border and the interface font.
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
};
