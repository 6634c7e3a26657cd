#include "editor/KnobText.h"

#include "graph/EQGraph.h"

#include <cmath>

juce::String vowelKnobText (double frequencyHz)
{
    return "VOWEL " + EQGraph::vowelLetter (frequencyHz);
}

juce::String vowelSizeText (double q)
{
    const double size = std::pow (2.0, std::log (q / 0.05) / std::log (800.0) * 4.0 - 2.0);
    return "x" + juce::String (size, 2);
}
