#pragma once

#include <juce_core/juce_core.h>

/** Freq knob text of a Vowel band: "VOWEL " and the letter the graph shows, e.g. "VOWEL I" at 632 Hz. */
juce::String vowelKnobText (double frequencyHz);

/** Q knob text of a Vowel band: the formant size as a factor, "x0.25" at q 0.05 to "x4.00" at q 40. */
juce::String vowelSizeText (double q);

/** Frequency in Hz that a Vowel band's typed text asks for: a vowel's letter ("I", "vowel o") gives
    the frequency where that vowel sounds pure; any other text is read as a frequency ("632 Hz",
    "1.2k"). */
double vowelFrequencyFromText (const juce::String& text);

/** Frequency in Hz where the vowel of a letter (0 = A .. 4 = U) sounds pure. */
double vowelFrequency (int letterIndex) noexcept;

/** q that a Vowel band's typed size asks for: "x2", "2" or "x0.5", limited to x0.25 .. x4.00; the
    inverse of vowelSizeText. */
double vowelQFromText (const juce::String& text);
