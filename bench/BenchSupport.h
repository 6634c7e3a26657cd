#pragma once

#include "processor/TavroGlideProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

inline void setParameter (TavroGlideProcessor& p, const juce::String& id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude = 0.3f)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

/** Reports the time per sample (per channel pair, shown with an SI prefix: "66n" is 66 ns) and
    how many times faster than real time one iteration of `samplesPerIteration` samples at `rate` Hz
    runs (shown as a rate, "326/s" is 326 times real time). */
inline void reportRealTime (benchmark::State& state, double samplesPerIteration, double rate = sampleRate)
{
    state.counters["per_sample"] = benchmark::Counter (samplesPerIteration,
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (samplesPerIteration / rate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

/** Runs processBlock on a looping stereo noise input. */
inline void runProcessor (benchmark::State& state, TavroGlideProcessor& p, const juce::AudioBuffer<float>& source)
{
    p.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (source.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < source.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, source, c, offset, blockSize);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        offset = (offset + blockSize) % (source.getNumSamples() - blockSize);
    }
    reportRealTime (state, blockSize);
}
} // namespace bench
