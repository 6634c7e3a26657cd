#pragma once

#include "assist/AssistSnapshot.h"
#include "assist/SpectrumHarvester.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace assist
{
/** Failure text when no registered format can open the file. */
inline const char* const cantReadFileMessage = "Can't read this file";
/** Failure text when the file yields fewer than minimumAnalysedFrames accepted frames. */
inline const char* const fileTooShortMessage = "File is too short or silent";
/** Accepted frames a file must yield: 4096 + 19 x 2048 = 43008 non-silent samples. */
inline constexpr int minimumAnalysedFrames = 20;

/** Reads an audio file on its own thread ("TavroGlideAnalyze"), streams its first two channels
    through a private SpectrumHarvester and posts the result to the message thread.

    Reused for every analysis: start() assigns file, onDone and progress while the thread is idle.
    The completion call carries either a new snapshot and an empty message, or no snapshot and one
    of the failure texts above; no call is made when the thread was told to exit. */
class FileAnalyzer : public juce::Thread
{
public:
    using Completion = std::function<void (std::shared_ptr<AssistSnapshot>, juce::String)>;

    /** Samples per channel read from the file at a time. */
    static constexpr int blockSize = 65536;
    /** Blocks of nothing but zeros (about 24 s at 44.1 kHz) read after the end of the file that end
        the analysis before the length its header claims. */
    static constexpr int maxZeroBlocksAfterEnd = 16;

    FileAnalyzer();
    /** Asks the thread to exit and waits up to 1500 ms for it. */
    ~FileAnalyzer() override;

    /** Starts analysing fileToAnalyse, calling onCompletion on the message thread when done.
        Returns false, and changes nothing, while an analysis is still running. */
    bool start (const juce::File& fileToAnalyse, Completion onCompletion);

    /** The analysis; runs on the analyzer thread. */
    void run() override;

    juce::AudioFormatManager formatManager;
    /** The file being (or last) analysed; assign only while the thread is not running. */
    juce::File file;
    /** Completion callback; assign only while the thread is not running. */
    Completion onDone;
    /** Fraction of the file read so far, 0..1. */
    std::atomic<float> progress{0.0f};
    /** Holds the sums of the last analysis until the next one starts. */
    SpectrumHarvester harvester;

private:
    JUCE_DECLARE_NON_COPYABLE (FileAnalyzer)
};
} // namespace assist
