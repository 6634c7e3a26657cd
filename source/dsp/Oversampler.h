#pragma once

#include <cstddef>
#include <vector>

/** Oversampling by a power of two in linear-phase half-band FIR stages, for the grit's
    saturation: upsample a run of samples, work on them at the higher rate, downsample them back.

    Each stage doubles the rate through a lowpass run as two polyphase branches through the vector
    FIR kernel. The first stage is the steep one: a Kaiser-windowed lowpass flat up to passEdge of
    the base rate (at most 0.4535: 20 kHz at 44.1 kHz), 70 dB down from the stop edge on. Where
    passEdge is near half the rate, it is a half-band (its edges symmetric about half the rate,
    every other tap zero, one branch a plain delay); where passEdge is well below (at 88.2 kHz and
    up), a half-band's stop edge would lie far above half the rate and let what lies between fold
    back, so it is a general lowpass stopping from half the rate. The stages after it only need to
    keep away what would fold into the base band: the second a Kaiser half-band (60 dB), the ones
    above it the seven-tap maximally flat half-band. A short delay at the highest rate makes the
    round trip a whole number of base samples, so a dry signal delayed by getLatency() lines up with
    it to the sample. The response is symmetric about that delay (linear phase). At the high rate
    the samples stay in their two polyphase phases, so the work there (a curve applied sample by
    sample) needs no interleaving.

    prepare allocates and sizes everything; upsample and downsample allocate nothing and take no
    lock. */
class Oversampler
{
public:
    /** Sets the factor (2, 4, 8, ...), the edge of the band kept flat (a fraction of the base
        rate) and sizes for up to maxBaseSamples base samples per call and numChannels channels.
        Clears all history. */
    void prepare (int factor, int maxBaseSamples, int numChannels, double passEdge);

    /** Clears every stage's history. */
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }

    /** The round-trip delay in base samples. */
    int getLatency() const noexcept { return latency; }

    /** Upsamples numSamples (at most the prepared size) of channel to the high rate, where they wait
        in two phases (topPhase) to be worked on in place before downsample. */
    void upsample (int channel, const float* input, int numSamples) noexcept;

    /** The high-rate samples of the latest upsample, numSamples * factor / 2 of them per phase: phase
        0 holds the even-numbered ones, phase 1 the odd-numbered ones. High-rate sample m belongs to
        base sample m / factor, so element i of either phase to base sample i / (factor / 2). */
    float* topPhase (int channel, int phase) noexcept;

    /** Downsamples the channel's high-rate samples back into numSamples of output. */
    void downsample (int channel, float* output, int numSamples) noexcept;

    /** The stage's dense polyphase taps (for tests): the half-band's even taps times two. */
    const std::vector<float>& stageTaps (int stage) const { return stages[static_cast<std::size_t> (stage)].taps; }

private:
    struct Stage
    {
        // A half-band: taps is the dense branch (2K + 2 taps) and the other branch a delay of K
        // input samples. Otherwise a general lowpass of 2 taps.size() taps, split into its even
        // (taps) and odd (oddTaps) branches.
        bool halfBand = true;
        std::vector<float> taps, oddTaps;
        int halfDelay = 0;
    };

    struct ChannelStage
    {
        std::vector<float> upInput;  // history (numTaps - 1), then the new input
        std::vector<float> downEven; // history (numTaps - 1), then the even high-rate samples
        std::vector<float> downOdd;  // history (K + 1, or numTaps), then the odd high-rate samples
        std::vector<float> evenScratch, oddScratch; // the branches' outputs below the top
    };

    struct Channel
    {
        std::vector<ChannelStage> stages;
        std::vector<std::vector<float>> rates; // rates[s]: numSamples * 2^s samples, below the top
    };

    static int oddHistoryOf (const Stage& stage) noexcept;
    /** The history in front of stage s's even and odd downsampling input; the top stage's includes
        the phase delay. */
    int evenHistory (std::size_t s) const noexcept;
    int oddHistory (std::size_t s) const noexcept;

    int factor = 2;
    int latency = 0;
    int phaseDelay = 0;
    int maxBase = 0;
    std::vector<Stage> stages;
    std::vector<Channel> channels;
};
