#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The knob's slider; it tells while a wheel step is being applied, so that wheel steps can be
    grouped into one edit. */
class KnobSlider final : public juce::Slider
{
public:
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        const juce::ScopedValueSetter<bool> moving (wheelMoving, true);
        juce::Slider::mouseWheelMove (e, wheel);
    }

    bool isWheelMoving() const noexcept { return wheelMoving; }

private:
    bool wheelMoving = false;
};

/** A rotary knob with its caption above and an editable value box below. The slider is public so
    that parameter attachments can bind it; the owner may change the caption and repaint. */
class LabeledKnob final : public juce::Component
{
public:
    LabeledKnob (const juce::String& captionText, juce::Colour accentColour);

    void paint (juce::Graphics&) override;
    void resized() override;

    KnobSlider slider;
    juce::String caption;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
