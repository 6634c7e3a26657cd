#pragma once

#include "assist/SpectrumCurve.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

/** The reference the assistant matches a track to, as the plug-in keeps it: the reference's
    smoothed long-term spectrum (never its audio) and the name it is shown by. */
struct MatchReference
{
    juce::String name;
    assist::SpectrumCurve curve;
};

/** Stores reference in the parameter state tree as its child "MatchReference" (properties "name"
    and "curve", the curve's levels as 32-bit little-endian floats), replacing any stored one. */
void storeMatchReference (juce::ValueTree& parameterState, const MatchReference& reference);

/** Removes the stored reference, if any. */
void removeMatchReference (juce::ValueTree& parameterState);

/** The reference stored in the parameter state tree, or nothing when there is none or what is
    stored is not a whole curve of levels in range (a damaged state). */
std::optional<MatchReference> readMatchReference (const juce::ValueTree& parameterState);
