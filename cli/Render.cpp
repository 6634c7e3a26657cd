#include "Render.h"

#include "FileAnalysis.h"
#include "HostedPlugin.h"
#include "ProgressBar.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace cli
{
namespace
{
juce::Result checkSettings (const RenderRequest& request, const ParameterCatalogue& catalogue)
{
    for (const auto& setting : request.settings)
        if (catalogue.find (setting.id) == nullptr)
            return juce::Result::fail ("unknown parameter ID \"" + setting.id + "\"");
    return juce::Result::ok();
}

/** The fit of the input file, as the editor would compute it, or a failure with the editor's text. */
juce::Result fitInput (const RenderRequest& request, assist::FitResult& fit, std::ostream& progress)
{
    const auto analysis = analyseFile (request.input, progress);
    if (analysis.snapshot == nullptr)
        return juce::Result::fail (request.input.getFileName() + ": " + analysis.message);

    fit = assist::computeBandFit (*analysis.snapshot, *request.fitStrength);
    if (!fit.ok)
        return juce::Result::fail (request.input.getFileName() + ": " + fit.message);
    return juce::Result::ok();
}
} // namespace

juce::Result render (const RenderRequest& request, std::ostream& out, std::ostream& progress)
{
    ParameterCatalogue catalogue;
    if (auto checked = checkSettings (request, catalogue); checked.failed())
        return checked;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (request.input));
    if (reader == nullptr)
        return juce::Result::fail ("can't read " + request.input.getFullPathName());

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return juce::Result::fail (request.input.getFileName() + " has " + juce::String (channels) +
                                   " channels; the plug-in takes mono or stereo");

    if (request.output.isDirectory())
        return juce::Result::fail ("can't write " + request.output.getFullPathName() + ": it is a folder");

    // Deleted on every early return; moved over the output only when the render is complete.
    juce::TemporaryFile temporary (request.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return juce::Result::fail ("can't write " + request.output.getFullPathName());
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned) channels,
                                                              24, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("can't write a " + juce::String (sampleRate) + " Hz WAV file");
        stream.release(); // owned by the writer now
    }

    assist::FitResult fit;
    if (request.fitStrength.has_value())
    {
        if (auto fitted = fitInput (request, fit, progress); fitted.failed())
            return fitted;
    }

    juce::String error;
    auto plugin = loadPlugin (request.pluginBundle, channels, sampleRate, renderBlockSize, error);
    if (plugin == nullptr)
        return juce::Result::fail (error);
    if (auto matches = catalogue.checkMatches (*plugin); matches.failed())
        return juce::Result::fail (request.pluginBundle.getFileName() + ": " + matches.getErrorMessage());

    // As the editor applies a fit: everything back to its default, then the fit's writes.
    resetToDefaults (*plugin);
    writeParameters (*plugin, catalogue, fit.params);
    writeParameters (*plugin, catalogue, request.settings);

    plugin->prepareToPlay (sampleRate, renderBlockSize);
    juce::AudioBuffer<float> buffer (channels, renderBlockSize);
    juce::MidiBuffer midi;
    const juce::int64 total = reader->lengthInSamples;
    {
        ProgressBar bar (progress, "Rendering");
        for (juce::int64 position = 0; position < total;)
        {
            const int n = (int) juce::jmin ((juce::int64) renderBlockSize, total - position);
            if (!reader->read (&buffer, 0, n, position, true, true))
                return juce::Result::fail ("failed reading " + request.input.getFullPathName());

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
            plugin->processBlock (block, midi);
            midi.clear();

            if (!writer->writeFromAudioSampleBuffer (block, 0, n))
                return juce::Result::fail ("failed writing " + request.output.getFullPathName());

            position += n;
            bar.update ((float) position / (float) total);
        }
        bar.finish();
    }
    plugin->releaseResources();

    writer.reset(); // completes the header
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("can't replace " + request.output.getFullPathName());

    if (request.fitStrength.has_value())
        out << assist::appliedFitStatus (fit) << std::endl;
    out << "Rendered " << request.output.getFullPathName() << ": " << total << " samples, " << channels
        << (channels == 1 ? " channel, " : " channels, ") << sampleRate << " Hz, 24-bit WAV" << std::endl;
    return juce::Result::ok();
}
} // namespace cli
