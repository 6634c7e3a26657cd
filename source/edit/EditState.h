#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** Everything an undo step puts back: every parameter's value, the settings kept beside them in the
    parameter tree (spectrum switches, fit strength, preset name and the like), and the A/B store.
    The window size is left out: undoing an edit never resizes the window. */
struct EditState
{
    /** Each parameter's normalised value, in the processor's parameter order. */
    std::vector<float> values;
    /** The parameter tree's own properties and non-parameter children, as a tree of their own. */
    juce::ValueTree settings;
    /** The stored other A/B state (invalid while none is stored) and which slot is active. */
    juce::ValueTree other;
    bool isB = false;

    bool operator== (const EditState&) const;
    bool operator!= (const EditState& rhs) const { return !(*this == rhs); }
};

/** Properties of the parameter tree that belong to the window rather than to the setup (its size and
    what the graph shows): undo leaves them as they are. */
bool isWindowProperty (const juce::Identifier& name);

/** The settings half of an EditState: a copy of the tree's properties (window ones excluded) and of
    its children that are not parameters. */
juce::ValueTree copySettings (const juce::ValueTree& parameterTree);

/** Makes the tree's properties and non-parameter children those of settings, leaving the parameters
    and the window properties alone. */
void restoreSettings (juce::ValueTree& parameterTree, const juce::ValueTree& settings);

/** The normalised value to hand setValue so that the parameter's getValue() afterwards is exactly
    target: target itself when it survives the parameter's own conversions, else the nearest float
    that does. A value that no float reproduces (a host may set anything) is returned as it is. */
float exactNormalisedValue (const juce::RangedAudioParameter& parameter, float target);
