#include "assist/FileAnalyzer.h"

namespace assist
{
namespace
{
bool isAllZero (const juce::AudioBuffer<float>& buffer, int channels, int numSamples)
{
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
            if (samples[i] != 0.0f)
                return false;
    }
    return true;
}
} // namespace

FileAnalyzer::FileAnalyzer() : juce::Thread ("TavroGlideAnalyze")
{
    formatManager.registerBasicFormats();
}

FileAnalyzer::~FileAnalyzer()
{
    stopThread (1500);
}

bool FileAnalyzer::start (const juce::File& fileToAnalyse, Completion onCompletion)
{
    if (isThreadRunning())
        return false;

    file = fileToAnalyse;
    onDone = std::move (onCompletion);
    progress.store (0.0f);
    return startThread();
}

void FileAnalyzer::run()
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    juce::String message;

    if (reader == nullptr)
    {
        message = cantReadFileMessage;
    }
    else
    {
        harvester.reset (reader->sampleRate);

        const int channels = (int) juce::jmin (reader->numChannels, 2u);
        juce::AudioBuffer<float> buffer (juce::jmax (channels, 1), blockSize);
        const juce::int64 total = reader->lengthInSamples;
        juce::int64 position = 0;
        int zeroBlocksAfterEnd = 0;

        while (position < total && channels > 0)
        {
            if (threadShouldExit())
                break;

            const int n = (int) juce::jmin (total - position, (juce::int64) blockSize);
            if (!reader->read (&buffer, 0, n, position, true, channels > 1))
                break; // what was harvested so far still counts

            // A damaged header can promise far more samples than the file holds (a 1 KB file
            // claiming billions), and the readers hand out zeros for all that is missing. Once the
            // whole file has been read, a long run of nothing but zeros ends the analysis; zeros
            // would make no frames anyway.
            const bool fileRead = reader->input != nullptr && reader->input->isExhausted();
            zeroBlocksAfterEnd = fileRead && isAllZero (buffer, channels, n) ? zeroBlocksAfterEnd + 1 : 0;
            if (zeroBlocksAfterEnd > maxZeroBlocksAfterEnd)
            {
                progress.store (1.0f);
                break;
            }

            harvester.push (buffer.getReadPointer (0), channels > 1 ? buffer.getReadPointer (1) : nullptr, n);

            position += n;
            progress.store ((float) position / (float) juce::jmax (total, (juce::int64) 1));
        }

        if (threadShouldExit())
            return;

        if (harvester.getFrameCount() < minimumAnalysedFrames)
            message = fileTooShortMessage;
    }

    if (threadShouldExit())
        return;

    std::shared_ptr<AssistSnapshot> result;
    if (message.isEmpty())
        result = std::make_shared<AssistSnapshot> (harvester.snapshot());

    juce::MessageManager::callAsync (
        [callback = onDone, result, message]
        {
            if (callback)
                callback (result, message);
        });
}
} // namespace assist
