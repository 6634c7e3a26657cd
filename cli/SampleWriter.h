#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace cli
{
/** Writes the plug-in's float output to an audio file writer, block by block, and keeps count of
    what did not fit.

    Float writers (32-bit float WAV and AIFF, Ogg Vorbis) get the samples unchanged. For integer
    writers the samples are quantised here, rounded to the nearest step (JUCE's own conversion
    truncates, which biases by half a step); 16-bit samples first get TPDF dither: the sum of two
    independent uniform values of one step each, so the error is noise of constant power (a
    quarter of a step squared), with no distortion and no offset. A sample beyond full scale
    (|x| > 1) is clipped to the largest value and counted. The dither is a fixed pseudo-random
    sequence, so a render is the same on every run. */
class SampleWriter
{
public:
    /** maxBlockSize: the largest block write() will be given. */
    SampleWriter (std::unique_ptr<juce::AudioFormatWriter> writer, int maxBlockSize);

    /** Writes the first numSamples of every channel of block; false when the writer failed. */
    bool write (const juce::AudioBuffer<float>& block, int numSamples);

    /** Completes the file (the writer writes its header) and releases it. */
    void finish() { writer.reset(); }

    /** Samples (over all channels) that were beyond full scale and clipped; 0 for float writers. */
    juce::int64 clippedSamples() const { return clipped; }
    /** The largest magnitude of any sample given, before any clipping. */
    float peak() const { return peakMagnitude; }
    /** Whether the file holds integer samples, which clip. */
    bool clips() const { return integer; }

private:
    /** A uniform value in [0, 1) from a small, fast generator (xorshift). */
    double nextUniform() noexcept;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool integer = false, dithered = false;
    /** Steps of the integer format per unit of full scale, and its range in steps. */
    double scale = 0.0;
    juce::int64 lowest = 0, highest = 0;
    int shift = 0;
    juce::HeapBlock<int> scratch;
    juce::HeapBlock<const int*> channelPointers;
    int maxBlock = 0;
    juce::int64 clipped = 0;
    float peakMagnitude = 0.0f;
    std::uint64_t randomState = 0x9e3779b97f4a7c15ull;
};

/** The peak as dBFS text with a sign and one decimal: "+3.2 dBFS". */
juce::String peakText (float peak);
} // namespace cli
