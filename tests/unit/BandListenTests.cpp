// Listening to one band: the band-pass heard in place of the full signal, level-matched, switched
// without a click.
#include "dsp/BandListen.h"
#include "processor/TavroGlideProcessor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double rate = 48000.0;

/** The band-pass of BandListen::design run over a signal from silence, in double precision. */
std::vector<double> bandPassed (const std::vector<float>& in, double frequency, double q)
{
    const auto c = BandListen::design (rate, frequency, q);
    std::vector<double> out (in.size());
    double z1 = 0.0, z2 = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const double y = c.b0 * in[i] + z1;
        z1 = c.b1 * in[i] - c.a1 * y + z2;
        z2 = c.b2 * in[i] - c.a2 * y;
        out[i] = y;
    }
    return out;
}

std::vector<float> noise (int n, unsigned seed)
{
    const auto buffer = makeNoise (1, n, 0.3f, seed);
    return {buffer.getReadPointer (0), buffer.getReadPointer (0) + n};
}
} // namespace

TEST (BandListen, OnceFadedInItIsTheBandPassRaisedByTheLevelMatch)
{
    const struct
    {
        double frequency, q;
    } bands[] = {{80.0, 0.7}, {1000.0, 2.0}, {6000.0, 8.0}};
    for (const auto& b : bands)
    {
        SCOPED_TRACE (b.frequency);
        BandListen listen;
        listen.prepare (rate);
        listen.setTarget (true, b.frequency, b.q);
        auto signal = noise (4800, 3);
        const auto expected = bandPassed (signal, b.frequency, b.q);
        float* channel = signal.data();
        for (int start = 0; start < 4800; start += 480)
        {
            float* block = channel + start;
            listen.process (&block, 1, 480);
        }
        // 10 ms of fade at 48 kHz: from sample 480 on, only the band-pass is heard.
        for (size_t i = 480; i < signal.size(); ++i)
            ASSERT_NEAR (signal[i], expected[i], 1e-5) << i;

        // The level match: the design's peak gain is the makeup, between 0 and the limit.
        const double makeup = BandListen::makeupGain (b.q);
        const auto c = BandListen::design (rate, b.frequency, b.q);
        const double w = 2.0 * 3.141592653589793 * b.frequency / rate;
        const std::complex<double> z = std::polar (1.0, -w);
        const auto h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
        EXPECT_NEAR (std::abs (h), makeup, 1e-6 * makeup);
        EXPECT_GE (makeup, 1.0);
        EXPECT_LE (makeup, std::pow (10.0, BandListen::maxMakeupDb / 20.0) + 1e-9);
    }
    // A wider band keeps more of the spectrum and needs less making up.
    EXPECT_LT (BandListen::makeupGain (0.7), BandListen::makeupGain (2.0));
}

TEST (BandListen, SwitchingOnAndOffNeverSteps)
{
    BandListen listen;
    listen.prepare (rate);
    // A 997 Hz tone at -20 dBFS: its own steps reach 2 pi f A / rate, about 0.013.
    std::vector<float> tone (9600);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * (float) std::sin (2.0 * 3.141592653589793 * 997.0 * (double) i / rate);
    const float ownStep = (float) (2.0 * 3.141592653589793 * 997.0 * 0.1 / rate);

    auto out = tone;
    for (int start = 0; start < 9600; start += 64)
    {
        // On at 1600 samples, off at 4800, on again for another band at 7000.
        if (start == 1600)
            listen.setTarget (true, 1000.0, 1.0);
        if (start == 4800)
            listen.setTarget (false, 0.0, 0.0);
        if (start == 7040)
            listen.setTarget (true, 3000.0, 4.0);
        float* block = out.data() + start;
        listen.process (&block, 1, 64);
    }
    const double makeup = BandListen::makeupGain (1.0);
    float largestStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
    EXPECT_LT (largestStep, ownStep * (float) makeup * 1.25f);
    // Off and settled, the signal is untouched.
    for (size_t i = 4800 + 600; i < 7040; ++i)
        ASSERT_EQ (out[i], tone[i]) << i;
    EXPECT_TRUE (listen.isActive());
}

TEST (BandListen, TheProcessorListensToTheBandItIsToldAndNeverSavesIt)
{
    TavroGlideProcessor p;
    p.prepareToPlay (rate, 512);
    setParameter (p, "b3_on", 1.0f);
    setParameter (p, "b3_freq", 2000.0f);
    setParameter (p, "b3_q", 3.0f);
    auto reference = makeNoise (2, 4800, 0.2f, 9);
    auto heard = reference;
    process (p, reference); // the full signal
    TavroGlideProcessor q;
    q.prepareToPlay (rate, 512);
    setParameter (q, "b3_on", 1.0f);
    setParameter (q, "b3_freq", 2000.0f);
    setParameter (q, "b3_q", 3.0f);
    q.listenBand = 3;
    process (q, heard);

    // After the fade, what is heard is the full signal band-passed at the band.
    std::vector<float> full (reference.getReadPointer (0), reference.getReadPointer (0) + 4800);
    const auto expected = bandPassed (full, 2000.0, 3.0);
    double error = 0.0, energy = 0.0;
    for (int i = 960; i < 4800; ++i)
    {
        error += std::pow (heard.getSample (0, i) - expected[(size_t) i], 2.0);
        energy += expected[(size_t) i] * expected[(size_t) i];
    }
    EXPECT_LT (error, energy * 1e-6);

    // Not a parameter, not in the state.
    juce::MemoryBlock state;
    q.getStateInformation (state);
    EXPECT_FALSE (state.toString().contains ("listen"));
    for (auto* parameter : q.getParameters())
        EXPECT_FALSE (parameter->getName (40).containsIgnoreCase ("listen"));
}
