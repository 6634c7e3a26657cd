/*
 * Implements the band-listen filter: design builds a band-pass with the makeup gain folded into b0
 * and b2, setTarget redesigns it only when the band changes, and process runs it per channel in
 * transposed direct form II while a linear mix ramps toward 1 or 0. prepare must run first, as it
 * sets rate and mixStep; reset and the faded-out path zero the filter states so the next band
 * starts from silence.
 */
#include "dsp/BandListen.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double audibleOctaves = 10.0; // 20 Hz .. 20 kHz
} // namespace

double BandListen::makeupGain (double q) noexcept
{
    // Bandwidth in octaves of a second-order band-pass of this q (between its -3 dB points).
    const double octaves = 2.0 / std::log (2.0) * std::asinh (1.0 / (2.0 * std::max (q, 0.05)));
    // For q = sqrt 2 the band spans about 1 octave, so gain = sqrt (10 / 1) ≈ 3.16, about +10 dB.
    const double gain = std::sqrt (audibleOctaves / std::max (octaves, 1.0e-3));
    // Bands wider than ten octaves would give less than 1, so they are never cut; the top is
    // 10^(18/20) ≈ 7.94.
    return std::clamp (gain, 1.0, std::pow (10.0, maxMakeupDb / 20.0));
}

BiquadCoefficients BandListen::design (double sampleRate, double frequency, double q) noexcept
{
    const double f = std::clamp (frequency, 10.0, 0.45 * sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    const double alpha = std::sin (w) / (2.0 * std::clamp (q, 0.05, 40.0));
    const double a0 = 1.0 + alpha;
    const double gain = makeupGain (q);

    BiquadCoefficients c;
    c.b0 = gain * alpha / a0;
    c.b1 = 0.0;
    c.b2 = -gain * alpha / a0;
    c.a1 = -2.0 * std::cos (w) / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

void BandListen::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // At 48 kHz the fade takes 480 samples, a step of 1/480; the max keeps the step at most 1.
    mixStep = 1.0 / std::max (1.0, fadeSeconds * rate);
    reset();
}

void BandListen::reset() noexcept
{
    listening = false;
    mix = 0.0;
    targetFrequency = targetQ = 0.0;
    for (auto& s : state)
        s = {};
}

void BandListen::setTarget (bool on, double frequency, double q) noexcept
{
    if (on && (!listening || frequency != targetFrequency || q != targetQ))
    {
        // A new band starts from silence in the filter, heard only as the fade brings it in.
        if (!listening && mix <= 0.0)
            for (auto& s : state)
                s = {};
        targetFrequency = frequency;
        targetQ = q;
        coefficients = design (rate, frequency, q);
    }
    listening = on;
}

void BandListen::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (!isActive())
        return;

    const int count = std::min (numChannels, maxChannels);
    const double target = listening ? 1.0 : 0.0;
    const auto& c = coefficients;
    double endMix = mix;
    for (int ch = 0; ch < count; ++ch)
    {
        auto* x = channels[ch];
        auto& [z1, z2] = state[(size_t) ch];
        // Every channel starts its ramp from the same mix, so all channels end at the same value.
        double m = mix;
        for (int i = 0; i < numSamples; ++i)
        {
            // Transposed direct form II.
            const double in = x[i];
            const double band = c.b0 * in + z1;
            z1 = c.b1 * in - c.a1 * band + z2;
            z2 = c.b2 * in - c.a2 * band;

            m = m < target ? std::min (target, m + mixStep) : std::max (target, m - mixStep);
            x[i] = (float) (in + m * (band - in));
        }
        endMix = m;
    }
    // With no channels nothing ramps, so the mix jumps to its target and isActive can turn false.
    if (count == 0)
        endMix = target;
    mix = endMix;
    if (!listening && mix <= 0.0)
        for (auto& s : state)
            s = {};
}
