#include "Render.h"

#include "BatchProgress.h"
#include "Command.h"
#include "Commands.h"
#include "FileAnalysis.h"
#include "FileChecks.h"
#include "HostedPlugin.h"
#include "Interrupt.h"
#include "JobRunner.h"
#include "ReferenceMatchFiles.h"
#include "SampleWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <sstream>

namespace cli
{
namespace
{
juce::String nameOf (const juce::String& given, const juce::File& file)
{
    return given.isNotEmpty() ? given : file.getFullPathName();
}

/** What became of one file of the batch, filled in by the job that rendered it. */
struct FileOutcome
{
    /** Set last, once the rest is filled in; read by the message thread. */
    std::atomic<bool> finished{false};
    bool written = false;
    bool interrupted = false;
    /** The failure ("FILE: what went wrong"), empty on success. */
    juce::String error;
    /** A warning about the written file, empty for none. */
    juce::String warning;
    /** What the render reports on standard output. */
    std::string report;
};

/** One job's plug-in instance, kept across the job's files and set up for each one's channels. */
struct JobPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int channels = 0;
};

/** How far a job is with its current file. */
struct JobProgress
{
    std::atomic<int> item{-1};
    std::atomic<float> fraction{0.0f};
};

juce::AudioProcessor::BusesLayout layoutFor (int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** Loads the plug-in into slot, or sets its buses for channels; on the message thread, as a host
    sets up its plug-ins. Returns an empty string or why it cannot. */
juce::String preparePlugin (JobPlugin& slot, const juce::File& bundle, const ParameterCatalogue& catalogue,
                            int channels, double sampleRate)
{
    juce::String error;
    onMessageThread (
        [&]
        {
            if (slot.instance != nullptr && slot.channels != channels)
            {
                if (slot.instance->setBusesLayout (layoutFor (channels)))
                    slot.channels = channels;
                else
                    slot.instance.reset();
            }
            if (slot.instance == nullptr)
            {
                slot.instance = loadPlugin (bundle, channels, sampleRate, renderBlockSize, error);
                if (slot.instance == nullptr)
                    return;
                slot.channels = channels;
                if (auto matches = catalogue.checkMatches (*slot.instance); matches.failed())
                {
                    error = bundle.getFullPathName() + ": " + matches.getErrorMessage();
                    slot.instance.reset();
                }
            }
        });
    return error;
}

/** The match of the input file to the reference (at the fit's strength, NORMAL when none is given),
    or a failure naming the file at fault. */
juce::Result matchInput (const RenderRequest& request, assist::FitResult& fit,
                         const std::function<void (float)>& onProgress)
{
    FileMatch matched;
    const auto& reference = *request.matchReference;
    if (auto r = matchFiles (request.input, nameOf (request.inputName, request.input), reference,
                             nameOf (request.matchReferenceName, reference), request.fitStrength.value_or (1), matched,
                             onProgress);
        r.failed())
        return r;
    fit = matched.match.fit;
    return juce::Result::ok();
}

/** Renders one request with the job's plug-in; fills in outcome (all but finished). */
void renderOne (const RenderRequest& request, const ParameterCatalogue& catalogue, JobPlugin& slot,
                std::atomic<float>& progress, FileOutcome& outcome)
{
    const auto inputName = nameOf (request.inputName, request.input);
    const auto outputName = nameOf (request.outputName, request.output);
    const auto fail = [&] (const juce::String& message) { outcome.error = message; };
    const auto stop = [&] { outcome.interrupted = true; };

    const auto output = outputFormatFor (request.output, request.bits);
    if (!output.isValid())
        return fail (outputName + ": can't write this kind of file; use " + writableExtensionsText());

    if (auto problem = problemOpeningForReading (request.input); problem.isNotEmpty())
        return fail (inputName + ": " + problem);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (request.input));
    if (reader == nullptr)
        return fail (inputName + ": Can't read this file");

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return fail (inputName + ": has " + juce::String (channels) + " channels; the plug-in takes mono or stereo");

    if (request.output.isDirectory())
        return fail (outputName + ": is a folder");

    if (auto problem = preparePlugin (slot, request.pluginBundle, catalogue, channels, sampleRate); problem.isNotEmpty())
        return fail (problem);

    // Hidden (a dot-file), deleted on every early return; moved over the output only when complete.
    juce::TemporaryFile temporary (request.output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<SampleWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return fail (outputName + ": can't write here");
        auto formatWriter = output.createWriter (std::move (stream), sampleRate, channels);
        if (formatWriter == nullptr)
            return fail (outputName + ": can't write " + juce::String (channels) + "-channel " +
                         juce::String (sampleRate) + " Hz audio as " + output.description);
        writer = std::make_unique<SampleWriter> (std::move (formatWriter), renderBlockSize);
    }

    // With a fit or a match, its analysis is the first half of the work and the render the second.
    const bool matching = request.matchReference.has_value();
    const bool fitting = request.fitStrength.has_value() || matching;
    assist::FitResult fit;
    if (matching)
    {
        if (auto matched = matchInput (request, fit, [&] (float fraction) { progress = 0.5f * fraction; });
            matched.failed())
            return interruptRequested() ? stop() : fail (matched.getErrorMessage());
        progress = 0.5f;
    }
    else if (fitting)
    {
        const auto analysis = analyseFile (request.input, [&] (float fraction) { progress = 0.5f * fraction; });
        if (analysis.interrupted || interruptRequested())
            return stop();
        if (analysis.snapshot == nullptr)
            return fail (inputName + ": " + analysis.message);
        fit = assist::computeBandFit (*analysis.snapshot, *request.fitStrength);
        if (!fit.ok)
            return fail (inputName + ": " + fit.message);
        progress = 0.5f;
    }

    auto& plugin = *slot.instance;
    onMessageThread (
        [&]
        {
            // As the editor loads a preset or applies a fit: everything back to its default first.
            resetToDefaults (plugin);
            writeParameters (plugin, catalogue, parameterWrites (request, fit));
            plugin.prepareToPlay (sampleRate, renderBlockSize);
        });

    juce::AudioBuffer<float> buffer (channels, renderBlockSize);
    juce::MidiBuffer midi;
    const juce::int64 total = reader->lengthInSamples;
    // A plug-in with latency (the grit in "High") answers late: the input runs on into silence for
    // that many samples and the first ones out are dropped, so the output lines up with the input
    // and is as long.
    const juce::int64 latency = juce::jmax (0, plugin.getLatencySamples());
    juce::int64 toDrop = latency;
    const float start = fitting ? 0.5f : 0.0f;
    bool failed = false;
    for (juce::int64 position = 0; position < total + latency;)
    {
        if (interruptRequested())
            break;

        const int n = (int) juce::jmin ((juce::int64) renderBlockSize, total + latency - position);
        if (!reader->read (&buffer, 0, n, position, true, true)) // silence past the end
        {
            fail (inputName + ": failed reading");
            failed = true;
            break;
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
        plugin.processBlock (block, midi);
        midi.clear();

        const int dropped = (int) juce::jmin ((juce::int64) n, toDrop);
        toDrop -= dropped;
        juce::AudioBuffer<float> kept (block.getArrayOfWritePointers(), channels, dropped, n - dropped);
        if (n > dropped && !writer->write (kept, n - dropped))
        {
            fail (outputName + ": failed writing");
            failed = true;
            break;
        }

        position += n;
        progress = start + (1.0f - start) * (float) position / (float) (total + latency);
    }
    onMessageThread ([&] { plugin.releaseResources(); });
    if (failed)
        return;

    writer->finish(); // completes the header
    if (interruptRequested())
        return stop();
    const auto clipped = writer->clippedSamples();
    if (clipped > 0 && request.strict)
        return fail (outputName + ": " + clippingText (clipped, writer->peak()) + "; nothing was written (" +
                     clippingRemedy (writer->peak()) + ")");
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail (outputName + ": can't replace it");
    outcome.written = true;
    if (clipped > 0)
        outcome.warning = outputName + ": " + clippingText (clipped, writer->peak()) + "; " + clippingRemedy (writer->peak());

    std::ostringstream report;
    if (request.presetName.isNotEmpty())
        report << "Preset " << request.presetName.quoted() << "\n";
    if (matching)
        report << assist::referenceMatchStatus (fit) << "\n";
    else if (fitting)
        report << assist::appliedFitStatus (fit) << "\n";
    report << "Rendered " << outputName << ": " << total << " samples, " << channels
           << (channels == 1 ? " channel, " : " channels, ") << sampleRate << " Hz, " << output.description << "\n";
    outcome.report = report.str();
}

/** The length of a file in samples, 0 when it cannot be read: the weight of its share of the batch. */
double lengthOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader != nullptr ? (double) juce::jmax ((juce::int64) 1, reader->lengthInSamples) : 1.0;
}
} // namespace

juce::String clippingText (juce::int64 clipped, float peak)
{
    return juce::String (clipped) + (clipped == 1 ? " sample" : " samples") + " clipped (peak " + peakText (peak) + ")";
}

juce::String clippingRemedy (float peak)
{
    // Rounded up to a tenth of a dB, so that lowering out by it brings the peak to full scale or below.
    const double over = std::max (0.1, std::ceil (20.0 * std::log10 ((double) peak) * 10.0 - 1e-9) / 10.0);
    return "use --bits 32f, or lower out by " + juce::String (over, 1) + " dB";
}

std::vector<assist::FitParam> parameterWrites (const RenderRequest& request, const assist::FitResult& fit)
{
    std::vector<assist::FitParam> writes (request.presetSettings);
    writes.insert (writes.end(), fit.params.begin(), fit.params.end());
    writes.insert (writes.end(), request.settings.begin(), request.settings.end());
    return writes;
}

int renderBatch (const std::vector<RenderRequest>& requests, const BatchOptions& options, std::ostream& out,
                 std::ostream& err)
{
    if (requests.empty())
        return exitOk;

    // Caught from here on, so that a signal cannot fall between creating a temporary file and
    // being able to remove it.
    const ScopedInterruptCatcher catcher;

    const ParameterCatalogue catalogue;
    for (const auto& setting : requests.front().settings)
        if (catalogue.find (setting.id) == nullptr)
            return failure (err, "unknown parameter ID \"" + setting.id + "\"");

    const int items = (int) requests.size();
    const int jobs = juce::jlimit (1, items, options.jobs);
    std::vector<JobPlugin> plugins ((size_t) jobs);

    // The plug-in is loaded and checked once before any work: a missing or wrong bundle is one
    // error, not one per file. The first job keeps this instance.
    const auto& bundle = requests.front().pluginBundle;
    if (auto problem = preparePlugin (plugins.front(), bundle, catalogue, 2, 44100.0); problem.isNotEmpty())
        return failure (err, problem);

    std::vector<FileOutcome> outcomes ((size_t) items);
    std::vector<JobProgress> progress ((size_t) jobs);
    std::vector<double> weights;
    for (const auto& request : requests)
        weights.push_back (lengthOf (request.input));

    BatchProgress bar (err, "Rendering", items, weights, !options.quiet);
    int shown = 0, failed = 0, written = 0;
    const auto tick = [&]
    {
        for (; shown < items && outcomes[(size_t) shown].finished.load(); ++shown)
        {
            const auto& outcome = outcomes[(size_t) shown];
            if (outcome.interrupted)
                continue;
            bar.clear();
            if (!outcome.report.empty())
                out << outcome.report << std::flush;
            if (outcome.warning.isNotEmpty())
                err << toolName << ": warning: " << outcome.warning << std::endl;
            if (outcome.error.isNotEmpty())
            {
                failure (err, outcome.error);
                ++failed;
            }
            written += outcome.written ? 1 : 0;
            bar.fileDone ((size_t) shown);
        }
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
            auto& mine = progress[(size_t) job];
            mine.fraction = 0.0f;
            mine.item = item;
            auto& outcome = outcomes[(size_t) item];
            renderOne (requests[(size_t) item], catalogue, plugins[(size_t) job], mine.fraction, outcome);
            mine.item = -1;
            outcome.finished = true;
        },
        tick);

    // Instances go on the message thread, where they were made.
    plugins.clear();

    if (interruptRequested())
    {
        bar.clear();
        failure (err, written == 0 ? juce::String ("interrupted; nothing was written")
                                   : "interrupted; " + juce::String (written) + " of " + juce::String (items) +
                                         " outputs were written, the others not");
        return exitInterrupted;
    }
    bar.finish();
    return failed > 0 ? exitFailed : exitOk;
}
} // namespace cli
