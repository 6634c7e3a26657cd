/*
 * Checks a reference file, then analyses a track and a reference and matches the track to it,
 * stopping at the first failure with a message that begins with the file's given name. Both public
 * matchFiles functions share one template; they differ only in how each analysis reports progress.
 * One writes bars to a stream. The other folds both analyses into a single 0..1 fraction.
 */
#include "ReferenceMatchFiles.h"

#include "FileAnalysis.h"
#include "FileChecks.h"
#include "assist/FileAnalyzer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace cli
{
juce::String problemWithReference (const juce::File& file)
{
    // The header check comes first and returns its own wording unchanged.
    if (auto problem = problemOpeningForReading (file); problem.isNotEmpty())
        return problem;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return assist::cantReadFileMessage;
    // The negated test also refuses a zero or NaN sample rate; the length compares samples with
    // minReferenceSeconds times the rate, so a 2 s minimum at 44100 Hz needs at least 88200
    // samples.
    if (!(reader->sampleRate > 0.0) ||
        (double) reader->lengthInSamples < assist::minReferenceSeconds * reader->sampleRate)
        return "is shorter than 2 s; a reference needs at least 2 s of audio";
    return {};
}

namespace
{
/** Matches the files, analysing each with analyse (file, index 0 for the track, 1 for the reference). */
template <typename Analyse>
juce::Result matchWith (const juce::File& track, const juce::String& trackName, const juce::File& reference,
                        const juce::String& referenceName, int strength, FileMatch& result, Analyse analyse)
{
    // The reference is checked from its header before either analysis, so a bad reference fails
    // before the track's full analysis runs.
    if (auto problem = problemWithReference (reference); problem.isNotEmpty())
        return juce::Result::fail (referenceName + ": " + problem);

    const FileAnalysisResult trackAnalysis = analyse (track, 0);
    if (trackAnalysis.snapshot == nullptr)
        return juce::Result::fail (trackName + ": " + trackAnalysis.message);
    const FileAnalysisResult referenceAnalysis = analyse (reference, 1);
    if (referenceAnalysis.snapshot == nullptr)
        return juce::Result::fail (referenceName + ": " + referenceAnalysis.message);

    result.track = *trackAnalysis.snapshot;
    result.reference = *referenceAnalysis.snapshot;
    // The header check cannot see what the analysis finds, so the reference's snapshot is tested
    // again here, after both snapshots are copied into result.
    if (!assist::holdsEnoughForReference (result.reference))
        return juce::Result::fail (referenceName + ": " + assist::referenceTooShortMessage);

    result.match = assist::matchToReference (result.track, result.reference, strength);
    if (!result.match.fit.ok)
        return juce::Result::fail (trackName + ": " + result.match.fit.message);
    return juce::Result::ok();
}
} // namespace

juce::Result matchFiles (const juce::File& track, const juce::String& trackName, const juce::File& reference,
                         const juce::String& referenceName, int strength, FileMatch& result, std::ostream& progress)
{
    // The index is ignored here; each analysis draws its own bars on progress.
    return matchWith (track, trackName, reference, referenceName, strength, result,
                      [&] (const juce::File& file, int) { return analyseFile (file, progress); });
}

juce::Result matchFiles (const juce::File& track, const juce::String& trackName, const juce::File& reference,
                         const juce::String& referenceName, int strength, FileMatch& result,
                         const std::function<void (float)>& onProgress)
{
    return matchWith (track, trackName, reference, referenceName, strength, result,
                      [&] (const juce::File& file, int index)
                      {
                          return analyseFile (file,
                                              [&] (float fraction)
                                              {
                                                  if (onProgress)
                                                      onProgress (0.5f * ((float) index + fraction));
                                              });
                      });
}
} // namespace cli
