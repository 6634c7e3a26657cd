// The cost of processing a decaying tail against steady noise, with all eight bands on, dynamics
// and grit: were denormal numbers reaching the filters and envelopes as the tail fades, the tail
// would cost many times more than the noise.
#include "BenchSupport.h"

namespace
{
void setUpEveryBand (TavroGlideProcessor& p)
{
    for (int b = 0; b < 8; ++b)
    {
        const auto id = [b] (const char* suffix) { return "b" + juce::String (b) + "_" + suffix; };
        bench::setParameter (p, id ("on"), 1);
        bench::setParameter (p, id ("gain"), b % 2 == 0 ? 6.0f : -6.0f);
        bench::setParameter (p, id ("q"), 4.0f);
        bench::setParameter (p, id ("dyn"), b % 3 == 0 ? -6.0f : 4.0f);
    }
    bench::setParameter (p, "grit", 20);
    bench::setParameter (p, "mix", 80);
}

/** Input pattern: steady noise; a noise block followed by eight seconds of silence, over and over
    (the whole decay, down through the range where numbers turn denormal); or silence long after
    one burst (the deepest part of the tail only). */
enum Pattern
{
    steadyNoise,
    decayingTail,
    deepTail
};

void processorTail (benchmark::State& state)
{
    const auto pattern = (Pattern) state.range (0);
    TavroGlideProcessor p;
    setUpEveryBand (p);
    p.prepareToPlay (bench::sampleRate, bench::blockSize);

    const auto source = bench::noise (2, 48000, 0.8f);
    juce::AudioBuffer<float> buffer (2, bench::blockSize);
    juce::MidiBuffer midi;
    constexpr int blocksPerCycle = (int) (8 * bench::sampleRate) / bench::blockSize;

    auto runBlock = [&] (bool loud, int offset)
    {
        for (int c = 0; c < 2; ++c)
            if (loud)
                buffer.copyFrom (c, 0, source, c, offset, bench::blockSize);
            else
                buffer.clear (c, 0, bench::blockSize);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    };

    if (pattern == deepTail)
    {
        runBlock (true, 0);
        for (int i = 0; i < 4 * blocksPerCycle; ++i)
            runBlock (false, 0);
    }

    int block = 0;
    for (auto _ : state)
    {
        const int offset = (block * bench::blockSize) % (source.getNumSamples() - bench::blockSize);
        const bool loud = pattern == steadyNoise || (pattern == decayingTail && block % blocksPerCycle == 0);
        runBlock (loud, offset);
        ++block;
    }
    bench::reportRealTime (state, bench::blockSize);
    state.SetLabel (pattern == steadyNoise ? "steady noise" : pattern == decayingTail ? "decaying tail" : "deep tail");
}
} // namespace

// Enough iterations for several whole decays in the tail pattern.
BENCHMARK (processorTail)->Arg (steadyNoise)->Arg (decayingTail)->Arg (deepTail)->MinTime (2.0);
