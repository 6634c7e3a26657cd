#pragma once

// A dynamic band's detector and envelopes: the band-pass that hears the band's region, the fast
// peak and slow average envelopes, and the gain offset they give.

#include "dsp/BandEngineCommon.h"

#include <algorithm>

namespace bandengine
{
/** Designs the detector band-pass (0 dB peak) and the envelope times for the band's type and glided
    settings, unless the memo shows they are unchanged. */
void updateDetector (BandState& band, int type, double sampleRate) noexcept;

/** Returns the largest magnitude, rounded to float, of the detector's output over the sub-block. The
    band-pass has b1 = 0, so z1 = z2 - a1 y is exactly b1 x - a1 y + z2 with one multiply fewer on the
    recursion. */
float runDetector (BiquadSection& detector, const float* left, const float* right, int n) noexcept;

/** Readies the detector and the envelope steps of a dynamic band for this sub-block; nothing here
    depends on the audio. */
CONTROL_INLINE void prepareDynamics (BandState& band, int type, SubBlockContext& ctx) noexcept
{
    updateDetector (band, type, ctx.sampleRate);
    BandDesignMemo& memo = band.memo;
    if (memo.envelopeSamples != ctx.numSamples)
    {
        memo.attackStep = 1.0 - std::exp (-ctx.seconds / memo.attackSeconds);
        memo.releaseStep = 1.0 - std::exp (-ctx.seconds / memo.releaseSeconds);
        memo.envelopeSamples = ctx.numSamples;
    }
    ctx.prepareSteps();
}

/** Advances the envelopes and the dynamic offset by one sub-block from the detector's peak, for a
    dynamic amount of amountDb. */
CONTROL_INLINE void applyDetectorPeak (BandState& band, double amountDb, double peak,
                                      const SubBlockContext& ctx) noexcept
{
    const BandDesignMemo& memo = band.memo;
    const double envelopeStep = peak > band.envFast ? memo.attackStep : memo.releaseStep;
    band.envFast += (peak - band.envFast) * envelopeStep;
    band.envSlow += (band.envFast - band.envSlow) * ctx.slowStep;
    band.envSlow = std::max (band.envSlow, minEnvSlow);

    // envSlow >= 0.002 (above -90 dBFS), so the level difference is the log of the envelopes' ratio.
    // The ratio's bounds are tested as products, so that the division waits for the one case that
    // needs it instead of delaying every decision.
    double target = 0.0;
    if (band.envFast > gateLevel)
    {
        double amount = 0.0;
        if (band.envFast >= fullRatio * band.envSlow)
            amount = 1.0;
        else if (band.envFast > onsetRatio * band.envSlow)
            amount = (20.0 * std::log10 (band.envFast / band.envSlow) - 3.0) / 9.0;
        target = amount * amountDb;
    }

    band.dynDb += (target - band.dynDb) * ctx.dynamicStep;
    if (std::abs (target - band.dynDb) < arrivalDistance)
        band.dynDb = target;

    clearIfNotFinite (band.detector);
    if (!std::isfinite (band.envFast) || !std::isfinite (band.envSlow) || !std::isfinite (band.dynDb))
        restEnvelopes (band);
}
} // namespace bandengine
