#pragma once

#include <juce_core/juce_core.h>

/** Freq knob text of a Vowel band: "VOWEL " and the letter the graph shows, e.g. "VOWEL I" at 632 Hz. */
juce::String vowelKnobText (double frequencyHz);

/** Q knob text of a Vowel band: the formant size as a factor, "x0.25" at q 0.05 to "x4.00" at q 40. */
juce::String vowelSizeText (double q);
