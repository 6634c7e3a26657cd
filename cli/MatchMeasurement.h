#pragma once

#include "MatchMaterial.h"

#include <juce_core/juce_core.h>

namespace cli
{
/** What matching did for one pair, as spectral distances in dB (see assist::spectralDistance). */
struct PairMeasurement
{
    juce::String name;
    double before = 0.0;
    double predictedAfter = 0.0;
    /** The distance of the track rendered through the plug-in with the match. */
    double measuredAfter = 0.0;
    int moves = 0;

    double reduction() const { return before > 0.0 ? 1.0 - measuredAfter / before : 0.0; }
};

/** Writes seconds of the pair's track and reference as 24-bit WAV files into folder, renders the
    track with `render --match REFERENCE --fit deep` through the VST3 plug-in in bundle, and
    measures the distances of the track and of the render to the reference. */
juce::Result measurePair (const MaterialPair& pair, double seconds, const juce::File& bundle, const juce::File& folder,
                          PairMeasurement& result);

/** The table of measurements: one line per pair, then the average and the worst reduction. */
juce::String measurementTable (const std::vector<PairMeasurement>& rows);
} // namespace cli
