/*
 * Times assist::computeReferenceMatch on pairs of long-term spectra built from seeded noise
 * filtered through chosen bands. colouredNoise builds each spectrum once, before the timed loop,
 * by filtering both channels band by band and feeding them to a SpectrumHarvester. Each case puts
 * a shared musical tilt at the front of both sides, so the match has to find only the bands that
 * differ.
 */
#include "BenchSupport.h"
#include "assist/ReferenceMatch.h"
#include "assist/SpectrumHarvester.h"
#include "dsp/BandFilterDesign.h"

#include <memory>

namespace
{
// One band to colour noise with: a band type code, its frequency, gain in dB and q, in the order
// designBandFilter takes them.
struct Eq
{
    int type;
    double hz, gainDb, q;
};

/** The long-term spectrum of seconds of stereo noise at rate through the given bands. */
assist::AssistSnapshot colouredNoise (double rate, double seconds, const std::vector<Eq>& colour, unsigned seed,
                                      float amplitude = 0.3f)
{
    // A fixed seed makes each spectrum the same on every run; the two channels draw in turn from
    // one generator, so they differ.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    const int samples = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (2, samples);
    for (int c = 0; c < 2; ++c)
    {
        auto* x = audio.getWritePointer (c);
        for (int i = 0; i < samples; ++i)
            x[i] = dist (rng);
        for (const auto& e : colour)
        {
            const auto cascade = designBandFilter (e.type, rate, e.hz, e.gainDb, e.q);
            for (int s = 0; s < cascade.numStages; ++s)
            {
                const auto& k = cascade.stages[(size_t) s];
                // Each stage starts from zero state and runs as a direct-form-I biquad in double;
                // its output is written back, so the next stage filters it.
                double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
                for (int i = 0; i < samples; ++i)
                {
                    const double in = x[i];
                    const double out = k.b0 * in + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
                    x2 = x1, x1 = in, y2 = y1, y1 = out;
                    x[i] = (float) out;
                }
            }
        }
    }
    auto harvester = std::make_unique<assist::SpectrumHarvester>();
    harvester->reset (rate);
    harvester->push (audio.getReadPointer (0), audio.getReadPointer (1), samples);
    return harvester->snapshot();
}

// A +9 dB low shelf at 250 Hz and a -9 dB high shelf at 3 kHz. withTilt puts them first in a
// colour, so track and reference both have them.
const std::vector<Eq> musicTilt{{bandLowShelf, 250.0, 9.0, 0.6}, {bandHighShelf, 3000.0, -9.0, 0.6}};

std::vector<Eq> withTilt (std::vector<Eq> colour)
{
    colour.insert (colour.begin(), musicTilt.begin(), musicTilt.end());
    return colour;
}

/** A pair whose difference takes every band the match has: two shelves, a high-pass and several
    bells, the reference at another sample rate. */
void matchToReferenceAt48kHzWithManyBands (benchmark::State& state)
{
    const auto track = colouredNoise (44100.0, 10.0, withTilt ({{bandBell, 700.0, 5.0, 2.0}}), 1);
    const auto reference = colouredNoise (48000.0, 10.0,
                                          withTilt ({{bandHighPass, 60.0, 0.0, 0.9},
                                                     {bandLowShelf, 120.0, -5.0, 0.7},
                                                     {bandBell, 300.0, 4.0, 1.2},
                                                     {bandBell, 1400.0, -6.0, 1.6},
                                                     {bandBell, 3500.0, 5.0, 2.5},
                                                     {bandBell, 7000.0, -4.0, 2.0},
                                                     {bandHighShelf, 10000.0, 4.0, 0.7}}),
                                          2);
    int moves = 0;
    for (auto _ : state)
    {
        auto result = assist::computeReferenceMatch (track, reference, 2);
        moves = result.moveCount;
        benchmark::DoNotOptimize (result.params.data());
    }
    // Only the move count of the last iteration is reported.
    state.counters["moves"] = moves;
}
BENCHMARK (matchToReferenceAt48kHzWithManyBands)->Unit (benchmark::kMillisecond);

/** A broad tilt against a reference 12 dB quieter: shelves and little else. */
void matchToQuieterReferenceWithATilt (benchmark::State& state)
{
    const auto track = colouredNoise (44100.0, 10.0, musicTilt, 3);
    const auto reference =
        colouredNoise (44100.0, 10.0, withTilt ({{bandHighShelf, 4000.0, 6.0, 0.7}}), 4, 0.3f * 0.251f);
    int moves = 0;
    for (auto _ : state)
    {
        auto result = assist::computeReferenceMatch (track, reference, 1);
        moves = result.moveCount;
        benchmark::DoNotOptimize (result.params.data());
    }
    state.counters["moves"] = moves;
}
BENCHMARK (matchToQuieterReferenceWithATilt)->Unit (benchmark::kMillisecond);
} // namespace
