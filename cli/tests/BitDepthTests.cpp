/*
 * Checks how the render command writes its output's sample format and reports clipping, by running
 * the tool in-process through runTool and reading the files back with JUCE's own readers.
 * processThroughPlugin repeats render's processing on the built plug-in directly, so its output is
 * a reference that a written file can be compared with bit for bit. formatOf, countOverFullScale
 * and peakOf measure files and buffers for the checks. The tests cover each extension and --bits
 * value, the exactness of 32-bit float files, the 16-bit dither's statistics, clipping warnings
 * and --strict refusals, and depths refused before any file is made.
 */
#include "CliTestSupport.h"

#include "Commands.h"
#include "DemoSignal.h"
#include "HostedPlugin.h"
#include "OutputFormat.h"
#include "ParameterSettings.h"
#include "Render.h"
#include "SampleWriter.h"

#include <cmath>
#include <cstring>

using namespace clitest;

namespace
{
/** A reader's view of a file: its sample format as well as its samples. */
struct FileFormat
{
    // The format's name as the reader reports it, compared with strings such as "WAV file".
    juce::String name;
    unsigned bits = 0;
    bool floatingPoint = false;
};

// A fresh manager with the basic formats reads the file, so the format is judged as a plain JUCE
// client sees it, apart from the tool's own writing code.
FileFormat formatOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // When no registered format reads the file, the result is an empty name, 0 bits and no
    // floating point, which then fail the caller's comparisons with the expected format.
    if (reader == nullptr)
        return {};
    return {reader->getFormatName(), reader->bitsPerSample, reader->usesFloatingPointData};
}

/** Runs audio through the built plug-in as render does (defaults, then the settings, blocks of
    renderBlockSize, the plug-in's latency made up for by running on into silence and dropping
    that many samples at the start) and returns what it gave. */
juce::AudioBuffer<float> processThroughPlugin (const juce::AudioBuffer<float>& audio, double rate,
                                               const std::vector<assist::FitParam>& settings)
{
    juce::String error;
    auto plugin = cli::loadPlugin (juce::File (builtPlugin), audio.getNumChannels(), rate, cli::renderBlockSize, error);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
    // void; the early return then hands back an empty buffer, whose comparisons fail in the
    // caller.
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return {};
    const cli::ParameterCatalogue catalogue;
    // Defaults first, then the settings in order, so whatever state the loaded plug-in starts in
    // is cleared and a later setting for the same ID wins.
    cli::resetToDefaults (*plugin);
    cli::writeParameters (*plugin, catalogue, settings);
    // Prepared only after the parameters are written, at the same rate and block size the plug-in
    // was loaded with.
    plugin->prepareToPlay (rate, cli::renderBlockSize);

    // Latency compensation: the input is followed by latency samples of silence so its tail comes
    // out, and the first latency samples are dropped. With 1000 input samples and a latency of 64,
    // padded holds 1064 and the result is padded's samples 64 to 1063.
    const int latency = plugin->getLatencySamples();
    juce::AudioBuffer<float> padded (audio.getNumChannels(), audio.getNumSamples() + latency);
    padded.clear();
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        padded.copyFrom (ch, 0, audio, ch, 0, audio.getNumSamples());
    juce::MidiBuffer midi;
    for (int position = 0; position < padded.getNumSamples(); position += cli::renderBlockSize)
    {
        // Blocks of renderBlockSize with a shorter last one: 1064 samples at a block size of 512
        // give blocks of 512, 512 and 40.
        const int n = std::min (cli::renderBlockSize, padded.getNumSamples() - position);
        // A buffer that refers to padded's own channel memory from offset position, so the plug-in
        // processes padded in place and no copy back is needed.
        juce::AudioBuffer<float> block (padded.getArrayOfWritePointers(), padded.getNumChannels(), position, n);
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();
    // Same channel count and length as the input: the latency's extra samples at the start are the
    // ones left out.
    juce::AudioBuffer<float> result (audio.getNumChannels(), audio.getNumSamples());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        result.copyFrom (ch, 0, padded, ch, latency, audio.getNumSamples());
    return result;
}

// Counts, over every channel, the samples whose magnitude is strictly above 1.0; a sample at
// exactly plus or minus 1.0 is not counted.
juce::int64 countOverFullScale (const juce::AudioBuffer<float>& audio)
{
    juce::int64 count = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            count += std::abs (audio.getSample (ch, i)) > 1.0f ? 1 : 0;
    return count;
}

// The largest absolute sample over all channels, or 0 for a buffer with no channels or no samples.
float peakOf (const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    return peak;
}
} // namespace

TEST (RenderBits, EachFormatIsWrittenAtTheDepthAsked)
{
    struct Case
    {
        const char* output;
        const char* bits; // nullptr: the default
        const char* formatName;
        unsigned fileBits;
        bool floatingPoint;
        const char* described;
    };
    // Without --bits a WAV comes out as 24-bit integer; ".aif" with "32F" shows that the short
    // AIFF extension and an upper-case depth letter are accepted; described is the end of the
    // tool's report line, after a comma.
    const Case cases[] = {
        {"a.wav", nullptr, "WAV file", 24, false, "24-bit WAV"},
        {"b.wav", "16", "WAV file", 16, false, "16-bit WAV"},
        {"c.wav", "32f", "WAV file", 32, true, "32-bit float WAV"},
        {"d.aiff", "16", "AIFF file", 16, false, "16-bit AIFF"},
        {"e.aif", "32F", "AIFF file", 32, true, "32-bit float AIFF"},
        {"f.flac", "16", "FLAC file", 16, false, "16-bit FLAC"},
        {"g.flac", "24", "FLAC file", 24, false, "24-bit FLAC"},
        {"h.ogg", "16", "Ogg-Vorbis file", 16, true, "Ogg Vorbis"}, // as JUCE's Vorbis reader reports it
    };

    TempFolder temp;
    const auto source = cli::makeDemoSignal (48000.0, 0.7);
    // The source is written as 24-bit WAV and read back, so the comparisons below start from the
    // decoded 24-bit samples the tool itself reads rather than from the float demo signal.
    ASSERT_TRUE (cli::writeWav24 (temp.file ("in.wav"), source, 48000.0).wasOk());
    const auto input = readAudio (temp.file ("in.wav"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        // power=0 with the built bundle named, so the output should equal the input up to the
        // file's precision.
        juce::StringArray args{"render", temp.file ("in.wav").getFullPathName(), temp.file (c.output).getFullPathName(),
                               "--set", "power=0", "--plugin", builtPlugin};
        if (c.bits != nullptr)
            args.addArray ({"--bits", c.bits});
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // The report line ends with the description of the format written, after a comma and
        // before the newline.
        EXPECT_TRUE (contains (run.out, std::string (", ") + c.described + "\n")) << run.out;
        // Only Ogg Vorbis, which has no bit depth, says that --bits is ignored.
        EXPECT_EQ (contains (run.err, "Ogg Vorbis has no bit depth; --bits is ignored"),
                   juce::String (c.output).endsWith (".ogg"))
            << run.err;

        const auto format = formatOf (temp.file (c.output));
        EXPECT_EQ (format.name, c.formatName);
        EXPECT_EQ (format.bits, c.fileBits);
        EXPECT_EQ (format.floatingPoint, c.floatingPoint);

        // Power off passes the input through: integer files hold it to their precision (plus dither at 16 bits).
        const auto output = readAudio (temp.file (c.output));
        ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());
        if (!c.floatingPoint)
        {
            // One quantisation step of a full-scale integer range: 2^-15, that is 1/32768, at 16
            // bits and 2^-23 at 24 bits.
            const double step = std::ldexp (1.0, 1 - (int) c.fileBits);
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.audio.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (output.audio.getSample (ch, i) - input.audio.getSample (ch, i)));
            // Rounding alone errs by at most half a step; at 16 bits TPDF dither of up to one step
            // is added before rounding, so 1.5 steps, about 4.6e-5. The 1e-9 absorbs float
            // rounding in the comparison.
            EXPECT_LE (worst, (c.fileBits == 16 ? 1.5 : 0.5) * step + 1e-9);
        }
    }
    // The folder holds the input and one output per case; any temporary file still there would
    // raise the count.
    EXPECT_EQ (temp.names().size(), 1 + (int) std::size (cases)) << "no temporary file may be left behind";
}

TEST (RenderBits, ThirtyTwoBitFloatFilesHoldTheProcessorsOutputBitForBit)
{
    TempFolder temp;
    // Loud enough that the boost and the grit take it beyond full scale, which floats keep.
    auto source = cli::makeDemoSignal (44100.0, 1.1);
    // The gain of 1.6 raises the demo signal so that, with the settings below, the processed
    // output passes 1.0, as the ASSERT after processing requires.
    source.applyGain (1.6f);
    const auto in = temp.file ("in.wav");
    juce::WavAudioFormat wav;
    // Written at 32 bits and read back, so the reference processing and the tool both start from
    // the same decoded samples.
    writeAudio (wav, in, source, 44100.0, 32);
    const auto input = readAudio (in);

    const juce::StringArray settings{"b3_on=1", "b3_gain=9", "b3_freq=1200", "grit=40", "out=3"};
    std::vector<assist::FitParam> writes;
    const cli::ParameterCatalogue catalogue;
    // Each text goes through the tool's own parser, so processThroughPlugin writes the same values
    // the tool's --set options produce.
    for (const auto& text : settings)
    {
        assist::FitParam setting;
        ASSERT_TRUE (cli::parseSetting (text, catalogue, setting).wasOk());
        writes.push_back (setting);
    }
    const auto expected = processThroughPlugin (input.audio, 44100.0, writes);
    ASSERT_GT (peakOf (expected), 1.0f) << "the case must go beyond full scale";

    for (const char* name : {"out.wav", "out.aiff"})
    {
        SCOPED_TRACE (name);
        juce::StringArray args{"render", in.getFullPathName(), temp.file (name).getFullPathName(), "--bits", "32f",
                               "--strict", "--plugin", builtPlugin};
        for (const auto& text : settings)
            args.addArray ({"--set", text});
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_FALSE (contains (run.err, "clipped")) << "floats never clip: " << run.err;

        const auto output = readAudio (temp.file (name));
        ASSERT_EQ (output.audio.getNumChannels(), 2);
        ASSERT_EQ (output.audio.getNumSamples(), expected.getNumSamples());
        // memcmp compares the raw float bits, so even a difference of one unit in the last place
        // counts; different is the number of channels that differ anywhere.
        int different = 0;
        for (int ch = 0; ch < 2; ++ch)
            different += std::memcmp (output.audio.getReadPointer (ch), expected.getReadPointer (ch),
                                      sizeof (float) * (size_t) expected.getNumSamples())
                         != 0;
        EXPECT_EQ (different, 0);
    }
}

TEST (RenderBits, SixteenBitsCarryTpdfDitherOfConstantPowerAndNoOffset)
{
    // Silence, then a quiet sine, then a loud one: TPDF dither makes the error noise of a quarter
    // step squared everywhere, whatever the signal; without dither it would be zero in the silence
    // and follow the signal; rectangular dither would give a sixth; truncation would offset it.
    constexpr double rate = 48000.0;
    // Each part lasts one second: 48000 samples at 48 kHz.
    constexpr int part = 48000;
    juce::AudioBuffer<float> source (2, 3 * part);
    source.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < part; ++i)
        {
            // A 997 Hz sine; adding ch shifts the second channel's phase by one radian, so the two
            // channels are not identical.
            const double phase = 2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate + ch;
            // An amplitude of 0.0004 is about 13 steps at 16 bits (0.0004 × 32768 ≈ 13.1), small
            // enough that an undithered error would follow the waveform.
            source.setSample (ch, part + i, (float) (0.0004 * std::sin (phase)));
            source.setSample (ch, 2 * part + i, (float) (0.7 * std::sin (phase)));
        }

    TempFolder temp;
    juce::WavAudioFormat wav;
    // The error below is measured against source itself, the buffer before it was written, so the
    // file must give the tool these values back.
    writeAudio (wav, temp.file ("in.wav"), source, rate, 32);
    const auto run = runTool ({"render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
                               "--bits", "16", "--set", "power=0", "--plugin", builtPlugin});
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto output = readAudio (temp.file ("out.wav"));
    ASSERT_EQ (output.bits, 16u);
    ASSERT_EQ (output.audio.getNumSamples(), source.getNumSamples());

    const char* parts[] = {"silence", "quiet sine", "loud sine"};
    for (int p = 0; p < 3; ++p)
    {
        SCOPED_TRACE (parts[p]);
        double sum = 0.0, squares = 0.0, withSignal = 0.0, signalSquares = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = p * part; i < (p + 1) * part; ++i)
            {
                // The error in steps of 1/32768.
                const double x = source.getSample (ch, i);
                // The error in 16-bit steps: a difference of 1/32768 becomes 1.0.
                const double error = (output.audio.getSample (ch, i) - x) * 32768.0;
                sum += error;
                squares += error * error;
                withSignal += error * x;
                signalSquares += x * x;
            }
        const double n = 2.0 * part;
        const double rms = std::sqrt (squares / n);
        // TPDF dither adds a variance of 1/6 of a step squared to rounding's 1/12, a quarter in
        // all, so the RMS is sqrt(0.25) = 0.5 steps in every part, silence included.
        EXPECT_NEAR (rms, 0.5, 0.02) << "TPDF's noise floor is half a step RMS";
        // The mean error over both channels of the part, in steps.
        EXPECT_NEAR (sum / n, 0.0, 0.02) << "no offset";
        // The normalised correlation of error and signal, sum(e·x)/sqrt(sum x² · sum e²), lies
        // between -1 and 1; in the silence signalSquares is 0, so the check is skipped there.
        if (signalSquares > 0.0)
        {
            EXPECT_NEAR (withSignal / std::sqrt (signalSquares * squares), 0.0, 0.02) << "the error does not follow the signal";
        }
    }
}

TEST (RenderClipping, IsReportedWithTheCountAndPeakOfTheFileOrRefusedWhenStrict)
{
    TempFolder temp;
    // A demo track of 1.0 seconds as the input for every run below.
    const auto in = makeDemo (temp, "in.wav", 1.0);
    const auto base = juce::StringArray{"render", in.getFullPathName()};
    // out=9 raises the output gain by 9 dB, enough that more than 100 samples pass full scale, as
    // the ASSERT on the count requires.
    const juce::StringArray loud{"--set", "out=9", "--plugin", builtPlugin};

    // The plug-in's own output, kept whole by floats: the reference for the count and the peak.
    auto args = base;
    // The reference is rendered as 32-bit float, where nothing is clipped, so its samples above
    // 1.0 are exactly those the integer renders must clip.
    args.addArray ({temp.file ("reference.wav").getFullPathName(), "--bits", "32f"});
    args.addArray (loud);
    const auto reference = runTool (args);
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    EXPECT_FALSE (contains (reference.err, "clipped"));
    const auto unclipped = readAudio (temp.file ("reference.wav")).audio;
    const auto over = countOverFullScale (unclipped);
    ASSERT_GT (over, 100) << "the case must clip";
    // The expected warning is built from the tool's own clippingText and clippingRemedy, so the
    // loop checks where and how the message appears; the wording itself is checked at the end of
    // the test.
    const auto expectedText = cli::clippingText (over, peakOf (unclipped)) + "; " + cli::clippingRemedy (peakOf (unclipped));

    struct Case
    {
        const char* output;
        const char* bits;
        bool strict;
        bool quiet; // at out=0: no clipping, nothing said
    };
    const Case cases[] = {
        {"loud24.wav", "24", false, false}, {"loud16.flac", "16", false, false}, {"loud24.aiff", "24", false, false},
        {"strict.wav", "24", true, false},  {"strict.flac", "16", true, false},  {"fine.wav", "24", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto out = temp.file (c.output);
        // Each case starts again from base: the input, then this case's output, its depth and the
        // plug-in.
        args = base;
        args.addArray ({out.getFullPathName(), "--bits", c.bits, "--plugin", builtPlugin});
        if (!c.quiet)
            args.addArray ({"--set", "out=9"});
        if (c.strict)
            args.add ("--strict");
        // Listed before the run, so a refused strict render can be shown to leave nothing, not
        // even a temporary file.
        const auto before = temp.names();
        const auto run = runTool (args);

        if (c.quiet)
        {
            EXPECT_EQ (run.exitCode, 0) << run.err;
            EXPECT_FALSE (contains (run.err, "clip")) << run.err;
            continue;
        }
        if (c.strict)
        {
            // Strict: exitFailed, a line naming the output with the count and peak and saying
            // nothing was written, and nothing on standard output.
            EXPECT_EQ (run.exitCode, cli::exitFailed);
            EXPECT_TRUE (contains (run.err, "tavro-glide: " + out.getFullPathName().toStdString() + ": " +
                                                (cli::clippingText (over, peakOf (unclipped)) + "; nothing was written (" +
                                                 cli::clippingRemedy (peakOf (unclipped)) + ")\n")
                                                    .toStdString()))
                << run.err;
            EXPECT_TRUE (run.out.empty()) << run.out;
            EXPECT_EQ (temp.names(), before) << "nothing written, no temporary file left";
            continue;
        }

        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (contains (run.err, "tavro-glide: warning: " + out.getFullPathName().toStdString() + ": " +
                                            expectedText.toStdString() + "\n"))
            << run.err;
        // The file: exactly the counted samples sit at full scale, the rest as the reference has them.
        const auto written = readAudio (out);
        // One quantisation step at the file's depth: 2^-23 at 24 bits, 2^-15 at 16.
        const double step = std::ldexp (1.0, 1 - (int) written.bits);
        juce::int64 atFullScale = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < written.audio.getNumSamples(); ++i)
            {
                const float value = written.audio.getSample (ch, i);
                // The largest positive integer sample is one step below 1.0 (8388607/8388608 at 24
                // bits), so an upward clip reads back at 1.0 - step and a downward one at -1.0;
                // the count equalling over shows the counted samples reached the rails and, by
                // their number, that no others did.
                atFullScale += value >= 1.0 - step || value <= -1.0 ? 1 : 0;
            }
        EXPECT_EQ (atFullScale, over);
    }

    // The peak as it is reported, and the cut that brings it back to full scale.
    EXPECT_EQ (cli::clippingText (3, juce::Decibels::decibelsToGain (4.04f)), "3 samples clipped (peak +4.0 dBFS)");
    EXPECT_EQ (cli::clippingRemedy (juce::Decibels::decibelsToGain (4.04f)), "use --bits 32f, or lower out by 4.1 dB");
    // A gain of 1.0001 is about 0.0009 dB: +0.0 in the text, yet the remedy still asks for 0.1 dB;
    // a count of 1 takes the singular "sample".
    EXPECT_EQ (cli::clippingText (1, 1.0001f), "1 sample clipped (peak +0.0 dBFS)");
    EXPECT_EQ (cli::clippingRemedy (1.0001f), "use --bits 32f, or lower out by 0.1 dB");
}

TEST (RenderBits, WrongDepthsAreRefusedBeforeAnyWork)
{
    TempFolder temp;
    const auto in = makeDemo (temp, "in.wav", 1.0).getFullPathName();
    const auto before = temp.names();
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // FLAC refuses 32f, naming the output; 8 and a bare 32 without the f are outside {16,24,32f};
    // a --bits with no value is refused too.
    const Case cases[] = {
        {{"render", in, temp.file ("out.flac").getFullPathName(), "--bits", "32f"}, "out.flac: FLAC takes --bits 16 or 24"},
        {{"render", in, temp.file ("out.wav").getFullPathName(), "--bits", "8"}, "--bits: 8 not in {16,24,32f}"},
        {{"render", in, temp.file ("out.wav").getFullPathName(), "--bits", "32"}, "--bits"},
        {{"render", in, temp.file ("out.wav").getFullPathName(), "--bits"}, "--bits"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, cli::exitUsage);
        // One error line only, and the folder listing unchanged, so nothing was written or left
        // half-made.
        EXPECT_EQ (countLines (run.err), 1) << run.err;
        EXPECT_TRUE (contains (run.err, c.message)) << run.err;
        EXPECT_EQ (temp.names(), before);
    }
}
