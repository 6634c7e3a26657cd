#pragma once

#include "processor/TavroGlideProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

/** Sets a parameter by ID to a plain value (in its own units), as the host or editor would. */
inline void setParameter (TavroGlideProcessor& processor, const juce::String& id, float plainValue)
{
    auto* p = processor.apvts.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("unknown parameter " + id.toStdString());
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

/** Switches the grit to its per-sample "Draft" quality, which has no latency: for the tests of the
    frame's sample-exact timing, written for it (a new processor starts in "High"). */
inline void useDraftGrit (TavroGlideProcessor& processor)
{
    setParameter (processor, gritQualityId, gritDraft);
}

inline float getParameter (TavroGlideProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

inline void process (TavroGlideProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** Uniform noise in [-amplitude, amplitude], from a fixed seed. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude = 0.5f, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

/** Runs a whole buffer through the processor in blocks of blockSize samples. */
inline void processInBlocks (TavroGlideProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        process (processor, view);
    }
}

inline std::vector<float> ringContents (const TapRing& ring)
{
    std::vector<float> out;
    for (int i = 0; i < TapRing::size; ++i)
        out.push_back (ring.sample (i));
    return out;
}
