#pragma once

#include "engine/BandFilterDesign.h"

/** One second-order section in transposed direct form II with its state:
    y = b0 x + z1; z1 = b1 x - a1 y + z2; z2 = b2 x - a2 y. */
struct BiquadSection
{
    BiquadCoefficients coefficients;
    double z1 = 0.0;
    double z2 = 0.0;
};

/** How a band's sections see the two channels. */
enum class BandRouting
{
    stereo, // left through the channel-0 sections, right through the channel-1 sections
    mid,    // the mid signal through the channel-0 sections
    side,   // the side signal through the channel-0 sections
    mono    // one channel, through the channel-0 sections
};

/** One band's work on a sub-block held as interleaved frames (left, right; the right slot is unused
    with one channel), and optionally the next band's level detector on the band's output. */
struct BandKernelJob
{
    float* frames = nullptr; // 2 x numSamples floats, changed in place
    int numSamples = 0;      // 1..32

    int numStages = 0; // 0..3 stages to run; 0 runs the detector alone and leaves the frames as they are
    BandRouting routing = BandRouting::stereo;
    BiquadSection* channel0[BiquadCascade::maxStages] = {};
    BiquadSection* channel1[BiquadCascade::maxStages] = {}; // stereo routing only
    const float* fades = nullptr; // per-sample cross-fade toward the filtered signal; nullptr: fully filtered

    BiquadSection* detector = nullptr; // a band-pass with b1 = 0 run on the output, or nullptr
    bool detectorHearsBothChannels = true; // (left + right) x 0.5, else left alone
    float detectorPeak = 0.0f;             // out: the largest |y| of the detector, each y rounded to float
};

/** Returns true when the CPU's kernels are vector code; false on the scalar fallback, where the band
    engine runs its reference code instead. */
bool bandKernelIsVectorised() noexcept;

/** Runs one job as vector code for the CPU, with the left and right channels (or the filtered and
    the untouched signal) side by side in one register of doubles. The result equals the
    sample-by-sample transposed direct form in double with float between stages, up to the rounding
    of double arithmetic in another order. Allocates nothing, takes no lock. */
void runBandKernel (BandKernelJob& job) noexcept;
