/*
 * Converts a Vowel band's values to knob text and back: frequency to a vowel label, typed letters
 * to frequencies, and q to a size factor. vowelSizeText and vowelQFromText map q 0.05..40 on a
 * base-800 log scale onto sizes x0.25..x4, so each undoes the other.
 */
#include "editor/KnobText.h"

#include "graph/EQGraph.h"
#include "processor/Parameters.h"

#include <cmath>

juce::String vowelKnobText (double frequencyHz)
{
    return "VOWEL " + EQGraph::vowelLetter (frequencyHz);
}

juce::String vowelSizeText (double q)
{
    // Example: q 7.52 gives 7.52 / 0.05 = 150.4 and a log ratio of 0.75; 0.75 × 4 − 2 = 1, so the
    // size is 2 and the text is "x2.00".
    const double size = std::pow (2.0, std::log (q / 0.05) / std::log (800.0) * 4.0 - 2.0);
    return "x" + juce::String (size, 2);
}

namespace
{
constexpr double vowelAxisLowHz = 20.0;
constexpr double vowelAxisSpan = 1000.0; // 20 Hz .. 20 kHz
constexpr const char* vowelLetters = "AEIOU";
} // namespace

double vowelFrequency (int letterIndex) noexcept
{
    // The five letters sit evenly in log across 20 Hz..20 kHz, so index 2 gives 20 × 1000^0.5 ≈
    // 632 Hz. Indices outside 0..4 are clamped first.
    return vowelAxisLowHz * std::pow (vowelAxisSpan, juce::jlimit (0, 4, letterIndex) / 4.0);
}

double vowelFrequencyFromText (const juce::String& text)
{
    auto word = text.trim().toUpperCase();
    if (word.startsWith ("VOWEL"))
        word = word.substring (5).trim();
    // Only a single remaining letter found in the vowel list is taken as a vowel; anything else is
    // parsed from the untouched original text.
    if (word.length() == 1)
        if (const int index = juce::String (vowelLetters).indexOf (word); index >= 0)
            return vowelFrequency (index);
    return frequencyFromText (text);
}

double vowelQFromText (const juce::String& text)
{
    auto number = text.trim().toLowerCase();
    if (number.startsWithChar ('x'))
        number = number.substring (1);
    // Text that does not parse reads as 0 and is clamped to x0.25, which is q 0.05.
    const double size = juce::jlimit (0.25, 4.0, number.trim().getDoubleValue());
    return 0.05 * std::pow (800.0, (std::log2 (size) + 2.0) / 4.0);
}
