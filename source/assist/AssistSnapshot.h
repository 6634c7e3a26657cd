#pragma once

#include <algorithm>
#include <array>

namespace assist
{
/** Number of FFT bins the assistant keeps: the non-negative bins 0..2047 of a 4096-point
    transform (the Nyquist bin is not used). */
inline constexpr int numSpectrumBins = 2048;

/** Samples between the starts of two analysed frames; one accepted frame counts as this much
    learned audio. */
inline constexpr int harvestHopSamples = 2048;

/** Seconds of audio that frameCount accepted frames stand for at sampleRate Hz: one hop per
    frame, so silent (gated) frames do not count. */
constexpr double secondsLearned (int frameCount, double sampleRate) noexcept
{
    return (double) frameCount * (double) harvestHopSamples / std::max (sampleRate, 1.0);
}

/** A long-term power spectrum: per-bin sums of |X_k|^2 and (|X_k|^2)^2 over frameCount frames of
    audio at sampleRate Hz. Bin k stands for k * sampleRate / 4096 Hz. The record the live harvester,
    the file analyzer and the fit exchange. */
struct AssistSnapshot
{
    std::array<double, numSpectrumBins> sumPower{};
    std::array<double, numSpectrumBins> sumPowerSq{};
    int frameCount = 0;
    double sampleRate = 44100.0;

    /** Seconds of audio this snapshot has taken in (see the free function secondsLearned). */
    double secondsLearned() const noexcept { return assist::secondsLearned (frameCount, sampleRate); }
};
} // namespace assist
