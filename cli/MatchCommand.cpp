/*
 * Implements the match subcommand: it analyses a track and a reference, fits bands that move the
 * track's long-term tonal balance toward the reference's, and prints the result as text or JSON,
 * optionally drawing a PNG plot. run checks the plot path first, then calls matchFiles to fill the
 * report, then writes the plot, then prints. Each failure ends with an exit status that tells an
 * interruption apart from an ordinary failure. The options object is shared between the parser,
 * which fills it, and the callback that runs the command.
 */
#include "AnalysisPlot.h"
#include "AnalysisReport.h"
#include "Command.h"
#include "Commands.h"
#include "FileChecks.h"
#include "Interrupt.h"
#include "ReferenceMatchFiles.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace cli
{
namespace
{
constexpr const char* commandName = "match";
// Caps the decimals only in the successful JSON output; the error object is printed with default
// formatting.
constexpr int jsonDecimalPlaces = 6;

struct MatchOptions
{
    std::string track, reference;
    std::string strength = "normal";
    bool json = false;
    std::string plot;
};

// Describes how much louder or quieter the reference is: an offset under 0.05 dB in size reads as
// the same level, and -3.21 gives "3.2 dB quieter".
juce::String levelText (double offsetDb)
{
    if (std::abs (offsetDb) < 0.05)
        return "at the same level";
    return juce::String (std::abs (offsetDb), 1) + (offsetDb < 0.0 ? " dB quieter" : " dB louder");
}

juce::String matchText (const MatchPlotReport& report)
{
    const auto& m = report.files.match;
    juce::String text = assist::referenceMatchStatus (m.fit) + "\n\n";
    // The band table is left out when the fit made no moves, leaving only the status line and the
    // distances.
    if (m.fit.moveCount > 0)
        text += bandTableText (m.fit) + "\n";
    text += "Distance to the reference: " + juce::String (m.distanceBefore, 2) + " dB before, " +
            juce::String (m.predictedDistanceAfter, 2) +
            " dB predicted after (1/6-octave bands from 40 Hz to 16 kHz, levels aligned).\n";
    text += "Track: " + juce::String (report.files.track.secondsLearned(), 1) + " s at " +
            juce::String (report.files.track.sampleRate) + " Hz; reference: " +
            juce::String (report.files.reference.secondsLearned(), 1) + " s at " +
            juce::String (report.files.reference.sampleRate) + " Hz, " + levelText (m.levelOffsetDb) + ".\n";
    return text;
}

// Whole rates are written as JSON integers and other rates as decimals: 44100.0 becomes 44100,
// while 22050.5 stays 22050.5.
juce::var rateJson (double rate)
{
    return rate == std::floor (rate) ? juce::var ((juce::int64) rate) : juce::var (rate);
}

// Produces the keys the command's footer documents for a successful match, except "plot", which
// run adds afterwards.
juce::var matchJson (const MatchPlotReport& report)
{
    const auto& m = report.files.match;
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("track", report.trackName);
    object->setProperty ("reference", report.referenceName);
    object->setProperty ("status", assist::referenceMatchStatus (m.fit));
    object->setProperty ("strength", strengthName (report.strength));
    object->setProperty ("moves", m.fit.moveCount);
    object->setProperty ("distanceBefore", m.distanceBefore);
    object->setProperty ("predictedDistanceAfter", m.predictedDistanceAfter);
    object->setProperty ("levelOffset", m.levelOffsetDb);
    object->setProperty ("trackSampleRate", rateJson (report.files.track.sampleRate));
    object->setProperty ("referenceSampleRate", rateJson (report.files.reference.sampleRate));
    object->setProperty ("bands", bandsJson (m.fit));
    return object.get();
}

int run (const MatchOptions& options, std::ostream& out, std::ostream& err)
{
    MatchPlotReport report;
    // The names are kept as given, for messages and JSON, while the files are built from the same
    // arguments separately.
    report.trackName = fromArgument (options.track);
    report.referenceName = fromArgument (options.reference);
    report.strength = parseStrength (fromArgument (options.strength));

    // All plot checks come before the analysis, so a bad name fails at once instead of after both
    // files have been read.
    juce::File plotFile;
    const auto plotName = fromArgument (options.plot);
    if (!options.plot.empty())
    {
        plotFile = fileFromArgument (options.plot);
        if (!isPlotFile (plotFile))
            return usageError (err, commandName,
                               plotName + ": " +
                                   (plotFile.getFileExtension().isEmpty()
                                        ? juce::String ("no extension")
                                        : "can't draw \"" + plotFile.getFileExtension() + "\" files") +
                                   "; name the plot .png");
        // Refuses a plot path that reaches TRACK or REFERENCE, even through links or "..", so
        // writing the image cannot overwrite an input.
        for (const auto& [given, name] : {std::pair{options.track, report.trackName},
                                          std::pair{options.reference, report.referenceName}})
            if (isSameFile (fileFromArgument (given), plotFile))
                return usageError (err, commandName, plotName + ": is the same file as " + name);
        // A folder or a missing parent folder is reported as a runtime failure rather than a usage
        // error.
        if (plotFile.isDirectory())
            return failure (err, plotName + ": is a folder");
        if (!plotFile.getParentDirectory().isDirectory())
            return failure (err, plotName + ": can't write here (no such folder)");
    }

    // matchFiles fills report.files, which the text, the JSON and the plot all read.
    const auto matched = matchFiles (fileFromArgument (options.track), report.trackName,
                                     fileFromArgument (options.reference), report.referenceName, report.strength,
                                     report.files, err);
    if (matched.failed())
    {
        // With --json, a failed match still prints one object, with "error" in place of the
        // results, so a script always gets JSON on standard output.
        if (options.json)
        {
            juce::DynamicObject::Ptr object = new juce::DynamicObject();
            object->setProperty ("track", report.trackName);
            object->setProperty ("reference", report.referenceName);
            object->setProperty ("error", matched.getErrorMessage());
            out << juce::JSON::toString (object.get()) << std::endl;
        }
        failure (err, matched.getErrorMessage());
        // A caught signal turns the failure into exitInterrupted, which main uses to end the
        // process by that same signal.
        return caughtSignal() != 0 ? exitInterrupted : exitFailed;
    }

    if (!options.plot.empty())
    {
        // The plot is drawn only after a successful match, because it needs the filled report.
        const auto image = paintMatchPlot (report, defaultPlotWidth, defaultPlotHeight);
        if (auto r = writePng (image, plotFile); r.failed())
        {
            failure (err, plotName + ": " + r.getErrorMessage());
            return caughtSignal() != 0 ? exitInterrupted : exitFailed;
        }
    }

    if (options.json)
    {
        auto json = matchJson (report);
        // The plot key holds the name as given on the command line, not the resolved path.
        if (!options.plot.empty())
            json.getDynamicObject()->setProperty ("plot", plotName);
        out << juce::JSON::toString (json, juce::JSON::FormatOptions{}.withMaxDecimalPlaces (jsonDecimalPlaces))
            << std::endl;
    }
    else
    {
        out << matchText (report);
        if (!options.plot.empty())
            out << "\nPlotted " << plotName << " (" << defaultPlotWidth << " x " << defaultPlotHeight << " pixels).\n";
        out << std::flush;
    }
    return exitOk;
}
} // namespace

Command addMatchCommand (CLI::App& tool)
{
    auto options = std::make_shared<MatchOptions>();
    auto* command =
        tool.add_subcommand (commandName, "Fit bands that give a track the tonal balance of a reference");
    command->add_option ("TRACK", options->track, "The audio file to match")->required()->type_name ("");
    command->add_option ("REFERENCE", options->reference, "The audio file whose tonal balance to match (at least 2 s)")
        ->required()
        ->type_name ("");
    // Only soft, normal or deep are accepted, in any letter case.
    command->add_option ("--strength", options->strength,
                         "How much of the difference to make up: soft 50 %, normal 75 %, deep 100 % (default: normal)")
        ->transform (CLI::IsMember ({"soft", "normal", "deep"}, CLI::ignore_case))
        ->option_text ("soft|normal|deep");
    command->add_flag ("--json", options->json, "Print the result as a JSON object");
    command->add_option ("--plot", options->plot, "Also draw the match as a PNG image (1200 x 600 pixels)")
        ->option_text ("OUT.png");
    command->footer (
        "Analyses TRACK and REFERENCE as the plug-in's ANALYZE FILE does (WAV, AIFF, FLAC, Ogg Vorbis;\n"
        "any sample rates, mono or stereo) and fits up to eight bands (shelves, bells, a high-pass or a\n"
        "low-pass; no dynamics) that give TRACK the long-term tonal balance of REFERENCE. Levels are\n"
        "aligned first, so a quieter reference asks for the same bands.\n"
        "Text output: the status line, the band table (band counted from 1, type, frequency, gain, q,\n"
        "dyn) and the spectral distance to the reference before and predicted after (the RMS over\n"
        "1/6-octave bands from 40 Hz to 16 kHz of the difference of the long-term spectra in dB, after\n"
        "removing the mean difference).\n"
        "JSON output: an object with \"track\", \"reference\" and either \"error\" or \"status\",\n"
        "\"strength\", \"moves\", \"distanceBefore\", \"predictedDistanceAfter\" (dB), \"levelOffset\"\n"
        "(dB the reference is louder), \"trackSampleRate\", \"referenceSampleRate\" and \"bands\" as\n"
        "analyze writes them, and \"plot\" when one was drawn.\n"
        "--plot draws both spectra (smoothed, the reference's level-aligned), the target and the\n"
        "fitted bands' response on the graph analyze --plot uses; OUT.png appears only when complete.\n"
        "A REFERENCE that cannot be read, is shorter than 2 s or is silent is refused (exit status 1).");

    // The callback holds the shared options, which the parser has filled before the callback runs.
    return {command, [options] (std::ostream& out, std::ostream& err) { return run (*options, out, err); }};
}
} // namespace cli
