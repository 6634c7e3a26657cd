/*
 * Builds a rotary knob whose caption is painted in a strip along the top and whose slider, with
 * its value box below, fills the rest. The accent colour tints only the thumb.
 */
#include "editor/LabeledKnob.h"

#include "look/Fonts.h"
#include "look/Palette.h"

LabeledKnob::LabeledKnob (const juce::String& captionText, juce::Colour accentColour)
    : caption (captionText)
{
    const auto transparent = juce::Colour (0x00000000);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The value box is not read-only, so clicking its 74×15 area lets the user type a value.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 74, 15);
    slider.setColour (juce::Slider::thumbColourId, accentColour);
    slider.setColour (juce::Slider::textBoxTextColourId, Palette::dimText);
    slider.setColour (juce::Slider::textBoxOutlineColourId, transparent);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    addAndMakeVisible (slider);
}

void LabeledKnob::paint (juce::Graphics& g)
{
    g.setFont (uiFont (9.5f, true).withExtraKerningFactor (0.16f));
    g.setColour (Palette::dimText);
    g.drawText (caption, getLocalBounds().removeFromTop (13), juce::Justification::centred, true);
}

void LabeledKnob::resized()
{
    // The slider starts 12 px down, one pixel inside the 13 px strip where paint draws the
    // caption.
    slider.setBounds (getLocalBounds().withTrimmedTop (12));
}
