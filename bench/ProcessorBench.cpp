#include "BenchSupport.h"

namespace
{
void processorAtDefaults (benchmark::State& state)
{
    TavroGlideProcessor p;
    const auto source = bench::noise (2, 48000);
    bench::runProcessor (state, p, source);
}

void processorGrit50Mix50 (benchmark::State& state)
{
    TavroGlideProcessor p;
    bench::setParameter (p, "grit", 50);
    bench::setParameter (p, "mix", 50);
    const auto source = bench::noise (2, 48000);
    bench::runProcessor (state, p, source);
}
} // namespace

BENCHMARK (processorAtDefaults);
BENCHMARK (processorGrit50Mix50);
