#pragma once

// The band engine's shared pieces: its constants, the context of one sub-block and the small state
// helpers used by the control, dynamics, reference and dispatch parts.

#include "dsp/BandEngine.h"

#include <algorithm>
#include <cmath>

// A band's per-sub-block control functions go inline into the loops that call them eight times a
// step, where the compiler can interleave one band's work with the next band's.
#if defined(__GNUC__) || defined(__clang__)
#define CONTROL_INLINE __attribute__ ((always_inline)) inline
#else
#define CONTROL_INLINE inline
#endif

namespace bandengine
{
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

inline bool isFinite (const BiquadSection& section) noexcept
{
    return std::isfinite (section.z1) && std::isfinite (section.z2);
}

/** A section that went non-finite (a NaN or infinite sample passed through) would stay so for good;
    restarting it from silence lets the band recover as soon as the input is finite again. */
inline void clearIfNotFinite (BiquadSection& section) noexcept
{
    if (!isFinite (section))
    {
        section.z1 = 0.0;
        section.z2 = 0.0;
    }
}

inline void clearFilterStates (BandState& band) noexcept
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

inline void restEnvelopes (BandState& band) noexcept
{
    band.envFast = restEnvFast;
    band.envSlow = restEnvSlow;
    band.dynDb = 0.0;
}

/** The context of a sub-block of n samples. */
inline SubBlockContext contextFor (double sampleRate, double bandSmoothing, int n) noexcept
{
    // In single precision, like the per-sample fade it steps.
    const float fadeStep = 1.0f / (static_cast<float> (sampleRate) * static_cast<float> (fadeSeconds));
    return { sampleRate, bandSmoothing, n, n / sampleRate, fadeStep };
}

/** Calls run (context, left, right) for each sub-block of at most 32 samples of the run. */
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
} // namespace bandengine
