/*
 * Turns float blocks into file samples. Float writers get each block unchanged. For integer
 * writers, each sample is scaled to the format's steps, dithered at 16 bits or fewer, rounded,
 * clamped and left-justified into a per-channel int scratch block, which is passed on through a
 * pointer array. The constructor fixes the scale, range and scratch once, and the peak and clip
 * counts add up over every write() call.
 */
#include "SampleWriter.h"

#include <algorithm>
#include <cmath>

namespace cli
{
SampleWriter::SampleWriter (std::unique_ptr<juce::AudioFormatWriter> w, int maxBlockSize)
    : writer (std::move (w)), maxBlock (maxBlockSize)
{
    integer = !writer->isFloatingPoint();
    if (!integer)
        return;

    const int bits = writer->getBitsPerSample();
    dithered = bits <= 16;
    // At 16 bits, scale is 32768, the range is -32768..32767 and shift is 16; a sample of 0.5
    // becomes step 16384, stored as 16384 × 65536.
    scale = std::ldexp (1.0, bits - 1);
    lowest = -(juce::int64) scale;
    highest = (juce::int64) scale - 1;
    shift = 32 - bits; // JUCE's integer writers take samples left-justified in 32 bits
    const int channels = (int) writer->getNumChannels();
    scratch.malloc ((size_t) channels * (size_t) maxBlock);
    // One entry more than the channels; calloc leaves it zero to end the pointer list.
    channelPointers.calloc ((size_t) channels + 1);
    for (int ch = 0; ch < channels; ++ch)
        channelPointers[ch] = scratch.get() + (size_t) ch * (size_t) maxBlock;
}

double SampleWriter::nextUniform() noexcept
{
    randomState ^= randomState << 13;
    randomState ^= randomState >> 7;
    randomState ^= randomState << 17;
    return (double) (randomState >> 11) * (1.0 / 9007199254740992.0); // 53 bits
}

bool SampleWriter::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    // Channel ch lives at ch * maxBlock in scratch, so a longer integer block would spill into the
    // next channel.
    jassert (numSamples <= maxBlock || !integer);
    const int channels = (int) writer->getNumChannels();
    for (int ch = 0; ch < channels; ++ch)
        peakMagnitude = std::max (peakMagnitude, block.getMagnitude (ch, 0, numSamples));

    if (!integer)
        return writer->writeFromAudioSampleBuffer (block, 0, numSamples);

    // Sample by sample across the channels, so that the dither sequence does not depend on the block size.
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = block.getSample (ch, i);
            // Exactly 1.0 is not counted, yet at 16 bits its 32768 still clamps to 32767.
            if (std::abs (x) > 1.0)
                ++clipped;
            double scaled = x * scale;
            if (dithered)
                scaled += nextUniform() - nextUniform();
            // Rounds halves upward: 2.5 gives 3, -2.5 gives -2.
            double step = std::floor (scaled + 0.5);
            if (std::isnan (step))
                step = 0.0;
            step = std::clamp (step, (double) lowest, (double) highest);
            // Multiplied in 64 bits so that -32768 × 65536 (-2^31) is formed without overflow
            // before it narrows to int.
            scratch[(size_t) ch * (size_t) maxBlock + (size_t) i] = (int) ((juce::int64) step * (1ll << shift));
        }
    return writer->write (channelPointers.get(), numSamples);
}

juce::String peakText (float peak)
{
    // A zero peak gives -200 instead of log of zero; 0.5 gives "-6.0 dBFS", 1.0 gives "+0.0 dBFS".
    const double db = peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -200.0;
    return (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dBFS";
}
} // namespace cli
