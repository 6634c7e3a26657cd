#pragma once

#include "dsp/FirKernel.h"

#include <cstddef>
#include <vector>

/** Oversampling by a power of two in linear-phase half-band FIR stages, for the grit's
    saturation: upsample a run of samples, work on them at the higher rate, downsample them back.

    Each stage doubles the rate through a lowpass run as two polyphase branches. The first stage is
    the steep one: a Kaiser-windowed lowpass flat up to passEdge of the base rate (at most 0.4535:
    20 kHz at 44.1 kHz), 70 dB down from the stop edge on. Where passEdge is near half the rate, it
    is a half-band (its edges symmetric about half the rate, every other tap zero, one branch a
    plain delay); where passEdge is well below (at 88.2 kHz and up), a half-band's stop edge would
    lie far above half the rate and let what lies between fold back, so it is a general lowpass
    stopping from half the rate. The stages after it only need to keep away what would fold into
    the base band: the second a Kaiser half-band (60 dB), the ones above it the seven-tap maximally
    flat half-band. A short delay at the highest rate makes the round trip a whole number of base
    samples, so a dry signal delayed by getLatency() lines up with it to the sample. The response
    is symmetric about that delay (linear phase).

    A call's samples are cut into up to firRowWidth consecutive segments of equal length, and every
    stage runs on all segments at once, a segment to a column of the row kernels (FirKernel.h):
    segment l's sample r at any rate sits in row r, column l. Each stage's input starts with rows
    of history, the samples just before each segment: for segment 0 the ones kept from the last
    call, for the others the end of the segment before. So the result is the same whatever the
    calls' lengths, and no stage ever interleaves or moves its samples. At the high rate the
    samples wait in two phases (topPhase), in that layout, for the work on them.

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

    /** Whether a call may take numSamples at once: at most the prepared size, and below firRowWidth
        or a whole number of firRowWidth. */
    bool canTake (int numSamples) const noexcept;

    /** Upsamples numSamples (canTake) of channel to the high rate, where they wait in two phases
        (topPhase) to be worked on in place before downsample. */
    void upsample (int channel, const float* input, int numSamples) noexcept;

    /** The high-rate samples of the latest upsample, topSize() values per phase (phase 0 the
        even-numbered high-rate samples, phase 1 the odd-numbered ones), laid out in rows as above;
        the columns past the call's segments hold values of no meaning, which may be worked on or
        not. */
    float* topPhase (int channel, int phase) noexcept;
    int topSize() const noexcept { return (rowsPerSegment << (stages.size() - 1)) * firRowWidth; }

    /** Spreads one value per base sample of the latest call over topSize() values laid out as a
        phase is (for a curve whose amount moves from sample to sample); 0 past the segments. */
    void spreadToTop (const float* perBaseSample, float* output) const noexcept;

    /** Downsamples the channel's high-rate samples back into numSamples (the same as the latest
        upsample's) of output. */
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

    /** The rows of one signal at one rate, with rows of history in front, and that history's
        samples in time order as kept from the last call (past.back() the latest). */
    struct Rows
    {
        std::vector<float> storage;
        float* row0 = nullptr; // row 0, aligned to a cache line
        int history = 0;
        std::vector<float> past;

        void prepare (int historyRows, int maxRows);
        float* row (int r) const noexcept { return row0 + (std::ptrdiff_t) r * firRowWidth; }
        /** Fills the history rows for the numRows rows of numSegments segments now in place, and
            keeps the latest history samples for the next call. */
        void joinPast (int numRows, int numSegments) noexcept;
    };

    struct ChannelStage
    {
        Rows up;         // the stage's input on the way up (history: numTaps - 1)
        Rows even, odd;  // its input on the way down, in two phases
    };

    struct Channel
    {
        std::vector<ChannelStage> stages;
        Rows output; // the way down's last stage's output (no history)
    };

    static int oddHistoryOf (const Stage& stage) noexcept;

    int factor = 2;
    int latency = 0;
    int phaseDelay = 0;
    int maxBase = 0;
    int rowsPerSegment = 1; // of the latest call, at the base rate
    int segments = 1;
    std::vector<Stage> stages;
    std::vector<Channel> channels;
};
