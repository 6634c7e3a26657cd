#include "assist/FileAnalyzer.h"
#include "assist/BandFit.h"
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
                   .getNonexistentChildFile ("tavro-glide-analyzer-" + juce::Uuid().toString(), "", false))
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

namespace
{
/** A WAV reader whose reads fail from a given sample on, as a damaged disk or network file would. */
class FailingReader : public juce::AudioFormatReader
{
public:
    FailingReader (std::unique_ptr<juce::AudioFormatReader> source, juce::int64 failFromSample)
        : juce::AudioFormatReader (nullptr, "Failing WAV"), inner (std::move (source)), failFrom (failFromSample)
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = inner->usesFloatingPointData;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile + numSamples > failFrom)
            return false;
        return inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                   numSamples);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> inner;
    juce::int64 failFrom;
};

/** Reads WAV data from files named *.failing, failing from failFrom on. */
class FailingWavFormat : public juce::WavAudioFormat
{
public:
    explicit FailingWavFormat (juce::int64 failFromSample) : failFrom (failFromSample) {}

    bool canHandleFile (const juce::File& f) override { return f.hasFileExtension (".failing"); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        std::unique_ptr<juce::AudioFormatReader> wav (
            juce::WavAudioFormat::createReaderFor (stream, deleteStreamIfOpeningFails));
        return wav != nullptr ? new FailingReader (std::move (wav), failFrom) : nullptr;
    }

private:
    juce::int64 failFrom;
};

/** The samples a fresh reader of file decodes, all of them. */
juce::AudioBuffer<float> decodeAll (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

AssistSnapshot harvest (const juce::AudioBuffer<float>& audio, int numSamples, double rate)
{
    assist::SpectrumHarvester reference;
    reference.reset (rate);
    reference.push (audio.getReadPointer (0), audio.getNumChannels() > 1 ? audio.getReadPointer (1) : nullptr,
                    numSamples);
    return reference.snapshot();
}
} // namespace

TEST (FileAnalyzer, ReadFailingPartWayKeepsWhatWasHarvestedBeforeIt)
{
    struct Case
    {
        const char* name;
        juce::int64 failFrom;
        int harvestedSamples; // whole 65536-sample reads before the failing one
        bool accepted;
    };
    const Case cases[] = {
        {"fails in the fourth read", 3 * 65536 + 100, 3 * 65536, true},
        {"fails in the second read", 65536 + 1, 65536, true},
        {"fails in the first read", 40000, 0, false},
    };

    TempFolder temp;
    const auto audio = makeNoise (2, 300000, 0.5f, 33);
    const auto file = temp.dir.getChildFile ("damaged.failing"); // WAV bytes that only the failing format claims
    writeAudio (Format::wav, file, audio, 44100.0, 24);
    const auto copy = temp.dir.getChildFile ("intact.wav");
    ASSERT_TRUE (file.copyFileTo (copy));
    const auto decoded = decodeAll (copy);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FileAnalyzer analyzer;
        analyzer.formatManager.registerFormat (new FailingWavFormat (c.failFrom), false);
        const auto o = analyse (analyzer, file);
        if (!c.accepted)
        {
            expectFailure (o, assist::fileTooShortMessage);
            continue;
        }
        ASSERT_NE (o.snapshot, nullptr) << o.message;
        EXPECT_EQ (o.snapshot->frameCount, framesFor (c.harvestedSamples));
        expectSameSums (*o.snapshot, harvest (decoded, c.harvestedSamples, 44100.0));
        EXPECT_LT (analyzer.progress.load(), 1.0f); // the rest of the file was never read
    }
}

TEST (FileAnalyzer, TruncatedFilesAreAnalysedUpToWhereTheirAudioEnds)
{
    // Real files cut short after writing (a copy interrupted, a disk full): the header still
    // promises the whole length, the readers deliver silence where the bytes are missing, so only
    // the surviving audio makes frames.
    struct Case
    {
        const char* name;
        Format format;
        double keptShare; // of the file's bytes
        bool accepted;
    };
    const Case cases[] = {
        {"wav cut at 40 %", Format::wav, 0.4, true},
        {"flac cut at 40 %", Format::flac, 0.4, true},
        {"wav cut at 5 %", Format::wav, 0.05, false},
        {"flac cut at 5 %", Format::flac, 0.05, false},
    };

    TempFolder temp;
    const int length = 400000;
    const auto audio = makeNoise (2, length, 0.5f, 34);
    FileAnalyzer analyzer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.dir.getChildFile (juce::String ("cut") + extensionOf (c.format));
        writeAudio (c.format, file, audio, 44100.0, 16);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        bytes.setSize ((size_t) ((double) bytes.getSize() * c.keptShare));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_EQ (decodedLength (file), length); // the header's promise

        // What the readers make of the damaged file: the audio up to the cut, then silence.
        const auto decoded = decodeAll (file);
        int lastSound = length - 1;
        while (lastSound > 0 && decoded.getSample (0, lastSound) == 0.0f && decoded.getSample (1, lastSound) == 0.0f)
            --lastSound;
        ASSERT_LT (lastSound, (int) (length * (c.keptShare + 0.02)));
        ASSERT_GT (lastSound, (int) (length * (c.keptShare - 0.02)));

        const auto o = analyse (analyzer, file);
        EXPECT_EQ (analyzer.progress.load(), 1.0f);
        if (!c.accepted)
        {
            expectFailure (o, assist::fileTooShortMessage);
            continue;
        }
        ASSERT_NE (o.snapshot, nullptr) << o.message;
        expectSameSums (*o.snapshot, harvest (decoded, length, 44100.0));
        // Frames that reach past the cut still count while they hold some of the audio.
        EXPECT_EQ (o.snapshot->frameCount, 1 + lastSound / 2048);
    }
}

TEST (FileAnalyzer, LowRateFilesFitOnlyTheBandsTheyHold)
{
    // Files at 22.05 and 16 kHz hold nothing above 11 and 8 kHz, and like any resampled audio next
    // to nothing at their Nyquist frequency: white noise through a low-pass at 0.49 times the rate
    // is flat to within a fraction of a dB up to there, and 60 dB down in the last bin. The grid
    // bands above the last bin read only that bin; they must not count as a missing top end.
    TempFolder temp;
    for (const double rate : {22050.0, 16000.0})
    {
        SCOPED_TRACE (rate);
        auto audio = makeNoise (1, (int) (20 * rate), 0.5f, 51);
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::IIRFilter lowPass;
            lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 0.49 * rate));
            lowPass.processSamples (audio.getWritePointer (0), audio.getNumSamples());
        }
        const auto file = temp.dir.getChildFile ("low-rate-" + juce::String ((int) rate) + ".wav");
        writeAudio (Format::wav, file, audio, rate, 24);

        FileAnalyzer analyzer;
        const auto o = analyse (analyzer, file);
        ASSERT_NE (o.snapshot, nullptr) << o.message;
        ASSERT_EQ (o.snapshot->sampleRate, rate);
        const double lastBin = o.snapshot->sumPower[2047], belowIt = o.snapshot->sumPower[1800];
        ASSERT_LT (lastBin, belowIt * 1e-5); // the Nyquist region is empty

        for (int strength = 0; strength <= 2; ++strength)
        {
            const auto fit = assist::computeBandFit (*o.snapshot, strength);
            ASSERT_TRUE (fit.ok);
            juce::String written;
            for (const auto& p : fit.params)
                written << p.id << "=" << p.value << " ";
            // Flat content: the high-pass alone, at its floor.
            EXPECT_EQ (fit.moveCount, 1) << written;
            EXPECT_EQ (fit.params.size(), 4u) << written;
            EXPECT_EQ (fit.params.back().id, juce::String ("b0_q")) << written;
        }
    }
}

TEST (FileAnalyzer, AFileClaimingFarMoreSamplesThanItHoldsEndsWithItsBytes)
{
    // Found by fuzzing: 1155 bytes of FLAC whose header claims four billion samples.
    // The reader delivered zeros for all of them, and the analysis ran for hours.
    const auto file = juce::File (TAVRO_GLIDE_FIXTURE_DIR).getChildFile ("flac-claims-billions-of-samples.flac");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_GT (decodedLength (file), (juce::int64) 4'000'000'000);

    FileAnalyzer analyzer;
    const auto o = analyse (analyzer, file);
    expectFailure (o, assist::fileTooShortMessage);
    EXPECT_EQ (analyzer.progress.load(), 1.0f);
}
