/*
 * Measures how well reference matching works on synthesised material and turns the results into a
 * text table. measurePair writes a pair's track and reference as 24-bit WAVs into a folder and
 * asks matchFiles for the distance before and the predicted distance after. It then renders the
 * track through the plug-in bundle with the reference as match, analyses the render and measures
 * its distance to the same reference snapshot. measurementTable lays the collected PairMeasurement
 * rows out in fixed-width columns, followed by the average and the worst reduction.
 */
#include "MatchMeasurement.h"

#include "Commands.h"
#include "DemoSignal.h"
#include "FileAnalysis.h"
#include "ReferenceMatchFiles.h"
#include "Render.h"

#include <algorithm>
#include <sstream>

namespace cli
{
// Fills result step by step and returns at the first failure, so a failed pair can leave name,
// before, predictedAfter and moves set while measuredAfter keeps its old value.
juce::Result measurePair (const MaterialPair& pair, double seconds, const juce::File& bundle, const juce::File& folder,
                          PairMeasurement& result)
{
    result.name = pair.name;
    const auto track = folder.getChildFile ("track.wav");
    const auto reference = folder.getChildFile ("reference.wav");
    const auto rendered = folder.getChildFile ("matched.wav");
    if (auto r = writeWav24 (track, makeMaterial (pair.track, seconds), pair.track.sampleRate); r.failed())
        return r;
    if (auto r = writeWav24 (reference, makeMaterial (pair.reference, seconds), pair.reference.sampleRate); r.failed())
        return r;

    // This one stream takes the progress text of matchFiles, renderBatch and analyseFile and is
    // never read; only renderBatch's errors get a stream of their own, which becomes the failure
    // message.
    std::ostringstream quiet;
    FileMatch predicted;
    // Strength 2 is the same value the render below gets as fitStrength, so the predicted and the
    // measured distance describe the same fit.
    if (auto r = matchFiles (track, "track", reference, "reference", 2, predicted, quiet); r.failed())
        return r;
    result.before = predicted.match.distanceBefore;
    result.predictedAfter = predicted.match.predictedDistanceAfter;
    result.moves = predicted.match.fit.moveCount;

    RenderRequest request;
    request.input = track;
    request.output = rendered;
    request.pluginBundle = bundle;
    request.matchReference = reference;
    request.fitStrength = 2;
    BatchOptions options;
    options.quiet = true;
    std::ostringstream errors;
    if (renderBatch ({request}, options, quiet, errors) != exitOk)
        return juce::Result::fail (juce::String (errors.str()).trim());

    const auto after = analyseFile (rendered, quiet);
    if (after.snapshot == nullptr)
        return juce::Result::fail ("matched.wav: " + after.message);
    // The render is compared with predicted.reference, the snapshot matchFiles built, so before,
    // predicted and measured are all distances to one target.
    result.measuredAfter = assist::spectralDistance (*after.snapshot, predicted.reference);
    return juce::Result::ok();
}

juce::String measurementTable (const std::vector<PairMeasurement>& rows)
{
    const auto cell = [] (const juce::String& text, int width) { return text.paddedRight (' ', width); };
    const auto number = [&] (double value, int width) { return juce::String (value, 2).paddedLeft (' ', width); };

    juce::String text = cell ("pair", 42) + "moves  before  predicted  measured  reduction\n";
    // worst starts at 1.0 (100 %), the most reduction() can give when distances are not negative;
    // with no rows the footer reads an average of 0 % and a worst of 100 %.
    double sum = 0.0, worst = 1.0;
    for (const auto& row : rows)
    {
        // The name pads to 42 columns, then moves fill 5, before 8, predicted 11 and measured 10,
        // with two decimals; a reduction of 0.734 prints as "73.4 %", right-aligned in 11.
        text += cell (row.name, 42) + juce::String (row.moves).paddedLeft (' ', 5) + number (row.before, 8) +
                number (row.predictedAfter, 11) + number (row.measuredAfter, 10) +
                (juce::String (100.0 * row.reduction(), 1) + " %").paddedLeft (' ', 11) + "\n";
        sum += row.reduction();
        worst = std::min (worst, row.reduction());
    }
    const double average = rows.empty() ? 0.0 : sum / (double) rows.size();
    text += "Distances in dB: RMS over 1/6-octave bands from 40 Hz to 16 kHz of the level difference to the\n"
            "reference after removing its mean. Measured after: the track rendered through the VST3 with the\n"
            "match at DEEP.\n";
    text += "Average reduction " + juce::String (100.0 * average, 1) + " %, worst " + juce::String (100.0 * worst, 1) +
            " % (goal: at least 70 % on average and 50 % on the worst pair).\n";
    return text;
}
} // namespace cli
