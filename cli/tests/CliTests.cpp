/*
 * Exercises the command-line tool end to end: help, argument checking, --set parsing, same-file
 * detection, the analyze command's text, JSON and PNG plot, the render command's formats, presets
 * and fits, and the executable's exit status, streams and interrupt handling. Most tests call
 * runTool in-process; ToolProcess runs the built executable where exit status, signals or the
 * environment of a child matter. Results are checked against what the library computes directly:
 * SpectrumHarvester and computeBandFit for the fit, EQGraph for where the plot's lines belong, and
 * the hosted plug-in's parameters for what render writes. ScopedHome points HOME at a temporary
 * folder so user presets are the test's own.
 */
#include "CliTestSupport.h"

#include "AnalysisPlot.h"
#include "AnalysisReport.h"
#include "Commands.h"
#include "DemoSignal.h"
#include "FileChecks.h"
#include "HostedPlugin.h"
#include "ParameterSettings.h"
#include "Render.h"
#include "assist/BandFit.h"
#include "assist/SpectrumHarvester.h"
#include "processor/Parameters.h"
#include "graph/EQGraph.h"
#include "presets/ProcessorSettings.h"
#include "presets/UserPresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace clitest;

namespace
{
/** $HOME in a temporary folder while it lives, so that the user preset folder (and ~/.vst3) the
    tool finds are the test's own, in this process and in the children it starts. */
struct ScopedHome
{
    // Saves HOME only if it is set, then points it at the temporary folder, overwriting it;
    // children started later inherit the new value through the environment.
    ScopedHome()
    {
        if (const char* value = getenv ("HOME"))
            saved = value;
        setenv ("HOME", home.dir.getFullPathName().toRawUTF8(), 1);
    }
    // Puts back the saved value, or unsets HOME when there was none, so the variable ends as it
    // was found.
    ~ScopedHome()
    {
        if (saved.has_value())
            setenv ("HOME", saved->c_str(), 1);
        else
            unsetenv ("HOME");
    }

    // Declared before saved and so built first: the folder exists before the constructor body
    // points HOME at it, and is removed only after the destructor body has restored HOME.
    TempFolder home;
    // Empty when HOME was not set at all.
    std::optional<std::string> saved;
};

/** The long-term spectrum of a decoded file, as the file analyzer's harvester sees it. */
assist::AssistSnapshot harvest (const Decoded& d)
{
    // Reset with the file's rate, then one push of the whole file: the left channel and the right
    // one, or nullptr for the right in a mono file.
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
    // Sums the squared deviations over every band from bandIndexFor(35) to bandIndexFor(16000)
    // inclusive, one count per band, and returns their root mean square; the end-to-end test
    // compares this before and after a render.
    const auto profile = analyseSpectrum (snapshot);
    double sum = 0.0;
    int count = 0;
    for (int j = bandIndexFor (35); j <= bandIndexFor (16000); ++j, ++count)
        sum += profile.deviation[(size_t) j] * profile.deviation[(size_t) j];
    return std::sqrt (sum / count);
}

// Throws when the fit wrote no such ID, which gtest reports as a failure of the test, so callers
// need not check first.
float fitValue (const assist::FitResult& fit, const juce::String& id)
{
    for (const auto& p : fit.params)
        if (p.id == id)
            return p.value;
    throw std::runtime_error ("the fit did not write " + id.toStdString());
}

// An empty optional when the fit did not write the ID, for parameters a fit may leave out, such as
// the gain of a high-pass band.
std::optional<float> writtenValue (const assist::FitResult& fit, const juce::String& id)
{
    for (const auto& p : fit.params)
        if (p.id == id)
            return p.value;
    return std::nullopt;
}
} // namespace

TEST (CommandLine, HelpForTheToolAndForEachCommand)
{
    struct Case
    {
        juce::StringArray args;
        std::vector<const char*> mentions;
    };
    // Each case lists texts the standard output must contain; --help, -h and help all give the
    // tool's help, and --help after a FILE still gives the command's help.
    const Case cases[] = {
        {{"--help"}, {"analyze", "render", "presets", "COMMAND --help", "Exit status"}},
        {{"-h"}, {"analyze", "render"}},
        {{"help"}, {"analyze", "render"}},
        {{"analyze", "-h"}, {"tavro-glide analyze", "FILE", "--strength", "soft|normal|deep", "--json"}},
        {{"analyze", "--help"},
         {"tavro-glide analyze", "--json", "\"learnedSeconds\"", "--plot", "OUT.png", "--plot-size", "WIDTHxHEIGHT",
          "1200 x 600", "\"plot\""}},
        {{"render", "--help"},
         {"tavro-glide render", "IN", "OUT", "--preset", "NAME", "--fit", "--set", "ID=VALUE", "--plugin",
          ".flac", ".ogg", "High Shelf", "Side", ".vst3/Tavro Glide.vst3"}},
        {{"analyze", "some.wav", "--help"}, {"tavro-glide analyze"}},
        {{"presets", "--help"}, {"tavro-glide presets", "render --preset"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        // Help is a success: exitOk, with nothing on standard error.
        EXPECT_EQ (run.exitCode, cli::exitOk);
        EXPECT_TRUE (run.err.empty()) << run.err;
        for (const auto* text : c.mentions)
            EXPECT_TRUE (contains (run.out, text)) << text << " missing from:\n" << run.out;
    }

    // The installed bundle comes before the build folder's.
    const auto render = runTool ({"render", "--help"}).out;
    // Both bundle paths come from the tool's own functions; in the render help text the installed
    // one must appear earlier than the built one.
    EXPECT_LT (render.find (cli::installedPluginBundle().getFullPathName().toStdString()),
               render.find (cli::builtPluginBundle().getFullPathName().toStdString()));
    EXPECT_FALSE (contains (runTool ({"--help"}).out, "make-demo")) << "the demo maker is for the scripts";

    // No arguments at all is a usage error: the usage goes to standard error with exitUsage, and
    // standard output stays empty.
    const auto bare = runTool ({});
    EXPECT_EQ (bare.exitCode, cli::exitUsage);
    EXPECT_TRUE (contains (bare.err, "Usage:"));
    EXPECT_TRUE (bare.out.empty());
}

TEST (CommandLine, EveryBadRequestGivesOneErrorLineAndLeavesNoFileBehind)
{
    TempFolder temp;
    // A two-second demo as the good input, so each case fails only for the reason it names.
    const auto in = makeDemo (temp, "in.wav", 2.0).getFullPathName();
    // A six-channel WAV of 1000 frames for the channel-count refusals.
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), temp.file ("six.wav"),
                juce::AudioBuffer<float> (6, 1000), 44100.0, 16);
    // Folders under audio and image names, for the "is a folder" cases on input, output and plot.
    temp.file ("folder.wav").createDirectory();
    temp.file ("folder.png").createDirectory();
    ASSERT_TRUE (juce::File (in).copyFileTo (temp.file ("song.png"))); // audio under an image's name
    const auto song = temp.file ("song.png").getFullPathName();
    const auto plot = temp.file ("plot.png").getFullPathName();
    const auto six = temp.file ("six.wav").getFullPathName();
    const auto out = temp.file ("out.wav").getFullPathName();
    const auto none = temp.file ("none.vst3").getFullPathName();
    // The listing every case must leave unchanged: no output and no temporary file after a refused
    // request.
    const auto before = temp.names();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        std::string message;
    };
    // Usage errors, meaning bad words, options, values or names, exit with exitUsage; problems
    // found on disk, meaning missing files, folders, unwritable places, channel counts or a
    // missing plug-in, exit with exitFailed.
    const Case cases[] = {
        {{"frobnicate"}, cli::exitUsage, "unknown command \"frobnicate\""},
        {{"analyze"}, cli::exitUsage, "FILE is required"},
        {{"analyze", in, "--strength", "extreme"}, cli::exitUsage, "extreme not in {soft,normal,deep}"},
        {{"analyze", in, "--strength"}, cli::exitUsage, "--strength"},
        {{"analyze", in, "--fit", "soft"}, cli::exitUsage, "not expected"},
        {{"analyze", in, "--plot", temp.file ("plot.jpg").getFullPathName()}, cli::exitUsage,
         "plot.jpg: can't draw \".jpg\" files; name the plot .png"},
        {{"analyze", in, "--plot", temp.file ("plot").getFullPathName()}, cli::exitUsage,
         "plot: no extension; name the plot .png"},
        {{"analyze", in, in, "--plot", plot}, cli::exitUsage, "--plot draws one FILE; 2 were given"},
        {{"analyze", in, "--plot", plot, "--plot-size", "100x100"}, cli::exitUsage,
         "--plot-size takes WIDTHxHEIGHT in pixels, 640x320 to 4096x4096, not \"100x100\""},
        {{"analyze", in, "--plot", plot, "--plot-size", "800x"}, cli::exitUsage, "not \"800x\""},
        {{"analyze", in, "--plot", plot, "--plot-size", "wide"}, cli::exitUsage, "not \"wide\""},
        {{"analyze", in, "--plot-size", "800x400"}, cli::exitUsage, "--plot-size requires --plot"},
        {{"analyze", song, "--plot", song}, cli::exitUsage, "song.png: is the same file as FILE"},
        {{"analyze", in, "--plot", temp.file ("folder.png").getFullPathName()}, cli::exitFailed,
         "folder.png: is a folder"},
        {{"analyze", in, "--plot", temp.file ("no/such/plot.png").getFullPathName()}, cli::exitFailed,
         "can't write here"},
        {{"analyze", temp.file ("missing.wav").getFullPathName(), "--plot", plot}, cli::exitFailed,
         "missing.wav: no such file"},
        {{"render", in}, cli::exitUsage, "OUT is required"},
        {{"render", in, out, out}, cli::exitUsage, "not expected"},
        {{"render", in, out, "--fit", "hard"}, cli::exitUsage, "hard not in {soft,normal,deep}"},
        {{"render", in, out, "--set"}, cli::exitUsage, "--set"},
        {{"render", in, out, "--set", "b9_gain=3"}, cli::exitUsage, "unknown parameter ID \"b9_gain\""},
        {{"render", in, out, "--set", "b0_on=0.7"}, cli::exitUsage, "b0_on takes 0 (off) or 1 (on)"},
        {{"render", in, out, "--bogus", "1"}, cli::exitUsage, "--bogus"},
        {{"render", in, out, "--preset", "Growl"}, cli::exitUsage,
         "unknown preset \"Growl\"; \"tavro-glide presets\" lists them"},
        {{"render", in, out, "--preset", ""}, cli::exitUsage, "unknown preset \"\""},
        {{"render", in, out, "--preset"}, cli::exitUsage, "--preset"},
        {{"presets", "extra"}, cli::exitUsage, "extra"},
        {{"render", in, temp.file ("out.mp3").getFullPathName()}, cli::exitUsage, "can't write \".mp3\" files"},
        {{"render", in, temp.file ("out").getFullPathName()}, cli::exitUsage, "out: no extension to name its format"},
        {{"render", in, in}, cli::exitUsage, "is the same file as IN"},
        {{"render", temp.file ("missing.wav").getFullPathName(), out}, cli::exitFailed, "missing.wav: no such file"},
        {{"render", temp.file ("folder.wav").getFullPathName(), out}, cli::exitFailed, "folder.wav: is a folder"},
        {{"render", six, out}, cli::exitFailed, "six.wav: has 6 channels"},
        {{"render", in, temp.file ("no/such/folder/out.wav").getFullPathName()}, cli::exitFailed, "can't write here"},
        {{"render", in, temp.file ("folder.wav").getFullPathName()}, cli::exitFailed, "folder.wav: is a folder"},
        {{"render", in, out, "--plugin", none}, cli::exitFailed, "no plug-in at"},
        {{"render", six, out, "--fit", "normal"}, cli::exitFailed, "has 6 channels"},
        // The plug-in is checked before the input is analysed: no "Analyzing" line comes first.
        {{"render", in, out, "--fit", "normal", "--plugin", none}, cli::exitFailed, "no plug-in at"},
    };

    for (const auto& c : cases)
    {
        // A render that names no plug-in gets the built one: the installed bundle may be another build.
        auto args = c.args;
        // --plugin and the built bundle go right after the command name, before the positional
        // arguments, so options are also shown to be accepted ahead of them.
        if (args[0] == "render" && ! args.contains ("--plugin"))
        {
            args.insert (1, "--plugin");
            args.insert (2, builtPlugin);
        }

        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        // For every bad request: nothing on standard output, exactly one line on standard error
        // beginning with the tool's prefix and holding the expected message, and the folder as it
        // was.
        EXPECT_TRUE (run.out.empty()) << run.out;
        EXPECT_EQ (countLines (run.err), 1) << run.err;
        EXPECT_EQ (run.err.rfind ("tavro-glide: ", 0), 0u) << run.err;
        EXPECT_TRUE (contains (run.err, c.message)) << run.err;
        EXPECT_EQ (temp.names(), before);
    }
}

TEST (CommandLine, SetAcceptsNumbersInRangeWholeNumbersForSwitchesAndChoicesByName)
{
    struct Case
    {
        const char* text;
        std::optional<float> value; // empty: refused
        const char* message = "";
    };
    // Numbers may carry a sign, surrounding spaces, a leading dot or an exponent; nan, inf, hex,
    // units and doubled signs are refused, as are values out of range. Switches take exactly "0"
    // or "1", so "1.0" is refused; choices take their index or their name, with case, spaces and
    // hyphens allowed to differ, but not a prefix such as "Bel".
    const Case cases[] = {
        {"b2_gain=-3", -3.0f},
        {"b2_gain=+3", 3.0f},
        {"b2_gain= 2.5 ", 2.5f},
        {"b2_gain=.5", 0.5f},
        {"b2_gain=1e1", 10.0f},
        {"b2_freq=1000", 1000.0f},
        {"mix=50", 50.0f},
        {"b2_gain=1.2.3", {}, "b2_gain needs a number, not \"1.2.3\""},
        {"b2_gain=3dB", {}, "needs a number"},
        {"b2_gain=", {}, "needs a number"},
        {"b2_gain=nan", {}, "needs a number"},
        {"b2_gain=inf", {}, "needs a number"},
        {"b2_gain=+-3", {}, "needs a number"},
        {"b2_gain=--3", {}, "needs a number"},
        {"b2_gain=0x10", {}, "needs a number"},
        {"b2_gain=99", {}, "b2_gain = 99 is outside -24 .. 24"},
        {"b0_on=1", 1.0f},
        {"b0_on=0", 0.0f},
        {"power=0", 0.0f},
        {"b0_on=0.7", {}, "b0_on takes 0 (off) or 1 (on), not \"0.7\""},
        {"b0_on=1.0", {}, "b0_on takes 0 (off) or 1 (on)"},
        {"b0_on=2", {}, "b0_on takes 0 (off) or 1 (on)"},
        {"b0_on=on", {}, "b0_on takes 0 (off) or 1 (on)"},
        {"b0_type=2", 2.0f},
        {"b0_type=bell", 2.0f},
        {"b0_type=BELL", 2.0f},
        {"b6_type=High Shelf", 5.0f},
        {"b6_type=highshelf", 5.0f},
        {"b6_type=low-pass", 6.0f},
        {"b4_type=vowel", 4.0f},
        {"b0_type=2.5", {}, "b0_type takes one of 0 High Pass, 1 Low Shelf, 2 Bell"},
        {"b0_type=7", {}, "b0_type takes one of"},
        {"b0_type=-1", {}, "b0_type takes one of"},
        {"b0_type=Bel", {}, "b0_type takes one of"},
        {"b0_type=", {}, "b0_type takes one of"},
        {"b3_ms=side", 2.0f},
        {"b3_ms=Mid", 1.0f},
        {"b3_ms=0", 0.0f},
        {"b3_ms=3", {}, "b3_ms takes one of 0 Stereo, 1 Mid, 2 Side"},
        {"b9_gain=3", {}, "unknown parameter ID \"b9_gain\""},
        {"b2_gain", {}, "--set wants ID=VALUE"},
    };

    const cli::ParameterCatalogue catalogue;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        assist::FitParam setting;
        const auto result = cli::parseSetting (c.text, catalogue, setting);
        if (c.value.has_value())
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            // The setting's ID is the text before the first '='.
            EXPECT_EQ (setting.id, juce::String (c.text).upToFirstOccurrenceOf ("=", false, false));
            EXPECT_FLOAT_EQ (setting.value, *c.value);
        }
        else
        {
            ASSERT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        }
    }
}

TEST (CommandLine, TheSameFileIsRecognisedHoweverItIsReached)
{
    TempFolder temp;
    temp.file ("a").createDirectory();
    const auto in = makeDemo (temp, "a/in.wav", 2.0);
    juce::MemoryBlock original;
    ASSERT_TRUE (in.loadFileAsData (original));
    // A symbolic link to folder a, a symbolic link to the file, and a hard link made with POSIX
    // link(): three ways to reach the same file under other names.
    ASSERT_TRUE (temp.file ("a").createSymbolicLink (temp.file ("link-to-a"), false));
    ASSERT_TRUE (in.createSymbolicLink (temp.file ("symlink.wav"), false));
    ASSERT_EQ (link (in.getFullPathName().toRawUTF8(), temp.file ("hardlink.wav").getFullPathName().toRawUTF8()), 0);
    // A different file that exists, for the negative case below.
    temp.file ("other.wav").replaceWithText ("another file");
    const auto before = temp.names();

    // Each name reaches in.wav: through the linked folder, through ".." and "." in the path, and
    // through the two links.
    const char* sameAsIn[] = {"link-to-a/in.wav", "a/../a/in.wav", "a/./in.wav", "symlink.wav", "hardlink.wav"};
    for (const auto* name : sameAsIn)
    {
        SCOPED_TRACE (name);
        const auto out = temp.dir.getFullPathName() + "/" + name;
        EXPECT_TRUE (cli::isSameFile (in, juce::File (out)));

        // Rendering onto any of them is a usage error; the input's bytes are compared afterwards
        // to show it was not overwritten.
        const auto run = runTool ({"render", in.getFullPathName(), out, "--plugin", builtPlugin});
        EXPECT_EQ (run.exitCode, cli::exitUsage);
        EXPECT_TRUE (contains (run.err, "is the same file as IN")) << run.err;
        juce::MemoryBlock after;
        ASSERT_TRUE (in.loadFileAsData (after));
        EXPECT_TRUE (after == original) << "the source must be left untouched";
        EXPECT_EQ (temp.names(), before);
    }

    EXPECT_FALSE (cli::isSameFile (in, temp.file ("other.wav")));
    // Files that do not exist are not the input; the last check shows a file not yet made is still
    // matched through its folder, the linked and the real folder naming the same place.
    EXPECT_FALSE (cli::isSameFile (in, temp.file ("a/new.wav")));
    EXPECT_FALSE (cli::isSameFile (in, temp.file ("link-to-a/new.wav")));
    EXPECT_TRUE (cli::isSameFile (temp.file ("link-to-a/new.wav"), temp.file ("a/new.wav")));
}

TEST (CommandLine, DefaultPluginIsTheInstalledBundleThenTheBuiltOne)
{
    TempFolder home;
    const char* homeVariable = getenv ("HOME");
    const juce::String savedHome = homeVariable != nullptr ? homeVariable : "";
    // HOME is swapped by hand around the two lookups and restored before the checks.
    setenv ("HOME", home.dir.getFullPathName().toRawUTF8(), 1);

    ASSERT_TRUE (cli::builtPluginBundle().exists());
    const auto withoutInstalled = cli::defaultPluginBundle();
    // Creating the bundle folder under ~/.vst3 is enough for defaultPluginBundle to choose it over
    // the built one.
    home.file (".vst3/Tavro Glide.vst3").createDirectory();
    const auto withInstalled = cli::defaultPluginBundle();

    setenv ("HOME", savedHome.toRawUTF8(), 1);
    EXPECT_EQ (withoutInstalled, cli::builtPluginBundle());
    EXPECT_EQ (withInstalled, home.file (".vst3/Tavro Glide.vst3"));
}

TEST (Analyze, PrintsTheEditorsStatusLineAndTheBandTable)
{
    TempFolder temp;
    const auto demo = makeDemo (temp, "demo.wav");
    // The test's own harvest and fit of the decoded file give the expected status line and band
    // rows.
    const auto snapshot = harvest (readAudio (demo));

    // Each name and the fit strength index it selects: soft 0, normal 1, deep 2; "DEEP" shows the
    // name is taken in any case.
    for (const auto& [name, index] : {std::pair{"soft", 0}, std::pair{"normal", 1}, std::pair{"DEEP", 2}})
    {
        SCOPED_TRACE (name);
        const auto run = runTool ({"analyze", demo.getFullPathName(), "--strength", name});
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto fit = assist::computeBandFit (snapshot, index);
        const auto lines = run.outLines();
        // At least the status line, a second line, the table header and one row per move.
        ASSERT_GE (lines.size(), 3 + fit.moveCount);
        EXPECT_EQ (lines[0], assist::appliedFitStatus (fit));
        EXPECT_TRUE (lines[2].startsWith ("band  type"));

        // One row per move, in band order, each with the fit's type and frequency.
        juce::StringArray rows;
        // The rows are the lines from the fourth up to the first empty one.
        for (int i = 3; i < lines.size() && lines[i].isNotEmpty(); ++i)
            rows.add (lines[i]);
        ASSERT_EQ (rows.size(), fit.moveCount);
        int row = 0;
        // The fit writes an "_on" parameter for each moved band, in band order; the IDs count
        // bands from 0 and the table's first column from 1, so b3 is shown as band 4.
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

    // Without --strength the fit is the normal one, index 1; runTool's streams are string streams,
    // and no progress may appear on them.
    const auto run = runTool ({"analyze", demo.getFullPathName()});
    EXPECT_TRUE (run.err.empty()) << "no progress into a log or a pipe: " << run.err;
    EXPECT_EQ (run.outLines()[0], assist::appliedFitStatus (assist::computeBandFit (snapshot, 1)));
}

TEST (Analyze, FailuresGoToStandardErrorNamingTheFileWithoutAProgressBar)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    // A WAV of 40000 frames, under a second at 44.1 kHz.
    writeAudio (wav, temp.file ("short.wav"), juce::AudioBuffer<float> (2, 40000), 44100.0, 16);
    juce::MemoryBlock junk (20000);
    // Seed 3 makes the junk bytes the same on every run.
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
    temp.file ("junk.wav").replaceWithData (junk.getData(), junk.getSize());
    temp.file ("folder.wav").createDirectory();

    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"missing.flac", "no such file"},
        {"folder.wav", "is a folder"},
        {"junk.wav", "Can't read this file"},
        {"short.wav", "File is too short or silent"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = temp.file (c.name).getFullPathName();
        const auto run = runTool ({"analyze", path});
        EXPECT_EQ (run.exitCode, cli::exitFailed);
        EXPECT_TRUE (run.out.empty()) << run.out;
        // Standard error is compared whole: the prefix, the full path, the message and one
        // newline.
        EXPECT_EQ (run.err, "tavro-glide: " + path.toStdString() + ": " + c.message + "\n");
    }
}

TEST (Analyze, SeveralFilesGiveOneBlockEachAndFailuresDoNotStopTheRest)
{
    TempFolder temp;
    const auto first = makeDemo (temp, "first.wav", 3.0);
    const auto second = makeDemo (temp, "second.wav", 4.0);
    const auto missing = temp.file ("missing.wav");

    const auto run =
        runTool ({"analyze", first.getFullPathName(), missing.getFullPathName(), second.getFullPathName()});
    // One missing file makes the whole run exit with exitFailed, though the files after it are
    // still analysed.
    EXPECT_EQ (run.exitCode, cli::exitFailed);
    EXPECT_TRUE (contains (run.err, "tavro-glide: " + missing.getFullPathName().toStdString() + ": no such file"));

    const auto lines = run.outLines();
    // Each block opens with a header line "==> path <==".
    const auto firstHeader = lines.indexOf ("==> " + first.getFullPathName() + " <==");
    const auto secondHeader = lines.indexOf ("==> " + second.getFullPathName() + " <==");
    ASSERT_EQ (firstHeader, 0) << run.out;
    ASSERT_GT (secondHeader, firstHeader);
    // The missing file gets no block on standard output, only its line on standard error.
    EXPECT_FALSE (lines.joinIntoString ("\n").contains (missing.getFileName()));
    EXPECT_EQ (lines[secondHeader - 1], "") << "blocks are set apart by a blank line";

    // Each block is exactly what analysing its file alone prints.
    for (const auto& [file, header] : {std::pair{first, firstHeader}, std::pair{second, secondHeader}})
    {
        // Each block's lines after its header match, one for one, the lines of a run on that file
        // alone.
        const auto alone = runTool ({"analyze", file.getFullPathName()}).outLines();
        for (int i = 0; i < alone.size(); ++i)
            EXPECT_EQ (lines[header + 1 + i], alone[i]) << file.getFileName() << " line " << i;
    }
}

TEST (Analyze, JsonCarriesTheSameResultsAsTheText)
{
    TempFolder temp;
    const auto demo = makeDemo (temp, "demo.wav");
    const auto snapshot = harvest (readAudio (demo));
    // Index 2, the deep fit, matching --strength deep in the run below.
    const auto fit = assist::computeBandFit (snapshot, 2);
    const auto missing = temp.file ("missing.wav").getFullPathName();

    // --json before the files and --strength after them: options are taken wherever they stand.
    const auto run = runTool ({"analyze", "--json", demo.getFullPathName(), missing, "--strength", "deep"});
    EXPECT_EQ (run.exitCode, cli::exitFailed);
    EXPECT_TRUE (contains (run.err, "missing.wav: no such file"));

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (run.out.c_str()), parsed).wasOk()) << run.out;
    ASSERT_TRUE (parsed.isArray());
    // One entry per file given, the failed one included.
    ASSERT_EQ (parsed.size(), 2);

    const auto& report = parsed[0];
    EXPECT_EQ (report["file"].toString(), demo.getFullPathName());
    EXPECT_EQ (report["status"].toString(), assist::appliedFitStatus (fit));
    EXPECT_EQ (report["strength"].toString(), "deep");
    // The seconds the harvester learned from, equal to a millionth.
    EXPECT_NEAR ((double) report["learnedSeconds"], snapshot.secondsLearned(), 1e-6);
    EXPECT_EQ ((double) report["sampleRate"], 44100.0);
    EXPECT_EQ ((int) report["frames"], snapshot.frameCount);
    EXPECT_EQ ((int) report["moves"], fit.moveCount);
    EXPECT_EQ ((int) report["dynamicMoves"], fit.dynamicCount);

    const auto& bands = report["bands"];
    ASSERT_TRUE (bands.isArray());
    ASSERT_EQ (bands.size(), fit.moveCount);
    int previous = -1;
    for (int i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands[i];
        const auto prefix = band["id"].toString() + "_";
        SCOPED_TRACE (prefix);
        // A band's number is the index in its ID plus one, "b0" being band 1, and the numbers rise
        // through the array.
        EXPECT_EQ ((int) band["band"], prefix.substring (1).getIntValue() + 1);
        EXPECT_GT ((int) band["band"], previous);
        previous = band["band"];
        EXPECT_EQ (writtenValue (fit, prefix + "on"), 1.0f);
        EXPECT_EQ (band["type"].toString(), cli::bandTypeName ((int) fitValue (fit, prefix + "type")));
        // Numbers are written to a millionth.
        EXPECT_NEAR ((double) band["frequency"], fitValue (fit, prefix + "freq"), 1e-6);
        // Each of these keys is present exactly when the fit wrote the matching parameter, and
        // void otherwise.
        for (const char* key : {"gain", "q", "dyn"})
        {
            const auto written = writtenValue (fit, prefix + key);
            EXPECT_EQ (band[key].isVoid(), !written.has_value()) << key;
            if (written)
            {
                EXPECT_NEAR ((double) band[key], *written, 1e-6) << key;
            }
        }
    }
    EXPECT_TRUE (bands[0]["gain"].isVoid()) << "the high-pass has no gain";

    EXPECT_EQ (parsed[1]["file"].toString(), missing);
    EXPECT_EQ (parsed[1]["error"].toString(), "no such file");
    EXPECT_FALSE (parsed[1].hasProperty ("bands"));
    // 0.8 must appear as written, not as the longer decimal expansion of the nearest binary float.
    EXPECT_TRUE (contains (run.out, "\"q\": 0.8,")) << "floats are written without their binary noise";
}

namespace
{
/** A PNG file decoded by JUCE's own PNG reader (an invalid image when it is not one). */
juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream stream (file);
    juce::PNGImageFormat png;
    // canUnderstand reads the stream's header, so the position is put back to 0 before decoding; a
    // file that won't open or isn't a PNG gives an invalid image.
    if (stream.failedToOpen() || !png.canUnderstand (stream))
        return {};
    stream.setPosition (0);
    return png.decodeImage (stream);
}

/** The colour drawn at alpha over the graph's darkest background. */
juce::Colour drawnOverBackground (juce::Colour colour, float alpha)
{
    // Blends the colour over that background at alpha, as a line drawn with that opacity would
    // appear there.
    return juce::Colour (0xff0a0708).interpolatedWith (colour, alpha);
}

/** True when some pixel within radius pixels of (x, y) is near colour (RGB distance under 70). */
bool colourNear (const juce::Image& image, juce::Point<float> at, juce::Colour colour, int radius = 3)
{
    // Searches a square of (2·radius+1)² pixels, 49 with the default radius of 3, skipping those
    // outside the image; a match is a Euclidean RGB distance below 70, with alpha ignored.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const int x = juce::roundToInt (at.x) + dx, y = juce::roundToInt (at.y) + dy;
            if (!juce::isPositiveAndBelow (x, image.getWidth()) || !juce::isPositiveAndBelow (y, image.getHeight()))
                continue;
            const auto p = image.getPixelAt (x, y);
            const auto d = [] (juce::uint8 a, juce::uint8 b) { return (double) a - (double) b; };
            if (std::hypot (d (p.getRed(), colour.getRed()), d (p.getGreen(), colour.getGreen()),
                            d (p.getBlue(), colour.getBlue())) < 70.0)
                return true;
        }
    return false;
}

/** Number of distinct colours in an area of the image. */
int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    // Whole ARGB values, so pixels differing only in alpha count as distinct.
    std::set<juce::uint32> colours;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}
} // namespace

TEST (Plot, DrawsTheFitsSpectrumTrendAndResponseAtTheAskedSize)
{
    TempFolder temp;
    const auto demo = makeDemo (temp, "demo.wav");
    const auto snapshot = harvest (readAudio (demo));
    const auto fit = assist::computeBandFit (snapshot, 1);
    const auto profile = assist::detail::analyseSpectrum (snapshot);
    ASSERT_TRUE (fit.ok);

    struct Case
    {
        juce::StringArray extraArgs;
        int width, height;
    };
    // The default size, an explicit one, and one written with a capital X together with --json.
    const Case cases[] = {
        {{}, cli::defaultPlotWidth, cli::defaultPlotHeight},
        {{"--plot-size", "800x480"}, 800, 480},
        {{"--plot-size", "1920X1080", "--json"}, 1920, 1080},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extraArgs.joinIntoString (" "));
        const auto file = temp.file ("plot.png");
        juce::StringArray args{"analyze", demo.getFullPathName(), "--plot", file.getFullPathName()};
        args.addArray (c.extraArgs);
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // Only the input and the plot remain, so no temporary name is left behind.
        EXPECT_EQ (temp.names(), juce::StringArray ({"demo.wav", "plot.png"})) << "no temporary file is left";
        // With --json the plot's path is the report's "plot" field; otherwise a "Plotted" line
        // gives the path and size.
        if (c.extraArgs.contains ("--json"))
            EXPECT_EQ (juce::JSON::parse (run.out)[0]["plot"].toString(), file.getFullPathName());
        else
            EXPECT_TRUE (contains (run.out, "Plotted " + file.getFullPathName().toStdString() + " (" +
                                                std::to_string (c.width) + " x " + std::to_string (c.height)));

        const auto image = readPng (file);
        ASSERT_TRUE (image.isValid()) << "not a PNG image";
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        // Not blank: the graph's gradient, grid, text and curves give many colours, and the strip
        // above it holds the name and the status line.
        const auto area = cli::plotGraphArea (c.width, c.height);
        EXPECT_GT (distinctColours (image, area), 1000);
        // The header strip: the graph area's columns from the top of the image down
        // plotHeaderHeight pixels.
        EXPECT_GT (distinctColours (image, area.withY (0).withHeight (cli::plotHeaderHeight)), 50);

        // The lines lie where the graph's own coordinates put them: a graph of the same size over a
        // processor with the fit applied says where.
        TavroGlideProcessor processor;
        // A processor with the fit written and the file's rate, under an EQGraph of the graph
        // area's size, gives the coordinates the plot uses; the graph is laid out at zero origin,
        // so points are offset by origin.
        cli::writeParameters (processor, cli::ParameterCatalogue(), fit.params);
        processor.currentSampleRate.store (snapshot.sampleRate);
        DisplayAnalyzer pre, post;
        EQGraph graph (processor, pre, post);
        graph.setBounds (area.withZeroOrigin());
        const auto origin = area.getPosition().toFloat();
        // The trend line's level at hz: the profile's slope times log2 of hz, plus its intercept.
        const auto trendLevel = [&] (double hz) { return profile.slope * std::log2 (hz) + profile.intercept; };
        const auto spectrumPoint = [&] (double hz, double level, float shift = 0.0f)
        {
            return origin + juce::Point<float> (graph.freqToX (hz), graph.spectrumY (cli::displayLevel (level, hz)) + shift);
        };

        int smoothedHits = 0, trendHits = 0, trendPoints = 0, shiftedTrendHits = 0;
        // Every fourth band, leaving out four at each end.
        for (size_t j = 4; j < profile.centre.size() - 4; j += 4)
        {
            const double hz = profile.centre[j];
            smoothedHits += colourNear (image, spectrumPoint (hz, profile.smoothedLevel[j]),
                                        drawnOverBackground (cli::plotSpectrumLineColour, 0.9f));
            // The trend line is dashed and drawn under the smoothed spectrum: looked for where the two part.
            if (std::abs (profile.deviation[j]) < 1.0)
                continue;
            ++trendPoints;
            trendHits += colourNear (image, spectrumPoint (hz, trendLevel (hz)), cli::plotTrendLineColour);
            // The same search 60 pixels above the trend, where its colour should be absent; at
            // most a tenth of hits there shows the colour is not spread over the whole graph.
            shiftedTrendHits += colourNear (image, spectrumPoint (hz, trendLevel (hz), -60.0f), cli::plotTrendLineColour);
        }
        // The number of j values the loop visits: with 100 bands j runs 4, 8, ..., 92, which is 23
        // values, and (100 - 8 + 3) / 4 is 23.
        const int smoothedPoints = (int) (profile.centre.size() - 8 + 3) / 4;
        // Eight in ten is enough, since other lines drawn on top may hide the spectrum at some
        // points.
        EXPECT_GE (smoothedHits, smoothedPoints * 8 / 10) << "of " << smoothedPoints;
        EXPECT_GE (trendPoints, 5);
        EXPECT_GE (trendHits, trendPoints * 8 / 10) << "of " << trendPoints;
        EXPECT_LE (shiftedTrendHits, trendPoints / 10) << "the trend's colour is not everywhere";

        // The summed response is the graph's red curve, at the graph's own points.
        const auto sum = graph.summedResponse();
        int responseHits = 0;
        // Every tenth point of the summed response, leaving out ten at each end; x places point i
        // at i/numSteps of the graph's width.
        for (int i = 10; i < EQGraph::SummedResponse::numPoints - 10; i += 10)
        {
            const float x = (float) area.getWidth() * (float) i / (float) EQGraph::SummedResponse::numSteps;
            // The colour given here is the response curve's red; the search radius is 2 pixels.
            responseHits += colourNear (image, origin + juce::Point<float> (x, graph.responseY (sum.staticDb[(size_t) i])),
                                        juce::Colour (0xffd6152e), 2);
        }
        EXPECT_GE (responseHits, 18) << "of 21";
    }
}

TEST (Plot, IsNotDrawnWhenTheFileGivesNoFit)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> silence (2, 100000);
    // Cleared frames, so the analysis fails and the message names the file as too short or silent.
    silence.clear();
    writeAudio (wav, temp.file ("silent.wav"), silence, 44100.0, 16);
    const auto plot = temp.file ("plot.png");
    // An existing plot that a failed analysis must leave as it was.
    ASSERT_TRUE (plot.replaceWithText ("an older plot"));

    const auto run = runTool ({"analyze", temp.file ("silent.wav").getFullPathName(), "--plot", plot.getFullPathName()});
    EXPECT_EQ (run.exitCode, cli::exitFailed);
    EXPECT_TRUE (contains (run.err, "silent.wav: File is too short or silent")) << run.err;
    EXPECT_FALSE (contains (run.out, "Plotted"));
    EXPECT_EQ (plot.loadFileAsString(), "an older plot");
    // Nothing new in the folder: no plot and no temporary file.
    EXPECT_EQ (temp.names(), juce::StringArray ({"plot.png", "silent.wav"}));
}

TEST (Render, WritesTheFormatTheOutputsExtensionNames)
{
    struct Case
    {
        const char* output;
        const char* formatName;
        unsigned bits; // 0: lossy, compared loosely
    };
    // Extensions in any case choose the format; .ogg is lossy and is compared by its error power
    // instead of sample by sample.
    const Case cases[] = {
        {"out.wav", "WAV file", 24},       {"out.aiff", "AIFF file", 24}, {"out.AIF", "AIFF file", 24},
        {"out.flac", "FLAC file", 24},     {"OUT.FLAC", "FLAC file", 24}, {"out.ogg", "Ogg-Vorbis file", 0},
    };

    TempFolder temp;
    // Not a multiple of the block size, so the last block is a short one.
    const auto source = cli::makeDemoSignal (48000.0, 1.3);
    // A 24-bit FLAC input, read back so the comparison uses the decoded samples.
    writeAudio (*std::make_unique<juce::FlacAudioFormat>(), temp.file ("in.flac"), source, 48000.0, 24);
    const auto input = readAudio (temp.file ("in.flac"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto out = temp.file (c.output);
        // An existing file at the output, which the render must replace.
        out.replaceWithText ("an older file that the render replaces");

        // Power off passes the input through untouched.
        const auto run = runTool ({"render", temp.file ("in.flac").getFullPathName(), out.getFullPathName(), "--set",
                                   "power=0", "--plugin", builtPlugin});
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (contains (run.out, "Rendered")) << run.out;

        const auto output = readAudio (out);
        EXPECT_EQ (output.formatName, c.formatName);
        EXPECT_EQ (output.sampleRate, 48000.0);
        ASSERT_EQ (output.audio.getNumChannels(), 2);
        ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());

        double error = 0.0, power = 0.0, worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.audio.getNumSamples(); ++i)
            {
                const double difference = output.audio.getSample (ch, i) - input.audio.getSample (ch, i);
                error += difference * difference;
                power += (double) input.audio.getSample (ch, i) * input.audio.getSample (ch, i);
                worst = std::max (worst, std::abs (difference));
            }
        if (c.bits != 0)
        {
            EXPECT_EQ (output.bits, c.bits);
            // Less than two 24-bit steps, each 1/8388608, between output and input.
            EXPECT_LT (worst, 2.0 / 8388608.0);
        }
        else // Vorbis codes noise perceptually: about -20 dB of waveform error; silence or a wrong signal gives 0 dB or more
            EXPECT_LT (10.0 * std::log10 (error / power), -12.0) << "a lossy copy, but of the same signal";

        // What was rendered can be analysed again (it was WAV bytes under any name before).
        EXPECT_EQ (runTool ({"analyze", out.getFullPathName()}).exitCode, 0);
    }
    // The input and one output per case; any leftover temporary file would raise the count.
    EXPECT_EQ (temp.names().size(), 1 + (int) std::size (cases)) << "no temporary file may be left behind";
}

TEST (Render, KeepsTheInputsRateAndChannelsAndAppliesTheSettings)
{
    struct Case
    {
        const char* name;
        // Each case owns its writer format; the input is written with it at the case's depth and
        // rate.
        std::unique_ptr<juce::AudioFormat> format;
        int channels, bits;
        double rate;
    };
    Case cases[] = {
        {"mono.wav", std::make_unique<juce::WavAudioFormat>(), 1, 16, 48000.0},
        {"stereo.aiff", std::make_unique<juce::AiffAudioFormat>(), 2, 24, 96000.0},
    };

    TempFolder temp;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto source = cli::makeDemoSignal (c.rate, 1.3);
        // Keeps the existing contents of the channels kept, so the mono case holds only the first
        // channel.
        source.setSize (c.channels, source.getNumSamples(), true);
        writeAudio (*c.format, temp.file (c.name), source, c.rate, c.bits);
        const auto input = readAudio (temp.file (c.name));
        const auto out = temp.file (juce::String (c.name) + ".out.wav");

        // An output gain of -6 dB halves the signal.
        const auto run = runTool ({"render", temp.file (c.name).getFullPathName(), out.getFullPathName(), "--set",
                                   "out=-6", "--plugin", builtPlugin});
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.empty()) << "no progress into a log or a pipe: " << run.err;

        const auto output = readAudio (out);
        // The output is 24-bit for both the 16-bit and the 24-bit input, the default depth, while
        // rate and channel count follow the input.
        EXPECT_EQ (output.bits, 24u);
        EXPECT_EQ (output.sampleRate, c.rate);
        ASSERT_EQ (output.audio.getNumChannels(), c.channels);
        ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());

        float worst = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < output.audio.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.audio.getSample (ch, i) -
                                                   0.501187f * input.audio.getSample (ch, i)));
        EXPECT_LT (worst, 2.0f / 8388608.0f);
    }
}

TEST (Presets, ListsTheFactoryPresetsInMenuOrderThenTheUserPresetsByName)
{
    // HOME in a temporary folder, so the user preset library seen here and by the tool starts with
    // no presets.
    const ScopedHome home;
    const UserPresetLibrary library;
    ASSERT_TRUE (library.getFolder().isAChildOf (home.home.dir));
    // The factory presets in their menu order, which the listing must keep.
    const juce::StringArray factory{"Init (Flat)",    "Growl O",        "Talkbox I (DYN)",
                                    "Drop 200",       "Clean-Up EQ",    "Anti-Mud (DYN)",
                                    "De-Harsh (DYN)", "Sub Lock (Mid)", "Air & Width (Side)",
                                    "Master Glue",    "Vocal Punch",    "Upward Mids"};
    {
        SCOPED_TRACE ("no user presets");
        const auto run = runTool ({"presets"});
        EXPECT_EQ (run.exitCode, cli::exitOk);
        EXPECT_TRUE (run.err.empty()) << run.err;
        EXPECT_EQ (run.outLines(), factory);
    }

    // Saved with empty settings; "bass/Sub" lands in a subfolder. The broken file added next must
    // not appear in the list.
    ASSERT_TRUE (library.save ("Take 10", {}).wasOk());
    ASSERT_TRUE (library.save ("bass/Sub", {}).wasOk());
    ASSERT_TRUE (library.save ("take 2", {}).wasOk());
    library.getFolder().getChildFile ("broken.tgpreset").replaceWithText ("{\"product\": ");
    auto expected = factory;
    // User presets come after the factory ones, sorted by name without regard to case and with
    // numbers by value: "take 2" before "Take 10".
    expected.addArray (juce::StringArray{"bass/Sub", "take 2", "Take 10"});
    // The heading naming the folder goes to standard error, so standard output holds only the
    // names.
    const auto heading = "User presets in " + library.getFolder().getFullPathName().toStdString() + ":\n";
    {
        SCOPED_TRACE ("in process");
        const auto run = runTool ({"presets"});
        EXPECT_EQ (run.exitCode, cli::exitOk);
        EXPECT_EQ (run.outLines(), expected);
        EXPECT_EQ (run.err, heading);
    }
    {
        SCOPED_TRACE ("the executable, with HOME set for it");
        // The executable inherits the changed HOME through the environment, so it reads the same
        // presets as the in-process run.
        ToolProcess tool ({"presets"}, home.home.dir);
        ASSERT_TRUE (tool.started);
        EXPECT_EQ (exitStatus (tool.wait()), 0);
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (tool.out()).trimEnd()), expected);
        EXPECT_EQ (tool.err(), heading);
    }
}

TEST (Render, StartsFromThePresetAndEachSetChangesIt)
{
    TempFolder temp;
    const auto source = cli::makeDemoSignal (44100.0, 1.3);
    juce::WavAudioFormat wav;
    writeAudio (wav, temp.file ("in.wav"), source, 44100.0, 24);
    const auto input = readAudio (temp.file ("in.wav"));
    const auto out = temp.file ("out.wav");

    // "Master Glue" with its bands and grit undone leaves only its output gain of -0.5 dB.
    const auto run = runTool ({"render", temp.file ("in.wav").getFullPathName(), out.getFullPathName(),
                               "--preset", "master GLUE", "--set", "b1_on=0", "--set", "b4_on=0", "--set",
                               "b6_on=0", "--set", "grit=0", "--plugin", builtPlugin});
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The preset is found whatever the case of its name, and the first line names it as the menu
    // does.
    EXPECT_EQ (run.outLines()[0], "Preset \"Master Glue\"");

    const auto output = readAudio (out);
    ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());
    // The gain the preset leaves once its bands and grit are off.
    const float gain = juce::Decibels::decibelsToGain (-0.5f);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.audio.getNumSamples(); ++i)
            worst = std::max (
                worst, std::abs (output.audio.getSample (ch, i) - gain * input.audio.getSample (ch, i)));
    EXPECT_LT (worst, 2.0f / 8388608.0f);
}

TEST (Render, StartsFromAUserPresetByNameOrByItsFile)
{
    const ScopedHome home;
    TempFolder temp;
    const auto source = cli::makeDemoSignal (44100.0, 0.5);
    juce::WavAudioFormat wav;
    writeAudio (wav, temp.file ("in.wav"), source, 44100.0, 24);
    const auto input = readAudio (temp.file ("in.wav"));

    // A preset that is the defaults but for an output gain of -6 dB, which halves the signal.
    TavroGlideProcessor processor;
    // Sets "out" to -6 dB through its normalised value; every other parameter stays at its
    // default.
    processor.apvts.getParameter ("out")->setValueNotifyingHost (processor.apvts.getParameter ("out")->convertTo0to1 (-6.0f));
    const UserPresetLibrary library;
    ASSERT_TRUE (library.save ("Half/Level", currentSettings (processor)).wasOk());
    const auto copy = temp.file ("copied.tgpreset");
    // The saved file copied elsewhere, so the preset can also be named by its path.
    ASSERT_TRUE (library.find ("Half/Level")->file.copyFileTo (copy));

    // By name in another case, and by the copied file's path; both report "Half/Level", the
    // preset's own name.
    const juce::String presets[] = {"half/LEVEL", copy.getFullPathName()};
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset);
        const auto out = temp.file ("out.wav");
        const auto run = runTool ({"render", temp.file ("in.wav").getFullPathName(), out.getFullPathName(), "--preset",
                                   preset, "--plugin", builtPlugin});
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.outLines()[0], "Preset \"Half/Level\"");

        const auto output = readAudio (out);
        ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.audio.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.audio.getSample (ch, i) - 0.501187f * input.audio.getSample (ch, i)));
        EXPECT_LT (worst, 2.0f / 8388608.0f);
    }
}

TEST (Render, ABadPresetFileIsRefusedBeforeAnyWork)
{
    const ScopedHome home;
    TempFolder temp;
    juce::WavAudioFormat wav;
    writeAudio (wav, temp.file ("in.wav"), cli::makeDemoSignal (44100.0, 0.2), 44100.0, 16);
    const std::pair<const char*, const char*> files[] = {
        {"empty.tgpreset", ""},
        {"damaged.tgpreset", "{\"product\": \"Tavro Glide\", \"format\": 1, \"name\": \"Cut"},
        {"foreign.tgpreset", "{\"product\": \"Other EQ\", \"format\": 1, \"name\": \"x\", \"parameters\": {}}"},
        {"newer.tgpreset", "{\"product\": \"Tavro Glide\", \"format\": 2, \"name\": \"x\", \"parameters\": {}}"},
        {"notes.txt", "not a preset"},
    };
    for (const auto& [name, text] : files)
        temp.file (name).replaceWithText (text);
    const auto before = temp.names();

    struct Case
    {
        juce::String preset;
        int exitCode;
        std::string err;
    };
    // path gives a file's full path; shown gives the same path as text for the expected messages.
    const auto path = [&] (const char* name) { return temp.file (name).getFullPathName(); };
    const auto shown = [&] (const char* name) { return path (name).toStdString(); };
    // A preset file that can't be used fails with status 1 and one exact error naming the file; a
    // name that matches no preset is a usage error, status 2.
    const Case cases[] = {
        {path ("empty.tgpreset"), 1, "tavro-glide: " + shown ("empty.tgpreset") + ": This preset file is empty\n"},
        {path ("damaged.tgpreset"), 1,
         "tavro-glide: " + shown ("damaged.tgpreset")
             + ": This preset file is damaged (line 1, column 53: unexpected EOF in string constant)\n"},
        {path ("foreign.tgpreset"), 1,
         "tavro-glide: " + shown ("foreign.tgpreset") + ": This preset is for \"Other EQ\", not for Tavro Glide\n"},
        {path ("newer.tgpreset"), 1,
         "tavro-glide: " + shown ("newer.tgpreset") + ": This preset was saved by a newer version of Tavro Glide\n"},
        {path ("notes.txt"), 1, "tavro-glide: " + shown ("notes.txt") + ": This file is not a Tavro Glide preset\n"},
        {path ("missing.tgpreset"), 1, "tavro-glide: " + shown ("missing.tgpreset") + ": no such file\n"},
        {"No Such Preset", 2, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        const auto run = runTool ({"render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
                                   "--preset", c.preset, "--plugin", builtPlugin});
        EXPECT_EQ (run.exitCode, c.exitCode);
        if (!c.err.empty())
            EXPECT_EQ (run.err, c.err);
        else
            EXPECT_TRUE (contains (run.err, "unknown preset \"No Such Preset\"")) << run.err;
        EXPECT_TRUE (run.out.empty()) << run.out;
        // Nothing written, whichever way the preset was refused.
        EXPECT_EQ (temp.names(), before);
    }
}

TEST (Render, PresetIsWrittenFirstThenTheFitThenEachSet)
{
    cli::RenderRequest request;
    request.presetSettings = {{"b5_on", 1.0f}, {"b5_freq", 3600.0f}};
    request.settings = {{"b5_freq", 2000.0f}};
    assist::FitResult fit;
    fit.params = {{"b5_freq", 1000.0f}, {"b5_gain", -3.0f}};

    // Writes come out as the preset's settings, then the fit's, then the --set ones, with repeated
    // IDs kept, so when applied in order the last write of an ID wins: b5_freq ends at 2000.
    const auto writes = cli::parameterWrites (request, fit);
    std::vector<std::pair<juce::String, float>> seen;
    for (const auto& w : writes)
        seen.emplace_back (w.id, w.value);
    const std::vector<std::pair<juce::String, float>> expected{{"b5_on", 1.0f},
                                                               {"b5_freq", 3600.0f},
                                                               {"b5_freq", 1000.0f},
                                                               {"b5_gain", -3.0f},
                                                               {"b5_freq", 2000.0f}};
    EXPECT_EQ (seen, expected);
}

TEST (Render, FitOfAFileTooShortFailsCleanly)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    // 30000 frames, about 0.68 s at 44.1 kHz, which the fit refuses as too short or silent.
    writeAudio (wav, temp.file ("short.wav"), juce::AudioBuffer<float> (2, 30000), 44100.0, 16);
    const auto before = temp.names();

    const auto run = runTool ({"render", temp.file ("short.wav").getFullPathName(),
                               temp.file ("out.wav").getFullPathName(), "--fit", "soft", "--plugin", builtPlugin});
    EXPECT_EQ (run.exitCode, cli::exitFailed);
    EXPECT_TRUE (contains (run.err, "short.wav: File is too short or silent")) << run.err;
    EXPECT_TRUE (run.out.empty());
    // The refusal leaves neither an output nor a temporary file.
    EXPECT_EQ (temp.names(), before);
}

TEST (Render, FitIsWrittenToTheHostedParametersByID)
{
    TempFolder temp;
    const auto fit = assist::computeBandFit (harvest (readAudio (makeDemo (temp, "demo.wav"))), 2);
    ASSERT_TRUE (fit.ok);
    ASSERT_GE (fit.moveCount, 3);

    cli::ParameterCatalogue catalogue;
    juce::String error;
    auto plugin = cli::loadPlugin (juce::File (builtPlugin), 2, 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    // The catalogue matches the hosted plug-in's parameters, so catalogue index i and hosted[i]
    // are the same parameter.
    ASSERT_TRUE (catalogue.checkMatches (*plugin).wasOk());
    const auto& hosted = plugin->getParameters();

    // A state far from the defaults, which the fit must clear first.
    for (int i = 0; i < catalogue.size(); ++i)
        hosted[i]->setValueNotifyingHost (0.77f);
    cli::resetToDefaults (*plugin);
    cli::writeParameters (*plugin, catalogue, fit.params);

    std::map<int, float> written;
    // Keyed by catalogue index; a later write of the same ID replaces the earlier one, as writing
    // in order does on the plug-in.
    for (const auto& p : fit.params)
        written[catalogue.indexOf (p.id)] = p.value;
    for (int i = 0; i < catalogue.size(); ++i)
    {
        const auto& local = catalogue.at (i);
        // The normalised value the hosted parameter should hold: the written value converted to
        // 0..1, or the default.
        const float expected =
            written.count (i) != 0 ? local.convertTo0to1 (written[i]) : local.getDefaultValue();
        SCOPED_TRACE (local.getParameterID());
        EXPECT_NEAR (hosted[i]->getValue(), expected, 1e-6);
        // The hosted parameter's text matches the local one's for that value, up to 100
        // characters.
        EXPECT_EQ (hosted[i]->getCurrentValueAsText(), local.getText (expected, 100));
    }
}

TEST (Executable, ReportsThroughItsExitStatusAndTheRightStreams)
{
    TempFolder temp;
    temp.file ("junk.wav").replaceWithText ("not audio");
    // A demo whose name begins with a dash, for the "--" case.
    ASSERT_EQ (runTool ({"make-demo", temp.file ("-dash.wav").getFullPathName(), "--seconds", "2"}).exitCode, 0);

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        std::string err; // the whole of standard error, when it is known exactly
        bool printsResults;
    };
    // The runs use names relative to temp.dir, the child's working folder.
    const Case cases[] = {
        {{"--help"}, 0, "", true},
        {{"analyze", "--help"}, 0, "", true},
        {{"frobnicate"}, 2, "tavro-glide: unknown command \"frobnicate\" (see tavro-glide --help)\n", false},
        {{"analyze", "missing.wav"}, 1, "tavro-glide: missing.wav: no such file\n", false},
        {{"analyze", "junk.wav"}, 1, "tavro-glide: junk.wav: Can't read this file\n", false},
        {{"render", "junk.wav", "out.mp3"}, 2, "", false},
        // "--" ends the options: a file whose name starts with a dash.
        {{"analyze", "--", "-dash.wav"}, 0, "", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        ToolProcess tool (c.args, temp.dir);
        ASSERT_TRUE (tool.started);
        EXPECT_EQ (exitStatus (tool.wait()), c.exitCode) << tool.err();
        // Standard output is empty exactly when the run is not expected to print results.
        EXPECT_EQ (tool.out().empty(), !c.printsResults) << tool.out();
        if (!c.err.empty())
        {
            EXPECT_EQ (tool.err(), c.err);
        }
        if (c.exitCode != 0)
        {
            // Every failing run's standard error begins with the tool's prefix.
            EXPECT_EQ (tool.err().rfind ("tavro-glide: ", 0), 0u) << tool.err();
        }
    }
}

TEST (Executable, InterruptedRenderRemovesItsHiddenTemporaryFileAndEndsBySigint)
{
    TempFolder temp;
    // Long enough that the render is still at work when it is interrupted.
    makeDemo (temp, "long.wav", 120.0);
    const auto before = temp.names();

    const juce::StringArray cases[] = {
        {"render", "long.wav", "out.flac", "--plugin", builtPlugin},
        {"render", "long.wav", "out.flac", "--plugin", builtPlugin, "--fit", "normal"},
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        ToolProcess tool (args, temp.dir);
        ASSERT_TRUE (tool.started);

        // Wait for the hidden temporary file beside the output: the render is then under way.
        juce::String temporary;
        // Polls every 10 ms for up to 6000 tries, about a minute, and stops early if the process
        // ends.
        for (int tries = 0; tries < 6000 && temporary.isEmpty() && tool.isRunning(); ++tries)
        {
            for (const auto& name : temp.names())
                if (name.startsWith (".out_temp") && name.endsWith (".flac"))
                    temporary = name;
            if (temporary.isEmpty())
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_TRUE (temporary.isNotEmpty()) << "no hidden temporary file appeared; " << tool.err();
        // An interrupt sent after the render had already ended would prove nothing.
        ASSERT_TRUE (tool.isRunning()) << "the render ended before it could be interrupted";

        // ToolProcess gave the child SIGINT's default action and an empty signal mask; the tool
        // must still remove its files and then end by SIGINT itself.
        kill (tool.pid, SIGINT);
        const int status = tool.wait();
        // The wait status must show an end by SIGINT, not an ordinary exit.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT) << "wait status " << status;
        EXPECT_TRUE (contains (tool.err(), "tavro-glide: interrupted; nothing was written\n")) << tool.err();
        EXPECT_TRUE (tool.out().empty());
        // Neither out.flac nor the temporary file remains.
        EXPECT_EQ (temp.names(), before) << "neither the output nor the temporary file may remain";
    }
}

TEST (EndToEnd, FitCutsTheResonanceAndTheRenderFlattensTheSpectrum)
{
    TempFolder temp;
    const auto demo = makeDemo (temp, "track.wav", 10.0);
    const auto rendered = temp.file ("track-fitted.flac");

    const auto analysis = runTool ({"analyze", demo.getFullPathName(), "--strength", "normal"});
    ASSERT_EQ (analysis.exitCode, 0) << analysis.err;
    const auto render = runTool (
        {"render", demo.getFullPathName(), rendered.getFullPathName(), "--fit", "normal", "--plugin", builtPlugin});
    ASSERT_EQ (render.exitCode, 0) << render.err;
    // The render's first line equals analyze's status line, so both apply the same fit.
    EXPECT_EQ (render.outLines()[0], analysis.outLines()[0]) << "render applies the fit that analyze shows";

    // The fit: a bell cut at the resonance.
    const auto input = harvest (readAudio (demo));
    const auto fit = assist::computeBandFit (input, 1);
    bool cutNearResonance = false;
    // Bands 2 to 5 that the fit turned on are searched for a cut of more than 3 dB within 0.3
    // octave of 2500 Hz; 2900 Hz is log2(2900/2500) ≈ 0.21 octave away and would count.
    for (int band = 2; band <= 5; ++band)
    {
        const auto prefix = "b" + juce::String (band) + "_";
        if (!writtenValue (fit, prefix + "on"))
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
    // After the render the RMS deviation must be under three quarters of the input's.
    EXPECT_LT (after, 0.75 * before);
}

TEST (CliArguments, TextThatIsNotUtf8IsRefusedBeforeJuceSeesIt)
{
    // The --set text was found by fuzzing: as a juce::String it made the parser read past the end
    // of the string. A Latin-1 file name is the everyday case.
    struct Case
    {
        std::vector<const char*> argv;
        const char* message; // empty when the arguments are read
    };
    // Each message counts arguments with argv[0] as 0 and shows an offending byte escaped as \x
    // and two hex digits; valid UTF-8 and an empty command line are read.
    const Case cases[] = {
        {{"tavro-glide", "render", "in.wav", "out.wav", "--set", "7=\xcb"}, "argument 5 is not UTF-8 text: \"7=\\xcb\""},
        {{"tavro-glide", "analyze", "caf\xe9.wav"}, "argument 2 is not UTF-8 text: \"caf\\xe9.wav\""},
        {{"tavro-glide", "analyze", "--", "\xed\xa0\x80.wav"}, "argument 3 is not UTF-8 text"},
        {{"tavro-glide", "analyze", "Gr\xc3\xbc\xc3\x9f \xe2\x99\xaa.wav", "--json"}, ""},
        {{"tavro-glide"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argv.back());
        juce::StringArray args;
        // readArguments gets argc and argv as main would.
        const auto result = cli::readArguments ((int) c.argv.size(), c.argv.data(), args);
        // A non-empty message marks a case that must be refused.
        if (*c.message != 0)
        {
            EXPECT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().startsWith (c.message)) << result.getErrorMessage();
            continue;
        }
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        // argv[0] is left out: each remaining argument becomes one string, decoded as UTF-8.
        ASSERT_EQ (args.size(), (int) c.argv.size() - 1);
        for (int i = 0; i < args.size(); ++i)
            EXPECT_EQ (args[i], juce::String::fromUTF8 (c.argv[(size_t) i + 1]));
    }
}
