// The band stage as the host hears it: through processBlock.
#include "dsp/BandEngine.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Used both to generate the test sine and to correlate against it, so both use the same phase
// constant.
constexpr double twoPi = 6.283185307179586;

/** Amplitude of the component at hz in x[start, start + length), by correlation over whole cycles. */
double amplitudeAt (const float* x, int length, double hz, double sampleRate)
{
    // Only whole cycles are summed, so the sine and cosine correlations cancel cleanly. With 24000
    // samples at 48 kHz, 1300 Hz gives 650 cycles and n = round(650 × 48000 / 1300) = 24000.
    const int cycles = (int) std::floor (length * hz / sampleRate);
    const int n = (int) std::lround (cycles * sampleRate / hz);
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i)
    {
        re += x[i] * std::cos (twoPi * hz * i / sampleRate);
        im += x[i] * std::sin (twoPi * hz * i / sampleRate);
    }
    // For a sinusoid of amplitude A the summed components reach A·n/2 in magnitude, so 2·|sum|/n
    // returns A.
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

/** Settles one band on a steady sine and returns the gain it applies, in dB. */
double measuredGainDb (int type, double hz, double sampleRate)
{
    // Band 3 is set up as a 1 kHz, +6 dB, Q 1 band of the given type, with draft grit.
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "b3_on", 1);
    setParameter (p, "b3_type", (float) type);
    setParameter (p, "b3_freq", 1000);
    setParameter (p, "b3_gain", 6);
    setParameter (p, "b3_q", 1.0f);
    p.prepareToPlay (sampleRate, 512);

    // The first 0.3 s lets the filter and its smoothing settle, and only the next 0.5 s is
    // measured: 14400 and 24000 samples at 48 kHz.
    const int settle = (int) (0.3 * sampleRate), measure = (int) (0.5 * sampleRate);
    juce::AudioBuffer<float> buffer (2, settle + measure);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto s = (float) (0.25 * std::sin (twoPi * hz * i / sampleRate));
        buffer.setSample (0, i, s);
        buffer.setSample (1, i, s);
    }
    processInBlocks (p, buffer, 512);
    // The input amplitude is 0.25, so the ratio to it, in dB, is the band's gain at hz.
    return 20.0 * std::log10 (amplitudeAt (buffer.getReadPointer (0, settle), measure, hz, sampleRate) / 0.25);
}
} // namespace

TEST (ProcessorBands, WhatIsHeardIsWhatIsDrawn)
{
    const double frequencies[] = { 30, 60, 120, 250, 500, 800, 1300, 2500, 4000, 6500, 10000, 16000 };
    for (int type = 0; type <= 6; ++type)
    {
        // The drawn curve comes from the same design call with the same settings as the band, so
        // the processor must match it within 0.05 dB at each of the 12 frequencies, for types 0 to
        // 6.
        const auto drawn = designBandFilter (type, 48000, 1000, 6, 1.0);
        for (const double hz : frequencies)
        {
            const double expected = cascadeMagnitudeDb (drawn, 48000, hz);
            EXPECT_NEAR (measuredGainDb (type, hz, 48000), expected, 0.05) << "type " << type << " at " << hz << " Hz";
        }
    }
}

TEST (ProcessorBands, SeventySampleBlockMatchesTheBandsRunOver32_32And6)
{
    // The same bands driven directly in sub-blocks of 32, 32 and 6 give the processor's output.
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "b2_on", 1);
    setParameter (p, "b2_type", bandBell);
    setParameter (p, "b2_freq", 700);
    setParameter (p, "b2_gain", 5);
    setParameter (p, "b2_q", 0.9f);
    setParameter (p, "b2_dyn", -8);
    p.prepareToPlay (44100, 512);

    // The same values the processor reads (its ranges snap what was set).
    std::array<float, 7> values;
    // Read back from the processor's raw values, so the direct run uses exactly the snapped
    // numbers.
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = p.apvts.getRawParameterValue (bandParameterId (2, bandParameterSuffixes[k]))->load();

    std::array<BandState, numBands> bands {};
    prepareBands (bands);
    std::array<BandValues, numBands> bandValues {}; // every other band off
    bandValues[2] = { values[0], values[1], values[2], values[3], values[4], values[5], values[6] };
    std::array<float, numBands> applied {};

    auto input = makeNoise (2, 70, 0.6f);
    auto viaProcessor = input;
    process (p, viaProcessor);

    const double smoothing = bandSmoothingFor (44100);
    const auto runSplit = [&] (std::initializer_list<std::pair<int, int>> split)
    {
        auto out = input;
        // Each split prepares the bands again, so every run starts from the same fresh state.
        prepareBands (bands);
        for (const auto& [start, length] : split)
            processBandSubBlock (bands, bandValues, 44100, smoothing, out.getWritePointer (0, start),
                                 out.getWritePointer (1, start), length, applied);
        return out;
    };

    // The split matters (the envelopes step once per sub-block), so an equal split shows.
    const auto otherSplit = runSplit ({ { 0, 35 }, { 35, 35 } });
    auto direct = runSplit ({ { 0, 32 }, { 32, 32 }, { 64, 6 } });
    bool splitShows = false;
    for (int i = 0; i < 70; ++i)
        splitShows = splitShows || otherSplit.getSample (0, i) != direct.getSample (0, i);
    EXPECT_TRUE (splitShows);

    // The output stage at mix 100 % and 0 dB still blends with the dry copy: ((y - d) * 1 + d) * 1.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 70; ++i)
        {
            const float d = input.getSample (c, i);
            // Exact equality: the processor's 70-sample block must match the direct 32, 32, 6 run
            // sample for sample.
            ASSERT_EQ (viaProcessor.getSample (c, i), ((direct.getSample (c, i) - d) * 1.0f + d) * 1.0f) << c << " " << i;
        }
    // The gain the processor reports for band 2 must be the same figure the direct run wrote.
    EXPECT_EQ (p.appliedGainDb[2].load(), applied[2]);
}

TEST (ProcessorBands, PowerOffFreezesTheBands)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "b1_on", 1);
    setParameter (p, "b1_gain", 9);
    p.prepareToPlay (44100, 256);
    setParameter (p, "power", 0);
    auto input = makeNoise (2, 256);
    auto buffer = input;
    process (p, buffer);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
    EXPECT_EQ (p.appliedGainDb[1].load(), 0.0f); // the band stage never ran
}

TEST (ProcessorBands, RecoversFromNonFiniteInputWithinOneSubBlock)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    // All eight bands are on with -10 dynamics, types cycling 0 to 6 and ms modes 0 to 2, plus
    // grit, so the bad samples pass through every kind of band.
    for (int b = 0; b < 8; ++b)
    {
        setParameter (p, bandParameterId (b, "on"), 1);
        setParameter (p, bandParameterId (b, "type"), (float) (b % 7));
        setParameter (p, bandParameterId (b, "gain"), 6);
        setParameter (p, bandParameterId (b, "dyn"), -10);
        setParameter (p, bandParameterId (b, "ms"), (float) (b % 3));
    }
    setParameter (p, "grit", 30);
    p.prepareToPlay (48000, 128);

    auto warm = makeNoise (2, 128 * 20);
    processInBlocks (p, warm, 128);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto poisoned = makeNoise (2, 128);
        // A NaN or infinity lands on each channel, with the opposite sign on the right.
        poisoned.setSample (0, 40, bad);
        poisoned.setSample (1, 41, -bad);
        process (p, poisoned);

        auto after = makeNoise (2, 128 * 4, 0.5f, 9);
        processInBlocks (p, after, 128);
        // The check starts at sample 32, so only the first 32 samples after the poisoned block may
        // still be non-finite.
        for (int c = 0; c < 2; ++c)
            for (int i = 32; i < after.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (after.getSample (c, i))) << "channel " << c << " sample " << i;
    }
}
