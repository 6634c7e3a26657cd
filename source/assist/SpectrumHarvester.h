#pragma once

#include "assist/AssistSnapshot.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace assist
{
/** Accumulates the long-term power spectrum of a stream of audio: mixes it to mono, cuts it into
    4096-sample Hann-windowed frames with a 2048-sample hop, skips practically silent frames and
    sums per-bin power and squared power in double precision.

    One thread feeds it (reset, push); any other thread may read the frame count and sample rate
    and copy the sums with snapshot / trySnapshot while it is being fed. The copy is guarded by a
    sequence counter that the feeding thread makes odd while it changes the sums, so the feeding
    side never waits and never takes a lock, and a reader only ever keeps a copy that no write
    overlapped. Nothing is allocated after construction. */
class SpectrumHarvester
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = harvestHopSamples;
    /** Frames whose mean square is below this (-70 dB relative to full scale) are not counted. */
    static constexpr double silenceMeanSquare = 1.0e-7;
    /** Attempts snapshot() makes before it settles for a best-effort copy. */
    static constexpr int snapshotAttempts = 10000;

    SpectrumHarvester();

    /** Clears the sums and the frame count, empties the FIFO and records the rate (Hz) of the audio
        that follows. Feeding thread only. */
    void reset (double newSampleRate) noexcept;

    /** Appends numSamples samples; right may be null for mono input, otherwise the two channels are
        averaged. Analyses a frame each time 4096 samples have gathered, then keeps the newest 2048.
        Does nothing for numSamples <= 0. Feeding thread only. */
    void push (const float* left, const float* right, int numSamples) noexcept;

    /** Tries up to maxAttempts times to copy the whole state without a write overlapping the copy.
        Returns true with a consistent copy in out, or false (out then holds an unspecified, possibly
        mixed copy) when the feeding thread was changing the sums during every attempt. Never blocks
        the feeding thread; yields between attempts that found a write in progress. */
    bool trySnapshot (AssistSnapshot& out, int maxAttempts) const noexcept;

    /** A copy of the whole state: consistent whenever one of snapshotAttempts attempts succeeds,
        which in practice is always; otherwise a best-effort copy whose frames may be off by one. */
    AssistSnapshot snapshot() const noexcept;

    /** Number of accepted (non-silent) frames since the last reset. */
    int getFrameCount() const noexcept { return frameCount.load (std::memory_order_relaxed); }
    /** Sample rate in Hz given to the last reset. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    /** Seconds of audio the accepted frames stand for (one hop per frame). */
    double getSecondsLearned() const noexcept { return secondsLearned (getFrameCount(), getSampleRate()); }

private:
    void analyzeFrame() noexcept;
    void beginWrite() noexcept;
    void endWrite() noexcept;
    void copyInto (AssistSnapshot& out) const noexcept;

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

    std::atomic<double> sampleRate{44100.0};
    std::array<std::atomic<double>, numSpectrumBins> sumPower{};
    std::array<std::atomic<double>, numSpectrumBins> sumPowerSq{};
    std::atomic<int> frameCount{0};
    std::atomic<std::uint32_t> sequence{0};

    juce::dsp::FFT fft{fftOrder};
    juce::dsp::WindowingFunction<float> window{(size_t) frameSize, juce::dsp::WindowingFunction<float>::hann,
                                               true, 0.0f};
    std::array<float, frameSize> fifo{};
    std::array<float, 2 * frameSize> work{};
    int fifoPosition = 0;

    JUCE_DECLARE_NON_COPYABLE (SpectrumHarvester)
};
} // namespace assist
