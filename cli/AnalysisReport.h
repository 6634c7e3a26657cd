#pragma once

#include "assist/AssistSnapshot.h"
#include "assist/BandFit.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace cli
{
/** What `analyze` found for one file: the fit of its snapshot, or the reason there is none. */
struct FileReport
{
    /** The file as the user named it. */
    juce::String name;
    /** Empty on success; otherwise why the file gave no fit ("no such file", "Can't read this file"). */
    juce::String error;
    assist::AssistSnapshot snapshot;
    assist::FitResult fit;
    /** The fit's strength: 0 soft, 1 normal, 2 deep. */
    int strength = 1;
};

/** One band a fit switches on, with the values the fit writes. A value the fit leaves at its
    default (a high-pass's gain, a static bell's dyn) is empty. */
struct FittedBand
{
    /** Band index 0..7 (parameter prefix "b0" ... "b7"). */
    int band = 0;
    int type = 0;
    float frequency = 0.0f;
    std::optional<float> gain, q, dyn;
};

/** The bands fit switches on, in band order. */
std::vector<FittedBand> fittedBands (const assist::FitResult& fit);

/** Name of a band type index: "High Pass" ... "Low Pass", or "?" outside 0..6. */
juce::String bandTypeName (int type);

/** Name of a strength index: "soft", "normal" or "deep". */
juce::String strengthName (int strength);

/** The table of the bands fit switches on: a header line, then one line per band (band counted
    from 1, type, frequency, gain, q, dyn; "-" for a value left at its default). */
juce::String bandTableText (const assist::FitResult& fit);

/** The bands fit switches on as a JSON array (band counted from 1, id, type, frequency, gain, q,
    dyn; null for a value left at its default). */
juce::var bandsJson (const assist::FitResult& fit);

/** The text block of a successful report: the status line, a blank line, the band table (band
    counted from 1, type, frequency, gain, q, dyn; "-" for a value left at its default), a blank
    line and what was learned. Ends with a newline. */
juce::String reportText (const FileReport& report);

/** The report as a JSON object: file, and then either error, or status, strength, learnedSeconds,
    sampleRate, frames, moves, dynamicMoves and bands (band counted from 1, id, type, frequency,
    gain, q, dyn; null for a value left at its default). */
juce::var reportJson (const FileReport& report);
} // namespace cli
