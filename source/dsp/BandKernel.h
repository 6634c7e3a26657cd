#pragma once

#include "dsp/BandFilterDesign.h"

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

/** Bands a wavefront step runs side by side, and the most samples (rows) a step takes. */
constexpr int wavefrontBands = 8;
constexpr int wavefrontMaxRows = 32;

/** One band's part of a wavefront step. */
struct WavefrontBand
{
    bool filters = false; // false: the band leaves its column as it is (its detector may still run)
    int numStages = 0;    // 1..3 when filtering

    /** Per stage, the section that filters the frame's first and second slot; nullptr passes that
        slot unchanged. Stereo: both channels; one channel or mid: the first slot; side: the second. */
    BiquadSection* sections[BiquadCascade::maxStages][2] = {};
    bool midSide = false;         // the frame is turned into (mid, side) before the sections and back after
    const float* fades = nullptr; // per-sample cross-fade toward the filtered signal; nullptr: fully filtered

    BiquadSection* detector = nullptr; // the next band's detector, run on this band's output, or nullptr
    float detectorPeak = 0.0f;         // out: the largest |y| of the detector, each y rounded to float
};

/** One step of the band wavefront: band b works on the column of frames that band b - 1 finished in
    the step before, so the eight bands of a step are independent and run side by side across the
    lanes of the widest registers. The frames are stored row by row: row i holds sample i of every
    column as (left, right) pairs, so the columns of neighbouring bands are neighbours in memory. */
struct BandWavefrontStep
{
    float* band0Frames = nullptr; // row 0 of band 0's column; band b's column starts 2 b floats lower
    int rowStride = 0;            // floats from one row to the next
    int numSamples = 0;           // rows, 1..wavefrontMaxRows
    bool detectorHearsBothChannels = true; // (left + right) x 0.5, else left alone (the right slots hold 0)
    WavefrontBand bands[wavefrontBands];   // the last band's detector must be nullptr

    /** Band 0's detector for its next column (the one after band 0's, still the input), or nullptr;
        it runs in the last band's detector lane, which has no band above it to serve. */
    BiquadSection* leadingDetector = nullptr;
    float leadingDetectorPeak = 0.0f; // out: as detectorPeak

    /** out: every section state the step wrote back is finite. When false, some section passed a
        non-finite sample and its band must restart it. */
    bool sectionStatesFinite = true;
};

/** Runs one wavefront step as vector code for the CPU. Each band's result equals what runBandKernel
    gives for it, up to the rounding of double arithmetic in another order. Allocates nothing, takes
    no lock; does nothing on the scalar fallback (see bandKernelIsVectorised). */
void runBandWavefrontStep (BandWavefrontStep& step) noexcept;

/** Copies numColumns columns of wavefrontMaxRows samples, consecutive in left and right (nullptr:
    silence), into the wavefront's rows: sample i of column j goes to frames[i * rowStride + 2 j] (left)
    and the float after it (right). */
void loadWavefrontColumns (const float* left, const float* right, int numColumns, float* frames,
                           int rowStride) noexcept;

/** The inverse of loadWavefrontColumns: writes the columns back into left and right (nullptr: the
    right slots are not written). */
void storeWavefrontColumns (const float* frames, int rowStride, int numColumns, float* left, float* right) noexcept;

/** One band's part of a settled run, where its coefficients stay fixed throughout. */
struct SettledBand
{
    int numStages = 0; // 0..3; 0 passes the band's input unchanged

    /** Per stage, the section that filters the frame's first and second slot, as in WavefrontBand. */
    BiquadSection* sections[BiquadCascade::maxStages][2] = {};
    bool midSide = false; // the frame is turned into (mid, side) before the sections and back after
};

/** A run of samples through the bands while none of them glides, fades or moves with its
    dynamics, so the run needs no sub-blocks: band b works on sample n - 2 b while band 0 takes
    sample n, and the bands run side by side in the lanes of the widest registers. The caller lists
    only the bands that filter, in order (a band that passes its input unchanged changes nothing for
    the bands after it), and the kernel runs as few registers as hold them. A band's stages hand
    their signal on in double and only its output is rounded to float (the sub-block order rounds
    after every stage): nearer the exact result, and without two conversions per stage. */
struct SettledBandsJob
{
    float* left = nullptr;
    float* right = nullptr; // nullptr: one channel
    int numSamples = 0;     // 1..settledMaxSamples
    int numBands = wavefrontBands; // the first numBands of bands are run, 0..wavefrontBands
    SettledBand bands[wavefrontBands];
};

constexpr int settledMaxSamples = 1024;

/** Runs the job in place as vector code for the CPU. Each band's result equals what runBandKernel
    gives for it, up to the rounding of double arithmetic in another order. Allocates nothing, takes
    no lock; does nothing on the scalar fallback (see bandKernelIsVectorised). */
void runSettledBands (SettledBandsJob& job) noexcept;

/** How a dynamic band's stages follow its gain. */
enum class DynamicDesign
{
    peak,      // Bell and Vowel stages
    lowShelf,
    highShelf
};

/** One band's part of a dynamic run. A dynamic band designs its stages anew for every sub-block
    from its gain plus the offset its envelopes give; a fixed band keeps its sections as they are. */
struct DynamicBand
{
    int numStages = 0; // 1..3

    /** Per stage, the section that filters the frame's first and second slot, as in WavefrontBand. */
    BiquadSection* sections[BiquadCascade::maxStages][2] = {};
    bool midSide = false;

    bool dynamic = false;
    DynamicDesign design = DynamicDesign::peak;
    double cosW[BiquadCascade::maxStages] = {}; // the gain-independent shape of each stage
    double alpha[BiquadCascade::maxStages] = {};
    double gainShare[BiquadCascade::maxStages] = {};
    double gainDb = 0.0;   // the static gain
    double amountDb = 0.0; // the dynamic amount
    BiquadSection* detector = nullptr; // the band-pass (b1 = 0) hearing the band's input
    double attackStep = 0.0;           // 1 - exp (-T / tau) of the fast envelope rising, falling
    double releaseStep = 0.0;
    double envFast = 0.0; // in and out
    double envSlow = 0.0;
    double dynDb = 0.0;
    /** In: the gain (dB) the dynamic band's sections are designed for; out: the static plus
        dynamic gain of its last sub-block (-30..30), which its sections are then designed for. */
    double appliedDb = 0.0;
};

constexpr int dynamicMaxSubBlocks = 16;

/** Whole sub-blocks through bands whose only movement is their dynamics: no glide, no fade, no
    change of type or mode. It is a wavefront as in BandWavefrontStep (band b works on sub-block
    t - b in step t, its detector in the step before on the band below's output), run from the
    first step to the last in one go with the states in registers; between steps the envelopes,
    the offsets and the designs of all bands are made side by side in vector lanes. The caller lists
    only the bands that filter, in order. Stages hand on in double as in SettledBandsJob, so that a
    dynamic band whose offset stays at 0 sounds exactly as the settled band. */
struct DynamicBandsJob
{
    float* band0Frames = nullptr; // row 0 of the first column, laid out as for BandWavefrontStep
    int rowStride = 0;
    /** What band 0's detector hears: left + right of each sample of the run (left + 0 with one
        channel), sub-block after sub-block, then one sub-block of zeros. */
    const float* band0Heard = nullptr;
    int numSubBlocks = 0; // 1..dynamicMaxSubBlocks; the frames hold dynamicFramePad empty columns on both sides
    int numBands = 0;     // 1..wavefrontBands
    bool detectorHearsBothChannels = true;
    double slowStep = 0.0;    // 1 - exp (-T / tau) of the slow envelope, for a sub-block
    double dynamicStep = 0.0; // and of the offset's smoothing
    DynamicBand bands[wavefrontBands];
};

constexpr int dynamicFramePad = wavefrontBands;

/** Runs the job in place as vector code for the CPU, with the result of the sub-block order up to
    the rounding of double arithmetic in another order (and of the vector exponential and logarithm).
    Section and detector states that a non-finite sample left non-finite restart from silence, and
    envelopes that went non-finite from rest. Allocates nothing, takes no lock; does nothing on the
    scalar fallback (see bandKernelIsVectorised). */
void runDynamicBands (DynamicBandsJob& job) noexcept;
