// The band stage through processBlock, against a floor: a bare loop over the same number of
// double-precision transposed-direct-form sections on the same samples, so everything else the
// stage does (glides, detectors, envelopes, coefficient design, fades, routing) shows as a ratio.
#include "BenchSupport.h"

#include "dsp/BandFilterDesign.h"

namespace
{
// The benchmark cases. Each one is turned into parameter values by configure, and its name is
// reflected in the registered case names below.
enum class Setup
{
    allOff,
    oneStaticBell,
    staticBells,
    oneDynamicBell,
    dynamicBells,
    dynamicVowels,
    midBells
};

// allOff leaves every band at its default. The two "one" setups turn on band 0 alone at 1800 Hz.
// The other setups turn on all eight bands at the frequencies in the table. Gain alternates by
// index: even bands get +4 dB and odd bands get -3 dB.
void configure (TavroGlideProcessor& p, Setup setup)
{
    if (setup == Setup::allOff)
        return;
    // The table is only read when all eight bands are set, so b stays within 0 to 7.
    const float freqs[] = { 60, 150, 350, 800, 1800, 3500, 7000, 12000 };
    const bool one = setup == Setup::oneStaticBell || setup == Setup::oneDynamicBell;
    for (int b = 0; b < (one ? 1 : 8); ++b)
    {
        const auto id = [b] (const char* s) { return bandParameterId (b, s); };
        bench::setParameter (p, id ("on"), 1);
        bench::setParameter (p, id ("type"), setup == Setup::dynamicVowels ? (float) bandVowel : (float) bandBell);
        bench::setParameter (p, id ("freq"), one ? 1800.0f : freqs[b]);
        bench::setParameter (p, id ("gain"), b % 2 == 0 ? 4.0f : -3.0f);
        bench::setParameter (p, id ("q"), 1.2f);
        if (setup == Setup::dynamicBells || setup == Setup::dynamicVowels || setup == Setup::oneDynamicBell)
            bench::setParameter (p, id ("dyn"), -6);
        if (setup == Setup::midBells)
            bench::setParameter (p, id ("ms"), 1);
    }
}

// Noise whose level jumps by 18 dB every 100 ms, so the detectors keep the dynamics working.
juce::AudioBuffer<float> burstyNoise()
{
    // The buffer holds 96000 samples, which is two seconds at 48 kHz. Each run of 4800 samples
    // lasts 100 ms, and the factor 0.125 is about -18 dB. For example, samples 0 to 4799 peak near
    // 0.05, and samples 4800 to 9599 peak near 0.4.
    auto buffer = bench::noise (2, 96000, 0.4f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if ((i / 4800) % 2 == 0)
                buffer.setSample (c, i, buffer.getSample (c, i) * 0.125f);
    return buffer;
}

// Each run builds a fresh processor and configures it before runProcessor calls prepareToPlay on
// it.
void bandStage (benchmark::State& state, Setup setup)
{
    TavroGlideProcessor p;
    configure (p, setup);
    bench::runProcessor (state, p, burstyNoise());
}

/** The floor: sectionsPerChannel sections on each of two channels, per sample, nothing else. */
void sectionFloor (benchmark::State& state, int sectionsPerChannel)
{
    const auto source = burstyNoise();
    std::vector<BiquadCoefficients> coefficients;
    for (int s = 0; s < sectionsPerChannel; ++s)
        coefficients.push_back (designPeak (bench::sampleRate, 100.0 * (s + 1), 1.2, 3.0));
    // The state for channel c and section s sits at c * sectionsPerChannel + s. The vectors start
    // at zero.
    std::vector<double> z1 (2 * (size_t) sectionsPerChannel), z2 (2 * (size_t) sectionsPerChannel);
    juce::AudioBuffer<float> buffer (2, bench::blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, offset, bench::blockSize);
        for (int c = 0; c < 2; ++c)
        {
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < bench::blockSize; ++i)
            {
                float sample = x[i];
                for (int s = 0; s < sectionsPerChannel; ++s)
                {
                    const auto& k = coefficients[(size_t) s];
                    auto& a = z1[(size_t) (c * sectionsPerChannel + s)];
                    auto& b = z2[(size_t) (c * sectionsPerChannel + s)];
                    const double in = sample;
                    // This is the transposed direct form. The state is kept in double, and the
                    // sample is rounded to float between sections.
                    const double y = k.b0 * in + a;
                    a = k.b1 * in - k.a1 * y + b;
                    b = k.b2 * in - k.a2 * y;
                    sample = (float) y;
                }
                x[i] = sample;
            }
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        // The offset wraps modulo 95488, so a block never reads past the end. For example, 95232 +
        // 512 wraps to 256.
        offset = (offset + bench::blockSize) % (source.getNumSamples() - bench::blockSize);
    }
    bench::reportRealTime (state, bench::blockSize);
}
} // namespace

BENCHMARK_CAPTURE (bandStage, a_allOff, Setup::allOff);
BENCHMARK_CAPTURE (bandStage, b_oneStaticBell, Setup::oneStaticBell);
BENCHMARK_CAPTURE (bandStage, b_staticBells, Setup::staticBells);
// The letter prefixes tie each floor to the stage cases it is compared with: 8 sections for groups
// b, c and e, and 24 for group d.
BENCHMARK_CAPTURE (sectionFloor, b_c_e_floor_8sections, 8);
BENCHMARK_CAPTURE (bandStage, c_oneDynamicBell, Setup::oneDynamicBell);
BENCHMARK_CAPTURE (bandStage, c_dynamicBells, Setup::dynamicBells);
BENCHMARK_CAPTURE (bandStage, d_dynamicVowels, Setup::dynamicVowels);
BENCHMARK_CAPTURE (sectionFloor, d_floor_24sections, 24);
BENCHMARK_CAPTURE (bandStage, e_midBells, Setup::midBells);
