/*
 * Adds the render subcommand to a CLI11 app, storing its arguments in a RenderOptions that the
 * returned callback later hands to run. run first settles what every file shares: the plug-in
 * bundle, preset, fit strength, match reference, --set values, bit depth and strictness. It then
 * plans either one IN OUT request or a batch into a folder, copies the shared settings into each
 * request and makes sure the output folder exists. Finally it passes the requests to renderBatch
 * and returns its exit status. Mistakes in the arguments return through usageError, and other
 * failures through failure.
 */
#include "BatchPlan.h"
#include "Command.h"
#include "Commands.h"
#include "FileChecks.h"
#include "HostedPlugin.h"
#include "JobRunner.h"
#include "OutputFormat.h"
#include "ParameterSettings.h"
#include "Render.h"
#include "presets/FactoryPresets.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

namespace cli
{
namespace
{
constexpr const char* commandName = "render";

// Holds the arguments as CLI11 stores them; fromArgument or fileFromArgument turns them into text
// or files when they are used. fit, plugin and match count as absent when empty; the optional
// members tell absence from an empty value.
struct RenderOptions
{
    std::vector<std::string> files;
    std::string fit, plugin, match;
    std::optional<std::string> preset, bits, outDir, suffix, format;
    std::vector<std::string> settings;
    bool strict = false, quiet = false;
    int jobs = 0; // 0: one per core
};

/** The requests of a batch into --out-dir, or a usage error's message. */
juce::Result planFolderBatch (const RenderOptions& options, BitDepth depth, std::vector<RenderRequest>& requests)
{
    // The folder, suffix and extension go to planBatch together with the inputs.
    BatchNaming naming;
    naming.outDir = fileFromArgument (*options.outDir);
    naming.outDirName = fromArgument (*options.outDir);
    if (options.suffix.has_value())
        naming.suffix = fromArgument (*options.suffix);
    if (options.format.has_value())
        naming.extension = *extensionForFormat (fromArgument (*options.format)); // checked by the parser
    // This is checked after the suffix is taken, so a slash fails before any planning.
    if (naming.suffix.containsChar ('/'))
        return juce::Result::fail ("--suffix may not contain \"/\"");

    juce::StringArray inputs;
    for (const auto& file : options.files)
        inputs.add (fromArgument (file));
    std::vector<BatchItem> plan;
    // A failed plan returns its own message unchanged, and run reports it as a usage error.
    if (auto planned = planBatch (inputs, naming, depth, plan); planned.failed())
        return planned;

    // Only the files and their given names are filled in here; run copies the shared settings in
    // afterwards.
    for (const auto& item : plan)
    {
        RenderRequest request;
        request.input = item.input;
        request.output = item.output;
        request.inputName = item.inputName;
        request.outputName = item.outputName;
        requests.push_back (request);
    }
    return juce::Result::ok();
}

/** The single request of "render IN OUT", or a usage error's message. */
juce::Result planSingle (const RenderOptions& options, BitDepth depth, std::vector<RenderRequest>& requests)
{
    // files holds IN, then OUT. For example, "render a.wav" fails for the missing OUT, and "render
    // a.wav b.wav c.wav" names c.wav as unexpected.
    if (options.files.size() < 2)
        return juce::Result::fail ("OUT is required (or render into a folder with --out-dir DIR)");
    if (options.files.size() > 2)
        return juce::Result::fail (fromArgument (options.files[2]).quoted() +
                                   " is not expected: without --out-dir, render takes IN OUT");

    RenderRequest request;
    request.input = fileFromArgument (options.files[0]);
    request.output = fileFromArgument (options.files[1]);
    request.inputName = fromArgument (options.files[0]);
    request.outputName = fromArgument (options.files[1]);

    // The format is judged by OUT's extension alone, and a missing extension gets its own wording.
    if (!outputFormatFor (request.output).isValid())
    {
        const auto extension = request.output.getFileExtension();
        return juce::Result::fail (request.outputName + ": " +
                                   (extension.isEmpty() ? juce::String ("no extension to name its format")
                                                        : "can't write \"" + extension + "\" files") +
                                   "; name OUT " + writableExtensionsText());
    }
    // The depth passed in is the parsed --bits or the 24-bit default, so a depth this output's
    // format rejects becomes a usage error before any work.
    if (auto problem = bitDepthProblem (request.output, depth); problem.isNotEmpty())
        return juce::Result::fail (request.outputName + ": " + problem);

    // Compared as files, not as names: the render replaces OUT, which must never be the source.
    if (isSameFile (request.input, request.output))
        return juce::Result::fail (request.outputName + ": is the same file as IN (" + request.inputName + ")");
    requests.push_back (request);
    return juce::Result::ok();
}

int run (const RenderOptions& options, std::ostream& out, std::ostream& err)
{
    // shared collects what every request gets; its input and output stay empty.
    RenderRequest shared;
    // An empty --plugin means the default bundle.
    shared.pluginBundle = options.plugin.empty() ? defaultPluginBundle() : fileFromArgument (options.plugin);
    if (options.preset.has_value())
    {
        const auto name = fromArgument (*options.preset);
        const auto preset = lookUpPreset (name);
        // An unknown name is a usage error; a preset file that cannot be used is an ordinary
        // failure carrying the lookup's message.
        if (preset.outcome == PresetLookup::unknownName)
            return usageError (err, commandName,
                               "unknown preset " + name.quoted() + "; \"tavro-glide presets\" lists them");
        if (preset.outcome == PresetLookup::badFile)
            return failure (err, preset.message);
        shared.presetName = preset.preset.name;
        // The preset's settings keep their order; they are written before the fit and the --set
        // values.
        for (const auto& [id, value] : preset.preset.settings)
            shared.presetSettings.push_back ({id, value});
    }
    if (!options.fit.empty())
        shared.fitStrength = parseStrength (fromArgument (options.fit));
    // --match without --fit leaves fitStrength empty, and the render then matches at NORMAL.
    if (!options.match.empty())
    {
        shared.matchReference = fileFromArgument (options.match);
        shared.matchReferenceName = fromArgument (options.match);
    }

    {
        // Each --set is parsed against this catalogue, and the first bad one stops the command as
        // a usage error before any planning.
        const ParameterCatalogue catalogue;
        for (const auto& text : options.settings)
        {
            assist::FitParam setting;
            if (auto r = parseSetting (fromArgument (text), catalogue, setting); r.failed())
                return usageError (err, commandName, r.getErrorMessage());
            shared.settings.push_back (setting);
        }
    }
    if (options.bits.has_value())
        shared.bits = *parseBitDepth (fromArgument (*options.bits)); // checked by the parser
    shared.strict = options.strict;

    std::vector<RenderRequest> requests;
    // --out-dir decides the form: with it every positional argument is an input, and without it
    // they must be exactly IN OUT.
    const auto planned = options.outDir.has_value() ? planFolderBatch (options, shared.bits, requests)
                                                    : planSingle (options, shared.bits, requests);
    if (planned.failed())
        return usageError (err, commandName, planned.getErrorMessage());

    // The settings are copied only after planning, because the planners fill in only the files.
    for (auto& request : requests)
    {
        request.pluginBundle = shared.pluginBundle;
        request.presetName = shared.presetName;
        request.presetSettings = shared.presetSettings;
        request.fitStrength = shared.fitStrength;
        request.matchReference = shared.matchReference;
        request.matchReferenceName = shared.matchReferenceName;
        // Each output is compared with the reference as files, because a render replaces its
        // output; the first clash stops the command before anything runs.
        if (shared.matchReference.has_value() && isSameFile (*shared.matchReference, request.output))
            return usageError (err, commandName,
                               request.outputName + ": is the same file as the reference (" + shared.matchReferenceName + ")");
        request.settings = shared.settings;
        request.bits = shared.bits;
        request.strict = shared.strict;
    }

    // The note is printed at most once, thanks to the break after the first Ogg output. With a
    // single request it names that output, and with several it speaks of all the .ogg outputs.
    if (options.bits.has_value())
        for (const auto& request : requests)
            if (ignoresBitDepth (request.output))
            {
                err << toolName << ": note: "
                    << (requests.size() == 1 ? request.outputName : juce::String ("the .ogg outputs"))
                    << ": Ogg Vorbis has no bit depth; --bits is ignored" << std::endl;
                break;
            }

    // The folder is created only here, after every plan and check has passed, so a usage error
    // leaves no new folder behind.
    if (options.outDir.has_value())
    {
        const auto folder = fileFromArgument (*options.outDir);
        const auto name = fromArgument (*options.outDir);
        // A file standing where the folder should be is refused, not replaced.
        if (folder.existsAsFile())
            return failure (err, name + ": is not a folder");
        // An existing folder is used as it is; createDirectory runs only when nothing is there.
        if (!folder.isDirectory() && folder.createDirectory().failed())
            return failure (err, name + ": can't create this folder");
    }

    BatchOptions batch;
    // jobs stays 0 unless --jobs was given, because the parser's Range keeps a given value within
    // 1 to 256; 0 picks defaultJobCount.
    batch.jobs = options.jobs > 0 ? options.jobs : defaultJobCount();
    batch.quiet = options.quiet;
    return renderBatch (requests, batch, out, err);
}

// The help text combines fixed lines with values found at run time: the writable extensions, both
// bundle locations and the settings help of a new catalogue.
std::string renderFooter()
{
    return ("Runs IN through the Tavro Glide VST3 plug-in and writes OUT; with --out-dir, runs each IN\n"
            "and writes its output into DIR, named after IN: its name without the extension, the\n"
            "suffix (--suffix, default \"-glide\"), then IN's extension or the one --format names.\n"
            "Two inputs that would write the same output, or an output that is one of the inputs,\n"
            "are refused before any work; DIR is made if it does not exist.\n"
            "Every parameter starts at its default; --preset first applies a preset's settings (a factory\n"
            "or user preset's name as \"tavro-glide presets\" lists them, or a preset file's path),\n"
            "--fit then writes the assistant's fit of each IN over them, and last each --set writes one\n"
            "parameter in its own units, in order. --match REFERENCE writes the bands that give IN the\n"
            "tonal balance of REFERENCE (as \"tavro-glide match\" fits them) instead of the fit, at the\n"
            "strength --fit names (normal when none); a REFERENCE that cannot be read, is shorter than\n"
            "2 s or is silent fails the render.\n"
            "Outputs are written in the format their extension names (" + writableExtensionsText() + "; WAV,\n"
            "AIFF and FLAC at 24 bits unless --bits says 16 or 32f, Ogg Vorbis at about 256 kbps) with\n"
            "IN's sample rate and channel count (mono or stereo). 16-bit samples are dithered (TPDF);\n"
            "32f writes 32-bit float WAV or AIFF, which never clips; FLAC takes 16 or 24. Samples beyond\n"
            "full scale in integer samples are clipped with a warning giving their number and the peak,\n"
            "or, with --strict, make that file fail and write nothing.\n"
            "An output appears only when complete: the render goes to a hidden file beside it, which is\n"
            "removed if the render fails or is interrupted (Ctrl-C).\n"
            "--jobs renders that many files at once (default: one per processor core), each job with\n"
            "its own plug-in instance. Results are printed in the order of the inputs; a file that fails\n"
            "does not stop the others, and the exit status is then 1. On a terminal, standard error\n"
            "shows one progress line for the batch (not with --quiet).\n"
            "The plug-in is loaded through JUCE's VST3 hosting in blocks of 512 samples; by default from\n"
           + installedPluginBundle().getFullPathName() + ",\nelse from "
           + builtPluginBundle().getFullPathName() + ".\n\n"
           + settingsHelpText (ParameterCatalogue()))
        .toStdString();
}
} // namespace

Command addRenderCommand (CLI::App& tool)
{
    // The parser's bindings and the returned callback share this RenderOptions; the callback's
    // copy of the pointer keeps it alive after this function returns.
    auto options = std::make_shared<RenderOptions>();
    auto* command = tool.add_subcommand (commandName, "Run audio files through the plug-in and write the results");
    // IN collects every positional argument, OUT included; planSingle or planFolderBatch tells
    // them apart later.
    command->add_option ("IN", options->files,
                         "The audio file to process, then OUT, the file to write (its extension names the "
                         "format); with --out-dir, every IN to process")
        ->required()
        ->type_name ("");
    auto* outDir = command->add_option ("--out-dir", options->outDir, "Write one output per IN into this folder")
                       ->option_text ("DIR");
    // --suffix and --format both need --out-dir, and CLI11 refuses them without it.
    command->add_option ("--suffix", options->suffix, "Added to each IN's name (default: -glide)")
        ->option_text ("TEXT")
        ->needs (outDir);
    // This check rejects other formats while parsing, which is why planFolderBatch uses
    // extensionForFormat's result without testing it.
    command->add_option ("--format", options->format, "The outputs' format (default: each IN's own)")
        ->check (CLI::IsMember ({"wav", "aiff", "flac", "ogg"}, CLI::ignore_case))
        ->option_text ("wav|aiff|flac|ogg")
        ->needs (outDir);
    command->add_option ("--preset", options->preset, "Start from this preset: a name (tavro-glide presets) or a preset file")
        ->option_text ("NAME|FILE");
    // transform rather than check, so the value stored is the listed name whatever case the user
    // typed.
    command->add_option ("--fit", options->fit, "Then apply the assistant's fit of IN at this strength")
        ->transform (CLI::IsMember ({"soft", "normal", "deep"}, CLI::ignore_case))
        ->option_text ("soft|normal|deep");
    command->add_option ("--match", options->match,
                         "Instead of the fit, apply the match of IN to this reference (--fit sets its strength)")
        ->option_text ("REFERENCE");
    // With extra arguments disallowed, each --set takes exactly one value, so a following
    // positional argument is not taken as another setting.
    command->add_option ("--set", options->settings, "Set one parameter (repeatable), e.g. --set b2_gain=-3")
        ->allow_extra_args (false)
        ->option_text ("ID=VALUE");
    command->add_option ("--bits", options->bits, "Sample format of WAV, AIFF and FLAC (default: 24)")
        ->check (CLI::IsMember ({"16", "24", "32f"}, CLI::ignore_case))
        ->option_text ("16|24|32f");
    command->add_flag ("--strict", options->strict, "Fail and write nothing when an output would clip");
    // renderBatch further caps the job count at the number of files.
    command->add_option ("--jobs", options->jobs, "Files rendered at once (default: one per core)")
        ->check (CLI::Range (1, 256))
        ->option_text ("N");
    command->add_flag ("--quiet", options->quiet, "No progress line");
    command->add_option ("--plugin", options->plugin, "The VST3 bundle to load (default: see below)")
        ->option_text ("PATH");
    command->footer (renderFooter); // built only when the help is shown: it makes a processor

    // The callback runs after parsing has filled in options.
    return {command, [options] (std::ostream& out, std::ostream& err) { return run (*options, out, err); }};
}
} // namespace cli
