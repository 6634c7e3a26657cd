#pragma once

#include "edit/EditPath.h"
#include "editor/LabeledKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Binds a knob to a parameter through the edit path. The knob follows the parameter (host
    automation, undo, presets); what the user does on the knob (a drag, a wheel burst, a typed
    value, a double-click to the default) is one named edit with the parameter's change gesture
    open for its whole length. */
class KnobAttachment final : private juce::Slider::Listener
{
public:
    KnobAttachment (juce::RangedAudioParameter&, KnobSlider&, EditPath&, juce::String editName);
    ~KnobAttachment() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void followParameter (float plainValue);

    juce::RangedAudioParameter& parameter;
    KnobSlider& slider;
    EditPath& edits;
    const juce::String name;
    juce::ParameterAttachment follower;
    bool ignoreCallbacks = false;
    bool editing = false;
    bool inBurst = false;

    JUCE_DECLARE_NON_COPYABLE (KnobAttachment)
};
