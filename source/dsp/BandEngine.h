#pragma once

#include "dsp/BandFilterDesign.h"
#include "dsp/BandKernel.h"

#include <array>

constexpr int numBands = 8;
constexpr int bandSubBlockSize = 32;

/** What a band's sections and detector were last designed from. A settled band finds its settings
    unchanged and skips the design; nothing audible lives here. */
struct BandDesignMemo
{
    int type = -1; // -1: nothing designed yet
    double sampleRate = 0.0;
    double frequency = 0.0;
    double q = 0.0;
    BandFilterShape shape; // designed from the four values above
    double gainDb = 0.0;   // gain of the coefficients now in the sections
    int numStages = 0;     // sections the current design runs

    int detectorType = -1; // -1: no detector designed yet
    double detectorSampleRate = 0.0;
    double detectorFrequency = 0.0;
    double detectorQ = 0.0;
    double attackSeconds = 0.0;
    double releaseSeconds = 0.0;
    int envelopeSamples = 0; // sub-block length the two envelope steps belong to, 0: none yet
    double attackStep = 0.0;
    double releaseStep = 0.0;
};

/** The filter, glide and dynamics state of one band. */
struct BandState
{
    static constexpr int numChannels = 2;

    /** [stage][channel]; channel 0 filters the left channel or the mid or side signal, channel 1 the
        right channel. */
    std::array<std::array<BiquadSection, numChannels>, BiquadCascade::maxStages> sections{};
    BiquadSection detector;       // band-pass feeding the level envelopes
    float fade = 0.0f;            // 0 bypassed .. 1 fully filtered
    double freqSmoothed = 1000.0; // Hz
    double gainSmoothed = 0.0;    // dB
    double qSmoothed = 0.707;
    double envFast = 0.0001;  // linear peak envelope of the detector output
    double envSlow = 0.001;   // linear slow average of envFast, the auto-threshold
    double dynDb = 0.0;       // smoothed dynamic gain offset in dB
    bool initialised = false; // states and glides set from the parameters since last switched on
    BandDesignMemo memo;
};

/** The settings of one band as plain numbers, read by the caller from wherever it keeps them: "on"
    (on above 0.5), "type" (BandType, truncated), "freq" (Hz), "gain" (dB), "q", "dyn" (dB) and "ms"
    (0 Stereo, 1 Mid, 2 Side, truncated). All zero: a band switched off. */
struct BandValues
{
    float on = 0.0f;
    float type = 0.0f;
    float freq = 0.0f;
    float gain = 0.0f;
    float q = 0.0f;
    float dyn = 0.0f;
    float ms = 0.0f;
};

/** Returns the per-sub-block coefficient (0.01..1) of a one-pole glide with a 30 ms time constant at
    the sub-block rate sampleRate / 32. */
double bandSmoothingFor (double sampleRate) noexcept;

/** Puts every band at rest for a new stream: all section and detector states 0, fade 0, not
    initialised, envFast 0.0001, envSlow 0.001, dynDb 0. Glided values and coefficients are kept. */
void prepareBands (std::array<BandState, numBands>& bands) noexcept;

/** Runs the eight bands, in order, in place over numSamples samples (1..32; longer runs are taken in
    sub-blocks of 32). right == nullptr means one channel. bandSmoothing comes from bandSmoothingFor.
    Stores each band's applied gain in dB (static plus dynamic, -30..30) into appliedGainDb.
    Allocates nothing, takes no lock.
    Filters with the vector kernels for the CPU (runBandKernel); the result matches
    processBandSubBlockReference up to the rounding of double arithmetic in another order. */
void processBandSubBlock (std::array<BandState, numBands>& bands,
                          const std::array<BandValues, numBands>& values, double sampleRate,
                          double bandSmoothing, float* left, float* right, int numSamples,
                          std::array<float, numBands>& appliedGainDb) noexcept;

/** The same engine in plain scalar code, band after band and section after section: the reference
    the vector engine is tested against, and what runs on a CPU without vector kernels. */
void processBandSubBlockReference (std::array<BandState, numBands>& bands,
                                   const std::array<BandValues, numBands>& values,
                                   double sampleRate, double bandSmoothing, float* left, float* right,
                                   int numSamples, std::array<float, numBands>& appliedGainDb) noexcept;
