#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Linear output gain of the "out" parameter (dB); 0 at or below -100 dB. */
float outputGainFromDb (float db) noexcept;

/** The per-sample ramps of the output stage: grit and mix as fractions, output as linear gain. */
struct OutputSmoothers
{
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gritSmoothed, mixSmoothed, outGainSmoothed;

    /** Sets 30 ms ramps and jumps to the given values, so playback starts without a ramp. */
    void prepare (double sampleRate, float gritFraction, float mixFraction, float gain) noexcept;
    void setTargets (float gritFraction, float mixFraction, float gain) noexcept;
};

/** True while grit rests at or below the point where it starts to saturate, the mix rests at fully
    wet and the output gain rests: the stage is then one pass of the blend and gain for the whole
    block. At mix 1 the blend (wet - dry) * 1 + dry has a single rounding whether or not the
    compiler fuses its multiply and add, so such a pass gives the same bits however the samples
    are grouped into vectors; at other mixes the fused and unfused forms differ in the last bit. */
bool restsFullyWetWithoutGrit (const OutputSmoothers& smoothers) noexcept;

/** Grit, wet/dry mix and output gain, per sample and in place on the wet channels. right and dryRight
    are null for one channel. Grit blends toward a tanh curve normalised to reach 1 at full scale,
    with a drive from 1 (grit 0) to 16 (grit 100); the mix blends the whole processed chain with
    the dry input; the output gain applies to the blend. Runs the vector kernel for the CPU
    (applyGritMixGain); its tanh is within a few float ulps of std::tanh. */
void processOutputStage (OutputSmoothers& smoothers, float* left, float* right, const float* dryLeft,
                         const float* dryRight, int numSamples) noexcept;

/** The same stage in plain scalar code with std::tanh: the reference the vector stage is tested
    against. */
void processOutputStageReference (OutputSmoothers& smoothers, float* left, float* right, const float* dryLeft,
                                  const float* dryRight, int numSamples) noexcept;
