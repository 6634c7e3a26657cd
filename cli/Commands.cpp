#include "Commands.h"

#include "DemoSignal.h"
#include "FileAnalysis.h"
#include "HostedPlugin.h"
#include "Render.h"
#include "assist/BandFit.h"
#include "engine/Parameters.h"

#include <map>
#include <optional>

namespace cli
{
namespace
{
juce::String usageText()
{
    return juce::String (
               "Usage:\n"
               "  tavro-glide analyze FILE [--strength soft|normal|deep]\n"
               "      Analyses FILE as the plug-in's ANALYZE FILE does and prints the status line and the\n"
               "      band setup its assistant fits (default strength: normal).\n"
               "\n"
               "  tavro-glide render IN OUT [--fit soft|normal|deep] [--set ID=VALUE]... [--plugin PATH]\n"
               "      Runs IN through the Tavro Glide VST3 plug-in in blocks of 512 samples and writes OUT "
               "as\n"
               "      a 24-bit WAV file with IN's sample rate and channel count (mono or stereo).\n"
               "      Every parameter starts at its default. --fit first applies the assistant's fit of IN,\n"
               "      then each --set writes one parameter in its own units.\n"
               "      --plugin PATH   the VST3 bundle to load (default: ") +
           defaultPluginBundle().getFullPathName() +
           ")\n"
           "\n"
           "  tavro-glide --help\n"
           "\n"
           "Parameter IDs: b0 ... b7 followed by _on (0/1), _type, _freq (Hz), _gain (dB), _q, _dyn (dB),\n"
           "_ms; and grit (%), mix (%), out (dB), power (0/1). Band types: 0 High Pass, 1 Low Shelf,\n"
           "2 Bell, 3 Notch, 4 Vowel, 5 High Shelf, 6 Low Pass. Modes (_ms): 0 Stereo, 1 Mid, 2 Side.\n"
           "\n"
           "Exit status: 0 on success, 1 when the work failed, 2 for a wrong command line.\n";
}

/** A command line split into positional arguments and --options (each option may repeat). */
struct ParsedArguments
{
    juce::StringArray positional;
    std::multimap<juce::String, juce::String> options;

    std::optional<juce::String> last (const juce::String& name) const
    {
        std::optional<juce::String> value;
        for (auto [it, end] = options.equal_range (name); it != end; ++it)
            value = it->second;
        return value;
    }
};

/** Splits args; every option in knownOptions takes a value ("--name value" or "--name=value"). */
juce::Result parseArguments (const juce::StringArray& args, int first, const juce::StringArray& knownOptions,
                             ParsedArguments& parsed)
{
    for (int i = first; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (!arg.startsWith ("--") || arg == "--")
        {
            parsed.positional.add (arg);
            continue;
        }

        auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        if (!knownOptions.contains (name))
            return juce::Result::fail ("unknown option " + name.quoted());

        if (arg.containsChar ('='))
            parsed.options.emplace (name, arg.fromFirstOccurrenceOf ("=", false, false));
        else if (i + 1 < args.size())
            parsed.options.emplace (name, args[++i]);
        else
            return juce::Result::fail (name + " needs a value");
    }
    return juce::Result::ok();
}

juce::Result strengthOption (const ParsedArguments& parsed, const juce::String& name,
                             std::optional<int>& strength)
{
    if (const auto value = parsed.last (name))
    {
        const int index = parseStrength (*value);
        if (index < 0)
            return juce::Result::fail (name + " must be soft, normal or deep, not " + value->quoted());
        strength = index;
    }
    return juce::Result::ok();
}

int usageError (std::ostream& err, const juce::String& message)
{
    err << "tavro-glide: " << message << " (see tavro-glide --help)" << std::endl;
    return exitUsage;
}

int failure (std::ostream& err, const juce::String& message)
{
    err << "tavro-glide: " << message << std::endl;
    return exitFailed;
}

juce::String typeName (int type)
{
    static const char* const names[] = {"High Pass", "Low Shelf",  "Bell",    "Notch",
                                        "Vowel",     "High Shelf", "Low Pass"};
    return juce::isPositiveAndBelow (type, 7) ? names[type] : "?";
}

/** The bands a fit switches on, one row each: band (counted from 1), type, frequency, gain, q, dyn. */
juce::String bandTable (const assist::FitResult& fit)
{
    std::map<int, std::map<juce::String, float>> bands;
    for (const auto& p : fit.params)
        bands[p.id.substring (1).getIntValue()][p.id.fromFirstOccurrenceOf ("_", false, false)] = p.value;

    const auto cell = [] (const juce::String& text, int width) { return text.paddedRight (' ', width); };
    juce::String table = cell ("band", 6) + cell ("type", 12) + cell ("frequency", 11) + cell ("gain", 10) +
                         cell ("q", 6) + "dyn\n";
    for (const auto& [band, values] : bands)
    {
        if (values.count ("on") == 0 || values.at ("on") < 0.5f)
            continue;
        const auto text = [&values] (const char* key, juce::String (*format) (float))
        { return values.count (key) != 0 ? format (values.at (key)) : juce::String ("-"); };

        table += cell (juce::String (band + 1), 6) + cell (typeName ((int) values.at ("type")), 12) +
                 cell (formatFrequency (values.at ("freq")), 11) + cell (text ("gain", decibelText), 10) +
                 cell (text ("q", qText), 6) + text ("dyn", decibelText) + "\n";
    }
    return table;
}

int analyzeCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    ParsedArguments parsed;
    std::optional<int> strength;
    if (auto r = parseArguments (args, 1, {"--strength"}, parsed); r.failed())
        return usageError (err, r.getErrorMessage());
    if (auto r = strengthOption (parsed, "--strength", strength); r.failed())
        return usageError (err, r.getErrorMessage());
    if (parsed.positional.size() != 1)
        return usageError (err, "analyze takes one FILE");

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (parsed.positional[0]);
    const auto analysis = analyseFile (file, err);
    if (analysis.snapshot == nullptr)
    {
        out << analysis.message << std::endl;
        return exitFailed;
    }

    const auto fit = assist::computeBandFit (*analysis.snapshot, strength.value_or (1));
    if (!fit.ok)
    {
        out << fit.message << std::endl;
        return exitFailed;
    }

    out << assist::appliedFitStatus (fit) << "\n\n"
        << bandTable (fit) << "\n"
        << "Learned " << juce::String (analysis.snapshot->secondsLearned(), 1) << " s of audio at "
        << analysis.snapshot->sampleRate << " Hz (" << analysis.snapshot->frameCount << " frames)."
        << std::endl;
    return exitOk;
}

juce::Result parseSetting (const juce::String& text, const ParameterCatalogue& catalogue,
                           assist::FitParam& setting)
{
    if (!text.containsChar ('='))
        return juce::Result::fail ("--set wants ID=VALUE, not " + text.quoted());

    setting.id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto* parameter = catalogue.find (setting.id);
    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter ID " + setting.id.quoted());

    const bool isNumber = valueText.isNotEmpty() && valueText.containsOnly ("0123456789.-+eE") &&
                          valueText.retainCharacters ("0123456789").isNotEmpty();
    if (!isNumber)
        return juce::Result::fail (setting.id + " needs a number, not " + valueText.quoted());

    setting.value = valueText.getFloatValue();
    const auto range = parameter->getNormalisableRange();
    if (setting.value < range.start || setting.value > range.end)
        return juce::Result::fail (setting.id + " = " + valueText + " is outside " +
                                   juce::String (range.start) + " .. " + juce::String (range.end));
    return juce::Result::ok();
}

int renderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    ParsedArguments parsed;
    RenderRequest request;
    if (auto r = parseArguments (args, 1, {"--fit", "--set", "--plugin"}, parsed); r.failed())
        return usageError (err, r.getErrorMessage());
    if (auto r = strengthOption (parsed, "--fit", request.fitStrength); r.failed())
        return usageError (err, r.getErrorMessage());
    if (parsed.positional.size() != 2)
        return usageError (err, "render takes IN and OUT");

    {
        const ParameterCatalogue catalogue;
        for (auto [it, end] = parsed.options.equal_range ("--set"); it != end; ++it)
        {
            assist::FitParam setting;
            if (auto r = parseSetting (it->second, catalogue, setting); r.failed())
                return usageError (err, r.getErrorMessage());
            request.settings.push_back (setting);
        }
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    request.input = cwd.getChildFile (parsed.positional[0]);
    request.output = cwd.getChildFile (parsed.positional[1]);
    request.pluginBundle =
        parsed.last ("--plugin") ? cwd.getChildFile (*parsed.last ("--plugin")) : defaultPluginBundle();
    if (request.input == request.output)
        return usageError (err, "IN and OUT are the same file");

    if (auto r = render (request, out, err); r.failed())
        return failure (err, r.getErrorMessage());
    return exitOk;
}

int makeDemoCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    ParsedArguments parsed;
    if (auto r = parseArguments (args, 1, {"--seconds"}, parsed); r.failed())
        return usageError (err, r.getErrorMessage());
    if (parsed.positional.size() != 1)
        return usageError (err, "make-demo takes OUT");

    const double seconds = parsed.last ("--seconds") ? parsed.last ("--seconds")->getDoubleValue() : 8.0;
    if (seconds < 1.0 || seconds > 600.0)
        return usageError (err, "--seconds must be between 1 and 600");

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (parsed.positional[0]);
    const DemoColouring colouring;
    if (auto r = writeWav24 (file, makeDemoSignal (44100.0, seconds, colouring), 44100.0); r.failed())
        return failure (err, r.getErrorMessage());

    out << "Wrote " << file.getFullPathName() << ": " << seconds << " s of stereo pink noise with a +"
        << colouring.resonanceDb << " dB resonance at " << colouring.resonanceHz << " Hz and a +"
        << colouring.lowShelfDb << " dB low shelf below " << colouring.lowShelfHz << " Hz" << std::endl;
    return exitOk;
}
} // namespace

int parseStrength (const juce::String& name)
{
    const auto lower = name.trim().toLowerCase();
    if (lower == "soft")
        return 0;
    if (lower == "normal")
        return 1;
    if (lower == "deep")
        return 2;
    return -1;
}

int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    if (args.isEmpty())
    {
        err << usageText();
        return exitUsage;
    }

    const auto& command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
    {
        out << usageText();
        return exitOk;
    }
    if (command == "analyze")
        return analyzeCommand (args, out, err);
    if (command == "render")
        return renderCommand (args, out, err);
    if (command == "make-demo") // not listed in the help: used by scripts/demo and the tests
        return makeDemoCommand (args, out, err);

    return usageError (err, "unknown command " + command.quoted());
}
} // namespace cli
