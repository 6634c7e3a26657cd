// The grit's "High" quality: oversampled saturation without inharmonic aliases, its latency and the
// dry path that follows it, and "Draft", the per-sample curve, unchanged.
#include "support/ProcessorHarness.h"

#include "dsp/CleanGrit.h"
#include "dsp/OutputStage.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr int fftOrder = 14;
constexpr int fftSize = 1 << fftOrder;

std::unique_ptr<TavroGlideProcessor> makeProcessor (double rate, int quality, float grit, float mix = 100.0f)
{
    auto p = std::make_unique<TavroGlideProcessor>();
    setParameter (*p, gritQualityId, (float) quality);
    setParameter (*p, "grit", grit);
    setParameter (*p, "mix", mix);
    p->prepareToPlay (rate, 512);
    return p;
}

/** The sine of whole-numbered bin `bin` of the transform at amplitude, on both channels, long enough
    for the processor to settle before the last fftSize samples. */
juce::AudioBuffer<float> binSine (int bin, float amplitude, int warmUp)
{
    juce::AudioBuffer<float> buffer (2, warmUp + fftSize);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The phase is taken modulo the period, in double, so the sine fits the block exactly.
        const double phase = 2.0 * juce::MathConstants<double>::pi * (double) ((long) bin * i % fftSize) / fftSize;
        const auto v = (float) (amplitude * std::sin (phase));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return buffer;
}

/** Power of every bin of channel 0's last fftSize samples, rectangular window. */
std::vector<double> spectrum (const juce::AudioBuffer<float>& buffer)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> data (2 * fftSize, 0.0f);
    const int offset = buffer.getNumSamples() - fftSize;
    for (int i = 0; i < fftSize; ++i)
        data[(size_t) i] = buffer.getSample (0, offset + i);
    fft.performRealOnlyForwardTransform (data.data(), true);
    std::vector<double> power (fftSize / 2 + 1);
    for (int k = 0; k <= fftSize / 2; ++k)
        power[(size_t) k] = std::norm (std::complex<double> (data[(size_t) (2 * k)], data[(size_t) (2 * k + 1)]));
    return power;
}

/** The strongest bin that is not a harmonic of `bin` (nor DC), in dB relative to the fundamental. */
double worstInharmonicDb (const std::vector<double>& power, int bin, int* where = nullptr)
{
    double worst = 0.0;
    for (int k = 1; k < (int) power.size(); ++k)
        if (k % bin != 0 && power[(size_t) k] > worst)
        {
            worst = power[(size_t) k];
            if (where != nullptr)
                *where = k;
        }
    return 10.0 * std::log10 (std::max (worst, 1.0e-30) / power[(size_t) bin]);
}

double renderWorstInharmonicDb (double rate, int quality, float grit, float levelDb, double hz, int* where = nullptr)
{
    auto p = makeProcessor (rate, quality, grit);
    const int bin = (int) std::lround (hz * fftSize / rate);
    auto buffer = binSine (bin, juce::Decibels::decibelsToGain (levelDb), 4096);
    processInBlocks (*p, buffer, 512);
    return worstInharmonicDb (spectrum (buffer), bin, where);
}
} // namespace

// A 7 kHz sine at -6 dBFS, and more frequencies and levels around it. Higher tones leave fewer
// harmonics below the high rate before they fold, so 11 kHz at full grit gets a looser limit.
TEST (CleanGrit, InharmonicComponentsStayBelowTheirLimitsAtThreeRates)
{
    struct Case
    {
        double hz;
        float levelDb, grit;
        double limitDb;
    };
    const Case cases[] = {
        { 7000, -6, 30, -80 }, { 7000, -6, 100, -70 }, { 7000, -6, 60, -70 },
        { 3000, -6, 100, -70 }, { 11000, -6, 30, -80 }, { 11000, -6, 100, -60 }, { 7000, 0, 30, -80 },
        { 7000, -18, 100, -70 },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz rate, " + juce::String (c.hz) + " Hz at " + juce::String (c.levelDb)
                          + " dBFS, grit " + juce::String (c.grit));
            int where = 0;
            const double high = renderWorstInharmonicDb (rate, gritHigh, c.grit, c.levelDb, c.hz, &where);
            EXPECT_LE (high, c.limitDb) << "strongest at " << where * rate / fftSize << " Hz";
        }
}

// The measurement sees aliasing where there is some: the per-sample curve folds its harmonics back.
TEST (CleanGrit, DraftStillShowsTheAliasesTheMeasurementLooksFor)
{
    EXPECT_GT (renderWorstInharmonicDb (48000, gritDraft, 100, -6, 7000), -40.0);
    EXPECT_GT (renderWorstInharmonicDb (48000, gritDraft, 30, -6, 7000), -50.0);
}

TEST (CleanGrit, DraftIsThePerSampleStageBitForBitWithoutLatency)
{
    auto p = makeProcessor (48000, gritDraft, 45, 70);
    EXPECT_EQ (p->getLatencySamples(), 0);
    auto input = makeNoise (2, 3000, 0.9f, 7);
    auto output = input;
    processInBlocks (*p, output, 512);

    OutputSmoothers smoothers;
    smoothers.prepare (48000, 0.45f, 0.7f, 1.0f);
    auto expected = input;
    for (int start = 0; start < expected.getNumSamples(); start += 512)
    {
        const int n = std::min (512, expected.getNumSamples() - start);
        smoothers.setTargets (0.45f, 0.7f, 1.0f);
        processOutputStage (smoothers, expected.getWritePointer (0, start), expected.getWritePointer (1, start),
                            input.getReadPointer (0, start), input.getReadPointer (1, start), n);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " sample " << i;
}

// In "High" with no grit the stage is the delayed blend of wet and dry, bit for bit, whatever the
// block sizes, while mix and gain rest or ramp, mono or stereo, and again once grit has been up and
// come back to rest: the shortcut taken while everything rests fully wet must continue the general
// path's delays exactly. Fully wet at rest, the blend uses the wet signal alone (w times gain).
TEST (CleanGrit, HighWithoutGritIsTheDelayedBlendBitForBit)
{
    struct Step
    {
        float grit, mix, gain;
        std::vector<int> blocks;
        bool compared;
    };
    const std::vector<Step> steps {
        { 0.0f, 1.0f, 1.0f, { 512, 37, 100, 300, 1, 256, 700 }, true },
        { 0.0f, 0.6f, 0.5f, { 512, 512, 512, 90, 512, 512 }, true }, // ramps, then rests
        { 0.0f, 1.0f, 1.25f, { 512, 512, 512, 512 }, true },
        { 0.5f, 1.0f, 1.25f, { 512, 512, 512, 512 }, false },         // through the filters
        { 0.0f, 0.8f, 1.25f, { 512, 512, 512, 512, 256, 512, 64 }, false },
        { 0.0f, 0.8f, 1.25f, { 512, 200, 512, 33 }, true },           // at rest again
    };
    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        CleanGrit grit;
        grit.prepare (48000);
        const int latency = grit.getLatency();
        OutputSmoothers smoothers, expectedRamps;
        smoothers.prepare (48000, 0.0f, 1.0f, 1.0f);
        expectedRamps.prepare (48000, 0.0f, 1.0f, 1.0f);

        int total = 0;
        for (const auto& step : steps)
            for (int n : step.blocks)
                total += n;
        const auto wet = makeNoise (2, total, 0.8f, 3);
        const auto dry = makeNoise (2, total, 0.8f, 4);
        const auto delayed = [latency] (const juce::AudioBuffer<float>& b, int c, int i)
        { return i >= latency ? b.getSample (c, i - latency) : 0.0f; };

        int at = 0, compared = 0;
        for (const auto& step : steps)
        {
            smoothers.setTargets (step.grit, step.mix, step.gain);
            expectedRamps.setTargets (step.grit, step.mix, step.gain);
            for (const int n : step.blocks)
            {
                juce::AudioBuffer<float> out (2, n);
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, 0, wet, c, at, n);
                grit.process (smoothers, out.getWritePointer (0), numChannels == 2 ? out.getWritePointer (1) : nullptr,
                              dry.getReadPointer (0, at), numChannels == 2 ? dry.getReadPointer (1, at) : nullptr, n);

                for (int start = 0; start < n; start += CleanGrit::chunkSize)
                {
                    const bool wetOnly = !expectedRamps.mixSmoothed.isSmoothing()
                                         && expectedRamps.mixSmoothed.getTargetValue() == 1.0f;
                    for (int i = start; i < std::min (n, start + CleanGrit::chunkSize); ++i)
                    {
                        expectedRamps.gritSmoothed.getNextValue();
                        const float m = expectedRamps.mixSmoothed.getNextValue();
                        const float o = expectedRamps.outGainSmoothed.getNextValue();
                        for (int c = 0; c < numChannels && step.compared; ++c)
                        {
                            const float w = delayed (wet, c, at + i);
                            const float d = delayed (dry, c, at + i);
                            // Where the target has a fused multiply-add the vector kernel uses it
                            // for the blend; at mix 1 both forms agree.
                            const float plain = wetOnly ? w * o : ((w - d) * m + d) * o;
                            const float fused = wetOnly ? w * o : std::fma (w - d, m, d) * o;
                            const float got = out.getSample (c, i);
                            ASSERT_TRUE (got == plain || got == fused)
                                << "channel " << c << " sample " << at + i << ": " << got << " for " << plain;
                            ++compared;
                        }
                    }
                }
                at += n;
            }
        }
        EXPECT_GT (compared, total / 2 * numChannels);
    }
}

// The oversampler cuts each call into segments that run side by side, each starting from the end
// of the one before: the result is the same whatever the block sizes, whole rows or not, at every
// rate's set of stages.
TEST (CleanGrit, HighIsTheSameWhateverTheBlockSizes)
{
    const std::vector<int> ragged { 7, 16, 33, 100, 1, 512, 48, 15, 300, 17, 64, 200 };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        int total = 0;
        for (const int n : ragged)
            total += n;
        const auto input = makeNoise (2, total, 0.8f, 5);
        const auto run = [&] (const std::vector<int>& blocks)
        {
            CleanGrit grit;
            grit.prepare (rate);
            OutputSmoothers smoothers;
            smoothers.prepare (rate, 0.7f, 1.0f, 1.0f); // fully wet: the blend rounds alike anywhere
            auto out = input;
            int at = 0;
            for (size_t b = 0; at < total; ++b)
            {
                const int n = std::min (blocks[b % blocks.size()], total - at);
                grit.process (smoothers, out.getWritePointer (0, at), out.getWritePointer (1, at),
                              input.getReadPointer (0, at), input.getReadPointer (1, at), n);
                at += n;
            }
            return out;
        };
        const auto whole = run ({ 512 });
        const auto cut = run (ragged);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (cut.getSample (c, i), whole.getSample (c, i)) << "channel " << c << " sample " << i;
        // And the curve did work on it: the output is not the input delayed.
        CleanGrit prepared;
        prepared.prepare (rate);
        const int latency = prepared.getLatency();
        double changed = 0.0;
        for (int i = latency; i < total; ++i)
            changed = std::max (changed, (double) std::abs (whole.getSample (0, i) - input.getSample (0, i - latency)));
        EXPECT_GT (changed, 0.05);
    }
}

// An impulse comes out where the reported latency says, on the wet path (oversampled at any grit,
// plain delay at grit 0) and on the dry one, as large as the per-sample curve makes it.
TEST (CleanGrit, ReportedLatencyIsTheDelayOfAnImpulse)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const float grit : { 0.0f, 20.0f })
            for (const float mix : { 100.0f, 0.0f })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, grit " + juce::String (grit) + ", mix " + juce::String (mix));
                const auto impulseResponse = [&] (int quality, int& latency)
                {
                    auto p = makeProcessor (rate, quality, grit, mix);
                    latency = p->getLatencySamples();
                    juce::AudioBuffer<float> buffer (2, 2048);
                    buffer.clear();
                    buffer.setSample (0, 300, 0.01f);
                    buffer.setSample (1, 300, 0.01f);
                    processInBlocks (*p, buffer, 256);
                    return buffer;
                };
                int latency = 0, draftLatency = 0;
                const auto high = impulseResponse (gritHigh, latency);
                const auto draft = impulseResponse (gritDraft, draftLatency);
                EXPECT_EQ (draftLatency, 0);
                EXPECT_GT (latency, 0);
                EXPECT_LT (latency, 200);
                int peak = 0;
                for (int i = 0; i < high.getNumSamples(); ++i)
                    if (std::abs (high.getSample (0, i)) > std::abs (high.getSample (0, peak)))
                        peak = i;
                EXPECT_EQ (peak, 300 + latency);
                // The filters keep the impulse's area (their gain at DC), though they spread it where
                // they cut above 20 kHz.
                double highArea = 0.0, draftArea = 0.0;
                for (int i = 0; i < high.getNumSamples(); ++i)
                {
                    highArea += high.getSample (0, i);
                    draftArea += draft.getSample (0, i);
                }
                EXPECT_NEAR (highArea, draftArea, 0.01 * draftArea);
            }
}

// With grit at 0 (a plain delay) and barely above it (through the filters), half wet and half dry
// give the input back, delayed, flat within 0.1 dB up to 20 kHz.
TEST (CleanGrit, HalfMixIsFlatToTwentyKilohertz)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const float grit : { 0.0f, 0.1f })
            for (const double hz : { 50.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, grit " + juce::String (grit) + ", tone " + juce::String (hz));
                auto p = makeProcessor (rate, gritHigh, grit, 50);
                const int bin = (int) std::lround (hz * fftSize / rate);
                auto buffer = binSine (bin, 0.01f, 4096);
                const auto input = spectrum (buffer);
                processInBlocks (*p, buffer, 512);
                const auto output = spectrum (buffer);
                const double db = 10.0 * std::log10 (output[(size_t) bin] / input[(size_t) bin]);
                EXPECT_NEAR (db, 0.0, 0.1);
            }
}

TEST (CleanGrit, NewInstancesStartInHighAndOldStatesLoadAsDraft)
{
    TavroGlideProcessor fresh;
    EXPECT_EQ ((int) getParameter (fresh, gritQualityId), gritHigh);
    EXPECT_EQ (fresh.apvts.getParameter (gritQualityId)->getCurrentValueAsText(), "High");

    // A state from before the parameter existed: the active and the other A/B state lack it.
    TavroGlideProcessor source;
    setParameter (source, "grit", 40);
    source.toggleAB();
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    ASSERT_TRUE (tree.isValid());
    for (auto parameters : tree)
        parameters.removeChild (parameters.getChildWithProperty ("id", juce::String (gritQualityId)), nullptr);
    juce::MemoryOutputStream old;
    tree.writeToStream (old);

    TavroGlideProcessor loaded;
    loaded.setStateInformation (old.getData(), (int) old.getDataSize());
    EXPECT_EQ ((int) getParameter (loaded, gritQualityId), gritDraft);
    EXPECT_FLOAT_EQ (getParameter (loaded, "grit"), 40.0f);
    loaded.toggleAB();
    EXPECT_EQ ((int) getParameter (loaded, gritQualityId), gritDraft);

    // A bare parameter tree without it, too.
    auto bare = tree.getChild (0).createCopy();
    juce::MemoryOutputStream bareBytes;
    bare.writeToStream (bareBytes);
    TavroGlideProcessor loadedBare;
    loadedBare.setStateInformation (bareBytes.getData(), (int) bareBytes.getDataSize());
    EXPECT_EQ ((int) getParameter (loadedBare, gritQualityId), gritDraft);

    // A state saved with it keeps it.
    juce::MemoryBlock current;
    fresh.getStateInformation (current);
    TavroGlideProcessor reloaded;
    setParameter (reloaded, gritQualityId, gritDraft);
    reloaded.setStateInformation (current.getData(), (int) current.getSize());
    EXPECT_EQ ((int) getParameter (reloaded, gritQualityId), gritHigh);
}

// Switching quality while playing changes the latency the processor reports (from the message
// thread) and keeps the output finite.
TEST (CleanGrit, SwitchingQualityWhilePlayingReportsTheNewLatency)
{
    auto p = makeProcessor (48000, gritDraft, 50);
    EXPECT_EQ (p->getLatencySamples(), 0);
    auto buffer = makeNoise (2, 512, 0.5f);
    process (*p, buffer);
    setParameter (*p, gritQualityId, gritHigh);
    process (*p, buffer);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_GT (p->getLatencySamples(), 0);
    setParameter (*p, gritQualityId, gritDraft);
    process (*p, buffer);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (p->getLatencySamples(), 0);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}
