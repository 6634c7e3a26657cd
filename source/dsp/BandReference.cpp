/*
 * processBandSubBlockReference splits the buffer with forEachSubBlock and, in each sub-block,
 * takes every band in turn through beginBand, its detector when dynamic, finishBand and
 * filterBand. filterBand picks the mid/side, one-channel or stereo path, runs the band's stages on
 * copies of the samples and cross-fades them back with the per-sample fades. Section state lives
 * in the BiquadSection structs between sub-blocks, and after each band any section left non-finite
 * is cleared.
 */
#include "dsp/BandControl.h"

// The scalar reference: each band's detector, design and sections over the whole sub-block, one
// band after the other. The vector dispatch is tested against it, and it runs where no vector
// kernel does.

using namespace bandengine;

namespace
{
void runSection (BiquadSection& section, float* samples, int n) noexcept
{
    const BiquadCoefficients c = section.coefficients;
    double z1 = section.z1;
    double z2 = section.z2;
    for (int i = 0; i < n; ++i)
    {
        const double x = samples[i];
        const double y = c.b0 * x + z1;
        // z1 reads the old z2, so it must be updated before z2 is overwritten.
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        // Only the output is rounded to float; the state stays in double from sample to sample and
        // across sub-blocks.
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
    // With fade 0.25, dry 1 and wet 0 the sample becomes 1 + (0 - 1) x 0.25 = 0.75.
    for (int i = 0; i < n; ++i)
        samples[i] = samples[i] + (wet[i] - samples[i]) * fades[i];
}

/** Filters the sub-block through the band's first numStages stages in the given channel mode and
    cross-fades it with the unfiltered signal. */
void filterBand (BandState& band, int numStages, int mode, const float* fades, float* left, float* right,
                 int n) noexcept
{
    auto& sections = band.sections;

    // Mid or side needs two channels; with one channel a nonzero mode falls through to the
    // single-channel path below.
    if (mode != 0 && right != nullptr)
    {
        // These buffers hold bandSubBlockSize samples, so n must not exceed it.
        float mid[bandSubBlockSize];
        float side[bandSubBlockSize];
        for (int i = 0; i < n; ++i)
        {
            mid[i] = (left[i] + right[i]) * msScale;
            side[i] = (left[i] - right[i]) * msScale;
        }
        // Only the chosen one of mid and side passes the stages, each through its stage's first
        // section; the other is decoded back unchanged.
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

        // States are checked after the blend, so a non-finite sample still reaches this
        // sub-block's output while the sections are cleared for the next one.
        for (int s = 0; s < numStages; ++s)
            clearIfNotFinite (sections[static_cast<size_t> (s)][0]);
        return;
    }

    // The stages work on copies so the dry input is still there for the blend.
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
        // Each stage runs left and right together before the next stage reads their float outputs.
        runSectionPair (stage[0], wetLeft, stage[1], wetRight, n);
    }
    blend (left, wetLeft, fades, n);
    blend (right, wetRight, fades, n);
    for (int s = 0; s < numStages; ++s)
        for (auto& section : sections[static_cast<size_t> (s)])
            clearIfNotFinite (section);
}

/** The reference order: the band's detector, design and sections, each over the whole sub-block. */
void processBandReference (BandState& band, const BandValues& values, SubBlockContext& ctx, float* left,
                           float* right, float& appliedGainDb) noexcept
{
    BandPlan plan;
    beginBand (band, values, ctx, right != nullptr, appliedGainDb, plan);
    // An inactive band leaves the audio untouched for this sub-block.
    if (!plan.active)
        return;

    // The detector hears the band's input before its filtering, and its peak is applied before
    // finishBand runs.
    if (plan.dynamic)
        applyDetectorPeak (band, plan.amountDb, runDetector (band.detector, left, right, ctx.numSamples), ctx);

    float fadeValues[bandSubBlockSize];
    const float* fades = nullptr;
    // fades may point into fadeValues, so that array must live until filterBand has used it.
    const int numStages = finishBand (band, plan, ctx, appliedGainDb, fadeValues, fades);

    // Without stages the band passes audio unchanged, so there is nothing to filter or blend.
    if (numStages > 0)
        filterBand (band, numStages, plan.mode, fades, left, right, ctx.numSamples);
}
} // namespace

double bandSmoothingFor (double sampleRate) noexcept
{
    // At 48 kHz, 48000 x 0.03125 x 0.03 = 45, so k = 1 - exp (-1/45) ≈ 0.022; above about 106 kHz
    // k would fall below 0.01.
    const double k = 1.0 - std::exp (-1.0 / (sampleRate * 0.03125 * 0.03));
    // Written as a negated test so that a NaN or negative k also falls to the 0.01 floor.
    if (!(k >= 0.01))
        return 0.01;
    // A zero rate gives exp (-inf) = 0 and k = 1, which the min keeps.
    return std::min (k, 1.0);
}

void prepareBands (std::array<BandState, numBands>& bands) noexcept
{
    // Every band is left with cleared filter states, no fade and envelopes at rest.
    for (auto& band : bands)
    {
        clearFilterStates (band);
        band.fade = 0.0f;
        band.initialised = false;
        restEnvelopes (band);
    }
}

void processBandSubBlockReference (std::array<BandState, numBands>& bands,
                                   const std::array<BandValues, numBands>& values,
                                   double sampleRate, double bandSmoothing, float* left, float* right,
                                   int numSamples, std::array<float, numBands>& appliedGainDb) noexcept
{
    forEachSubBlock (sampleRate, bandSmoothing, left, right, numSamples,
                     [&] (SubBlockContext& ctx, float* subLeft, float* subRight)
                     {
                         // Bands run in order in place on the same sub-block, so each hears the
                         // output of the band before it.
                         for (size_t j = 0; j < bands.size(); ++j)
                             processBandReference (bands[j], values[j], ctx, subLeft, subRight, appliedGainDb[j]);
                     });
}

