/*
 * Turns decibels into linear gain and runs the final stage of each block: tanh grit on the wet
 * signal, a blend with the dry signal, then output gain. The grit, mix and gain values ramp over
 * 30 ms, so prepare must run before processing and setTargets once per block.
 */
#include "engine/OutputStage.h"

#include <cmath>

float outputGainFromDb (float db) noexcept
{
    // At -100 dB or below the result is exact silence; -6 dB gives about 0.501.
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

void OutputSmoothers::prepare (double sampleRate, float gritFraction, float mixFraction, float gain) noexcept
{
    gritSmoothed.reset (sampleRate, 0.03);
    mixSmoothed.reset (sampleRate, 0.03);
    outGainSmoothed.reset (sampleRate, 0.03);
    // Set after reset, so the first block starts at these values without ramping.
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

namespace
{
inline float saturate (float x, float amount, float drive, float normaliser) noexcept
{
    // The normaliser maps an input of 1 to 1 at full amount, and amount blends from x (0) to the
    // curve (1).
    return x + (std::tanh (x * drive) * normaliser - x) * amount;
}
} // namespace

void processOutputStage (OutputSmoothers& smoothers, float* left, float* right, const float* dryLeft,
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

        // Grit below 0.0001 skips the curve, but mix and gain still apply; drive runs from 1 (grit
        // 0) to 16 (grit 1).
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

        // A null right means mono, and dryRight is then never read.
        if (right != nullptr)
        {
            float r = right[i];
            if (saturating)
                r = saturate (r, g, drive, normaliser);
            right[i] = ((r - dryRight[i]) * m + dryRight[i]) * o;
        }
    }
}
