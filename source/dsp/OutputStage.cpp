#include "dsp/OutputStage.h"

#include "dsp/GritKernel.h"

#include <algorithm>

#include <cmath>

float outputGainFromDb (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

void OutputSmoothers::prepare (double sampleRate, float gritFraction, float mixFraction, float gain) noexcept
{
    gritSmoothed.reset (sampleRate, 0.03);
    mixSmoothed.reset (sampleRate, 0.03);
    outGainSmoothed.reset (sampleRate, 0.03);
    gritSmoothed.setCurrentAndTargetValue (gritFraction);
    mixSmoothed.setCurrentAndTargetValue (mixFraction);
    outGainSmoothed.setCurrentAndTargetValue (gain);
}

void OutputSmoothers::setTargets (float gritFraction, float mixFraction, float gain) noexcept
{
    gritSmoothed.setTargetValue (gritFraction);
    mixSmoothed.setTargetValue (mixFraction);
    outGainSmoothed.setTargetValue (gain);
}

bool restsFullyWetWithoutGrit (const OutputSmoothers& smoothers) noexcept
{
    // The same test as the stage's own (grit above 0.0001 saturates), so a NaN counts as no grit
    // here as it does there.
    return !smoothers.gritSmoothed.isSmoothing() && !(smoothers.gritSmoothed.getTargetValue() > 0.0001f)
           && !smoothers.mixSmoothed.isSmoothing() && smoothers.mixSmoothed.getTargetValue() == 1.0f
           && !smoothers.outGainSmoothed.isSmoothing();
}

namespace
{
inline float saturate (float x, float amount, float drive, float normaliser) noexcept
{
    return x + (std::tanh (x * drive) * normaliser - x) * amount;
}
} // namespace

void processOutputStageReference (OutputSmoothers& smoothers, float* left, float* right, const float* dryLeft,
                                  const float* dryRight, int numSamples) noexcept
{
    // The normaliser only changes while grit ramps; keep the last one instead of a tanh per sample.
    float lastDrive = -1.0f;
    float normaliser = 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = smoothers.gritSmoothed.getNextValue();
        const float m = smoothers.mixSmoothed.getNextValue();
        const float o = smoothers.outGainSmoothed.getNextValue();

        const bool saturating = g > 0.0001f;
        const float drive = g * 15.0f + 1.0f;
        if (saturating && drive != lastDrive)
        {
            normaliser = 1.0f / std::tanh (drive);
            lastDrive = drive;
        }

        float l = left[i];
        if (saturating)
            l = saturate (l, g, drive, normaliser);
        left[i] = ((l - dryLeft[i]) * m + dryLeft[i]) * o;

        if (right != nullptr)
        {
            float r = right[i];
            if (saturating)
                r = saturate (r, g, drive, normaliser);
            right[i] = ((r - dryRight[i]) * m + dryRight[i]) * o;
        }
    }
}

namespace
{
/** Writes the next n values of a ramp; a ramp at rest gives its target throughout, as getNextValue
    would. */
void fillRamp (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, float* values, int n) noexcept
{
    if (!ramp.isSmoothing())
    {
        std::fill (values, values + n, ramp.getTargetValue());
        return;
    }
    for (int i = 0; i < n; ++i)
        values[i] = ramp.getNextValue();
}
} // namespace

void processOutputStage (OutputSmoothers& smoothers, float* left, float* right, const float* dryLeft,
                         const float* dryRight, int numSamples) noexcept
{
    // No grit, fully wet, nothing ramping (the usual state): one pass of the blend and gain, with no
    // ramp to advance and no per-sample values to fill.
    if (restsFullyWetWithoutGrit (smoothers))
    {
        const float gain = smoothers.outGainSmoothed.getTargetValue();
        applyMixGainSteady (left, left, dryLeft, 1.0f, gain, numSamples);
        if (right != nullptr)
            applyMixGainSteady (right, right, dryRight, 1.0f, gain, numSamples);
        return;
    }

    // The ramps advance in scalar code exactly as in the reference; the arithmetic on the samples
    // runs in vectors over chunks of them.
    constexpr int chunkSize = 256;
    float grit[chunkSize];
    float mix[chunkSize];
    float gain[chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        // A grit at rest is one value for the whole chunk; only a ramp needs its values scanned.
        const bool gritRamps = smoothers.gritSmoothed.isSmoothing();
        fillRamp (smoothers.gritSmoothed, grit, n);
        bool saturating = grit[0] > 0.0001f;
        bool steadyGrit = true;
        if (gritRamps)
            for (int i = 1; i < n; ++i)
            {
                saturating = saturating || grit[i] > 0.0001f;
                steadyGrit = steadyGrit && grit[i] == grit[0];
            }
        fillRamp (smoothers.mixSmoothed, mix, n);
        fillRamp (smoothers.outGainSmoothed, gain, n);

        // A steady grit shares one normaliser, computed as the reference does; while grit ramps the
        // kernel computes it per sample.
        const float normaliser = saturating && steadyGrit ? 1.0f / std::tanh (grit[0] * 15.0f + 1.0f) : 0.0f;
        applyGritMixGain (left + start, dryLeft + start, grit, mix, gain, normaliser, saturating, n);
        if (right != nullptr)
            applyGritMixGain (right + start, dryRight + start, grit, mix, gain, normaliser, saturating, n);
    }
}
