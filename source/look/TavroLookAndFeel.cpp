/*
 * Gives the plug-in's JUCE controls their look. The constructor loads the embedded fonts and sets
 * the palette's colours on stock sliders, buttons, menus, labels and tooltips. The overrides draw
 * the rotary knobs, pick the button and menu fonts and paint the menu background. knobGeometry
 * works out a knob's centre, radii and angles, and drawRotarySlider draws the track, the value arc
 * and the pointer from that result.
 */
#include "look/TavroLookAndFeel.h"

#include "look/Fonts.h"
#include "look/Palette.h"

KnobGeometry knobGeometry (int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, bool bipolar) noexcept
{
    // A 6-pixel margin is kept on every side, and ww and hh are clamped at zero, so a box under 12
    // pixels gets a zero radius, never a negative one. For example, a 60 by 50 box at (0, 0) gives
    // centre (30, 25), radius 19, arc radius 17, and a pointer from 6.65 to 11.5 pixels out.
    KnobGeometry g;
    const float ww = (float) juce::jmax (0, width - 12);
    const float hh = (float) juce::jmax (0, height - 12);
    g.cx = (float) x + 6.0f + ww / 2.0f;
    g.cy = (float) y + 6.0f + hh / 2.0f;
    g.radius = juce::jmin (ww, hh) * 0.5f;
    g.arcRadius = g.radius - 2.0f;
    g.valueAngle = startAngle + sliderPos * (endAngle - startAngle);
    // A bipolar knob's arc starts at the middle of its travel, so it grows either way from zero;
    // otherwise it starts at the start angle.
    g.originAngle = bipolar ? (startAngle + endAngle) / 2.0f : startAngle;
    g.pointerInner = g.radius * 0.35f;
    g.pointerOuter = g.arcRadius - 5.5f;
    return g;
}

TavroLookAndFeel::TavroLookAndFeel()
{
    // Each look-and-feel instance calls this, but only the first call loads the fonts.
    useEmbeddedFontsByDefault();
    const auto transparent = juce::Colour (0x00000000);
    setColour (juce::Slider::textBoxTextColourId, Palette::dimText);
    // Value boxes get no outline or background, so only the dim text shows.
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::TextButton::buttonColourId, Palette::panel);
    setColour (juce::TextButton::buttonOnColourId, Palette::hot.withAlpha (0.22f));
    setColour (juce::TextButton::textColourOffId, Palette::dimText);
    setColour (juce::TextButton::textColourOnId, Palette::hot);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accent.withAlpha (0.35f));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::textColour);
    setColour (juce::Label::textColourId, Palette::textColour);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::panel);
    setColour (juce::TooltipWindow::textColourId, Palette::textColour);
}

void TavroLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The accent is the slider's own colour, not one inherited from its parents.
    const auto accentColour = slider.findColour (juce::Slider::thumbColourId, false);
    // A range that straddles zero, such as -24 to +24, makes the knob bipolar.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto k = knobGeometry (x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, bipolar);
    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle rounded = juce::PathStrokeType::rounded;

    juce::Path track;
    track.addCentredArc (k.cx, k.cy, k.arcRadius, k.arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::panel.brighter (0.15f));
    g.strokePath (track, juce::PathStrokeType (3.0f, curved, rounded));

    if (k.hasValueArc())
    {
        juce::Path arc;
        // On a bipolar knob the value can lie either side of the origin, so jmin and jmax put the
        // two angles in increasing order for the arc.
        arc.addCentredArc (k.cx, k.cy, k.arcRadius, k.arcRadius, 0.0f, juce::jmin (k.valueAngle, k.originAngle),
                           juce::jmax (k.valueAngle, k.originAngle), true);
        // A wide, faint stroke under a narrow, solid one gives the arc a glow.
        g.setColour (accentColour.withAlpha (0.28f));
        g.strokePath (arc, juce::PathStrokeType (6.5f, curved, rounded));
        g.setColour (accentColour);
        g.strokePath (arc, juce::PathStrokeType (2.6f, curved, rounded));
    }

    // Angles run clockwise from straight up, as JUCE's arcs do, hence x plus sine and y minus
    // cosine.
    const float s = std::sin (k.valueAngle), c = std::cos (k.valueAngle);
    g.setColour (Palette::textColour.withAlpha (0.92f));
    g.drawLine (k.cx + s * k.pointerInner, k.cy - c * k.pointerInner, k.cx + s * k.pointerOuter,
                k.cy - c * k.pointerOuter, 2.0f);
}

juce::Font TavroLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Every text button gets the bold interface face at 11 pixels, whatever the button's height.
    return uiFont (11.0f, true);
}

juce::Font TavroLookAndFeel::getPopupMenuFont()
{
    return uiFont (14.0f, false);
}

void TavroLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::hot.withAlpha (0.25f));
    // A 1-pixel faint red edge frames the menu.
    g.drawRect (0, 0, width, height, 1);
}
