// Preparing the same processor again at another sample rate: everything that depends on the rate
// must follow the latest prepareToPlay, not the first one.
#include "dsp/BandEngine.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

/** The rates each test prepares one instance for, in this order: down and up again. */
constexpr double rateSequence[] = { 44100.0, 96000.0, 44100.0, 96000.0 };

juce::AudioBuffer<float> sine (int channels, int samples, double hz, double rate, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, (float) (amplitude * std::sin (twoPi * hz * i / rate)));
    return buffer;
}

/** Amplitude of the component at hz over whole cycles of x[0, length). */
double amplitudeAt (const float* x, int length, double hz, double rate)
{
    const int n = (int) std::lround (std::floor (length * hz / rate) * rate / hz);
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i)
    {
        re += x[i] * std::cos (twoPi * hz * i / rate);
        im += x[i] * std::sin (twoPi * hz * i / rate);
    }
    return 2.0 * std::sqrt (re * re + im * im) / n;
}
} // namespace

TEST (ProcessorRate, FilterResponseFollowsEachNewRate)
{
    // A Bell designed for 44.1 kHz but run at 96 kHz would sit at 2000 * 96 / 44.1 = 4354 Hz.
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "b3_on", 1);
    setParameter (p, "b3_type", bandBell);
    setParameter (p, "b3_freq", 2000);
    setParameter (p, "b3_gain", 9);
    setParameter (p, "b3_q", 2);

    for (const double probe : { 1000.0, 2000.0, 4300.0 })
        for (const double rate : rateSequence)
        {
            SCOPED_TRACE (juce::String (probe) + " Hz at " + juce::String (rate));
            p.prepareToPlay (rate, 512);
            const int settle = (int) (0.2 * rate), measure = (int) (0.2 * rate);
            auto buffer = sine (2, settle + measure, probe, rate, 0.25f);
            processInBlocks (p, buffer, 512);

            const auto design = designBandFilter (bandBell, rate, 2000.0, 9.0, 2.0);
            const double measured =
                20.0 * std::log10 (amplitudeAt (buffer.getReadPointer (1, settle), measure, probe, rate) / 0.25);
            EXPECT_NEAR (measured, cascadeMagnitudeDb (design, rate, probe), 0.05);
        }
}

TEST (ProcessorRate, GlidesAndRampsTakeTheirTimeAtEachNewRate)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "b3_type", bandBell);
    setParameter (p, "grit", 100); // makes wet and dry differ, so the mix ramp shows

    for (const double rate : rateSequence)
    {
        SCOPED_TRACE (rate);
        setParameter (p, "b3_on", 0);
        setParameter (p, "b3_gain", 0);
        setParameter (p, "mix", 100);
        p.prepareToPlay (rate, 4096);

        // The mix ramp: floor(0.03 rate) samples from 100 % to 0 %.
        setParameter (p, "mix", 0);
        const int rampLength = (int) std::floor (0.03 * rate);
        const float dry = 0.1f;
        const float wet = std::tanh (1.6f) / std::tanh (16.0f);
        juce::AudioBuffer<float> level (1, rampLength + 256);
        for (int i = 0; i < level.getNumSamples(); ++i)
            level.setSample (0, i, dry);
        process (p, level);
        for (int i = 0; i < level.getNumSamples(); ++i)
        {
            const float expectedMix = i < rampLength ? 1.0f - (float) (i + 1) / (float) rampLength : 0.0f;
            ASSERT_NEAR (level.getSample (0, i), (wet - dry) * expectedMix + dry, 5e-5f) << i; // float ramp steps add up
        }

        // The gain glide: a one-pole step of 1 - exp(-32 / (0.03 rate)) per 32-sample sub-block.
        setParameter (p, "b3_on", 1);
        juce::AudioBuffer<float> silence (2, 32);
        silence.clear();
        process (p, silence); // switches the band on, its glides at the parameters
        ASSERT_EQ (p.appliedGainDb[3].load(), 0.0f);
        setParameter (p, "b3_gain", 12);
        juce::AudioBuffer<float> quiet (2, 20 * 32);
        quiet.clear();
        process (p, quiet);
        const double step = 1.0 - std::exp (-32.0 / (0.03 * rate));
        EXPECT_NEAR (p.appliedGainDb[3].load(), 12.0 * (1.0 - std::pow (1.0 - step, 20)), 1e-4);
    }
}

TEST (ProcessorRate, BandFadesInOverEightMillisecondsAtEachNewRate)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "b5_type", bandBell);
    setParameter (p, "b5_freq", 2000);
    setParameter (p, "b5_gain", 12);
    setParameter (p, "b5_q", 1);

    for (const double rate : rateSequence)
    {
        SCOPED_TRACE (rate);
        setParameter (p, "b5_on", 0);
        p.prepareToPlay (rate, 4096); // every band at rest, faded out
        setParameter (p, "b5_on", 1);

        const int fadeLength = (int) std::ceil (0.008 * rate);
        const auto input = makeNoise (1, fadeLength + 512, 0.4f, 31);
        auto faded = input;
        process (p, faded);

        // The same band fully faded in from the first sample, run on its own at this rate.
        std::array<float, 7> values;
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = p.apvts.getRawParameterValue (bandParameterId (5, bandParameterSuffixes[k]))->load();
        std::array<BandValues, numBands> bandValues {}; // every other band off
        bandValues[5] = { values[0], values[1], values[2], values[3], values[4], values[5], values[6] };
        std::array<BandState, numBands> bands {};
        prepareBands (bands);
        bands[5].fade = 1.0f;
        std::array<float, numBands> applied {};
        auto filtered = input;
        processBandSubBlock (bands, bandValues, rate, bandSmoothingFor (rate), filtered.getWritePointer (0), nullptr,
                             filtered.getNumSamples(), applied);

        // The output moves linearly from the input to the filtered signal in 8 ms.
        const double step = 1.0 / (rate * 0.008);
        int compared = 0;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float x = input.getSample (0, i);
            const float difference = filtered.getSample (0, i) - x;
            if (std::abs (difference) < 0.02f)
                continue;
            ASSERT_NEAR ((faded.getSample (0, i) - x) / difference, std::min (1.0, (i + 1) * step), 1e-3) << i;
            ++compared;
        }
        EXPECT_GT (compared, fadeLength);
    }
}

TEST (ProcessorRate, PreparedAgainItSoundsExactlyLikeAFreshProcessor)
{
    // Dynamic bands in every mode, a Vowel, grit and a mix: detectors, envelopes, designs and
    // ramps all hold state that a new rate must replace.
    auto setUp = [] (TavroGlideProcessor& p)
    {
        setParameter (p, "b1_on", 1);
        setParameter (p, "b1_type", bandLowShelf);
        setParameter (p, "b1_freq", 180);
        setParameter (p, "b1_gain", 4);
        setParameter (p, "b1_dyn", -8);
        setParameter (p, "b2_on", 1);
        setParameter (p, "b2_type", bandBell);
        setParameter (p, "b2_freq", 1500);
        setParameter (p, "b2_gain", 6);
        setParameter (p, "b2_q", 1.5f);
        setParameter (p, "b2_dyn", -10);
        setParameter (p, "b2_ms", 1);
        setParameter (p, "b4_on", 1);
        setParameter (p, "b4_type", bandVowel);
        setParameter (p, "b4_freq", 900);
        setParameter (p, "b4_gain", 7);
        setParameter (p, "b4_dyn", 6);
        setParameter (p, "b5_on", 1);
        setParameter (p, "b5_type", bandHighShelf);
        setParameter (p, "b5_freq", 6000);
        setParameter (p, "b5_gain", -5);
        setParameter (p, "b5_dyn", 5);
        setParameter (p, "b5_ms", 2);
        setParameter (p, "grit", 25);
        setParameter (p, "mix", 80);
        setParameter (p, "out", -3);
    };

    /** Noise that jumps by 20 dB halfway, so the dynamics act. */
    const auto burst = [] (int samples, unsigned seed)
    {
        auto buffer = makeNoise (2, samples, 0.03f, seed);
        buffer.applyGain (samples / 2, samples - samples / 2, 10.0f);
        return buffer;
    };

    TavroGlideProcessor used;

    useDraftGrit (used);
    setUp (used);
    used.prepareToPlay (44100, 512);
    auto before = burst (44100, 5);
    processInBlocks (used, before, 512);

    for (const double rate : { 96000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        used.prepareToPlay (rate, 512);
        TavroGlideProcessor fresh;
        useDraftGrit (fresh);
        setUp (fresh);
        fresh.prepareToPlay (rate, 512);

        const auto input = burst ((int) rate, 6);
        auto a = input;
        auto b = input;
        processInBlocks (used, a, 512);
        processInBlocks (fresh, b, 512);

        int differing = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                differing += a.getSample (c, i) != b.getSample (c, i) ? 1 : 0;
        EXPECT_EQ (differing, 0);
        for (int band = 0; band < numBands; ++band)
            EXPECT_EQ (used.appliedGainDb[(size_t) band].load(), fresh.appliedGainDb[(size_t) band].load()) << band;
        EXPECT_EQ (used.currentSampleRate.load(), rate);
    }
}
