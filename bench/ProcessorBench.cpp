#include "BenchSupport.h"

namespace
{
void processorAtDefaults (benchmark::State& state)
{
    TavroGlideProcessor p;
    const auto source = bench::noise (2, 48000);
    bench::runProcessor (state, p, source);
}

// Grit 50 % and mix 50 % in each grit quality: 0 "Draft" (per sample), 1 "High" (oversampled).
void processorGrit50Mix50 (benchmark::State& state)
{
    TavroGlideProcessor p;
    bench::setParameter (p, "grit", 50);
    bench::setParameter (p, "mix", 50);
    bench::setParameter (p, gritQualityId, (float) state.range (0));
    const auto source = bench::noise (2, 48000);
    bench::runProcessor (state, p, source);
    state.SetLabel (state.range (0) == gritHigh ? "High" : "Draft");
}
} // namespace

BENCHMARK (processorAtDefaults);
BENCHMARK (processorGrit50Mix50)->Arg (gritDraft)->Arg (gritHigh);

namespace
{
// processBlock with live learning on (the harvester analyses a frame every 2048 samples) and off,
// at the same settings; the difference is what learning costs the audio thread.
void processorLearning (benchmark::State& state)
{
    const bool learning = state.range (0) != 0;
    TavroGlideProcessor p;
    bench::setParameter (p, "b2_on", 1);
    bench::setParameter (p, "b2_gain", 4);
    if (learning)
        p.learnState = learnStartRequested;
    const auto source = bench::noise (2, 48000);
    bench::runProcessor (state, p, source);
    state.SetLabel (learning ? "learning on" : "learning off");
}
} // namespace

BENCHMARK (processorLearning)->Arg (0)->Arg (1);
