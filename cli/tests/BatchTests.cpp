/*
 * Tests the batch modes of the built command-line tool by running it as a child process, through
 * runTool, ToolProcess or the pseudo-terminal runner below. The tests cover how outputs are named
 * and when they are refused, and that results keep the input order for any number of jobs. They
 * also check that each batch output matches a single-file render sample for sample. Other tests
 * cover that an interrupt leaves no files behind, that the progress line appears only on a
 * terminal, and that the README's example for parallel works.
 */
#include "CliTestSupport.h"

#include "BatchPlan.h"
#include "BatchProgress.h"
#include "Commands.h"
#include "DemoSignal.h"

#include <poll.h>
#include <pty.h>
#include <thread>

using namespace clitest;

namespace
{
/** Writes a demonstration track of the given length in the format its extension names. */
juce::File writeDemo (const TempFolder& temp, const juce::String& name, double seconds, unsigned seed = 7)
{
    // The extension is lowercased, so "b.FLAC" is written as FLAC; any extension other than .flac
    // or .aiff gets WAV, always at 44.1 kHz and 24 bits.
    const auto file = temp.file (name);
    // Creates folders such as "sub" for names like "sub/a.wav".
    file.getParentDirectory().createDirectory();
    const auto audio = cli::makeDemoSignal (44100.0, seconds, {}, seed);
    const auto extension = file.getFileExtension().toLowerCase();
    std::unique_ptr<juce::AudioFormat> format;
    if (extension == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (extension == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    writeAudio (*format, file, audio, 44100.0, 24);
    return file;
}

/** Every file under folder (hidden ones included), as paths relative to it, sorted. */
juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray names;
    // Searches recursively, so nested outputs show up as paths like "made/here/a-glide.wav".
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        names.add (f.getRelativePathFrom (folder));
    // A case-sensitive sort, so the expected lists in the tests must be in this order.
    names.sort (false);
    return names;
}

// Compares the float bits with memcmp, so even the smallest difference counts. Channel counts and
// lengths are checked first, so memcmp never reads past a shorter buffer.
bool sameSamples (const juce::File& a, const juce::File& b)
{
    const auto x = readAudio (a), y = readAudio (b);
    if (x.audio.getNumChannels() != y.audio.getNumChannels() || x.audio.getNumSamples() != y.audio.getNumSamples())
        return false;
    for (int ch = 0; ch < x.audio.getNumChannels(); ++ch)
        if (std::memcmp (x.audio.getReadPointer (ch), y.audio.getReadPointer (ch),
                         sizeof (float) * (size_t) x.audio.getNumSamples())
            != 0)
            return false;
    return true;
}
} // namespace

TEST (BatchNaming, OutputsTakeTheStemTheSuffixAndTheFormatAndClashesAreRefused)
{
    TempFolder temp;
    writeDemo (temp, "a.wav", 0.3);
    writeDemo (temp, "b.FLAC", 0.3);
    writeDemo (temp, "sub/a.wav", 0.3);
    writeDemo (temp, "a-glide.wav", 0.3);
    // An input whose extension no writer handles, for the refusal case without --format.
    temp.file ("c.mp3").replaceWithText ("a name render cannot write");
    const auto path = [&] (const char* name) { return temp.file (name).getFullPathName(); };
    const auto out = path ("out");

    struct Case
    {
        juce::StringArray args;
        // Paths relative to out, sorted as filesUnder sorts them.
        juce::StringArray written; // in out/; empty when refused
        // A substring that the single line on standard error must contain.
        juce::String message = {};
    };
    // Read in order, the cases cover these situations. The default suffix "-glide" keeps the
    // input's extension, case included. --format sets a lowercase extension, and --suffix "" keeps
    // the bare stem. A missing nested --out-dir is created. Two inputs that map to one output are
    // refused, as is an output that lands on its own input or on another input, such as
    // a-glide.wav. Bad options are refused before any work.
    const Case cases[] = {
        {{path ("a.wav"), path ("b.FLAC"), "--out-dir", out}, {"a-glide.wav", "b-glide.FLAC"}},
        {{path ("a.wav"), path ("b.FLAC"), "--out-dir", out, "--suffix", ".v2", "--format", "OGG"},
         {"a.v2.ogg", "b.v2.ogg"}},
        {{path ("a.wav"), path ("b.FLAC"), "--out-dir", out, "--suffix", "", "--format", "aiff"}, {"a.aiff", "b.aiff"}},
        {{path ("a.wav"), "--out-dir", out + "/made/here"}, {"made/here/a-glide.wav"}},
        {{path ("a.wav"), path ("sub/a.wav"), "--out-dir", out}, {}, "a.wav and " + path ("sub/a.wav") + " would both write"},
        {{path ("a.wav"), path ("a.wav"), "--out-dir", out}, {}, "would both write"},
        {{path ("a.wav"), "--out-dir", temp.dir.getFullPathName(), "--suffix", ""}, {}, "a.wav: is the same file as the input"},
        {{path ("a.wav"), path ("a-glide.wav"), "--out-dir", temp.dir.getFullPathName()}, {}, "is the same file as the input " + path ("a-glide.wav")},
        {{path ("c.mp3"), "--out-dir", out}, {}, "c.mp3: can't write \".mp3\" files; choose one with --format"},
        {{path ("b.FLAC"), "--out-dir", out, "--bits", "32f"}, {}, "b-glide.FLAC: FLAC takes --bits 16 or 24"},
        {{path ("a.wav"), "--out-dir", out, "--format", "mp3"}, {}, "--format"},
        {{path ("a.wav"), path ("b.FLAC"), "--suffix", "-x"}, {}, "--suffix requires --out-dir"},
        {{path ("a.wav"), "--out-dir", out, "--jobs", "0"}, {}, "--jobs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // Removed each time, so filesUnder sees only this case's outputs.
        juce::File (out).deleteRecursively();
        const auto before = temp.names();
        auto args = c.args;
        args.insert (0, "render");
        // The subcommand goes first, and the shared settings and plug-in go last, after the case's
        // own arguments.
        args.addArray ({"--set", "power=0", "--plugin", builtPlugin});
        const auto run = runTool (args);
        if (c.written.isEmpty())
        {
            EXPECT_EQ (run.exitCode, cli::exitUsage) << run.err;
            EXPECT_TRUE (contains (run.err, c.message.toStdString())) << run.err;
            EXPECT_EQ (countLines (run.err), 1) << run.err;
            // A refused run must leave the temporary folder exactly as it was.
            EXPECT_EQ (temp.names(), before) << "refused before any work";
            continue;
        }
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (filesUnder (juce::File (out)), c.written);
        EXPECT_EQ (run.outLines().size(), c.written.size()) << run.out;
        // Each "Rendered" line names its output, in the order of the inputs.
        for (int i = 0; i < c.written.size(); ++i)
            EXPECT_TRUE (run.outLines()[i].startsWith ("Rendered " + out + "/" + c.written[i] + ": ")) << run.out;
    }
}

TEST (BatchNaming, NamesFollowTheInputsStem)
{
    // The stem is everything before the last dot, so "take.1.aif" keeps "take.1". An empty
    // extension keeps the input's own, with its case. A file with no extension still gets the
    // given one. ".hidden.wav" has the stem ".hidden".
    const struct
    {
        const char* input;
        const char* suffix;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/x/take.wav", "-glide", "", "take-glide.wav"},
        {"/x/take.1.aif", "-glide", "", "take.1-glide.aif"},
        {"/x/take.WAV", "_m", ".flac", "take_m.flac"},
        {"/x/take", "-glide", ".ogg", "take-glide.ogg"},
        {"/x/.hidden.wav", "", ".aiff", ".hidden.aiff"},
    };
    for (const auto& c : cases)
    {
        cli::BatchNaming naming;
        naming.suffix = c.suffix;
        naming.extension = c.extension;
        EXPECT_EQ (cli::outputFileName (juce::File (c.input), naming), c.expected) << c.input;
    }
}

TEST (BatchJobs, ResultsComeInTheOrderOfTheInputsWithOneBadFileAmongGoodOnes)
{
    TempFolder temp;
    // The longest first, so that with several jobs the later files finish first.
    const double seconds[] = {3.0, 0.4, 1.5, 0.6};
    juce::StringArray inputs;
    for (int i = 0; i < 4; ++i)
    {
        inputs.add (writeDemo (temp, "in" + juce::String (i) + ".wav", seconds[i], (unsigned) i + 1).getFullPathName());
        // The junk file goes in after in1, so the inputs are in0, in1, junk, in2 and in3. Junk
        // sits at index 2, which the JSON check at the end relies on.
        if (i == 1)
        {
            temp.file ("junk.wav").replaceWithText ("not audio");
            inputs.add (temp.file ("junk.wav").getFullPathName());
        }
    }
    // Settings with state (a dynamic band, grit): a job's instance must start each file afresh.
    const juce::StringArray settings{"--set", "b3_on=1", "--set", "b3_dyn=-9", "--set", "b3_freq=800",
                                     "--set", "grit=30", "--plugin", builtPlugin};

    // What each file gives alone, through "render IN OUT".
    for (int i = 0; i < inputs.size(); ++i)
    {
        if (inputs[i].endsWith ("junk.wav"))
            continue;
        // The single renders go to "alone" and are the reference that each batch output must
        // equal.
        juce::StringArray args{"render", inputs[i], temp.file ("alone/" + juce::File (inputs[i]).getFileName()).getFullPathName()};
        temp.file ("alone").createDirectory();
        args.addArray (settings);
        ASSERT_EQ (runTool (args).exitCode, 0);
    }

    for (const char* jobs : {"1", "2", "3"})
    {
        SCOPED_TRACE (juce::String ("--jobs ") + jobs);
        const auto out = temp.file ("out" + juce::String (jobs));
        juce::StringArray args{"render"};
        args.addArray (inputs);
        args.addArray ({"--out-dir", out.getFullPathName(), "--suffix", "", "--jobs", jobs});
        args.addArray (settings);
        const auto run = runTool (args);
        // One unreadable file makes the whole run fail, yet the other four are still rendered.
        EXPECT_EQ (run.exitCode, cli::exitFailed);
        // The error must be the only text on standard error, with a single line for the junk file.
        EXPECT_EQ (run.err, "tavro-glide: " + temp.file ("junk.wav").getFullPathName().toStdString() +
                                ": Can't read this file\n");

        const auto lines = run.outLines();
        // Four lines, one per good file; junk.wav gets none.
        ASSERT_EQ (lines.size(), 4) << run.out;
        int line = 0;
        for (const auto& input : inputs)
        {
            const auto name = juce::File (input).getFileName();
            if (name == "junk.wav")
                continue;
            EXPECT_TRUE (lines[line++].startsWith ("Rendered " + out.getChildFile (name).getFullPathName() + ": "))
                << run.out;
            // A match for any number of jobs shows that a job's instance does not carry the
            // dynamic band's or grit's state from one file into the next.
            EXPECT_TRUE (sameSamples (out.getChildFile (name), temp.file ("alone/" + name)))
                << name << " differs from its render alone";
        }
        // Only the four outputs: neither junk nor temporary files are left.
        EXPECT_EQ (filesUnder (out).size(), 4);
    }

    // analyze: the same JSON array, in the order of the files, whatever the number of jobs.
    juce::StringArray analyze{"analyze", "--json"};
    analyze.addArray (inputs);
    auto one = analyze, three = analyze;
    one.addArray ({"--jobs", "1"});
    three.addArray ({"--jobs", "3"});
    const auto sequential = runTool (one), parallel = runTool (three);
    EXPECT_EQ (sequential.exitCode, cli::exitFailed);
    EXPECT_EQ (parallel.exitCode, cli::exitFailed);
    // Output and errors must match byte for byte between one and three jobs.
    EXPECT_EQ (parallel.out, sequential.out);
    EXPECT_EQ (parallel.err, sequential.err);
    const auto parsed = juce::JSON::parse (juce::String (parallel.out));
    // Five entries, the unreadable file included, each naming its input in order.
    ASSERT_EQ (parsed.size(), inputs.size());
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_EQ (parsed[i]["file"].toString(), inputs[i]);
    EXPECT_EQ (parsed[2]["error"].toString(), "Can't read this file");
}

TEST (BatchJobs, EachFileGetsItsOwnFit)
{
    TempFolder temp;
    // Two tracks with their resonances far apart: each file's fit must cut its own.
    auto bright = cli::makeDemoSignal (44100.0, 4.0, {5000.0, 9.0, 1.4, 150.0, 0.0}, 3);
    auto dark = cli::makeDemoSignal (44100.0, 4.0, {400.0, 9.0, 1.4, 150.0, 0.0}, 4);
    juce::WavAudioFormat wav;
    writeAudio (wav, temp.file ("bright.wav"), bright, 44100.0, 24);
    writeAudio (wav, temp.file ("dark.wav"), dark, 44100.0, 24);

    const auto batch = runTool ({"render", temp.file ("bright.wav").getFullPathName(), temp.file ("dark.wav").getFullPathName(),
                                 "--out-dir", temp.file ("out").getFullPathName(), "--fit", "normal", "--jobs", "2",
                                 "--plugin", builtPlugin});
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    for (const char* name : {"bright", "dark"})
    {
        SCOPED_TRACE (name);
        const auto alone = runTool ({"analyze", temp.file (juce::String (name) + ".wav").getFullPathName()});
        // The batch prints each file's fit status before its "Rendered" line, as analyze shows it.
        const auto lines = batch.outLines();
        const auto output = temp.file ("out/" + juce::String (name) + "-glide.wav").getFullPathName();
        // Keeps the last line that names this output; the line before it must be this file's fit
        // status.
        int at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith ("Rendered " + output + ": "))
                at = i;
        // Greater than zero, so a line exists before the "Rendered" line.
        ASSERT_GT (at, 0) << batch.out;
        // The batch's fit status for this file must equal the first line that analyze prints for
        // it alone.
        EXPECT_EQ (lines[at - 1], alone.outLines()[0]);
    }
}

TEST (BatchInterrupt, CtrlCStopsEveryJobAndLeavesNoPartialOrHiddenFiles)
{
    TempFolder temp;
    // The files are 40 seconds long, so both jobs are still rendering when the signal arrives.
    for (int i = 0; i < 4; ++i)
        writeDemo (temp, "long" + juce::String (i) + ".wav", 40.0, (unsigned) i + 1);
    const auto before = temp.names();

    // Relative names, resolved in temp.dir, which is the child's working folder.
    ToolProcess tool ({"render", "long0.wav", "long1.wav", "long2.wav", "long3.wav", "--out-dir", "out", "--jobs", "2",
                       "--fit", "soft", "--plugin", builtPlugin},
                      temp.dir);
    ASSERT_TRUE (tool.started);

    // Both jobs are under way once two hidden temporary files are in the folder.
    int hidden = 0;
    // Checks every 10 ms, up to 6000 times (60 seconds). It stops early once two hidden files
    // exist or the tool has exited.
    for (int tries = 0; tries < 6000 && hidden < 2 && tool.isRunning(); ++tries)
    {
        hidden = 0;
        for (const auto& f : temp.file ("out").findChildFiles (juce::File::findFiles, false, "*"))
            hidden += f.getFileName().startsWith (".") ? 1 : 0;
        if (hidden < 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_EQ (hidden, 2) << "both jobs should be writing; " << tool.err();
    ASSERT_TRUE (tool.isRunning());

    kill (tool.pid, SIGINT);
    const int status = tool.wait();
    // The tool must end by SIGINT itself, not by a normal exit, so that its parent sees the
    // interrupt.
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT) << "wait status " << status;
    EXPECT_TRUE (contains (tool.err(), "tavro-glide: interrupted; nothing was written\n")) << tool.err();
    EXPECT_TRUE (tool.out().empty()) << tool.out();
    // The only change to the folder is the new "out" folder.
    EXPECT_EQ (temp.names(), [&] { auto n = before; n.add ("out"); n.sort (false); return n; }());
    // Empty: neither finished outputs nor hidden temporary files remain.
    EXPECT_TRUE (filesUnder (temp.file ("out")).isEmpty()) << filesUnder (temp.file ("out")).joinIntoString (", ");
}

namespace
{
/** The built tool with its standard error on a pseudo-terminal (or, with terminal false, a pipe)
    and its standard output in a file; returns what each received and the exit status. */
struct TerminalRun
{
    // Stays -1 when the terminal, the pipe or the spawn could not be set up.
    int exitCode = -1;
    std::string err, out;
};

TerminalRun runWithStandardError (const juce::StringArray& args, const juce::File& cwd, bool terminal)
{
    TerminalRun result;
    int reading = -1, writing = -1;
    if (terminal)
    {
        // reading is the controlling side and writing the terminal side, which becomes the child's
        // standard error.
        if (openpty (&reading, &writing, nullptr, nullptr, nullptr) != 0)
            return result;
    }
    else
    {
        int fds[2];
        if (pipe (fds) != 0)
            return result;
        reading = fds[0];
        writing = fds[1];
    }

    TempFolder logs;
    std::vector<std::string> strings{TAVRO_GLIDE_CLI_PATH};
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logs.file ("out").getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, writing, STDERR_FILENO);
    // The child must not keep the reading end; only the parent reads it.
    posix_spawn_file_actions_addclose (&actions, reading);
    // Runs the child in cwd, so the tests can use relative names.
    posix_spawn_file_actions_addchdir_np (&actions, cwd.getFullPathName().toRawUTF8());
    pid_t pid = 0;
    const bool started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    // The parent drops its copy of the writing end. The read loop then ends once the child closes
    // its side; while the parent held it, read would wait forever.
    close (writing);
    if (!started)
    {
        close (reading);
        return result;
    }

    // Read until the other end is closed (a pseudo-terminal then reports EIO).
    char buffer[4096];
    // Reads until a result of zero (end of a pipe) or below zero (EIO from a pseudo-terminal)
    // before calling waitpid. Otherwise a child blocked on a full pipe or terminal would never
    // exit.
    for (;;)
    {
        const auto n = read (reading, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        result.err.append (buffer, (size_t) n);
    }
    close (reading);
    int status = 0;
    waitpid (pid, &status, 0);
    result.exitCode = exitStatus (status);
    // Standard output went to a file, so it is read only after the child has ended.
    result.out = logs.file ("out").loadFileAsString().toStdString();
    return result;
}
} // namespace

TEST (BatchProgressLine, AppearsOnATerminalOnlyAndNeverInStandardOutput)
{
    TempFolder temp;
    writeDemo (temp, "a.wav", 6.0, 1);
    writeDemo (temp, "b.wav", 4.0, 2);

    struct Case
    {
        juce::StringArray args;
        bool terminal;
        bool shown;
        const char* label;
    };
    const juce::StringArray render{"render", "a.wav", "b.wav", "--out-dir", "out", "--jobs", "2", "--plugin", builtPlugin};
    const juce::StringArray analyze{"analyze", "a.wav", "b.wav", "--jobs", "2"};
    // Takes args by value, so the shared render and analyze lists stay unchanged.
    const auto with = [] (juce::StringArray args, const char* extra)
    {
        args.add (extra);
        return args;
    };
    // The line is shown on a terminal, hidden in a pipe, and hidden on a terminal with --quiet,
    // for both subcommands.
    const Case cases[] = {
        {render, true, true, "Rendering"},
        {analyze, true, true, "Analyzing"},
        {render, false, false, "Rendering"},
        {analyze, false, false, "Analyzing"},
        {with (render, "--quiet"), true, false, "Rendering"},
        {with (analyze, "--quiet"), true, false, "Analyzing"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ") + (c.terminal ? " on a terminal" : " into a pipe"));
        // Removed so that each render case starts with no outputs in the folder.
        temp.file ("out").deleteRecursively();
        const auto run = runWithStandardError (c.args, temp.dir, c.terminal);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (contains (run.err, c.label), c.shown) << run.err;
        if (c.shown)
        {
            // Redrawn in place, and last the whole batch done.
            EXPECT_TRUE (contains (run.err, "\r\033[K" + std::string (c.label) + " ")) << run.err;
            EXPECT_TRUE (contains (run.err, std::string (c.label) + " 2/2 files [####################] 100%")) << run.err;
            EXPECT_TRUE (contains (run.err, " elapsed")) << run.err;
        }
        else
        {
            // When the line is not shown, a successful run writes nothing at all to standard
            // error.
            EXPECT_TRUE (run.err.empty()) << run.err;
        }
        // Standard output holds the results only.
        EXPECT_FALSE (contains (run.out, "\r")) << run.out;
        EXPECT_FALSE (contains (run.out, c.label)) << run.out;
        // Standard output must still hold the results.
        EXPECT_FALSE (run.out.empty());
    }
}

TEST (BatchProgressLine, CountsFilesAndEstimatesWhatRemains)
{
    // In the expected strings, the remaining time is elapsed × (1 − share) / share. For 3/8, 41 ×
    // 0.5 / 0.5 gives "0:41". For 7/40, 610 × 0.75 / 0.25 is 1830 seconds, shown as "30:30". The
    // done count is padded to the width of the total (" 7/40"). A share of zero shows
    // "estimating", and a finished batch shows no remaining time. "file" is singular for one file,
    // and 3725 seconds reads "1:02:05".
    const struct
    {
        int done, files;
        double share, elapsed;
        const char* expected;
    } cases[] = {
        {0, 8, 0.0, 0.4, "Rendering 0/8 files [....................]   0%  0:00 elapsed, estimating"},
        {3, 8, 0.5, 41.0, "Rendering 3/8 files [##########..........]  50%  0:41 elapsed, about 0:41 left"},
        {7, 40, 0.25, 610.0, "Rendering  7/40 files [#####...............]  25%  10:10 elapsed, about 30:30 left"},
        {1, 1, 1.0, 3725.0, "Rendering 1/1 file [####################] 100%  1:02:05 elapsed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (cli::BatchProgress::lineText ("Rendering", c.done, c.files, c.share, c.elapsed), c.expected);
}

TEST (Parallel, TheReadmesExampleForSeveralMachinesRunsHere)
{
    // The command the README gives, taken from it, run with this machine as the only one (":")
    // and with the tool and plug-in of this build.
    const auto readme = juce::File (TAVRO_GLIDE_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    const auto lines = juce::StringArray::fromLines (readme);
    juce::String command;
    // Takes the line after the comment heading and joins the continuation lines, dropping each
    // trailing backslash, until a line ends without one.
    for (int i = lines.indexOf ("    # spread over several machines"); i >= 0 && i + 1 < lines.size();)
    {
        const auto line = lines[++i].trim();
        command += line.trimCharactersAtEnd ("\\").trim() + " ";
        if (!line.endsWithChar ('\\'))
            break;
    }
    ASSERT_TRUE (command.startsWith ("parallel ")) << "the README's example was not found: " << command;
    // Splits on spaces but keeps quoted text as one token.
    auto tokens = juce::StringArray::fromTokens (command, " ", "'\"");
    const int machines = tokens.indexOf ("--sshlogin");
    ASSERT_GE (machines, 0) << command;
    // ":" puts only this machine on the list.
    tokens.set (machines + 1, ":");
    const int tool = tokens.indexOf ("tavro-glide");
    ASSERT_GE (tool, 0) << command;
    tokens.set (tool, juce::String (TAVRO_GLIDE_CLI_PATH).quoted ('\''));
    // parallel hands the command to a shell as one line: a path with blanks is quoted twice.
    tokens.insert (tool + 2, "--plugin \"" + builtPlugin.quoted ('\'') + "\"");

    TempFolder temp;
    juce::StringArray stems{"bass", "drums", "vox"};
    for (int i = 0; i < stems.size(); ++i)
        writeDemo (temp, "stems/" + stems[i] + ".wav", 1.0, (unsigned) i + 1);
    // Runs in the temporary folder, so the README's relative paths resolve there, and both streams
    // go to files for the failure message.
    const auto run = "cd " + temp.dir.getFullPathName().quoted ('\'') + " && " + tokens.joinIntoString (" ") +
                     " >log.out 2>log.err";
    const int status = std::system (run.toRawUTF8());
    ASSERT_EQ (status, 0) << run << "\n" << temp.file ("log.err").loadFileAsString();

    for (const auto& stem : stems)
    {
        SCOPED_TRACE (stem);
        const auto output = temp.file ("stems/" + stem + "-glide.flac");
        ASSERT_TRUE (output.existsAsFile()) << filesUnder (temp.dir).joinIntoString (", ");
        const auto alone = temp.file (stem + "-alone.flac");
        juce::StringArray args{"render", temp.file ("stems/" + stem + ".wav").getFullPathName(), alone.getFullPathName(),
                               "--plugin", builtPlugin};
        // Passes the tokens from five past the tool up to parallel's ":::" separator, unquoted, to
        // the single render, so it gets the same settings as the batch.
        for (int i = tool + 5; i < tokens.size() && tokens[i] != ":::"; ++i)
            args.add (tokens[i].unquoted());
        ASSERT_EQ (runTool (args).exitCode, 0) << args.joinIntoString (" ");
        EXPECT_TRUE (sameSamples (output, alone)) << "the same render as alone";
    }
    // Each input plus its output: three stems give 6 files, so no temporary or extra files remain.
    EXPECT_EQ (filesUnder (temp.file ("stems")).size(), 2 * stems.size()) << "nothing left behind";
}

// Run under ThreadSanitizer too (scripts/test --sanitize thread): the jobs, their plug-in
// instances set up on the message thread and processing on their own, the file analyzers that
// report to the message thread, and the results and progress that the message thread reads.
TEST (BatchThreads, JobsRenderWithTheirOwnFitsAndAnalyseSideBySide)
{
    TempFolder temp;
    juce::StringArray inputs;
    for (int i = 0; i < 3; ++i)
        inputs.add (writeDemo (temp, "t" + juce::String (i) + ".wav", 1.2, (unsigned) i + 1).getFullPathName());

    juce::StringArray render{"render"};
    render.addArray (inputs);
    render.addArray ({"--out-dir", temp.file ("out").getFullPathName(), "--fit", "soft", "--set", "b3_dyn=-6",
                      "--jobs", "2", "--plugin", builtPlugin});
    const auto rendered = runTool (render);
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ (filesUnder (temp.file ("out")).size(), 3);
    // Two lines per file for three files: a fit status, then "Rendered".
    EXPECT_EQ (rendered.outLines().size(), 6) << "a fit status and a Rendered line per file: " << rendered.out;

    juce::StringArray analyze{"analyze", "--json", "--jobs", "3"};
    analyze.addArray (inputs);
    // Three jobs for three files, so all the analyzers run at the same time.
    const auto analysed = runTool (analyze);
    ASSERT_EQ (analysed.exitCode, 0) << analysed.err;
    const auto parsed = juce::JSON::parse (juce::String (analysed.out));
    ASSERT_EQ (parsed.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (parsed[i]["file"].toString(), inputs[i]);
}

TEST (BatchJobs, WithAReferenceEachFileGetsItsOwnMatch)
{
    TempFolder temp;
    // Two tracks coloured differently and one reference: each file's match must be its own.
    juce::WavAudioFormat wav;
    writeAudio (wav, temp.file ("bright.wav"), cli::makeDemoSignal (44100.0, 3.0, {5000.0, 9.0, 1.4, 150.0, 0.0}, 3), 44100.0, 24);
    writeAudio (wav, temp.file ("dark.wav"), cli::makeDemoSignal (44100.0, 3.0, {400.0, 9.0, 1.4, 150.0, 0.0}, 4), 44100.0, 24);
    writeAudio (wav, temp.file ("reference.wav"), cli::makeDemoSignal (44100.0, 3.0, {2500.0, 0.0, 1.4, 150.0, 0.0}, 5), 44100.0, 24);
    const auto reference = temp.file ("reference.wav").getFullPathName();

    const auto batch = runTool ({"render", temp.file ("bright.wav").getFullPathName(), temp.file ("dark.wav").getFullPathName(),
                                 "--out-dir", temp.file ("out").getFullPathName(), "--match", reference, "--jobs", "2",
                                 "--plugin", builtPlugin});
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    const auto lines = batch.outLines();
    // Two lines per file: the match status, then "Rendered".
    ASSERT_EQ (lines.size(), 4) << batch.out;
    for (int i = 0; i < 2; ++i)
    {
        const juce::String name = i == 0 ? "bright" : "dark";
        SCOPED_TRACE (name);
        const auto alone = temp.file (name + "-alone.wav");
        const auto run = runTool ({"render", temp.file (name + ".wav").getFullPathName(), alone.getFullPathName(),
                                   "--match", reference, "--plugin", builtPlugin});
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (lines[2 * i], run.outLines()[0]) << "the match status, as the file alone gives it";
        // Bitwise equal to the file's single render against the same reference.
        EXPECT_TRUE (sameSamples (temp.file ("out/" + name + "-glide.wav"), alone));
    }
}
