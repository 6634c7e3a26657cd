// The oversampled grit of "High" quality, hand-made stages against JUCE's own dsp::Oversampling
// (polyphase equiripple FIR half-bands, the maximum-quality setting) doing the same work: stereo
// noise up, the grit curve at the high rate, down, at 48 kHz, in chunks of 256 samples.
#include "BenchSupport.h"

#include "dsp/CleanGrit.h"
#include "dsp/GritKernel.h"
#include "dsp/Oversampler.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
// The block size of each timed pass; both oversamplers are prepared for it.
constexpr int chunk = 256;

void gritOversampledHandMade (benchmark::State& state)
{
    // Argument 1 runs the grit curve at the high rate; argument 0 times only the up and down
    // filters, and the label then says so.
    const bool withCurve = state.range (0) != 0;
    const int factor = CleanGrit::factorFor (bench::sampleRate);
    Oversampler oversampler;
    // The last argument is 20 kHz as a fraction of the rate, about 0.417 at 48 kHz.
    oversampler.prepare (factor, chunk, 2, 20000.0 / bench::sampleRate);
    auto buffer = bench::noise (2, chunk, 0.5f);
    // One grit value of 0.5 for every high-rate sample in a chunk, the same in both benchmarks, so
    // the curve does the same work.
    std::vector<float> grit ((size_t) (chunk * factor), 0.5f);
    const float normaliser = 1.0f / std::tanh (0.5f * 15.0f + 1.0f);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            oversampler.upsample (c, buffer.getReadPointer (c), chunk);
            if (withCurve)
                for (int phase = 0; phase < 2; ++phase)
                    applyGrit (oversampler.topPhase (c, phase), grit.data(), normaliser, oversampler.topSize());
            oversampler.downsample (c, buffer.getWritePointer (c), chunk);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (std::to_string (factor) + "x, latency " + std::to_string (oversampler.getLatency())
                    + (withCurve ? "" : ", filters only"));
    bench::reportRealTime (state, chunk);
}

void gritOversampledJuce (benchmark::State& state)
{
    const int factor = CleanGrit::factorFor (bench::sampleRate);
    int stages = 0;
    // stages becomes the smallest count of halvings whose power of two reaches factor: a factor of
    // 4 gives 2, and a factor of 1 gives 0.
    while ((1 << stages) < factor)
        ++stages;
    juce::dsp::Oversampling<float> oversampling (2, (size_t) stages,
                                                 juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampling.initProcessing (chunk);
    auto buffer = bench::noise (2, chunk, 0.5f);
    std::vector<float> grit ((size_t) (chunk * factor), 0.5f);
    const float normaliser = 1.0f / std::tanh (0.5f * 15.0f + 1.0f);
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto high = oversampling.processSamplesUp (block);
        for (size_t c = 0; c < 2; ++c)
            applyGrit (high.getChannelPointer (c), grit.data(), normaliser, (int) high.getNumSamples());
        // The down pass writes back into block, which wraps buffer, so the result lands in the
        // same place as in the hand-made case.
        oversampling.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (std::to_string (factor) + "x, latency " + juce::String (oversampling.getLatencyInSamples()).toStdString());
    bench::reportRealTime (state, chunk);
}
} // namespace

BENCHMARK (gritOversampledHandMade)->Arg (1)->Arg (0);
BENCHMARK (gritOversampledJuce);
