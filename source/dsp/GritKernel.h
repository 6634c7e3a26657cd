#pragma once

/** The per-sample arithmetic of the output stage for one channel, in place, as vector code for the
    CPU's instruction set. For each sample i, with g = grit[i] (fraction 0..1):
        x = wet[i]; if g > 0.0001: x = x + (tanh (x * drive) * normaliser - x) * g, drive = g * 15 + 1;
        wet[i] = ((x - dry[i]) * mix[i] + dry[i]) * gain[i].
    normaliser is 1 / tanh (drive): pass it when every sample has the same grit, or 0 to have it
    computed per sample. With saturating false no sample is saturated and no tanh is evaluated.
    The tanh is within a few float ulps of std::tanh. Allocates nothing, takes no lock. */
void applyGritMixGain (float* wet, const float* dry, const float* grit, const float* mix, const float* gain,
                       float normaliser, bool saturating, int numSamples) noexcept;

/** The grit curve alone, in place: for each sample with g = grit[i] > 0.0001,
    x = x + (tanh (x * drive) * normaliser - x) * g, drive = g * 15 + 1; normaliser as above. For
    the oversampled grit, which runs it on many more samples: its tanh is a rational approximation
    within 3e-7 of std::tanh, several times quicker than the one above. */
void applyGrit (float* samples, const float* grit, float normaliser, int numSamples) noexcept;

/** applyGrit with the same grit (above 0.0001) on every sample and its normaliser 1 / tanh (drive),
    as the oversampled grit runs it nearly always: its tanh is a cheaper rational approximation,
    within 2.2e-6 of std::tanh, and the drive and amounts are folded into its coefficients. */
void applyGritSteady (float* samples, float grit, float normaliser, int numSamples) noexcept;

/** The mix and gain of applyGritMixGain with no grit and the same mix and gain on every sample:
    out[i] = ((wet[i] - dry[i]) * mix + dry[i]) * gain. The compiler may fuse the multiply and add
    in the vector part and not in the remainder, as in applyGritMixGain, so only at mix 1 (a single
    rounding either way) is the result independent of how samples fall into vectors. The samples
    are computed from the last to the first, so out may be wet itself or lie after it in the same
    buffer (a delay in place); dry may be wet itself, or else must not overlap out. */
void applyMixGainSteady (float* out, const float* wet, const float* dry, float mix, float gain,
                         int numSamples) noexcept;

/** Writes the vector kernel's tanh of numValues values; the same tanh the grit uses. */
void vectorTanh (const float* input, float* output, int numValues) noexcept;
