#include "Render.h"

#include "FileAnalysis.h"
#include "FileChecks.h"
#include "HostedPlugin.h"
#include "Interrupt.h"
#include "OutputFormat.h"
#include "ProgressBar.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace cli
{
namespace
{
juce::String nameOf (const juce::String& given, const juce::File& file)
{
    return given.isNotEmpty() ? given : file.getFullPathName();
}

juce::Result fail (const juce::String& name, const juce::String& message)
{
    return juce::Result::fail (name + ": " + message);
}

/** The fit of the input file, as the editor would compute it, or a failure with the editor's text. */
juce::Result fitInput (const RenderRequest& request, assist::FitResult& fit, std::ostream& progress)
{
    const auto inputName = nameOf (request.inputName, request.input);
    const auto analysis = analyseFile (request.input, progress);
    if (analysis.snapshot == nullptr)
        return fail (inputName, analysis.message);

    fit = assist::computeBandFit (*analysis.snapshot, *request.fitStrength);
    if (!fit.ok)
        return fail (inputName, fit.message);
    return juce::Result::ok();
}

juce::Result interrupted()
{
    return juce::Result::fail ("interrupted; nothing was written");
}
} // namespace

std::vector<assist::FitParam> parameterWrites (const RenderRequest& request, const assist::FitResult& fit)
{
    std::vector<assist::FitParam> writes (request.presetSettings);
    writes.insert (writes.end(), fit.params.begin(), fit.params.end());
    writes.insert (writes.end(), request.settings.begin(), request.settings.end());
    return writes;
}

juce::Result render (const RenderRequest& request, std::ostream& out, std::ostream& progress)
{
    // Caught from here on, so that a signal cannot fall between creating the temporary file and
    // being able to remove it.
    const ScopedInterruptCatcher catcher;

    const auto inputName = nameOf (request.inputName, request.input);
    const auto outputName = nameOf (request.outputName, request.output);
    ParameterCatalogue catalogue;
    for (const auto& setting : request.settings)
        if (catalogue.find (setting.id) == nullptr)
            return juce::Result::fail ("unknown parameter ID \"" + setting.id + "\"");

    const auto output = outputFormatFor (request.output);
    if (output.format == nullptr)
        return fail (outputName, "can't write this kind of file; use " + writableExtensionsText());

    if (auto problem = problemOpeningForReading (request.input); problem.isNotEmpty())
        return fail (inputName, problem);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (request.input));
    if (reader == nullptr)
        return fail (inputName, "Can't read this file");

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return fail (inputName, "has " + juce::String (channels) + " channels; the plug-in takes mono or stereo");

    if (request.output.isDirectory())
        return fail (outputName, "is a folder");

    juce::String error;
    auto plugin = loadPlugin (request.pluginBundle, channels, sampleRate, renderBlockSize, error);
    if (plugin == nullptr)
        return juce::Result::fail (error);
    if (auto matches = catalogue.checkMatches (*plugin); matches.failed())
        return fail (request.pluginBundle.getFullPathName(), matches.getErrorMessage());

    // Hidden (a dot-file), deleted on every early return; moved over the output only when complete.
    juce::TemporaryFile temporary (request.output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return fail (outputName, "can't write here");
        writer.reset (output.format->createWriterFor (stream.get(), sampleRate, (unsigned) channels,
                                                      output.bitsPerSample, {}, output.qualityIndex));
        if (writer == nullptr)
            return fail (outputName, "can't write " + juce::String (channels) + "-channel " +
                                         juce::String (sampleRate) + " Hz audio as " + output.description);
        stream.release(); // owned by the writer now
    }

    assist::FitResult fit;
    if (request.fitStrength.has_value())
    {
        if (auto fitted = fitInput (request, fit, progress); fitted.failed())
            return interruptRequested() ? interrupted() : fitted;
    }

    // As the editor loads a preset or applies a fit: everything back to its default first.
    resetToDefaults (*plugin);
    writeParameters (*plugin, catalogue, parameterWrites (request, fit));

    plugin->prepareToPlay (sampleRate, renderBlockSize);
    juce::AudioBuffer<float> buffer (channels, renderBlockSize);
    juce::MidiBuffer midi;
    const juce::int64 total = reader->lengthInSamples;
    {
        ProgressBar bar (progress, "Rendering");
        for (juce::int64 position = 0; position < total;)
        {
            if (interruptRequested())
                return interrupted();

            const int n = (int) juce::jmin ((juce::int64) renderBlockSize, total - position);
            if (!reader->read (&buffer, 0, n, position, true, true))
                return fail (inputName, "failed reading");

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
            plugin->processBlock (block, midi);
            midi.clear();

            if (!writer->writeFromAudioSampleBuffer (block, 0, n))
                return fail (outputName, "failed writing");

            position += n;
            bar.update ((float) position / (float) total);
        }
        bar.finish();
    }
    plugin->releaseResources();

    writer.reset(); // completes the header
    if (interruptRequested())
        return interrupted();
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail (outputName, "can't replace it");

    if (request.presetName.isNotEmpty())
        out << "Preset " << request.presetName.quoted() << std::endl;
    if (request.fitStrength.has_value())
        out << assist::appliedFitStatus (fit) << std::endl;
    out << "Rendered " << outputName << ": " << total << " samples, " << channels
        << (channels == 1 ? " channel, " : " channels, ") << sampleRate << " Hz, " << output.description << std::endl;
    return juce::Result::ok();
}
} // namespace cli
