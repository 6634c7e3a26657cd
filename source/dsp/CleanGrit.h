#pragma once

#include "dsp/OutputStage.h"
#include "dsp/Oversampler.h"

#include <array>
#include <vector>

/** The output stage for grit in "High" quality: the same curve as the per-sample stage, computed on
    the signal oversampled in linear-phase stages, so that the harmonics the curve makes above half
    the sample rate are filtered away instead of folding back as inharmonic tones. The dry signal
    of the mix is delayed by the same whole number of samples (getLatency), so the two line up to
    the sample.

    While grit is at rest at 0 the wet signal only goes through a plain delay of that length; when
    grit starts, the oversampler is first run over the wet signal's recent past, so it continues
    from where the delay was without a jump.

    prepare allocates and sizes everything; the rest allocates nothing and takes no lock. */
class CleanGrit
{
public:
    /** The oversampling factor used at a sample rate: the high rate is at least about 350 kHz, and
        the factor at least 4. */
    static int factorFor (double sampleRate) noexcept;

    void prepare (double sampleRate);
    /** Forgets the past: delays and filters start from silence. */
    void reset() noexcept;

    /** The delay of the wet and dry signals, in samples. */
    int getLatency() const noexcept { return latency; }

    /** Grit, mix and output gain over numSamples, in place on the wet channels (right and dryRight
        null for one channel), with the smoothers' ramps advancing as in processOutputStage. */
    void process (OutputSmoothers& smoothers, float* left, float* right, const float* dryLeft,
                  const float* dryRight, int numSamples) noexcept;

    /** Delays the channels in place by getLatency, through the dry delay: what passes while the
        plug-in is switched off, so switching it back on keeps the timing. */
    void delayOnly (float* left, float* right, int numSamples) noexcept;

    static constexpr int chunkSize = 512;

private:
    /** A delay of a fixed number of samples, whose input's recent past stays readable. */
    struct Delay
    {
        std::vector<float> buffer; // history, then the latest chunk
        int history = 0;
        int delay = 0;
        int pending = 0; // the latest chunk's length, moved into the history at the next push

        void prepare (int historySize, int delaySamples);
        void clear() noexcept;
        /** Takes n new samples; returns the n delayed ones (valid until the next push). */
        const float* push (const float* input, int n) noexcept;
        /** Takes n new samples into the history without reading any out: cheaper than push. */
        void feed (const float* input, int n) noexcept;
        /** The n samples that came in just before the latest push. */
        const float* past (int n) const noexcept { return buffer.data() + history - n; }
        /** The last n (up to history) samples taken in. */
        const float* latest (int n) const noexcept { return buffer.data() + pending + history - n; }
        /** Replaces the history by the last history samples of input (n of them, n >= history). */
        void keepTail (const float* input, int n) noexcept;
    };

    /** Both delays and the output gain for a chunk while grit rests at 0 and the mix rests fully
        wet: the blend then acts on each sample alone, so it runs on the undelayed signal and only
        its result is delayed, in place. Needs n at least the wet delay's history. */
    void processFullyWetWithoutGrit (float* wet, const float* dry, int channel, float gain, int n) noexcept;

    void runOversampled (int channel, float* wet, const float* grit, float normaliser, bool saturating,
                         int n) noexcept;

    Oversampler oversampler;
    std::array<Delay, 2> dryDelay, wetDelay;
    std::vector<float> highGrit, primeOutput, steadyHead;
    int latency = 0;
    int primeLength = 0;
    bool oversampling = false;
};
