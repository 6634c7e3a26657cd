#include "dsp/BandEngine.h"

#include "dsp/PeakDesignBatch.h"

#include <algorithm>
#include <cmath>

// A band's per-sub-block control functions go inline into the loops that call them eight times a
// step, where the compiler can interleave one band's work with the next band's.
#if defined(__GNUC__) || defined(__clang__)
#define CONTROL_INLINE __attribute__ ((always_inline)) inline
#else
#define CONTROL_INLINE inline
#endif

namespace
{
constexpr double twoPi = 6.283185307179586;

constexpr double restEnvFast = 0.0001;
constexpr double restEnvSlow = 0.001;
constexpr double minEnvSlow = 0.002;

constexpr double maxAppliedGainDb = 30.0;
constexpr double dynamicDecayPerSubBlock = 0.85;
constexpr float minDynamicAmountDb = 0.05f;
constexpr double fadeSeconds = 0.008;
constexpr float fadeOffThreshold = 0.001f;
constexpr float msScale = 0.70710677f;

constexpr double slowEnvelopeSeconds = 1.2;
constexpr double dynamicSmoothingSeconds = 0.015;

// Peak envelopes at or below -55 dBFS (10^(-55/20)) never move the gain.
constexpr double gateLevel = 0.0017782794100389228;
// The offset starts 3 dB (10^(3/20)) above the slow envelope and reaches the full amount at 12 dB
// (10^(12/20)); comparing ratios spares the logarithm outside that range.
constexpr double onsetRatio = 1.4125375446227544;
constexpr double fullRatio = 3.9810717055349722;

// A glide or offset closer than this to its target (in ln units for frequency and q, in dB for gains)
// has arrived: snapping it stops the per-sub-block logs and exps and lets the design memo match.
constexpr double arrivalDistance = 1.0e-9;

/** Values shared by all bands of one sub-block. */
struct SubBlockContext
{
    double sampleRate;
    double smoothing;
    int numSamples;
    double seconds;
    float fadeStep;

    // 1 - exp(-T / tau) of the slow envelope and the offset smoothing, computed when a band first needs them.
    bool stepsReady = false;
    double slowStep = 0.0;
    double dynamicStep = 0.0;

    void prepareSteps() noexcept
    {
        if (stepsReady)
            return;
        slowStep = 1.0 - std::exp (-seconds / slowEnvelopeSeconds);
        dynamicStep = 1.0 - std::exp (-seconds / dynamicSmoothingSeconds);
        stepsReady = true;
    }
};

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

float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

bool isFinite (const BiquadSection& section) noexcept
{
    return std::isfinite (section.z1) && std::isfinite (section.z2);
}

/** A section that went non-finite (a NaN or infinite sample passed through) would stay so for good;
    restarting it from silence lets the band recover as soon as the input is finite again. */
void clearIfNotFinite (BiquadSection& section) noexcept
{
    if (!isFinite (section))
    {
        section.z1 = 0.0;
        section.z2 = 0.0;
    }
}

void clearFilterStates (BandState& band) noexcept
{
    for (auto& stage : band.sections)
        for (auto& section : stage)
        {
            section.z1 = 0.0;
            section.z2 = 0.0;
        }
    band.detector.z1 = 0.0;
    band.detector.z2 = 0.0;
}

void restEnvelopes (BandState& band) noexcept
{
    band.envFast = restEnvFast;
    band.envSlow = restEnvSlow;
    band.dynDb = 0.0;
}

/** Returns the next value of a glide in the log domain (frequency, q). */
double glideGeometric (double current, double target, double k) noexcept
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
double glideLinear (double current, double target, double k) noexcept
{
    const double distance = target - current;
    if (std::abs (distance) < arrivalDistance)
        return target;
    return current + distance * k;
}

/** Returns a positive, finite parameter value, or fallback for anything else. */
double positiveOr (float value, double fallback) noexcept
{
    return value > 0.0f && std::isfinite (value) ? static_cast<double> (value) : fallback;
}

double finiteOr (float value, double fallback) noexcept
{
    return std::isfinite (value) ? static_cast<double> (value) : fallback;
}

/** Returns a choice parameter truncated toward zero, or fallback for a value no choice can have. */
int choiceOr (float value, int fallback) noexcept
{
    return std::abs (value) < 1.0e6f ? static_cast<int> (value) : fallback;
}

/** Reads the band's parameters once; a value no parameter can hold falls back to the band's
    glided value (or no type, or the Stereo mode). */
BandSettings readSettings (const BandState& band, const BandParameterPointers& params, bool twoChannels) noexcept
{
    return { choiceOr (load (params.type), -1),
             positiveOr (load (params.freq), band.freqSmoothed),
             finiteOr (load (params.gain), band.gainSmoothed),
             positiveOr (load (params.q), band.qSmoothed),
             load (params.dyn),
             twoChannels ? choiceOr (load (params.ms), 0) : 0 };
}

/** Designs the detector band-pass (0 dB peak) and the envelope times for the band's type and glided
    settings, unless the memo shows they are unchanged. */
void updateDetector (BandState& band, int type, double sampleRate) noexcept
{
    BandDesignMemo& memo = band.memo;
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

    const double fc = centre < 25.0 ? 25.0 : std::min ({centre, 0.45 * sampleRate, 18000.0});
    const double w = twoPi * fc / sampleRate;
    const double alpha = std::sin (w) / (2.0 * quality);
    const double a0 = 1.0 + alpha;
    band.detector.coefficients = {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0};

    // Lower bands get slower envelopes so that a cycle of the band does not read as a transient.
    memo.attackSeconds = std::clamp (900.0 / fc + 1.5, 2.0, 35.0) / 1000.0;
    memo.releaseSeconds = std::clamp (9000.0 / fc + 35.0, 40.0, 300.0) / 1000.0;
    memo.envelopeSamples = 0;

    memo.detectorType = type;
    memo.detectorFrequency = band.freqSmoothed;
    memo.detectorQ = band.qSmoothed;
    memo.detectorSampleRate = sampleRate;
}

/** Returns the largest magnitude, rounded to float, of the detector's output over the sub-block. The
    band-pass has b1 = 0, so z1 = z2 - a1 y is exactly b1 x - a1 y + z2 with one multiply fewer on the
    recursion. */
float runDetector (BiquadSection& detector, const float* left, const float* right, int n) noexcept
{
    float mono[bandSubBlockSize];
    const float* input = left;
    if (right != nullptr)
    {
        for (int i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;
        input = mono;
    }

    const BiquadCoefficients c = detector.coefficients;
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

void runSection (BiquadSection& section, float* samples, int n) noexcept
{
    const BiquadCoefficients c = section.coefficients;
    double z1 = section.z1;
    double z2 = section.z2;
    for (int i = 0; i < n; ++i)
    {
        const double x = samples[i];
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        samples[i] = static_cast<float> (y);
    }
    section.z1 = z1;
    section.z2 = z2;
}

/** Runs two independent sections (left and right) in one loop so their recurrences overlap. */
void runSectionPair (BiquadSection& sectionA, float* a, BiquadSection& sectionB, float* b, int n) noexcept
{
    const BiquadCoefficients ca = sectionA.coefficients;
    const BiquadCoefficients cb = sectionB.coefficients;
    double za1 = sectionA.z1;
    double za2 = sectionA.z2;
    double zb1 = sectionB.z1;
    double zb2 = sectionB.z2;
    for (int i = 0; i < n; ++i)
    {
        const double xa = a[i];
        const double xb = b[i];
        const double ya = ca.b0 * xa + za1;
        const double yb = cb.b0 * xb + zb1;
        za1 = ca.b1 * xa - ca.a1 * ya + za2;
        zb1 = cb.b1 * xb - cb.a1 * yb + zb2;
        za2 = ca.b2 * xa - ca.a2 * ya;
        zb2 = cb.b2 * xb - cb.a2 * yb;
        a[i] = static_cast<float> (ya);
        b[i] = static_cast<float> (yb);
    }
    sectionA.z1 = za1;
    sectionA.z2 = za2;
    sectionB.z1 = zb1;
    sectionB.z2 = zb2;
}

/** Cross-fades samples toward wet with the per-sample fades; fades == nullptr means fully filtered. */
void blend (float* samples, const float* wet, const float* fades, int n) noexcept
{
    if (fades == nullptr)
    {
        std::copy (wet, wet + n, samples);
        return;
    }
    for (int i = 0; i < n; ++i)
        samples[i] = samples[i] + (wet[i] - samples[i]) * fades[i];
}

/** Filters the sub-block through the band's first numStages stages in the given channel mode and
    cross-fades it with the unfiltered signal. */
void filterBand (BandState& band, int numStages, int mode, const float* fades, float* left, float* right,
                 int n) noexcept
{
    auto& sections = band.sections;

    if (mode != 0 && right != nullptr)
    {
        float mid[bandSubBlockSize];
        float side[bandSubBlockSize];
        for (int i = 0; i < n; ++i)
        {
            mid[i] = (left[i] + right[i]) * msScale;
            side[i] = (left[i] - right[i]) * msScale;
        }
        float* filtered = mode == 1 ? mid : side;
        for (int s = 0; s < numStages; ++s)
            runSection (sections[static_cast<size_t> (s)][0], filtered, n);

        float wetLeft[bandSubBlockSize];
        float wetRight[bandSubBlockSize];
        for (int i = 0; i < n; ++i)
        {
            wetLeft[i] = (mid[i] + side[i]) * msScale;
            wetRight[i] = (mid[i] - side[i]) * msScale;
        }
        blend (left, wetLeft, fades, n);
        blend (right, wetRight, fades, n);

        for (int s = 0; s < numStages; ++s)
            clearIfNotFinite (sections[static_cast<size_t> (s)][0]);
        return;
    }

    float wetLeft[bandSubBlockSize];
    std::copy (left, left + n, wetLeft);
    if (right == nullptr)
    {
        for (int s = 0; s < numStages; ++s)
            runSection (sections[static_cast<size_t> (s)][0], wetLeft, n);
        blend (left, wetLeft, fades, n);
        for (int s = 0; s < numStages; ++s)
            clearIfNotFinite (sections[static_cast<size_t> (s)][0]);
        return;
    }

    float wetRight[bandSubBlockSize];
    std::copy (right, right + n, wetRight);
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = sections[static_cast<size_t> (s)];
        runSectionPair (stage[0], wetLeft, stage[1], wetRight, n);
    }
    blend (left, wetLeft, fades, n);
    blend (right, wetRight, fades, n);
    for (int s = 0; s < numStages; ++s)
        for (auto& section : sections[static_cast<size_t> (s)])
            clearIfNotFinite (section);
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
CONTROL_INLINE void beginBand (BandState& band, const BandParameterPointers& params, SubBlockContext& ctx,
                               bool twoChannels, std::atomic<float>& appliedGainDb, BandPlan& plan) noexcept
{
    const bool on = load (params.on) > 0.5f;
    plan.active = false;
    plan.dynamic = false;

    if (!on && band.fade < fadeOffThreshold)
    {
        // Faded out: the band leaves the audio alone and reports its static gain.
        band.initialised = false;
        appliedGainDb.store (load (params.gain), std::memory_order_relaxed);
        return;
    }

    const BandSettings settings = readSettings (band, params, twoChannels);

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
                               std::atomic<float>& appliedGainDb, float* fadeValues, const float*& fades,
                               PeakDesignBatch* batch = nullptr) noexcept
{
    const double appliedDb = std::clamp (band.gainSmoothed + band.dynDb, -maxAppliedGainDb, maxAppliedGainDb);
    appliedGainDb.store (static_cast<float> (appliedDb), std::memory_order_relaxed);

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

/** The reference order: the band's detector, design and sections, each over the whole sub-block. */
void processBandReference (BandState& band, const BandParameterPointers& params, SubBlockContext& ctx, float* left,
                           float* right, std::atomic<float>& appliedGainDb) noexcept
{
    BandPlan plan;
    beginBand (band, params, ctx, right != nullptr, appliedGainDb, plan);
    if (!plan.active)
        return;

    if (plan.dynamic)
        applyDetectorPeak (band, plan.amountDb, runDetector (band.detector, left, right, ctx.numSamples), ctx);

    float fadeValues[bandSubBlockSize];
    const float* fades = nullptr;
    const int numStages = finishBand (band, plan, ctx, appliedGainDb, fadeValues, fades);

    // Without stages the band passes audio unchanged, so there is nothing to filter or blend.
    if (numStages > 0)
        filterBand (band, numStages, plan.mode, fades, left, right, ctx.numSamples);
}

BandRouting routingFor (int mode, bool twoChannels) noexcept
{
    if (!twoChannels)
        return BandRouting::mono;
    if (mode == 0)
        return BandRouting::stereo;
    return mode == 1 ? BandRouting::mid : BandRouting::side;
}

/** The vector order, with the same result: the sub-block lives as interleaved frames, each band runs
    both channels at once, and a dynamic band's detector runs inside the previous band's loop on its
    output (which is exactly what that detector hears), so that its peak is known before the band is
    designed. */
void processSubBlockVector (std::array<BandState, numBands>& bands,
                            const std::array<BandParameterPointers, numBands>& params, SubBlockContext& ctx,
                            float* left, float* right, std::array<std::atomic<float>, numBands>& appliedGainDb) noexcept
{
    const int n = ctx.numSamples;
    const bool twoChannels = right != nullptr;

    // Interleaved when the first band or detector needs the audio, so that bands at rest cost nothing.
    float frames[2 * bandSubBlockSize];
    bool interleaved = false;
    const auto interleave = [&]
    {
        if (interleaved)
            return;
        for (int i = 0; i < n; ++i)
        {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = twoChannels ? right[i] : 0.0f;
        }
        interleaved = true;
    };

    std::array<BandPlan, numBands> plans;
    beginBand (bands[0], params[0], ctx, twoChannels, appliedGainDb[0], plans[0]);
    if (plans[0].dynamic)
    {
        interleave();
        BandKernelJob job;
        job.frames = frames;
        job.numSamples = n;
        job.detector = &bands[0].detector;
        job.detectorHearsBothChannels = twoChannels;
        runBandKernel (job);
        applyDetectorPeak (bands[0], plans[0].amountDb, job.detectorPeak, ctx);
    }

    for (size_t j = 0; j < bands.size(); ++j)
    {
        BandState& band = bands[j];
        const BandPlan& plan = plans[j];

        float fadeValues[bandSubBlockSize];
        const float* fades = nullptr;
        const int numStages = plan.active ? finishBand (band, plan, ctx, appliedGainDb[j], fadeValues, fades) : 0;

        const size_t next = j + 1;
        bool nextDynamic = false;
        if (next < bands.size())
        {
            beginBand (bands[next], params[next], ctx, twoChannels, appliedGainDb[next], plans[next]);
            nextDynamic = plans[next].dynamic;
        }
        if (numStages == 0 && !nextDynamic)
            continue;

        interleave();
        BandKernelJob job;
        job.frames = frames;
        job.numSamples = n;
        job.numStages = numStages;
        job.routing = routingFor (plan.mode, twoChannels);
        for (int s = 0; s < numStages; ++s)
        {
            job.channel0[s] = &band.sections[static_cast<size_t> (s)][0];
            job.channel1[s] = &band.sections[static_cast<size_t> (s)][1];
        }
        job.fades = fades;
        job.detector = nextDynamic ? &bands[next].detector : nullptr;
        job.detectorHearsBothChannels = twoChannels;
        runBandKernel (job);

        if (nextDynamic)
            applyDetectorPeak (bands[next], plans[next].amountDb, job.detectorPeak, ctx);

        for (int s = 0; s < numStages; ++s)
        {
            auto& stage = band.sections[static_cast<size_t> (s)];
            clearIfNotFinite (stage[0]);
            if (job.routing == BandRouting::stereo)
                clearIfNotFinite (stage[1]);
        }
    }

    if (!interleaved)
        return;
    for (int i = 0; i < n; ++i)
    {
        left[i] = frames[2 * i];
        if (twoChannels)
            right[i] = frames[2 * i + 1];
    }
}

constexpr int maxWavefrontSubBlocks = 16;
// Empty columns on both sides of the sub-blocks: a register's lanes can reach seven columns past
// either end while the wavefront fills and drains.
constexpr int wavefrontPad = numBands - 1;
static_assert (numBands == wavefrontBands && bandSubBlockSize == wavefrontMaxRows);

/** True when a band is on or still fading out; with every band at rest the wavefront has nothing to do. */
bool anyBandAwake (const std::array<BandState, numBands>& bands,
                   const std::array<BandParameterPointers, numBands>& params) noexcept
{
    for (size_t j = 0; j < bands.size(); ++j)
        if (load (params[j].on) > 0.5f || bands[j].fade >= fadeOffThreshold)
            return true;
    return false;
}

/** Points a lane (of a wavefront step or a settled run) at the band's sections for its channel mode. */
template <typename Lane>
void routeSections (Lane& lane, BandState& band, int numStages, int mode, bool twoChannels) noexcept
{
    const BandRouting routing = routingFor (mode, twoChannels);
    lane.numStages = numStages;
    lane.midSide = routing == BandRouting::mid || routing == BandRouting::side;
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = band.sections[static_cast<size_t> (s)];
        lane.sections[s][0] = routing == BandRouting::side ? nullptr : &stage[0];
        lane.sections[s][1] = routing == BandRouting::stereo ? &stage[1]
                              : routing == BandRouting::side ? &stage[0]
                                                             : nullptr;
    }
}

/** Restarts the sections of a lane (of a wavefront step or a settled run) that a non-finite sample
    left non-finite. */
template <typename Lane>
void clearNonFiniteSections (const Lane& lane) noexcept
{
    for (int s = 0; s < lane.numStages; ++s)
        for (BiquadSection* section : lane.sections[s])
            if (section != nullptr)
                clearIfNotFinite (*section);
}

void setLane (WavefrontBand& lane, BandState& band, int numStages, int mode, bool twoChannels,
              const float* fades) noexcept
{
    routeSections (lane, band, numStages, mode, twoChannels);
    lane.filters = numStages > 0;
    lane.fades = fades;
}

/** True when a sub-block would change nothing in the band but its filter states: the band is at
    rest, or on and fully faded in with its glides arrived, no dynamic offset left or coming, and
    its sections designed for exactly these settings. Then any number of sub-blocks is one run of
    fixed sections; lane and appliedDb are set for it. Reads the parameters once and changes nothing. */
bool settledLane (BandState& band, const BandParameterPointers& params, double sampleRate, bool twoChannels,
                  SettledBand& lane, float& appliedDb) noexcept
{
    lane = SettledBand{};
    if (load (params.on) <= 0.5f)
    {
        appliedDb = load (params.gain);
        return band.fade < fadeOffThreshold;
    }
    if (!band.initialised || band.fade != 1.0f || band.dynDb != 0.0)
        return false;

    const BandSettings settings = readSettings (band, params, twoChannels);
    if (settings.freq != band.freqSmoothed || settings.gain != band.gainSmoothed || settings.q != band.qSmoothed)
        return false;
    if (isGainType (settings.type) && std::abs (settings.dyn) > minDynamicAmountDb)
        return false;

    const double applied = std::clamp (band.gainSmoothed, -maxAppliedGainDb, maxAppliedGainDb);
    const BandDesignMemo& memo = band.memo;
    if (memo.type != settings.type || memo.sampleRate != sampleRate || memo.frequency != band.freqSmoothed
        || memo.q != band.qSmoothed || (isGainType (settings.type) && memo.gainDb != applied))
        return false;

    routeSections (lane, band, memo.numStages, settings.mode, twoChannels);
    appliedDb = static_cast<float> (applied);
    return true;
}

/** Runs numSamples (1..settledMaxSamples) through the bands in one settled run when every band is
    settled, with the result of the sub-block order, and returns true; returns false, having changed
    nothing, when some band is not. */
bool processSettled (std::array<BandState, numBands>& bands, const std::array<BandParameterPointers, numBands>& params,
                     double sampleRate, float* left, float* right, int numSamples,
                     std::array<std::atomic<float>, numBands>& appliedGainDb) noexcept
{
    const bool twoChannels = right != nullptr;
    SettledBandsJob job;
    std::array<float, numBands> applied;
    for (size_t j = 0; j < bands.size(); ++j)
        if (!settledLane (bands[j], params[j], sampleRate, twoChannels, job.bands[j], applied[j]))
            return false;

    bool anyStages = false;
    for (size_t j = 0; j < bands.size(); ++j)
    {
        appliedGainDb[j].store (applied[j], std::memory_order_relaxed);
        if (load (params[j].on) <= 0.5f)
            bands[j].initialised = false;
        anyStages = anyStages || job.bands[j].numStages > 0;
    }
    if (!anyStages)
        return true;

    job.left = left;
    job.right = right;
    job.numSamples = numSamples;
    runSettledBands (job);
    for (const SettledBand& lane : job.bands)
        clearNonFiniteSections (lane);
    return true;
}

/** Runs numSubBlocks (2..16) whole sub-blocks as a wavefront: in step t band b works on sub-block
    t - b, which band b - 1 finished in step t - 1, so the bands of a step are independent and the
    kernel runs them side by side. Each band still takes its sub-blocks in order with the same
    decisions as the sub-block order; a dynamic band's detector runs in the step before, on the
    previous band's output, and band 0's on the input column it takes next. */
void processWavefront (std::array<BandState, numBands>& bands,
                       const std::array<BandParameterPointers, numBands>& params, SubBlockContext& ctx,
                       float* left, float* right, int numSubBlocks,
                       std::array<std::atomic<float>, numBands>& appliedGainDb) noexcept
{
    constexpr int n = bandSubBlockSize;
    const bool twoChannels = right != nullptr;
    const int stride = 2 * (numSubBlocks + 2 * wavefrontPad);

    // Row i holds sample i of every sub-block as (left, right) pairs, sub-block j in column j + pad.
    alignas (64) float frames[n * 2 * (maxWavefrontSubBlocks + 2 * wavefrontPad)];
    for (int i = 0; i < n; ++i)
    {
        float* row = frames + i * stride;
        std::fill (row, row + 2 * wavefrontPad, 0.0f);
        std::fill (row + 2 * (numSubBlocks + wavefrontPad), row + stride, 0.0f);
    }
    loadWavefrontColumns (left, right, numSubBlocks, frames + 2 * wavefrontPad, stride);

    std::array<BandPlan, numBands> plans; // band b's plan for the sub-block it works on next

    // Band 0's first sub-block is planned here; its detector hears the input directly.
    beginBand (bands[0], params[0], ctx, twoChannels, appliedGainDb[0], plans[0]);
    if (plans[0].dynamic)
        applyDetectorPeak (bands[0], plans[0].amountDb, runDetector (bands[0].detector, left, right, n), ctx);
    // The gain designs of a step's bands, made together before the step runs.
    PeakDesignBatch batch;
    float fadeValues[numBands][bandSubBlockSize];
    const int numSteps = numSubBlocks + numBands - 1;
    BandWavefrontStep step;
    step.rowStride = stride;
    step.numSamples = n;
    step.detectorHearsBothChannels = twoChannels;
    for (int t = 0; t < numSteps; ++t)
    {
        // One step description reused: a lane keeps its section pointers, which are only read
        // for the stages it runs, and the rest is reset.
        step.band0Frames = frames + 2 * (t + wavefrontPad);
        step.leadingDetector = nullptr;
        for (WavefrontBand& lane : step.bands)
        {
            lane.filters = false;
            lane.numStages = 0;
            lane.fades = nullptr;
            lane.midSide = false;
            lane.detector = nullptr;
        }

        // From the last band down, so that a band finishes its sub-block before the band below
        // begins its next one for it.
        const int lowest = std::max (0, t - numSubBlocks + 1);
        const int highest = std::min (numBands - 1, t);
        bool anyWork = false;
        for (int b = highest; b >= lowest; --b)
        {
            BandState& band = bands[static_cast<size_t> (b)];
            WavefrontBand& lane = step.bands[b];
            const BandPlan& plan = plans[static_cast<size_t> (b)];
            const float* fades = nullptr;
            const int numStages = plan.active ? finishBand (band, plan, ctx, appliedGainDb[static_cast<size_t> (b)],
                                                            fadeValues[b], fades, &batch)
                                              : 0;
            setLane (lane, band, numStages, plan.mode, twoChannels, fades);

            const auto next = static_cast<size_t> (b + 1);
            if (next < bands.size())
            {
                beginBand (bands[next], params[next], ctx, twoChannels, appliedGainDb[next], plans[next]);
                if (plans[next].dynamic)
                    lane.detector = &bands[next].detector;
            }
            anyWork = anyWork || lane.filters || lane.detector != nullptr;
        }
        if (lowest == 0 && t + 1 < numSubBlocks)
        {
            // Band 0 plans its next sub-block; its detector hears that column in this step.
            beginBand (bands[0], params[0], ctx, twoChannels, appliedGainDb[0], plans[0]);
            if (plans[0].dynamic)
            {
                step.leadingDetector = &bands[0].detector;
                anyWork = true;
            }
        }
        if (!anyWork)
            continue;

        designPeakBatch (batch);
        runBandWavefrontStep (step);
        if (step.leadingDetector != nullptr)
            applyDetectorPeak (bands[0], plans[0].amountDb, step.leadingDetectorPeak, ctx);

        for (int b = lowest; b <= highest; ++b)
        {
            const WavefrontBand& lane = step.bands[b];
            if (lane.detector != nullptr)
            {
                const auto next = static_cast<size_t> (b + 1);
                applyDetectorPeak (bands[next], plans[next].amountDb, lane.detectorPeak, ctx);
            }
            if (!step.sectionStatesFinite)
                clearNonFiniteSections (lane);
        }
    }

    storeWavefrontColumns (frames + 2 * wavefrontPad, stride, numSubBlocks, left, right);
}
} // namespace

double bandSmoothingFor (double sampleRate) noexcept
{
    const double k = 1.0 - std::exp (-1.0 / (sampleRate * 0.03125 * 0.03));
    if (!(k >= 0.01))
        return 0.01;
    return std::min (k, 1.0);
}

void prepareBands (std::array<BandState, numBands>& bands) noexcept
{
    for (auto& band : bands)
    {
        clearFilterStates (band);
        band.fade = 0.0f;
        band.initialised = false;
        restEnvelopes (band);
    }
}

namespace
{
/** The context of a sub-block of n samples. */
SubBlockContext contextFor (double sampleRate, double bandSmoothing, int n) noexcept
{
    // In single precision, like the per-sample fade it steps.
    const float fadeStep = 1.0f / (static_cast<float> (sampleRate) * static_cast<float> (fadeSeconds));
    return { sampleRate, bandSmoothing, n, n / sampleRate, fadeStep };
}

template <typename RunSubBlock>
void forEachSubBlock (double sampleRate, double bandSmoothing, float* left, float* right, int numSamples,
                      RunSubBlock&& run) noexcept
{
    if (left == nullptr || numSamples <= 0 || !(sampleRate > 0.0))
        return;

    for (int start = 0; start < numSamples; start += bandSubBlockSize)
    {
        const int n = std::min (bandSubBlockSize, numSamples - start);
        SubBlockContext ctx = contextFor (sampleRate, bandSmoothing, n);
        run (ctx, left + start, right != nullptr ? right + start : nullptr);
    }
}
} // namespace

void processBandSubBlockReference (std::array<BandState, numBands>& bands,
                                   const std::array<BandParameterPointers, numBands>& params,
                                   double sampleRate, double bandSmoothing, float* left, float* right,
                                   int numSamples, std::array<std::atomic<float>, numBands>& appliedGainDb) noexcept
{
    forEachSubBlock (sampleRate, bandSmoothing, left, right, numSamples,
                     [&] (SubBlockContext& ctx, float* subLeft, float* subRight)
                     {
                         for (size_t j = 0; j < bands.size(); ++j)
                             processBandReference (bands[j], params[j], ctx, subLeft, subRight, appliedGainDb[j]);
                     });
}

void processBandSubBlock (std::array<BandState, numBands>& bands,
                          const std::array<BandParameterPointers, numBands>& params, double sampleRate,
                          double bandSmoothing, float* left, float* right, int numSamples,
                          std::array<std::atomic<float>, numBands>& appliedGainDb) noexcept
{
    if (!bandKernelIsVectorised())
    {
        processBandSubBlockReference (bands, params, sampleRate, bandSmoothing, left, right, numSamples,
                                      appliedGainDb);
        return;
    }
    if (left == nullptr || numSamples <= 0 || !(sampleRate > 0.0))
        return;

    // While every band is settled the audio runs through fixed sections in one go. Otherwise runs
    // of at least two whole sub-blocks go through the wavefront, and what is left over, one
    // sub-block at a time.
    int start = 0;
    while (start < numSamples)
    {
        const int remaining = numSamples - start;
        const int run = std::min (remaining, settledMaxSamples);
        if (processSettled (bands, params, sampleRate, left + start, right != nullptr ? right + start : nullptr, run,
                            appliedGainDb))
        {
            start += run;
            continue;
        }
        if (remaining < 2 * bandSubBlockSize || !anyBandAwake (bands, params))
            break;
        const int count = std::min (remaining / bandSubBlockSize, maxWavefrontSubBlocks);
        SubBlockContext ctx = contextFor (sampleRate, bandSmoothing, bandSubBlockSize);
        processWavefront (bands, params, ctx, left + start, right != nullptr ? right + start : nullptr, count,
                          appliedGainDb);
        start += count * bandSubBlockSize;
    }
    forEachSubBlock (sampleRate, bandSmoothing, left + start, right != nullptr ? right + start : nullptr,
                     numSamples - start,
                     [&] (SubBlockContext& ctx, float* subLeft, float* subRight)
                     { processSubBlockVector (bands, params, ctx, subLeft, subRight, appliedGainDb); });
}
