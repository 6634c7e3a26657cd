/*
 * Designs a dynamic band's detector band-pass and envelope times from its type and glided
 * settings, and runs that detector over a sub-block to find its peak; updateDetector runs before
 * runDetector so the peak comes from the current design.
 */
#include "dsp/BandDynamics.h"

namespace bandengine
{
namespace
{
constexpr double twoPi = 6.283185307179586;
} // namespace

void updateDetector (BandState& band, int type, double sampleRate) noexcept
{
    BandDesignMemo& memo = band.memo;
    // Skips the redesign while type, glided frequency, q and sample rate match those the memo
    // recorded.
    if (memo.detectorType == type && memo.detectorFrequency == band.freqSmoothed &&
        memo.detectorQ == band.qSmoothed && memo.detectorSampleRate == sampleRate)
        return;

    double centre = band.freqSmoothed;
    double quality = 0.8;
    switch (type)
    {
        case bandLowShelf:
            centre = 0.75 * band.freqSmoothed;
            break;
        case bandBell:
            quality = std::clamp (band.qSmoothed, 0.5, 6.0);
            break;
        case bandVowel:
            // The first formant's region under the formant scale of the Vowel design: 150..2400 Hz.
            centre = 600.0 * std::pow (2.0, std::log (band.qSmoothed / 0.05) / std::log (800.0) * 4.0 - 2.0);
            quality = 1.2;
            break;
        case bandHighShelf:
            centre = 1.25 * band.freqSmoothed;
            break;
        default:
            break;
    }

    // Keeps the centre between 25 Hz and the lower of 0.45 × sampleRate and 18 kHz; a 20 Hz low
    // shelf's 15 Hz centre becomes 25 Hz.
    const double fc = centre < 25.0 ? 25.0 : std::min ({centre, 0.45 * sampleRate, 18000.0});
    const double w = twoPi * fc / sampleRate;
    const double alpha = std::sin (w) / (2.0 * quality);
    const double a0 = 1.0 + alpha;
    band.detector.coefficients = {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0};

    // Lower bands get slower envelopes so that a cycle of the band does not read as a transient.
    memo.attackSeconds = std::clamp (900.0 / fc + 1.5, 2.0, 35.0) / 1000.0;
    // At fc = 1000 Hz attack is 2.4 ms and release 44 ms; at 25 Hz both clamp, to 35 ms and 300
    // ms.
    memo.releaseSeconds = std::clamp (9000.0 / fc + 35.0, 40.0, 300.0) / 1000.0;
    // Zero makes prepareDynamics recompute the envelope steps from these times for any nonzero
    // sub-block length.
    memo.envelopeSamples = 0;

    memo.detectorType = type;
    memo.detectorFrequency = band.freqSmoothed;
    memo.detectorQ = band.qSmoothed;
    memo.detectorSampleRate = sampleRate;
}

float runDetector (BiquadSection& detector, const float* left, const float* right, int n) noexcept
{
    // Sized to one sub-block, so n must not exceed bandSubBlockSize.
    float mono[bandSubBlockSize];
    const float* input = left;
    if (right != nullptr)
    {
        for (int i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;
        input = mono;
    }

    const BiquadCoefficients c = detector.coefficients;
    // State runs in double locals and is stored back after the loop, so the next sub-block
    // continues the filter.
    double z1 = detector.z1;
    double z2 = detector.z2;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double x = input[i];
        const double y = c.b0 * x + z1;
        z1 = z2 - c.a1 * y;
        z2 = c.b2 * x - c.a2 * y;
        const float magnitude = std::abs (static_cast<float> (y));
        if (magnitude > peak)
            peak = magnitude;
    }
    detector.z1 = z1;
    detector.z2 = z2;
    return peak;
}

} // namespace bandengine
