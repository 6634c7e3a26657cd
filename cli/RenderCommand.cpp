#include "Command.h"
#include "Commands.h"
#include "FileChecks.h"
#include "HostedPlugin.h"
#include "Interrupt.h"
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

struct RenderOptions
{
    std::string input, output, fit, plugin;
    std::optional<std::string> preset;
    std::vector<std::string> settings;
};

int run (const RenderOptions& options, std::ostream& out, std::ostream& err)
{
    RenderRequest request;
    request.input = fileFromArgument (options.input);
    request.output = fileFromArgument (options.output);
    request.inputName = fromArgument (options.input);
    request.outputName = fromArgument (options.output);
    request.pluginBundle = options.plugin.empty() ? defaultPluginBundle() : fileFromArgument (options.plugin);
    if (options.preset.has_value())
    {
        const auto name = fromArgument (*options.preset);
        const auto* preset = findFactoryPreset (name);
        if (preset == nullptr)
            return usageError (err, commandName,
                               "unknown preset " + name.quoted() + "; \"tavro-glide presets\" lists them");
        request.presetName = preset->name;
        for (const auto& [id, value] : preset->settings)
            request.presetSettings.push_back ({id, value});
    }
    if (!options.fit.empty())
        request.fitStrength = parseStrength (fromArgument (options.fit));

    {
        const ParameterCatalogue catalogue;
        for (const auto& text : options.settings)
        {
            assist::FitParam setting;
            if (auto r = parseSetting (fromArgument (text), catalogue, setting); r.failed())
                return usageError (err, commandName, r.getErrorMessage());
            request.settings.push_back (setting);
        }
    }

    if (outputFormatFor (request.output).format == nullptr)
    {
        const auto extension = request.output.getFileExtension();
        return usageError (err, commandName,
                           request.outputName + ": " +
                               (extension.isEmpty() ? juce::String ("no extension to name its format")
                                                    : "can't write \"" + extension + "\" files") +
                               "; name OUT " + writableExtensionsText());
    }

    // Compared as files, not as names: the render replaces OUT, which must never be the source.
    if (isSameFile (request.input, request.output))
        return usageError (err, commandName, request.outputName + ": is the same file as IN (" + request.inputName + ")");

    if (auto r = render (request, out, err); r.failed())
    {
        failure (err, r.getErrorMessage());
        return caughtSignal() != 0 ? exitInterrupted : exitFailed;
    }
    return exitOk;
}

std::string renderFooter()
{
    return ("Runs IN through the Tavro Glide VST3 plug-in and writes OUT.\n"
            "Every parameter starts at its default; --preset first applies a factory preset's settings,\n"
           "--fit then writes the assistant's fit of IN over them, and last each --set writes one\n"
           "parameter in its own units, in order.\n"
           "OUT is written in the format its extension names (" + writableExtensionsText() + "; WAV, AIFF\n"
           "and FLAC at 24 bits, Ogg Vorbis at about 256 kbps) with IN's sample rate and channel count\n"
           "(mono or stereo). It appears only when complete: the render goes to a hidden file beside it,\n"
           "which is removed if the render fails or is interrupted (Ctrl-C).\n"
           "The plug-in is loaded through JUCE's VST3 hosting in blocks of 512 samples; by default from\n"
           + installedPluginBundle().getFullPathName() + ",\nelse from "
           + builtPluginBundle().getFullPathName() + ".\n\n"
           + settingsHelpText (ParameterCatalogue()))
        .toStdString();
}
} // namespace

Command addRenderCommand (CLI::App& tool)
{
    auto options = std::make_shared<RenderOptions>();
    auto* command = tool.add_subcommand (commandName, "Run an audio file through the plug-in and write the result");
    command->add_option ("IN", options->input, "The audio file to process")->required()->type_name ("");
    command->add_option ("OUT", options->output, "The file to write; its extension names the format")
        ->required()
        ->type_name ("");
    command->add_option ("--preset", options->preset, "Start from this factory preset (tavro-glide presets)")
        ->option_text ("NAME");
    command->add_option ("--fit", options->fit, "Then apply the assistant's fit of IN at this strength")
        ->transform (CLI::IsMember ({"soft", "normal", "deep"}, CLI::ignore_case))
        ->option_text ("soft|normal|deep");
    command->add_option ("--set", options->settings, "Set one parameter (repeatable), e.g. --set b2_gain=-3")
        ->allow_extra_args (false)
        ->option_text ("ID=VALUE");
    command->add_option ("--plugin", options->plugin, "The VST3 bundle to load (default: see below)")
        ->option_text ("PATH");
    command->footer (renderFooter); // built only when the help is shown: it makes a processor

    return {command, [options] (std::ostream& out, std::ostream& err) { return run (*options, out, err); }};
}
} // namespace cli
