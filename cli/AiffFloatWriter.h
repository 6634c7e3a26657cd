#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace cli
{
/** Writes 32-bit float samples as AIFF-C ("fl32", big-endian IEEE floats), which JUCE's own AIFF
    writer does not offer and its reader reads. The header is written at the start and rewritten
    with the final sizes when the writer is destroyed. Takes float data through write(), as JUCE's
    float writers do (writeFromAudioSampleBuffer passes it on unconverted). */
class AiffFloatWriter : public juce::AudioFormatWriter
{
public:
    AiffFloatWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate, int channels);
    ~AiffFloatWriter() override;

    bool write (const int** samples, int numSamples) override;

private:
    bool writeHeader();

    juce::int64 framesWritten = 0;
    bool failed = false;
    juce::HeapBlock<char> scratch;
    size_t scratchSize = 0;
};
} // namespace cli
