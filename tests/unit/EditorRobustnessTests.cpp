// The editor opened and closed many times while the audio thread runs and while a file analysis is
// under way: nothing crashes, every close leaves no analysis thread behind, and (in a build under
// AddressSanitizer) LeakSanitizer finds nothing lost.
#include "editor/TavroGlideEditor.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
 #include <sanitizer/lsan_interface.h>
#endif

namespace
{
/** Threads of this process, as the kernel lists them. */
int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

/** JUCE's threads are detached: once run() has returned and the thread object let go of it, the
    system thread still takes a moment to end. Waits up to 200 ms for the count to come back. */
bool threadsSettleAt (int expected)
{
    for (int i = 0; i < 200 && threadCount() != expected; ++i)
        juce::Thread::sleep (1);
    return threadCount() == expected;
}

/** A thread calling processBlock back to back, as a host's audio thread would. */
struct AudioThread
{
    explicit AudioThread (TavroGlideProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000, 256);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        auto input = makeNoise (2, 256, 0.5f);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, 256)))
                    nonFinite = true;
            ++blocks;
        }
    }

    TavroGlideProcessor& processor;
    std::atomic<bool> stop { false }, nonFinite { false };
    std::atomic<long> blocks { 0 };
    std::thread thread;
};

juce::File writeLongNoiseFile()
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("tavro-editor-robustness-" + juce::Uuid().toString(), ".wav");
    const auto audio = makeNoise (2, 48000 * 30, 0.3f, 9);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 48000, 2, 16, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        throw std::runtime_error ("could not write " + file.getFullPathName().toStdString());
    return file;
}
} // namespace

TEST (EditorRobustness, OpenAndCloseAHundredTimesWhileAudioAndAnAnalysisRun)
{
    const auto file = writeLongNoiseFile();
    TavroGlideProcessor processor;
    AudioThread audio (processor);
    auto completions = std::make_shared<std::atomic<int>> (0);

    auto cycle = [&] (bool analyse) -> bool
    {
        std::unique_ptr<TavroGlideEditor> editor (static_cast<TavroGlideEditor*> (processor.createEditor()));
        editor->setVisible (true);
        bool analysing = false;
        if (analyse)
        {
            auto& analyzer = EditorTestAccess::analyzer (*editor);
            EXPECT_TRUE (analyzer.start (file, [completions] (auto, auto) { ++*completions; }));
        }
        // A few timer ticks and repaints while audio and the analysis run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
        if (analyse)
            analysing = EditorTestAccess::analyzer (*editor).isThreadRunning();
        editor.reset();
        return analysing;
    };

    cycle (false); // JUCE's own lasting threads (the timer thread) start here
    const int threadsWithoutEditor = threadCount();

    int closedDuringAnalysis = 0;
    for (int i = 0; i < 100; ++i)
    {
        closedDuringAnalysis += cycle (true) ? 1 : 0;
        ASSERT_TRUE (threadsSettleAt (threadsWithoutEditor)) << "after close " << i + 1;
    }
    for (int i = 0; i < 100; ++i)
        cycle (false);
    EXPECT_TRUE (threadsSettleAt (threadsWithoutEditor));

    // Most closes interrupted a running analysis (thirty seconds of audio take longer than a tick).
    EXPECT_GT (closedDuringAnalysis, 90);
    // An interrupted analysis reports nothing to an editor that is gone, however long one waits.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
    EXPECT_LE (completions->load(), 100 - closedDuringAnalysis);

    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_FALSE (audio.nonFinite.load());
    file.deleteFile();

#if defined(__SANITIZE_ADDRESS__)
    // Two hundred editors and a hundred interrupted analyses later, nothing is left unreachable.
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer reported leaks (see above)";
#endif
}
