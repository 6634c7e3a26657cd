/*
 * Binds a slider to a parameter in both directions. A ParameterAttachment pushes parameter changes
 * into the slider with the listener callbacks suppressed. The slider's listener callbacks turn
 * what the user does into EditPath actions: a drag start opens an action or a burst plus the
 * gesture, value changes write, and a drag end closes.
 */
#include "editor/KnobAttachment.h"

KnobAttachment::KnobAttachment (juce::RangedAudioParameter& p, KnobSlider& s, EditPath& e, juce::String editName)
    : parameter (p), slider (s), edits (e), name (std::move (editName)),
      follower (p, [this] (float value) { followParameter (value); })
{
    // Typed text and shown text go through the parameter's own parsing and formatting.
    slider.valueFromTextFunction = [&p] (const juce::String& text)
    { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The knob moves along the parameter's own range, skew and steps.
    auto range = p.getNormalisableRange();
    // Copies the parameter's range and puts in the start and end that the slider passes, so every
    // conversion uses the parameter's own mapping.
    auto withEnds = [range] (double start, double end) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return range;
    };
    juce::NormalisableRange<double> knobRange {
        (double) range.start, (double) range.end,
        [withEnds] (double start, double end, double normalised) mutable
        { return (double) withEnds (start, end).convertFrom0to1 ((float) normalised); },
        [withEnds] (double start, double end, double value) mutable
        { return (double) withEnds (start, end).convertTo0to1 ((float) value); },
        [withEnds] (double start, double end, double value) mutable
        { return (double) withEnds (start, end).snapToLegalValue ((float) value); }};
    knobRange.interval = range.interval;
    knobRange.skew = range.skew;
    knobRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (knobRange);

    // The initial update sets the slider while ignoreCallbacks is set. The listener is added last,
    // so none of this setup becomes an edit.
    follower.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener (this);
}

KnobAttachment::~KnobAttachment()
{
    slider.removeListener (this);
    // Rebinding the knob (another band selected) or closing the window ends an edit in progress.
    if (editing)
        inBurst ? edits.endBurst() : edits.end();
}

void KnobAttachment::followParameter (float plainValue)
{
    // The flag stays set through the synchronous notification, so following the parameter never
    // writes back as an edit.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void KnobAttachment::sliderDragStarted (juce::Slider*)
{
    // A wheel step also reports drag start and end; a burst keyed per parameter merges quick steps
    // into one action.
    inBurst = slider.isWheelMoving();
    if (inBurst)
        edits.beginBurst ("knob " + parameter.getParameterID(), name);
    else
        edits.begin (name);
    edits.openGesture (&parameter);
    editing = true;
}

void KnobAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreCallbacks)
        return;
    const float value = (float) slider.getValue();
    // Normalised values are compared, so a write that leaves the parameter where it is, such as
    // one after snapping, makes no edit.
    if (juce::approximatelyEqual (parameter.getValue(), parameter.convertTo0to1 (value)))
        return;
    if (editing)
    {
        edits.write (&parameter, value);
        return;
    }
    // A change outside a drag, such as a typed value or a double-click, is an action of its own.
    edits.begin (name);
    edits.write (&parameter, value);
    edits.end();
}

void KnobAttachment::sliderDragEnded (juce::Slider*)
{
    if (!editing)
        return;
    editing = false;
    inBurst ? edits.endBurst() : edits.end();
}
