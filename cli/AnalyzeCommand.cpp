#include "AnalysisReport.h"
#include "Command.h"
#include "Commands.h"
#include "FileAnalysis.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace cli
{
namespace
{
/** Decimals of the numbers in JSON: a millionth of a Hz, dB or q is finer than any setting. */
constexpr int jsonDecimalPlaces = 6;

struct AnalyzeOptions
{
    std::vector<std::string> files;
    std::string strength = "normal";
    bool json = false;
};

FileReport analyse (const std::string& argument, int strength, std::ostream& progress)
{
    FileReport report;
    report.name = fromArgument (argument);
    report.strength = strength;

    const auto analysis = analyseFile (fileFromArgument (argument), progress);
    if (analysis.snapshot == nullptr)
    {
        report.error = analysis.message;
        return report;
    }

    report.snapshot = *analysis.snapshot;
    report.fit = assist::computeBandFit (report.snapshot, strength);
    if (!report.fit.ok)
        report.error = report.fit.message;
    return report;
}

int run (const AnalyzeOptions& options, std::ostream& out, std::ostream& err)
{
    const int strength = parseStrength (options.strength);
    const bool several = options.files.size() > 1;
    juce::Array<juce::var> reports;
    int failed = 0, blocks = 0;

    for (const auto& file : options.files)
    {
        const auto report = analyse (file, strength, err);
        if (report.error.isNotEmpty())
        {
            failure (err, report.name + ": " + report.error);
            ++failed;
        }

        if (options.json)
            reports.add (reportJson (report));
        else if (report.error.isEmpty())
        {
            // As head(1) does: a header per file only when there are several, blocks apart.
            if (several)
                out << (blocks > 0 ? "\n" : "") << "==> " << report.name << " <==\n";
            out << reportText (report) << std::flush;
            ++blocks;
        }
    }

    if (options.json)
        out << juce::JSON::toString (reports, juce::JSON::FormatOptions{}.withMaxDecimalPlaces (jsonDecimalPlaces))
            << std::endl;
    return failed > 0 ? exitFailed : exitOk;
}
} // namespace

Command addAnalyzeCommand (CLI::App& tool)
{
    auto options = std::make_shared<AnalyzeOptions>();
    auto* command = tool.add_subcommand ("analyze", "Analyse audio files and print the band setup the assistant fits");
    command->add_option ("FILE", options->files, "Audio files to analyse (after \"--\", names may start with \"-\")")
        ->required()
        ->type_name ("");
    command->add_option ("--strength", options->strength, "Strength of the fit (default: normal)")
        ->transform (CLI::IsMember ({"soft", "normal", "deep"}, CLI::ignore_case))
        ->option_text ("soft|normal|deep");
    command->add_flag ("--json", options->json, "Print the results as a JSON array, one object per file");
    command->footer (
        "Analyses each FILE as the plug-in's ANALYZE FILE does (WAV, AIFF, FLAC, Ogg Vorbis).\n"
        "Text output: the status line, a table of the bands the fit switches on (band counted from\n"
        "1, type, frequency, gain, q, dyn; \"-\" where the fit leaves the band's default) and what was\n"
        "learned. With several files each block starts with \"==> FILE <==\".\n"
        "JSON output: an array with, per file, \"file\" and either \"error\" or \"status\", \"strength\",\n"
        "\"learnedSeconds\", \"sampleRate\", \"frames\", \"moves\", \"dynamicMoves\" and \"bands\"\n"
        "(each with \"band\", \"id\", \"type\", \"frequency\" in Hz, \"gain\" in dB, \"q\", \"dyn\" in dB;\n"
        "null where the fit leaves the band's default).\n"
        "A file that fails is reported on standard error; the others are still analysed and the\n"
        "exit status is 1.");

    return {command, [options] (std::ostream& out, std::ostream& err) { return run (*options, out, err); }};
}
} // namespace cli
