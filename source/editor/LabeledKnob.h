#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob with its caption above and an editable value box below. The slider is public so
    that parameter attachments can bind it; the owner may change the caption and repaint. */
class LabeledKnob final : public juce::Component
{
public:
    LabeledKnob (const juce::String& captionText, juce::Colour accentColour);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    juce::String caption;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
