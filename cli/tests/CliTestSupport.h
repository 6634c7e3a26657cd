#pragma once

// What the command-line tests share: temporary folders, running the tool in-process or as a child
// process, reading and writing audio files.

#include "Commands.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace juce
{
/** Lets failed comparisons of folder listings show the names. */
inline void PrintTo (const StringArray& names, std::ostream* os)
{
    *os << "{" << names.joinIntoString (", ") << "}";
}
} // namespace juce

namespace clitest
{
/** A folder under the system's temporary directory, removed with everything in it. */
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tavro-glide-cli-" + juce::Uuid().toString(), "", false))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    /** The names in the folder, hidden ones included, sorted. */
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

inline ToolRun runTool (const juce::StringArray& args)
{
    std::ostringstream out, err;
    const int code = cli::runCommandLine (args, out, err);
    return {code, out.str(), err.str()};
}

/** The built bundle: the tool's default prefers ~/.vst3, which may hold another build. */
inline const juce::String builtPlugin = TAVRO_GLIDE_VST3_PATH;

inline int countLines (const std::string& text)
{
    return (int) std::count (text.begin(), text.end(), '\n');
}

inline bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

struct Decoded
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0;
    unsigned bits = 0;
    juce::String formatName;
};

inline Decoded readAudio (const juce::File& file)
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

inline void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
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

/** A demonstration track: pink noise with a +9 dB resonance near 2.5 kHz and a +6 dB low shelf. */
inline juce::File makeDemo (const TempFolder& temp, const juce::String& name, double seconds = 8.0)
{
    const auto file = temp.file (name);
    const auto run = runTool ({"make-demo", file.getFullPathName(), "--seconds", juce::String (seconds)});
    EXPECT_EQ (run.exitCode, 0) << run.err;
    return file;
}

/** The built tool running as a child process in folder cwd, its standard output and error going to
    files in another folder, with SIGINT at its default whatever this process does with it. */
class ToolProcess
{
public:
    ToolProcess (const juce::StringArray& args, const juce::File& cwd) : logs()
    {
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
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, logs.file ("err").getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np (&actions, cwd.getFullPathName().toRawUTF8());

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults, none;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGINT);
        sigemptyset (&none);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        started = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }

    ~ToolProcess()
    {
        if (started && !finished)
        {
            kill (pid, SIGKILL);
            wait();
        }
    }

    /** Waits for the process to end; returns its wait status. */
    int wait()
    {
        if (!finished)
        {
            waitpid (pid, &status, 0);
            finished = true;
        }
        return status;
    }

    bool isRunning()
    {
        if (!finished && waitpid (pid, &status, WNOHANG) == pid)
            finished = true;
        return !finished;
    }

    std::string out() const { return logs.file ("out").loadFileAsString().toStdString(); }
    std::string err() const { return logs.file ("err").loadFileAsString().toStdString(); }

    TempFolder logs;
    pid_t pid = 0;
    bool started = false;

private:
    bool finished = false;
    int status = 0;
};

/** The exit status of a process that exited, or -1 when it ended otherwise. */
inline int exitStatus (int waitStatus)
{
    return WIFEXITED (waitStatus) ? WEXITSTATUS (waitStatus) : -1;
}
} // namespace clitest
