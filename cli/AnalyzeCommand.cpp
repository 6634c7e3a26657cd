/*
 * Implements the analyze subcommand. addAnalyzeCommand registers its CLI11 options into a shared
 * AnalyzeOptions and returns a callback that calls run. run first checks any plot request, then
 * hands the files to runJobs. Each job fills one PendingReport slot and reports its progress
 * through its own JobProgress slot, while tick, called on the calling thread, prints finished
 * reports strictly in file order, draws the single-file plot, and updates the progress bar. JSON
 * results are gathered and printed in one array at the end, and the exit status tells whether any
 * file failed.
 */
#include "AnalysisPlot.h"
#include "AnalysisReport.h"
#include "BatchProgress.h"
#include "Command.h"
#include "Commands.h"
#include "FileAnalysis.h"
#include "FileChecks.h"
#include "Interrupt.h"
#include "JobRunner.h"

#include <CLI/CLI.hpp>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace cli
{
namespace
{
constexpr const char* commandName = "analyze";

/** Decimals of the numbers in JSON: a millionth of a Hz, dB or q is finer than any setting. */
constexpr int jsonDecimalPlaces = 6;

struct AnalyzeOptions
{
    std::vector<std::string> files;
    std::string strength = "normal";
    bool json = false;
    std::string plot;
    std::string plotSize;
    bool quiet = false;
    // Zero means no --jobs was given; run then uses defaultJobCount().
    int jobs = 0; // 0: one per core
};

/** The plot asked for with --plot, checked before any work. */
struct PlotRequest
{
    juce::File file;
    juce::String name;
    juce::Point<int> size{defaultPlotWidth, defaultPlotHeight};
};

/** Checks the --plot and --plot-size of options; fails with the message for a usage error. */
juce::Result checkPlotRequest (const AnalyzeOptions& options, PlotRequest& request)
{
    // The extension is checked first, so a badly named plot is reported before the file count or
    // the size.
    request.file = fileFromArgument (options.plot);
    request.name = fromArgument (options.plot);
    if (!isPlotFile (request.file))
    {
        const auto extension = request.file.getFileExtension();
        return juce::Result::fail (request.name + ": " +
                                   (extension.isEmpty() ? juce::String ("no extension")
                                                        : "can't draw \"" + extension + "\" files") +
                                   "; name the plot .png");
    }
    if (options.files.size() != 1)
        return juce::Result::fail ("--plot draws one FILE; " + juce::String ((int) options.files.size()) +
                                   " were given");
    // Refusing a plot path that is the input file prevents writing the PNG over the audio.
    if (isSameFile (fileFromArgument (options.files.front()), request.file))
        return juce::Result::fail (request.name + ": is the same file as FILE");

    if (!options.plotSize.empty())
    {
        // The size text is validated here, before any analysis runs, so a bad size is a usage
        // error rather than a failure after the work.
        const auto size = parsePlotSize (fromArgument (options.plotSize));
        if (!size)
            return juce::Result::fail ("--plot-size takes WIDTHxHEIGHT in pixels, " + juce::String (minPlotWidth) +
                                       "x" + juce::String (minPlotHeight) + " to " + juce::String (maxPlotWidth) +
                                       "x" + juce::String (maxPlotHeight) + ", not " +
                                       fromArgument (options.plotSize).quoted());
        request.size = *size;
    }
    return juce::Result::ok();
}

FileReport analyse (const std::string& argument, int strength, const std::function<void (float)>& onProgress)
{
    FileReport report;
    report.name = fromArgument (argument);
    report.strength = strength;

    const auto analysis = analyseFile (fileFromArgument (argument), onProgress);
    // A file that could not be read has no snapshot; the analysis message becomes the report's
    // error and the fit is not attempted.
    if (analysis.snapshot == nullptr)
    {
        report.error = analysis.message;
        return report;
    }

    report.snapshot = *analysis.snapshot;
    report.fit = assist::computeBandFit (report.snapshot, strength);
    // A failed fit keeps the snapshot but sets the error, so emit counts the file as failed and
    // draws no plot for it.
    if (!report.fit.ok)
        report.error = report.fit.message;
    return report;
}

/** One file's report, filled in by the job that analysed it. */
struct PendingReport
{
    FileReport report;
    /** Set once the report is complete; read by the message thread. */
    std::atomic<bool> finished{false};
};

/** How far a job is with its current file. */
struct JobProgress
{
    std::atomic<int> item{-1};
    std::atomic<float> fraction{0.0f};
};

double lengthOf (const std::string& argument)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (fileFromArgument (argument)));
    // The frame count weights each file on the progress bar; an unreadable file weighs 1, and an
    // empty one is clamped to 1 so no file has zero weight.
    return reader != nullptr ? (double) juce::jmax ((juce::int64) 1, reader->lengthInSamples) : 1.0;
}

int run (const AnalyzeOptions& options, std::ostream& out, std::ostream& err)
{
    std::optional<PlotRequest> plot;
    if (!options.plot.empty())
    {
        plot.emplace();
        if (auto r = checkPlotRequest (options, *plot); r.failed())
            return usageError (err, commandName, r.getErrorMessage());
        // Known before the analysis, so that it does not run in vain.
        if (plot->file.isDirectory())
            return failure (err, plot->name + ": is a folder");
        if (!plot->file.getParentDirectory().isDirectory())
            return failure (err, plot->name + ": can't write here (no such folder)");
    }

    const int strength = parseStrength (options.strength);
    const int items = (int) options.files.size();
    const bool several = items > 1;
    // Jobs are clamped to between 1 and the file count: three files on an eight-core machine run
    // as three jobs.
    const int jobs = juce::jlimit (1, items, options.jobs > 0 ? options.jobs : defaultJobCount());
    juce::Array<juce::var> reports;
    int failed = 0, blocks = 0;

    std::vector<PendingReport> pending ((size_t) items);
    std::vector<JobProgress> progress ((size_t) jobs);
    std::vector<double> weights;
    for (const auto& file : options.files)
        weights.push_back (lengthOf (file));
    BatchProgress bar (err, "Analyzing", items, weights, !options.quiet);

    // Prints one file's result; returns an exit status when the command must end at once.
    const auto emit = [&] (const FileReport& report) -> std::optional<int>
    {
        // The progress line is cleared before anything is printed so output does not mix with it.
        bar.clear();
        if (report.error.isNotEmpty())
        {
            failure (err, report.name + ": " + report.error);
            ++failed;
        }

        // The plot of a file that gave no fit is not drawn: its old image (if any) stays as it was.
        bool plotted = false;
        if (plot && report.error.isEmpty())
        {
            const auto image = paintAnalysisPlot (report, plot->size.x, plot->size.y);
            if (auto r = writePng (image, plot->file); r.failed())
            {
                failure (err, plot->name + ": " + r.getErrorMessage());
                // A plot that cannot be written ends the command at once, with the interrupted
                // status when a signal was caught and the failure status otherwise.
                return caughtSignal() != 0 ? exitInterrupted : exitFailed;
            }
            plotted = true;
        }

        if (options.json)
        {
            auto json = reportJson (report);
            // "plot" is added only when an image was actually written for this file.
            if (plotted)
                json.getDynamicObject()->setProperty ("plot", plot->name);
            reports.add (json);
        }
        else if (report.error.isEmpty())
        {
            // As head(1) does: a header per file only when there are several, blocks apart.
            if (several)
                out << (blocks > 0 ? "\n" : "") << "==> " << report.name << " <==\n";
            out << reportText (report);
            if (plotted)
                out << "\nPlotted " << plot->name << " (" << plot->size.x << " x " << plot->size.y << " pixels).\n";
            out << std::flush;
            ++blocks;
        }
        return std::nullopt;
    };

    // Results are printed as soon as they and all before them are in, in the order of the files.
    // The plot (of a single file) is drawn here on the message thread once its analysis is done.
    int shown = 0;
    std::optional<int> ended;
    const auto tick = [&]
    {
        // Printing stops at the first unfinished file, so later results wait for earlier ones;
        // once emit returns an exit status, nothing more is printed.
        for (; !ended && shown < items && pending[(size_t) shown].finished.load(); ++shown)
        {
            ended = emit (pending[(size_t) shown].report);
            bar.fileDone ((size_t) shown);
        }
        // Only jobs with an item in hand are passed to the bar, each with its current fraction of
        // that file.
        std::vector<std::pair<int, float>> current;
        for (const auto& job : progress)
            if (const int item = job.item.load(); item >= 0)
                current.emplace_back (item, job.fraction.load());
        bar.update (current);
    };

    runJobs (
        items, jobs,
        [&] (int item, int job)
        {
            // Each job index owns one progress slot, so no two jobs write the same atomics.
            auto& mine = progress[(size_t) job];
            mine.fraction = 0.0f;
            mine.item = item;
            // The report is stored before finished is set, so tick never reads a report still
            // being written.
            pending[(size_t) item].report =
                analyse (options.files[(size_t) item], strength, [&mine] (float fraction) { mine.fraction = fraction; });
            // The job's item is cleared before finished is set, so a finished file no longer
            // appears as in progress on the bar.
            mine.item = -1;
            pending[(size_t) item].finished = true;
        },
        tick);
    // An early end skips bar.finish and the JSON array; what was printed before it stays.
    if (ended)
        return *ended;
    bar.finish();

    // JSON goes out as one array after every file, with numbers limited to jsonDecimalPlaces.
    if (options.json)
        out << juce::JSON::toString (reports, juce::JSON::FormatOptions{}.withMaxDecimalPlaces (jsonDecimalPlaces))
            << std::endl;
    return failed > 0 ? exitFailed : exitOk;
}
} // namespace

Command addAnalyzeCommand (CLI::App& tool)
{
    // The options sit in a shared_ptr because CLI11 writes into them while parsing and the
    // returned callback reads them later, after this function has returned.
    auto options = std::make_shared<AnalyzeOptions>();
    auto* command = tool.add_subcommand (commandName, "Analyse audio files and print the band setup the assistant fits");
    command->add_option ("FILE", options->files, "Audio files to analyse (after \"--\", names may start with \"-\")")
        ->required()
        ->type_name ("");
    // IsMember with ignore_case replaces the given word by the listed spelling, so "Deep" reaches
    // parseStrength as "deep".
    command->add_option ("--strength", options->strength, "Strength of the fit (default: normal)")
        ->transform (CLI::IsMember ({"soft", "normal", "deep"}, CLI::ignore_case))
        ->option_text ("soft|normal|deep");
    command->add_flag ("--json", options->json, "Print the results as a JSON array, one object per file");
    auto* plot = command->add_option ("--plot", options->plot, "Also draw the analysis of FILE as a PNG image")
                     ->option_text ("OUT.png");
    command->add_option ("--plot-size", options->plotSize, "Size of the plot in pixels (default: 1200x600)")
        ->option_text ("WIDTHxHEIGHT")
        ->needs (plot);
    // --jobs accepts 1 to 256; left unset it stays 0, which run takes as one job per core.
    command->add_option ("--jobs", options->jobs, "Files analysed at once (default: one per core)")
        ->check (CLI::Range (1, 256))
        ->option_text ("N");
    command->add_flag ("--quiet", options->quiet, "No progress line");
    command->footer (
        "Analyses each FILE as the plug-in's ANALYZE FILE does (WAV, AIFF, FLAC, Ogg Vorbis).\n"
        "Text output: the status line, a table of the bands the fit switches on (band counted from\n"
        "1, type, frequency, gain, q, dyn; \"-\" where the fit leaves the band's default) and what was\n"
        "learned. With several files each block starts with \"==> FILE <==\".\n"
        "JSON output: an array with, per file, \"file\" and either \"error\" or \"status\", \"strength\",\n"
        "\"learnedSeconds\", \"sampleRate\", \"frames\", \"moves\", \"dynamicMoves\" and \"bands\"\n"
        "(each with \"band\", \"id\", \"type\", \"frequency\" in Hz, \"gain\" in dB, \"q\", \"dyn\" in dB;\n"
        "null where the fit leaves the band's default), and \"plot\" when one was drawn.\n"
        "--plot draws the analysis of a single FILE into OUT.png (1200 x 600 pixels unless\n"
        "--plot-size says otherwise; 640x320 to 4096x4096) with the plug-in's own response graph: the\n"
        "file's long-term spectrum (grey) and that spectrum with the fit applied (red), the fit's\n"
        "smoothed spectrum (white) and its trend line (orange, dashed; the shading between them is\n"
        "what the fit corrects), the fitted bands' nodes and their summed response (red line, dB scale\n"
        "on the left), under a strip with the file name, the status line and a legend. The spectra use\n"
        "the editor's analyser scale, tilted by +4.5 dB per octave. OUT.png appears only when complete\n"
        "(written to a hidden file beside it first) and is not drawn when the file gives no fit.\n"
        "--jobs analyses that many files at once (default: one per processor core); the results are\n"
        "printed in the order of the files all the same. On a terminal, standard error shows one\n"
        "progress line for all the files (not with --quiet).\n"
        "A file that fails is reported on standard error; the others are still analysed and the\n"
        "exit status is 1.");

    // The callback captures the shared options, which keeps them alive for as long as the Command
    // holds it.
    return {command, [options] (std::ostream& out, std::ostream& err) { return run (*options, out, err); }};
}
} // namespace cli
