#include "Commands.h"
#include "DemoSignal.h"
#include "HostedPlugin.h"
#include "assist/BandFit.h"
#include "assist/SpectrumHarvester.h"
#include "engine/Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
/** A folder under the system's temporary directory, removed with everything in it. */
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tavro-glide-cli", "", false))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            result.add (f.getFileName());
        result.sort (false);
        return result;
    }

    juce::File dir;
};

struct ToolRun
{
    int exitCode;
    std::string out, err;

    juce::StringArray outLines() const { return juce::StringArray::fromLines (juce::String (out).trimEnd()); }
};

ToolRun runTool (const juce::StringArray& args)
{
    std::ostringstream out, err;
    const int code = cli::runCommandLine (args, out, err);
    return {code, out.str(), err.str()};
}

int countLines (const std::string& text)
{
    return (int) std::count (text.begin(), text.end(), '\n');
}

struct Decoded
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0;
    unsigned bits = 0;
    juce::String formatName;
};

Decoded readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw std::runtime_error ("can't read " + file.getFullPathName().toStdString());
    Decoded d;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, d.audio.getNumSamples(), 0, true, true);
    d.sampleRate = reader->sampleRate;
    d.bits = reader->bitsPerSample;
    d.formatName = reader->getFormatName();
    return d;
}

void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                 double rate, int bits)
{
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** The long-term spectrum of a decoded file, as the file analyzer's harvester sees it. */
assist::AssistSnapshot harvest (const Decoded& d)
{
    assist::SpectrumHarvester harvester;
    harvester.reset (d.sampleRate);
    harvester.push (d.audio.getReadPointer (0),
                    d.audio.getNumChannels() > 1 ? d.audio.getReadPointer (1) : nullptr,
                    d.audio.getNumSamples());
    return harvester.snapshot();
}

/** RMS over the trend range (35 Hz to 16 kHz) of the fit's deviation of the smoothed spectrum
    from its trend line, in dB. */
double deviationFromTrend (const assist::AssistSnapshot& snapshot)
{
    using namespace assist::detail;
    const auto profile = analyseSpectrum (snapshot);
    double sum = 0.0;
    int count = 0;
    for (int j = bandIndexFor (35); j <= bandIndexFor (16000); ++j, ++count)
        sum += profile.deviation[(size_t) j] * profile.deviation[(size_t) j];
    return std::sqrt (sum / count);
}

float fitValue (const assist::FitResult& fit, const juce::String& id)
{
    for (const auto& p : fit.params)
        if (p.id == id)
            return p.value;
    throw std::runtime_error ("the fit did not write " + id.toStdString());
}

/** A demonstration track: pink noise with a +9 dB resonance near 2.5 kHz and a +6 dB low shelf. */
juce::File makeDemo (const TempFolder& temp, const juce::String& name, double seconds = 8.0)
{
    const auto file = temp.file (name);
    const auto run = runTool ({"make-demo", file.getFullPathName(), "--seconds", juce::String (seconds)});
    EXPECT_EQ (run.exitCode, 0) << run.err;
    return file;
}
} // namespace

TEST (CommandLine, HelpDescribesTheCommands)
{
    for (const char* flag : {"--help", "-h"})
    {
        const auto run = runTool ({flag});
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_NE (run.out.find ("tavro-glide analyze FILE [--strength soft|normal|deep]"),
                   std::string::npos);
        EXPECT_NE (run.out.find ("tavro-glide render IN OUT"), std::string::npos);
        EXPECT_TRUE (run.err.empty());
    }

    const auto bare = runTool ({});
    EXPECT_EQ (bare.exitCode, cli::exitUsage);
    EXPECT_NE (bare.err.find ("Usage:"), std::string::npos);
}

TEST (CommandLine, EveryBadRequestGivesOneErrorLineAndLeavesNoOutputFile)
{
    TempFolder temp;
    const auto in = makeDemo (temp, "in.wav", 2.0).getFullPathName();
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), temp.file ("six.wav"),
                juce::AudioBuffer<float> (6, 1000), 44100.0, 16);
    const auto six = temp.file ("six.wav").getFullPathName();
    const auto out = temp.file ("out.wav").getFullPathName();
    const auto before = temp.names();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"frobnicate"}, cli::exitUsage, "unknown command"},
        {{"analyze"}, cli::exitUsage, "analyze takes one FILE"},
        {{"analyze", in, in}, cli::exitUsage, "analyze takes one FILE"},
        {{"analyze", in, "--strength", "extreme"}, cli::exitUsage, "soft, normal or deep"},
        {{"analyze", in, "--strength"}, cli::exitUsage, "--strength needs a value"},
        {{"analyze", in, "--fit", "soft"}, cli::exitUsage, "unknown option \"--fit\""},
        {{"render", in}, cli::exitUsage, "render takes IN and OUT"},
        {{"render", in, out, "--fit", "hard"}, cli::exitUsage, "soft, normal or deep"},
        {{"render", in, out, "--set", "b9_gain=3"}, cli::exitUsage, "unknown parameter ID \"b9_gain\""},
        {{"render", in, out, "--set", "b1_gain"}, cli::exitUsage, "ID=VALUE"},
        {{"render", in, out, "--set", "b1_gain=loud"}, cli::exitUsage, "needs a number"},
        {{"render", in, out, "--set", "b1_gain=99"}, cli::exitUsage, "outside -24 .. 24"},
        {{"render", in, out, "--bogus", "1"}, cli::exitUsage, "unknown option \"--bogus\""},
        {{"render", in, in}, cli::exitUsage, "same file"},
        {{"render", temp.file ("missing.wav").getFullPathName(), out}, cli::exitFailed, "can't read"},
        {{"render", six, out}, cli::exitFailed, "has 6 channels"},
        {{"render", in, temp.file ("no/such/folder/out.wav").getFullPathName()},
         cli::exitFailed,
         "can't write"},
        {{"render", in, temp.dir.getFullPathName()}, cli::exitFailed, "it is a folder"},
        {{"render", in, out, "--plugin", temp.file ("none.vst3").getFullPathName()},
         cli::exitFailed,
         "no plug-in at"},
        {{"render", six, out, "--fit", "normal"}, cli::exitFailed, "has 6 channels"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.out.empty()) << run.out;
        EXPECT_EQ (countLines (run.err), 1) << run.err;
        EXPECT_NE (run.err.find (c.message), std::string::npos) << run.err;
        EXPECT_EQ (temp.names(), before);
    }
}

TEST (CommandLine, RenderOfAFileTooShortToFitFailsCleanly)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    writeAudio (wav, temp.file ("short.wav"), juce::AudioBuffer<float> (2, 30000), 44100.0, 16);
    const auto before = temp.names();

    const auto run = runTool ({"render", temp.file ("short.wav").getFullPathName(),
                               temp.file ("out.wav").getFullPathName(), "--fit", "soft"});
    EXPECT_EQ (run.exitCode, cli::exitFailed);
    EXPECT_NE (run.err.find ("short.wav: File is too short or silent"), std::string::npos) << run.err;
    EXPECT_TRUE (run.out.empty());
    EXPECT_EQ (temp.names(), before);
}

TEST (Analyze, PrintsTheEditorsStatusLineAndTheBandTable)
{
    TempFolder temp;
    const auto demo = makeDemo (temp, "demo.wav");
    const auto snapshot = harvest (readAudio (demo));

    for (const auto& [name, index] : {std::pair{"soft", 0}, std::pair{"normal", 1}, std::pair{"deep", 2}})
    {
        SCOPED_TRACE (name);
        const auto run = runTool ({"analyze", demo.getFullPathName(), "--strength", name});
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto fit = assist::computeBandFit (snapshot, index);
        const auto lines = run.outLines();
        ASSERT_GE (lines.size(), 3 + fit.moveCount);
        EXPECT_EQ (lines[0], assist::appliedFitStatus (fit));
        EXPECT_TRUE (lines[2].startsWith ("band  type"));

        // One row per move, in band order, each with the fit's type and frequency.
        juce::StringArray rows;
        for (int i = 3; i < lines.size() && lines[i].isNotEmpty(); ++i)
            rows.add (lines[i]);
        ASSERT_EQ (rows.size(), fit.moveCount);
        int row = 0;
        for (const auto& p : fit.params)
        {
            if (!p.id.endsWith ("_on"))
                continue;
            const int band = p.id.substring (1).getIntValue();
            ++row;
            EXPECT_EQ (rows[row - 1].upToFirstOccurrenceOf (" ", false, false).getIntValue(), band + 1);
            EXPECT_TRUE (rows[row - 1].contains (
                formatFrequency (fitValue (fit, "b" + juce::String (band) + "_freq"))))
                << rows[row - 1];
        }
    }

    const auto run = runTool ({"analyze", demo.getFullPathName()});
    EXPECT_NE (run.err.find ("Analyzing ["), std::string::npos);
    EXPECT_NE (run.err.find ("100%"), std::string::npos);
    EXPECT_EQ (run.outLines()[0], assist::appliedFitStatus (assist::computeBandFit (snapshot, 1)));
}

TEST (Analyze, FailuresPrintTheEditorsTextAndExitNonZero)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    writeAudio (wav, temp.file ("short.wav"), juce::AudioBuffer<float> (2, 40000), 44100.0, 16);
    juce::MemoryBlock junk (20000);
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
    temp.file ("junk.wav").replaceWithData (junk.getData(), junk.getSize());

    const std::pair<const char*, const char*> cases[] = {
        {"short.wav", "File is too short or silent"},
        {"junk.wav", "Can't read this file"},
        {"missing.flac", "Can't read this file"},
    };
    for (const auto& [name, status] : cases)
    {
        SCOPED_TRACE (name);
        const auto run = runTool ({"analyze", temp.file (name).getFullPathName()});
        EXPECT_EQ (run.exitCode, cli::exitFailed);
        EXPECT_EQ (run.out, std::string (status) + "\n");
    }
}

TEST (Render, WritesA24BitWavWithTheInputsRateAndChannels)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<juce::AudioFormat> format;
        int channels, bits;
        double rate;
    };
    Case cases[] = {
        {"mono.wav", std::make_unique<juce::WavAudioFormat>(), 1, 16, 48000.0},
        {"stereo.flac", std::make_unique<juce::FlacAudioFormat>(), 2, 24, 44100.0},
        {"stereo.aiff", std::make_unique<juce::AiffAudioFormat>(), 2, 24, 96000.0},
    };

    TempFolder temp;
    int rendered = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Not a multiple of the block size, so the last block is a short one.
        auto source = cli::makeDemoSignal (c.rate, 1.3);
        source.setSize (c.channels, source.getNumSamples(), true);
        writeAudio (*c.format, temp.file (c.name), source, c.rate, c.bits);
        const auto input = readAudio (temp.file (c.name));
        const auto out = temp.file (juce::String (c.name) + ".out.wav");
        out.replaceWithText ("an older file that the render replaces");

        // Power off passes the input through untouched; an output gain of -6 dB halves it.
        for (const auto& [setting, gain] : {std::pair{"power=0", 1.0f}, std::pair{"out=-6", 0.501187f}})
        {
            SCOPED_TRACE (setting);
            const auto run = runTool (
                {"render", temp.file (c.name).getFullPathName(), out.getFullPathName(), "--set", setting});
            ASSERT_EQ (run.exitCode, 0) << run.err;
            EXPECT_NE (run.out.find ("Rendered"), std::string::npos);
            EXPECT_NE (run.err.find ("Rendering ["), std::string::npos);

            const auto output = readAudio (out);
            EXPECT_EQ (output.formatName, "WAV file");
            EXPECT_EQ (output.bits, 24u);
            EXPECT_EQ (output.sampleRate, c.rate);
            ASSERT_EQ (output.audio.getNumChannels(), c.channels);
            ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());

            float worst = 0.0f;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < output.audio.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (output.audio.getSample (ch, i) -
                                                       gain * input.audio.getSample (ch, i)));
            EXPECT_LT (worst, 2.0f / 8388608.0f);
        }
        ++rendered;
        EXPECT_EQ (temp.names().size(), 2 * rendered) << "no temporary file may be left behind";
    }
}

TEST (Render, FitIsWrittenToTheHostedParametersByID)
{
    TempFolder temp;
    const auto fit = assist::computeBandFit (harvest (readAudio (makeDemo (temp, "demo.wav"))), 2);
    ASSERT_TRUE (fit.ok);
    ASSERT_GE (fit.moveCount, 3);

    cli::ParameterCatalogue catalogue;
    juce::String error;
    auto plugin = cli::loadPlugin (juce::File (TAVRO_GLIDE_VST3_PATH), 2, 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (catalogue.checkMatches (*plugin).wasOk());
    const auto& hosted = plugin->getParameters();

    // A state far from the defaults, which the fit must clear first.
    for (int i = 0; i < catalogue.size(); ++i)
        hosted[i]->setValueNotifyingHost (0.77f);
    cli::resetToDefaults (*plugin);
    cli::writeParameters (*plugin, catalogue, fit.params);

    std::map<int, float> written;
    for (const auto& p : fit.params)
        written[catalogue.indexOf (p.id)] = p.value;
    for (int i = 0; i < catalogue.size(); ++i)
    {
        const auto& local = catalogue.at (i);
        const float expected =
            written.count (i) != 0 ? local.convertTo0to1 (written[i]) : local.getDefaultValue();
        SCOPED_TRACE (local.getParameterID());
        EXPECT_NEAR (hosted[i]->getValue(), expected, 1e-6);
        EXPECT_EQ (hosted[i]->getCurrentValueAsText(), local.getText (expected, 100));
    }
}

TEST (CommandLine, TheExecutableReportsThroughItsExitStatus)
{
    TempFolder temp;
    temp.file ("junk.wav").replaceWithText ("not audio");
    const std::pair<juce::StringArray, int> cases[] = {
        {{"--help"}, 0},
        {{"frobnicate"}, 2},
        {{"analyze", temp.file ("junk.wav").getFullPathName()}, 1},
        {{"make-demo", temp.file ("demo.wav").getFullPathName(), "--seconds", "2"}, 0},
        {{"analyze", temp.file ("demo.wav").getFullPathName()}, 0},
    };
    for (const auto& [args, code] : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        juce::StringArray command{TAVRO_GLIDE_CLI_PATH};
        command.addArray (args);
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut));
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (60000));
        EXPECT_EQ ((int) process.getExitCode(), code) << output;
    }
}

TEST (EndToEnd, FitCutsTheResonanceAndTheRenderFlattensTheSpectrum)
{
    TempFolder temp;
    const auto demo = makeDemo (temp, "track.wav", 10.0);
    const auto rendered = temp.file ("track-fitted.wav");

    const auto analysis = runTool ({"analyze", demo.getFullPathName(), "--strength", "normal"});
    ASSERT_EQ (analysis.exitCode, 0) << analysis.err;
    const auto render =
        runTool ({"render", demo.getFullPathName(), rendered.getFullPathName(), "--fit", "normal"});
    ASSERT_EQ (render.exitCode, 0) << render.err;
    EXPECT_EQ (render.outLines()[0], analysis.outLines()[0]) << "render applies the fit that analyze shows";

    // The fit: a bell cut at the resonance.
    const auto input = harvest (readAudio (demo));
    const auto fit = assist::computeBandFit (input, 1);
    bool cutNearResonance = false;
    for (int band = 2; band <= 5; ++band)
    {
        const auto prefix = "b" + juce::String (band) + "_";
        if (std::none_of (fit.params.begin(), fit.params.end(),
                          [&] (const auto& p) { return p.id == prefix + "on"; }))
            continue;
        const double octaves = std::abs (std::log2 (fitValue (fit, prefix + "freq") / 2500.0));
        cutNearResonance = cutNearResonance || (octaves < 0.3 && fitValue (fit, prefix + "gain") < -3.0f);
    }
    EXPECT_TRUE (cutNearResonance);

    // The rendered track sits closer to its trend than the input did.
    const double before = deviationFromTrend (input);
    const double after = deviationFromTrend (harvest (readAudio (rendered)));
    std::cout << "[ info     ] deviation from trend: input " << before << " dB, rendered " << after << " dB"
              << std::endl;
    EXPECT_LT (after, 0.75 * before);
}
