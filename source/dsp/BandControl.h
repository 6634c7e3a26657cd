#pragma once

// A band's control from one sub-block to the next: reading its settings, switching it on and off,
// gliding frequency, gain and q, and bringing its sections to the design they ask for.

#include "dsp/BandDynamics.h"
#include "dsp/PeakDesignBatch.h"

#include <algorithm>

namespace bandengine
{
/** The parameters of one band, each read once per sub-block. */
struct BandSettings
{
    int type;
    double freq;
    double gain;
    double q;
    float dyn;
    int mode;
};

/** Returns the next value of a glide in the log domain (frequency, q). */
inline double glideGeometric (double current, double target, double k) noexcept
{
    if (current == target)
        return current;
    const double logCurrent = std::log (current);
    const double distance = std::log (target) - logCurrent;
    if (std::abs (distance) < arrivalDistance)
        return target;
    return std::exp (logCurrent + distance * k);
}

/** Returns the next value of a linear glide (gain in dB). */
inline double glideLinear (double current, double target, double k) noexcept
{
    const double distance = target - current;
    if (std::abs (distance) < arrivalDistance)
        return target;
    return current + distance * k;
}

/** Returns a positive, finite parameter value, or fallback for anything else. */
inline double positiveOr (float value, double fallback) noexcept
{
    return value > 0.0f && std::isfinite (value) ? static_cast<double> (value) : fallback;
}

inline double finiteOr (float value, double fallback) noexcept
{
    return std::isfinite (value) ? static_cast<double> (value) : fallback;
}

/** Returns a choice parameter truncated toward zero, or fallback for a value no choice can have. */
inline int choiceOr (float value, int fallback) noexcept
{
    return std::abs (value) < 1.0e6f ? static_cast<int> (value) : fallback;
}

/** Reads the band's parameters once; a value no parameter can hold falls back to the band's
    glided value (or no type, or the Stereo mode). */
inline BandSettings readSettings (const BandState& band, const BandValues& values, bool twoChannels) noexcept
{
    return { choiceOr (values.type, -1),
             positiveOr (values.freq, band.freqSmoothed),
             finiteOr (values.gain, band.gainSmoothed),
             positiveOr (values.q, band.qSmoothed),
             values.dyn,
             twoChannels ? choiceOr (values.ms, 0) : 0 };
}

/** Brings the band's sections to the design for its type, glided settings and gainDb, and returns the
    number of stages to run. A settled band reuses its coefficients; a band whose gain alone moved (its
    dynamics) reuses the gain-independent shape. Coefficients of stage s go into both channels of stage
    s without touching their states; stages beyond the design keep theirs. With a batch, peak stages
    (Bell, Vowel) are added to it instead, and are in place once the batch is designed. */
CONTROL_INLINE int updateCoefficients (BandState& band, int type, double sampleRate, double gainDb,
                                       PeakDesignBatch* batch = nullptr) noexcept
{
    BandDesignMemo& memo = band.memo;
    const bool sameShape = memo.type == type && memo.sampleRate == sampleRate &&
                           memo.frequency == band.freqSmoothed && memo.q == band.qSmoothed;
    if (sameShape && (!isGainType (type) || memo.gainDb == gainDb))
        return memo.numStages;

    if (!sameShape)
    {
        memo.shape = shapeBandFilter (type, sampleRate, band.freqSmoothed, band.qSmoothed);
        memo.type = type;
        memo.sampleRate = sampleRate;
        memo.frequency = band.freqSmoothed;
        memo.q = band.qSmoothed;
    }

    const BandFilterShape& shape = memo.shape;
    const bool peakStages = shape.type == bandBell || shape.type == bandVowel;
    if (batch != nullptr && peakStages && shape.numStages > 0 && std::isfinite (gainDb)
        && batch->hasRoomFor (shape.numStages))
    {
        for (int s = 0; s < shape.numStages; ++s)
        {
            const auto i = static_cast<size_t> (s);
            auto& stage = band.sections[i];
            batch->add (shape.cosW[i], shape.alpha[i], gainDb * shape.gainShare[i], &stage[0].coefficients,
                        &stage[1].coefficients);
        }
        memo.gainDb = gainDb;
        memo.numStages = shape.numStages;
        return shape.numStages;
    }

    const BiquadCascade cascade = designBandFilter (shape, gainDb);
    for (int s = 0; s < cascade.numStages; ++s)
        for (auto& section : band.sections[static_cast<size_t> (s)])
            section.coefficients = cascade.stages[static_cast<size_t> (s)];

    memo.gainDb = gainDb;
    memo.numStages = cascade.numStages;
    return cascade.numStages;
}

/** What the first half of a band's sub-block decided; the rest needs the detector's peak when the
    band is dynamic. */
struct BandPlan
{
    bool active = false; // false: faded out, the band leaves the audio alone
    int type = -1;
    int mode = 0;
    float fadeTarget = 0.0f;
    float amountDb = 0.0f;
    bool dynamic = false;
};

/** Reads the band's parameters, switches it on or skips it, glides its settings and readies its
    dynamics: everything of the sub-block that does not depend on the audio before the band. The
    plan is written in place (a returned copy costs a store-forwarding stall per band). */
CONTROL_INLINE void beginBand (BandState& band, const BandValues& values, SubBlockContext& ctx,
                               bool twoChannels, float& appliedGainDb, BandPlan& plan) noexcept
{
    const bool on = values.on > 0.5f;
    plan.active = false;
    plan.dynamic = false;

    if (!on && band.fade < fadeOffThreshold)
    {
        // Faded out: the band leaves the audio alone and reports its static gain.
        band.initialised = false;
        appliedGainDb = values.gain;
        return;
    }

    const BandSettings settings = readSettings (band, values, twoChannels);

    if (on && !band.initialised)
    {
        // Switched on from rest: start from silence with the glides at the parameters; the fade
        // carries on from where it is.
        clearFilterStates (band);
        band.freqSmoothed = settings.freq;
        band.gainSmoothed = settings.gain;
        band.qSmoothed = settings.q;
        restEnvelopes (band);
        band.initialised = true;
    }

    plan.active = true;
    plan.type = settings.type;
    plan.mode = settings.mode;
    plan.fadeTarget = on ? 1.0f : 0.0f;

    band.freqSmoothed = glideGeometric (band.freqSmoothed, settings.freq, ctx.smoothing);
    band.gainSmoothed = glideLinear (band.gainSmoothed, settings.gain, ctx.smoothing);
    band.qSmoothed = glideGeometric (band.qSmoothed, settings.q, ctx.smoothing);

    // Compared in float so that a "dyn" of exactly 0.05 (stored as 0.05f, a hair above 0.05) stays off.
    plan.amountDb = isGainType (settings.type) ? settings.dyn : 0.0f;
    plan.dynamic = std::abs (plan.amountDb) > minDynamicAmountDb;
    if (plan.dynamic)
    {
        prepareDynamics (band, settings.type, ctx);
    }
    else
    {
        band.dynDb *= dynamicDecayPerSubBlock;
        if (std::abs (band.dynDb) < arrivalDistance)
            band.dynDb = 0.0;
    }
}

/** Publishes the applied gain, designs the band's sections and steps its fade; returns the number of
    stages to run. fades is set to the per-sample fade values in fadeValues, or to nullptr when the
    band is settled fully on and needs no cross-fade. */
CONTROL_INLINE int finishBand (BandState& band, const BandPlan& plan, const SubBlockContext& ctx,
                               float& appliedGainDb, float* fadeValues, const float*& fades,
                               PeakDesignBatch* batch = nullptr) noexcept
{
    const double appliedDb = std::clamp (band.gainSmoothed + band.dynDb, -maxAppliedGainDb, maxAppliedGainDb);
    appliedGainDb = static_cast<float> (appliedDb);

    const int numStages = updateCoefficients (band, plan.type, ctx.sampleRate, appliedDb, batch);

    fades = nullptr;
    float fade = band.fade;
    if (!(fade == 1.0f && plan.fadeTarget == 1.0f))
    {
        for (int i = 0; i < ctx.numSamples; ++i)
        {
            fade += std::clamp (plan.fadeTarget - fade, -ctx.fadeStep, ctx.fadeStep);
            fadeValues[i] = fade;
        }
        fades = fadeValues;
    }
    band.fade = fade;
    return numStages;
}
} // namespace bandengine
