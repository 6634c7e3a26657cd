#pragma once

#include "ids/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Frequency text used by the "freq" parameters, the band panel and the graph: "30.0 Hz",
    "632 Hz", "1.20 kHz", "12.5 kHz". */
juce::String formatFrequency (double hz);

/** Reads a typed frequency ("2.5k", "440 Hz") back into Hz; the parameter's range limits it. */
float frequencyFromText (const juce::String& text);

/** "+6.0 dB", "-12.3 dB", or "0.0 dB" for magnitudes below 0.05. */
juce::String decibelText (float value);

/** Plain q with two decimals, e.g. "0.71". */
juce::String qText (float value);

/** Rounded percent, e.g. "33 %". */
juce::String percentText (float value);

/** The sixty-one parameters in their host-visible order: eight bands of
    on, type, freq, gain, q, dyn, ms; then grit, mix, out, power; then the grit quality, added
    last so that the others keep their places for saved states and automation. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
