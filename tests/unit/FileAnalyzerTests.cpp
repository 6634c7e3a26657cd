#include "assist/FileAnalyzer.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>

using assist::AssistSnapshot;
using assist::FileAnalyzer;

namespace
{
constexpr int minimumSamples = 4096 + 19 * 2048; // 20 frames

/** A folder under the system's temporary directory, removed with everything in it. */
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tavro-glide-analyzer", "", false))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File dir;
};

enum class Format
{
    wav,
    aiff,
    flac,
    ogg
};

std::unique_ptr<juce::AudioFormat> makeFormat (Format f)
{
    switch (f)
    {
        case Format::wav:
            return std::make_unique<juce::WavAudioFormat>();
        case Format::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case Format::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case Format::ogg:
            return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    return nullptr;
}

const char* extensionOf (Format f)
{
    switch (f)
    {
        case Format::wav:
            return ".wav";
        case Format::aiff:
            return ".aiff";
        case Format::flac:
            return ".flac";
        case Format::ogg:
            return ".ogg";
    }
    return "";
}

/** Writes audio with one of JUCE's writers; quality is the format's quality option index. */
void writeAudio (Format format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                 int bits, int quality = 0)
{
    auto fmt = makeFormat (format);
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        fmt->createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, quality));
    ASSERT_NE (writer, nullptr) << "no writer for " << file.getFileName();
    stream.release(); // the writer owns it now
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** Length in samples as a fresh reader of the file reports it. */
juce::int64 decodedLength (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    return reader != nullptr ? reader->lengthInSamples : -1;
}

/** Frames the harvester accepts from n non-silent samples. */
int framesFor (juce::int64 n)
{
    return n < 4096 ? 0 : (int) (1 + (n - 4096) / 2048);
}

struct Outcome
{
    int calls = 0;
    bool onMessageThread = false;
    std::shared_ptr<AssistSnapshot> snapshot;
    juce::String message;
};

/** Runs the message loop until done() is true or timeoutMs has passed. */
template <typename Done>
void pumpMessagesUntil (Done done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

std::shared_ptr<Outcome> startAnalysis (FileAnalyzer& analyzer, const juce::File& file)
{
    auto outcome = std::make_shared<Outcome>();
    const bool started =
        analyzer.start (file,
                        [outcome] (std::shared_ptr<AssistSnapshot> s, juce::String m)
                        {
                            ++outcome->calls;
                            outcome->onMessageThread =
                                juce::MessageManager::getInstance()->isThisTheMessageThread();
                            outcome->snapshot = std::move (s);
                            outcome->message = m;
                        });
    EXPECT_TRUE (started);
    return outcome;
}

/** Analyses file to the end and returns what the completion call delivered. */
Outcome analyse (FileAnalyzer& analyzer, const juce::File& file)
{
    auto outcome = startAnalysis (analyzer, file);
    pumpMessagesUntil ([&] { return outcome->calls > 0; }, 60000);
    // Anything still queued would show up as a second call.
    pumpMessagesUntil ([] { return false; }, 20);
    EXPECT_EQ (outcome->calls, 1);
    EXPECT_TRUE (outcome->onMessageThread);
    return *outcome;
}

void expectSuccess (const Outcome& o, int frames, double rate)
{
    ASSERT_NE (o.snapshot, nullptr) << o.message;
    EXPECT_TRUE (o.message.isEmpty());
    EXPECT_EQ (o.snapshot->frameCount, frames);
    EXPECT_EQ (o.snapshot->sampleRate, rate);
}

void expectFailure (const Outcome& o, const char* message)
{
    EXPECT_EQ (o.snapshot, nullptr);
    EXPECT_EQ (o.message, juce::String (message));
}

void expectSameSums (const AssistSnapshot& a, const AssistSnapshot& b)
{
    EXPECT_EQ (a.frameCount, b.frameCount);
    int mismatches = 0;
    for (size_t k = 0; k < a.sumPower.size(); ++k)
        mismatches += (a.sumPower[k] != b.sumPower[k] || a.sumPowerSq[k] != b.sumPowerSq[k]) ? 1 : 0;
    EXPECT_EQ (mismatches, 0);
}
} // namespace

TEST (FileAnalyzer, TwentyFramesIsTheShortestFileAcceptedInEveryFormat)
{
    struct Case
    {
        const char* name;
        Format format;
        int bits;
        int samples;
        bool accepted;
    };
    // Lossless formats keep the sample count, so the 43008-sample boundary is exact. Ogg Vorbis
    // decodes to a length of its own choosing: it is checked well away from the boundary.
    const Case cases[] = {
        {"wav16 43008", Format::wav, 16, minimumSamples, true},
        {"wav16 43007", Format::wav, 16, minimumSamples - 1, false},
        {"wav24 43008", Format::wav, 24, minimumSamples, true},
        {"wav24 43007", Format::wav, 24, minimumSamples - 1, false},
        {"aiff16 43008", Format::aiff, 16, minimumSamples, true},
        {"aiff24 43007", Format::aiff, 24, minimumSamples - 1, false},
        {"flac16 43008", Format::flac, 16, minimumSamples, true},
        {"flac24 43007", Format::flac, 24, minimumSamples - 1, false},
        {"ogg 3 s", Format::ogg, 16, 3 * 44100, true},
        {"ogg 0.5 s", Format::ogg, 16, 22050, false},
    };

    TempFolder temp;
    FileAnalyzer analyzer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.dir.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') +
                                                 extensionOf (c.format));
        writeAudio (c.format, file, makeNoise (2, c.samples), 44100.0, c.bits, 4);

        const auto length = decodedLength (file);
        if (c.format != Format::ogg)
        {
            ASSERT_EQ (length, c.samples);
        }
        ASSERT_EQ (framesFor (length) >= 20, c.accepted) << "decoded length " << length;

        const auto o = analyse (analyzer, file);
        if (c.accepted)
        {
            expectSuccess (o, framesFor (length), 44100.0);
            EXPECT_EQ (analyzer.progress.load(), 1.0f);
        }
        else
        {
            expectFailure (o, assist::fileTooShortMessage);
        }
    }
}

TEST (FileAnalyzer, SnapshotIsWhatTheHarvesterMakesOfTheDecodedChannels)
{
    // Several 65536-sample reads; a float WAV decodes to exactly the samples written.
    TempFolder temp;
    const auto audio = makeNoise (2, 200000, 0.6f, 9);
    const auto file = temp.dir.getChildFile ("float.wav");
    writeAudio (Format::wav, file, audio, 48000.0, 32);

    FileAnalyzer analyzer;
    const auto o = analyse (analyzer, file);
    ASSERT_NE (o.snapshot, nullptr) << o.message;

    assist::SpectrumHarvester reference;
    reference.reset (48000.0);
    reference.push (audio.getReadPointer (0), audio.getReadPointer (1), audio.getNumSamples());
    expectSameSums (*o.snapshot, reference.snapshot());
    EXPECT_EQ (o.snapshot->sampleRate, 48000.0);
}

TEST (FileAnalyzer, UsesOnlyTheFirstTwoChannels)
{
    TempFolder temp;
    const int n = 100000;
    const auto front = makeNoise (2, n, 0.4f, 21);
    const auto others = makeNoise (4, n, 0.9f, 22);

    juce::AudioBuffer<float> six (6, n);
    for (int c = 0; c < 6; ++c)
        six.copyFrom (c, 0, c < 2 ? front : others, c < 2 ? c : c - 2, 0, n);
    // The same loud extra channels behind a front pair that cancels to silence.
    juce::AudioBuffer<float> sixCancelling (six);
    sixCancelling.copyFrom (1, 0, front.getReadPointer (0), n, -1.0f);

    writeAudio (Format::wav, temp.dir.getChildFile ("front.wav"), front, 44100.0, 24);
    writeAudio (Format::wav, temp.dir.getChildFile ("six.wav"), six, 44100.0, 24);
    writeAudio (Format::wav, temp.dir.getChildFile ("six-cancelling.wav"), sixCancelling, 44100.0, 24);

    FileAnalyzer analyzer;
    const auto stereo = analyse (analyzer, temp.dir.getChildFile ("front.wav"));
    const auto sixChannels = analyse (analyzer, temp.dir.getChildFile ("six.wav"));
    ASSERT_NE (stereo.snapshot, nullptr);
    ASSERT_NE (sixChannels.snapshot, nullptr);
    expectSameSums (*sixChannels.snapshot, *stereo.snapshot);

    expectFailure (analyse (analyzer, temp.dir.getChildFile ("six-cancelling.wav")),
                   assist::fileTooShortMessage);
}

TEST (FileAnalyzer, CancellingStereoIsSilent)
{
    struct Case
    {
        Format format;
        int bits;
    };
    const Case cases[] = {{Format::wav, 16}, {Format::flac, 24}, {Format::aiff, 24}};

    TempFolder temp;
    FileAnalyzer analyzer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (extensionOf (c.format));
        auto audio = makeNoise (2, 3 * 44100);
        audio.copyFrom (1, 0, audio.getReadPointer (0), audio.getNumSamples(), -1.0f);
        const auto file = temp.dir.getChildFile (juce::String ("cancel") + extensionOf (c.format));
        writeAudio (c.format, file, audio, 44100.0, c.bits);
        expectFailure (analyse (analyzer, file), assist::fileTooShortMessage);
    }
}

TEST (FileAnalyzer, SnapshotCarriesTheFilesOwnRate)
{
    struct Case
    {
        Format format;
        int bits;
        double rate;
        int channels;
    };
    const Case cases[] = {
        {Format::flac, 24, 96000.0, 2}, {Format::wav, 16, 96000.0, 1}, {Format::aiff, 16, 22050.0, 1}};

    TempFolder temp;
    FileAnalyzer analyzer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const int samples = 100000;
        const auto file =
            temp.dir.getChildFile ("rate" + juce::String ((int) c.rate) + extensionOf (c.format));
        writeAudio (c.format, file, makeNoise (c.channels, samples), c.rate, c.bits);
        expectSuccess (analyse (analyzer, file), framesFor (samples), c.rate);
    }
}

TEST (FileAnalyzer, EmptyFileIsTooShortAndShowsNoProgress)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile ("empty.wav");
    writeAudio (Format::wav, file, juce::AudioBuffer<float> (2, 0), 44100.0, 16);
    ASSERT_EQ (decodedLength (file), 0);

    FileAnalyzer analyzer;
    expectFailure (analyse (analyzer, file), assist::fileTooShortMessage);
    EXPECT_EQ (analyzer.progress.load(), 0.0f);
}

TEST (FileAnalyzer, FilesNoRegisteredFormatReadsCannotBeRead)
{
    TempFolder temp;
    juce::MemoryBlock junk (50000);
    juce::Random random (4);
    random.fillBitsRandomly (junk.getData(), junk.getSize());

    temp.dir.getChildFile ("junk.wav").replaceWithData (junk.getData(), junk.getSize());
    temp.dir.getChildFile ("junk.m4a").replaceWithData (junk.getData(), junk.getSize());
    temp.dir.getChildFile ("zero-bytes.flac").create();
    // A perfectly good WAV under a name that no registered format claims.
    writeAudio (Format::wav, temp.dir.getChildFile ("song.m4a"), makeNoise (2, 3 * 44100), 44100.0, 16);

    FileAnalyzer analyzer;
    for (const auto* name : {"missing.wav", "junk.wav", "junk.m4a", "zero-bytes.flac", "song.m4a"})
    {
        SCOPED_TRACE (name);
        expectFailure (analyse (analyzer, temp.dir.getChildFile (name)), assist::cantReadFileMessage);
        EXPECT_EQ (analyzer.progress.load(), 0.0f);
    }
}

class FileAnalyzerLongFile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        temp = std::make_unique<TempFolder>();
        // Ten minutes: long enough that an analysis is still running when the test acts on it.
        writeAudio (Format::wav, longFile(), makeNoise (1, 10 * 60 * 44100, 0.5f, 5), 44100.0, 16);
    }
    static void TearDownTestSuite() { temp.reset(); }
    static juce::File longFile() { return temp->dir.getChildFile ("long.wav"); }

    static std::unique_ptr<TempFolder> temp;
};
std::unique_ptr<TempFolder> FileAnalyzerLongFile::temp;

TEST_F (FileAnalyzerLongFile, DestroyedMidFileItStopsPromptlyWithoutCallingBack)
{
    auto analyzer = std::make_unique<FileAnalyzer>();
    auto outcome = startAnalysis (*analyzer, longFile());
    pumpMessagesUntil ([&] { return analyzer->progress.load() > 0.0f; }, 10000);
    const float progressAtStop = analyzer->progress.load();
    ASSERT_GT (progressAtStop, 0.0f);
    ASSERT_LT (progressAtStop, 1.0f) << "the file was analysed before the test could stop it";

    const auto before = std::chrono::steady_clock::now();
    analyzer.reset();
    const auto elapsed = std::chrono::steady_clock::now() - before;
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(), 1500);

    pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (outcome->calls, 0);
}

TEST_F (FileAnalyzerLongFile, IgnoresANewStartWhileRunningAndCanBeReused)
{
    TempFolder temp2;
    const auto shortFile = temp2.dir.getChildFile ("short.flac");
    writeAudio (Format::flac, shortFile, makeNoise (1, 60000), 44100.0, 16);

    FileAnalyzer analyzer;
    auto first = startAnalysis (analyzer, longFile());
    ASSERT_TRUE (analyzer.isThreadRunning());

    bool secondCalled = false;
    EXPECT_FALSE (analyzer.start (shortFile, [&] (auto, auto) { secondCalled = true; }));
    EXPECT_EQ (analyzer.file, longFile());

    pumpMessagesUntil ([&] { return first->calls > 0; }, 60000);
    ASSERT_EQ (first->calls, 1);
    ASSERT_NE (first->snapshot, nullptr) << first->message;
    EXPECT_EQ (first->snapshot->frameCount, framesFor (10 * 60 * 44100));

    // Once idle it takes the next file, with its own callback and a fresh harvester.
    pumpMessagesUntil ([&] { return !analyzer.isThreadRunning(); }, 2000);
    const auto again = analyse (analyzer, shortFile);
    expectSuccess (again, framesFor (60000), 44100.0);
    EXPECT_FALSE (secondCalled);
}
