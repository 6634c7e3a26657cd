#include "BenchSupport.h"
#include "assist/BandFit.h"
#include "assist/FileAnalyzer.h"
#include "assist/SpectrumHarvester.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double fileRate = 44100.0;
constexpr int fileSamples = 3 * 60 * 44100;

/** A three-minute stereo 16-bit WAV file of noise in the temporary folder, written on first use
    and deleted when the benchmarks end. */
class ThreeMinuteFile
{
public:
    static const juce::File& get()
    {
        static ThreeMinuteFile instance;
        return instance.file;
    }

private:
    ThreeMinuteFile()
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("tavro-glide-bench", ".wav", false))
    {
        const auto audio = bench::noise (2, fileSamples);
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), fileRate, 2, 16, {}, 0));
        if (writer == nullptr)
            throw std::runtime_error ("cannot write the benchmark file");
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    ~ThreeMinuteFile() { file.deleteFile(); }

    juce::File file;
};

/** A whole analysis as the editor runs it: the analyzer thread reads and harvests the file and
    posts its snapshot, which this (message) thread receives. */
void fileAnalysisOfThreeMinuteStereoWav (benchmark::State& state)
{
    const auto& file = ThreeMinuteFile::get();
    assist::FileAnalyzer analyzer;
    auto* messageManager = juce::MessageManager::getInstance();

    for (auto _ : state)
    {
        bool done = false;
        int frames = 0;
        analyzer.start (file,
                        [&] (std::shared_ptr<assist::AssistSnapshot> snapshot, juce::String)
                        {
                            frames = snapshot != nullptr ? snapshot->frameCount : -1;
                            done = true;
                        });
        while (!done)
            messageManager->runDispatchLoopUntil (1);
        if (frames <= 0)
            state.SkipWithError ("the analysis failed");
        // Let the thread finish returning before the next start.
        while (analyzer.isThreadRunning())
            juce::Thread::yield();
    }
    bench::reportRealTime (state, fileSamples, fileRate);
}
BENCHMARK (fileAnalysisOfThreeMinuteStereoWav)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The live learn path on the audio thread: stereo blocks of 512 samples into the harvester. */
void harvesterPushStereoBlocks (benchmark::State& state)
{
    const auto source = bench::noise (2, 1 << 16);
    auto harvester = std::make_unique<assist::SpectrumHarvester>();
    harvester->reset (bench::sampleRate);
    int offset = 0;
    for (auto _ : state)
    {
        harvester->push (source.getReadPointer (0, offset), source.getReadPointer (1, offset),
                         bench::blockSize);
        offset = (offset + bench::blockSize) % (source.getNumSamples() - bench::blockSize);
    }
    benchmark::DoNotOptimize (harvester->getFrameCount());
    bench::reportRealTime (state, bench::blockSize);
}
BENCHMARK (harvesterPushStereoBlocks);

/** The fit on a snapshot of real noise with every bin filled. */
void computeBandFitOnFullSnapshot (benchmark::State& state)
{
    assist::SpectrumHarvester harvester;
    harvester.reset (fileRate);
    const auto audio = bench::noise (2, 20 * 44100);
    harvester.push (audio.getReadPointer (0), audio.getReadPointer (1), audio.getNumSamples());
    const auto snapshot = harvester.snapshot();

    for (auto _ : state)
    {
        auto result = assist::computeBandFit (snapshot, 1);
        benchmark::DoNotOptimize (result.params.data());
    }
}
BENCHMARK (computeBandFitOnFullSnapshot)->Unit (benchmark::kMicrosecond);
} // namespace
