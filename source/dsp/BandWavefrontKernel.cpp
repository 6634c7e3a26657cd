// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/BandWavefrontKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/BandKernel.h"
#include "dsp/DirectFormLanes-inl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace bandwavefront
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** Column j (from the first) of the rows, one sample at a time. */
void loadColumnsScalar (const float* left, const float* right, int first, int numColumns, float* frames, int stride)
{
    constexpr int n = wavefrontMaxRows;
    for (int j = first; j < numColumns; ++j)
        for (int i = 0; i < n; ++i)
        {
            frames[i * stride + 2 * j] = left[j * n + i];
            frames[i * stride + 2 * j + 1] = right != nullptr ? right[j * n + i] : 0.0f;
        }
}

void storeColumnsScalar (const float* frames, int stride, int first, int numColumns, float* left, float* right)
{
    constexpr int n = wavefrontMaxRows;
    for (int j = first; j < numColumns; ++j)
        for (int i = 0; i < n; ++i)
        {
            left[j * n + i] = frames[i * stride + 2 * j];
            if (right != nullptr)
                right[j * n + i] = frames[i * stride + 2 * j + 1];
        }
}

#if HWY_TARGET == HWY_SCALAR

void RunBandWavefrontStep (BandWavefrontStep&) {}

void LoadWavefrontColumns (const float* left, const float* right, int numColumns, float* frames, int stride)
{
    loadColumnsScalar (left, right, 0, numColumns, frames, stride);
}

void StoreWavefrontColumns (const float* frames, int stride, int numColumns, float* left, float* right)
{
    storeColumnsScalar (frames, stride, 0, numColumns, left, right);
}

#else

// The columns move in tiles of two columns by four rows: four loads of four samples become four
// stores of a row's two (left, right) pairs, where a sample at a time takes eight stores.
using Float4 = hn::Full128<float>;
using Pairs2 = hn::Full128<uint64_t>;

void LoadWavefrontColumns (const float* left, const float* right, int numColumns, float* frames, int stride)
{
    constexpr int n = wavefrontMaxRows;
    const Float4 f;
    const Pairs2 p;
    int j = 0;
    for (; j + 2 <= numColumns; j += 2)
        for (int i = 0; i < n; i += 4)
        {
            const auto leftA = hn::LoadU (f, left + j * n + i);
            const auto leftB = hn::LoadU (f, left + (j + 1) * n + i);
            const auto rightA = right != nullptr ? hn::LoadU (f, right + j * n + i) : hn::Zero (f);
            const auto rightB = right != nullptr ? hn::LoadU (f, right + (j + 1) * n + i) : hn::Zero (f);
            // Each column's (left, right) pairs of rows i, i + 1 and of rows i + 2, i + 3.
            const auto pairsA01 = hn::BitCast (p, hn::InterleaveLower (f, leftA, rightA));
            const auto pairsA23 = hn::BitCast (p, hn::InterleaveUpper (f, leftA, rightA));
            const auto pairsB01 = hn::BitCast (p, hn::InterleaveLower (f, leftB, rightB));
            const auto pairsB23 = hn::BitCast (p, hn::InterleaveUpper (f, leftB, rightB));
            float* const at = frames + i * stride + 2 * j;
            hn::StoreU (hn::BitCast (f, hn::InterleaveLower (p, pairsA01, pairsB01)), f, at);
            hn::StoreU (hn::BitCast (f, hn::InterleaveUpper (p, pairsA01, pairsB01)), f, at + stride);
            hn::StoreU (hn::BitCast (f, hn::InterleaveLower (p, pairsA23, pairsB23)), f, at + 2 * stride);
            hn::StoreU (hn::BitCast (f, hn::InterleaveUpper (p, pairsA23, pairsB23)), f, at + 3 * stride);
        }
    loadColumnsScalar (left, right, j, numColumns, frames, stride);
}

void StoreWavefrontColumns (const float* frames, int stride, int numColumns, float* left, float* right)
{
    constexpr int n = wavefrontMaxRows;
    const Float4 f;
    const Pairs2 p;
    int j = 0;
    for (; j + 2 <= numColumns; j += 2)
        for (int i = 0; i < n; i += 4)
        {
            const float* const at = frames + i * stride + 2 * j;
            const auto row0 = hn::BitCast (p, hn::LoadU (f, at));
            const auto row1 = hn::BitCast (p, hn::LoadU (f, at + stride));
            const auto row2 = hn::BitCast (p, hn::LoadU (f, at + 2 * stride));
            const auto row3 = hn::BitCast (p, hn::LoadU (f, at + 3 * stride));
            const auto pairsA01 = hn::BitCast (f, hn::InterleaveLower (p, row0, row1));
            const auto pairsB01 = hn::BitCast (f, hn::InterleaveUpper (p, row0, row1));
            const auto pairsA23 = hn::BitCast (f, hn::InterleaveLower (p, row2, row3));
            const auto pairsB23 = hn::BitCast (f, hn::InterleaveUpper (p, row2, row3));
            hn::StoreU (hn::ConcatEven (f, pairsA23, pairsA01), f, left + j * n + i);
            hn::StoreU (hn::ConcatEven (f, pairsB23, pairsB01), f, left + (j + 1) * n + i);
            if (right != nullptr)
            {
                hn::StoreU (hn::ConcatOdd (f, pairsA23, pairsA01), f, right + j * n + i);
                hn::StoreU (hn::ConcatOdd (f, pairsB23, pairsB01), f, right + (j + 1) * n + i);
            }
        }
    storeColumnsScalar (frames, stride, j, numColumns, left, right);
}

using DoubleTag = hn::ScalableTag<double>;
using FloatTag = hn::Rebind<float, DoubleTag>;
using DoubleVec = hn::Vec<DoubleTag>;
using FloatVec = hn::Vec<FloatTag>;
using FloatMask = hn::Mask<FloatTag>;
using LaneSections = directform::HWY_NAMESPACE::TransposedLanes<DoubleTag>;
using DetectorLanes = directform::HWY_NAMESPACE::BandPassLanes<DoubleTag>;

// Each register holds the two slots of bandsPerVector bands; `vectors` registers hold all bands.
constexpr int lanes = static_cast<int> (hn::MaxLanes (DoubleTag()));
constexpr int bandsPerVector = lanes / 2;
constexpr int vectors = wavefrontBands / bandsPerVector;
static_assert (bandsPerVector >= 1 && wavefrontBands % bandsPerVector == 0);

constexpr float msScale = 0.70710677f;

// Detectors need one lane per band: each detector register takes the bands of two band registers.
constexpr int detectorVectors = vectors / 2;
static_assert (vectors % 2 == 0);

/** Lane l of register g carries slot l % 2 of this band. The columns of higher bands lie lower in
    memory, so the first lanes belong to the highest band of the register. */
constexpr int bandOfLane (int g, int l)
{
    return g * bandsPerVector + bandsPerVector - 1 - l / 2;
}

/** Lane m of detector register h carries this band's detector. */
constexpr int bandOfDetectorLane (int h, int m)
{
    return m < bandsPerVector ? bandOfLane (2 * h, 2 * m) : bandOfLane (2 * h + 1, 2 * (m - bandsPerVector));
}

// The last band has no band above it to detect for: its detector lane runs band 0's detector on
// the next column instead.
constexpr int lastBand = wavefrontBands - 1;
constexpr int leadingDetectorRegister = lastBand / (2 * bandsPerVector);
constexpr int leadingDetectorLane = [] {
    for (int m = 0; m < lanes; ++m)
        if (bandOfDetectorLane (leadingDetectorRegister, m) == lastBand)
            return m;
    return -1;
}();
static_assert (leadingDetectorLane >= 0);

/** (a, b) -> ((a + b) x s, (a - b) x s) in single precision: left/right to mid/side and back. */
HWY_INLINE FloatVec sumAndDifference (FloatVec v)
{
    const FloatTag f;
    const FloatVec swapped = hn::Reverse2 (f, v);
    return hn::Mul (hn::OddEven (hn::Sub (swapped, v), hn::Add (v, swapped)), hn::Set (f, msScale));
}

/** The lanes of register g whose band passes test. */
template <typename Test>
HWY_INLINE FloatMask laneMask (int g, Test test, const BandWavefrontStep& step)
{
    const FloatTag f;
    uint8_t bits[8] = {};
    for (int l = 0; l < lanes; ++l)
        if (test (step.bands[bandOfLane (g, l)]))
            bits[l / 8] = static_cast<uint8_t> (bits[l / 8] | (1u << (l % 8)));
    return hn::LoadMaskBits (f, bits);
}

// Which halves of the bands a step filters: while the wavefront fills only the lower bands have
// sub-blocks to work on, and while it drains only the upper ones, so the other half's registers
// skip their arithmetic instead of running identity sections.
constexpr int lowerHalf = 1;
constexpr int upperHalf = 2;
constexpr int bothHalves = lowerHalf | upperHalf;

constexpr bool registerRuns (int halves, int g)
{
    return (halves & (g < vectors / 2 ? lowerHalf : upperHalf)) != 0;
}

template <int Stages, bool MidSide, bool Fading, bool Detector, int Halves = bothHalves>
void runStep (BandWavefrontStep& step)
{
    const DoubleTag d;
    const FloatTag f;
    constexpr int stageSlots = Stages > 0 ? Stages : 1;

    bool active[vectors];
    BiquadSection* sectionLanes[vectors][stageSlots][lanes];
    for (int g = 0; g < vectors; ++g)
    {
        active[g] = false;
        for (int l = 0; l < lanes; ++l)
        {
            const WavefrontBand& band = step.bands[bandOfLane (g, l)];
            const int slot = l % 2;
            for (int s = 0; s < stageSlots; ++s)
                sectionLanes[g][s][l] = band.filters && s < band.numStages ? band.sections[s][slot] : nullptr;
            active[g] = active[g] || band.filters;
        }
    }

    bool detecting[detectorVectors];
    BiquadSection* detectorLanes[detectorVectors][lanes];
    for (int h = 0; h < detectorVectors; ++h)
    {
        detecting[h] = false;
        for (int m = 0; m < lanes; ++m)
        {
            const int band = bandOfDetectorLane (h, m);
            detectorLanes[h][m] = band == lastBand ? step.leadingDetector : step.bands[band].detector;
            detecting[h] = detecting[h] || detectorLanes[h][m] != nullptr;
        }
    }

    LaneSections sections[vectors][stageSlots];
    DetectorLanes detectors[detectorVectors];
    FloatMask filterMask[vectors];
    FloatMask midSideMask[vectors];
    FloatMask fadeMask[vectors];
    // The largest |y| in double: rounding to float is monotonic, so rounding the largest once
    // gives the largest of the rounded values.
    DoubleVec peaks[detectorVectors];
    for (int h = 0; h < detectorVectors; ++h)
    {
        peaks[h] = hn::Zero (d);
        if constexpr (Detector)
            detectors[h].load (detectorLanes[h], step.detectorHearsBothChannels ? 2.0 : 1.0);
    }
    // A register of a running half runs on every row, its idle lanes as the identity: branches in
    // the row loop would keep the sections out of registers.
    for (int g = 0; g < vectors; ++g)
    {
        for (int s = 0; s < Stages; ++s)
            sections[g][s].load (sectionLanes[g][s]);
        filterMask[g] = laneMask (g, [] (const WavefrontBand& b) { return b.filters; }, step);
        if constexpr (MidSide)
            midSideMask[g] = laneMask (g, [] (const WavefrontBand& b) { return b.filters && b.midSide; }, step);
        if constexpr (Fading)
            fadeMask[g] = laneMask (g, [] (const WavefrontBand& b) { return b.filters && b.fades != nullptr; }, step);
    }

    // Every lane's fade for every sample, 1 where a band does not fade.
    HWY_ALIGN float fadeRows[Fading ? wavefrontMaxRows : 1][vectors * lanes];
    const int count = step.numSamples;
    if constexpr (Fading)
        for (int g = 0; g < vectors; ++g)
            for (int l = 0; l < lanes; ++l)
            {
                const float* fades = step.bands[bandOfLane (g, l)].fades;
                for (int i = 0; i < count; ++i)
                    fadeRows[i][g * lanes + l] = fades != nullptr ? fades[i] : 1.0f;
            }

    const FloatMask leadingLane = hn::AndNot (hn::FirstN (f, static_cast<size_t> (leadingDetectorLane)),
                                              hn::FirstN (f, static_cast<size_t> (leadingDetectorLane + 1)));
    float* const base = step.band0Frames;
    const int stride = step.rowStride;
    const auto processRow = [&] (int i) KERNEL_LAMBDA_INLINE
    {
        float* const row = base + i * stride;
        FloatVec outputs[vectors];
        KERNEL_UNROLL
        for (int g = 0; g < vectors; ++g)
        {
            float* const at = row - 2 * (g * bandsPerVector + bandsPerVector - 1);
            const FloatVec input = hn::LoadU (f, at);
            outputs[g] = input;
            // Unrolled, so the test on g folds away.
            if (Stages == 0 || !registerRuns (Halves, g))
                continue;

            FloatVec signal = input;
            if constexpr (MidSide)
                signal = hn::IfThenElse (midSideMask[g], sumAndDifference (input), input);

            // Double inside a section, float between stages.
            KERNEL_UNROLL
            for (int s = 0; s < Stages; ++s)
                signal = hn::DemoteTo (f, sections[g][s].step (hn::PromoteTo (d, signal)));

            if constexpr (MidSide)
                signal = hn::IfThenElse (midSideMask[g], sumAndDifference (signal), signal);
            if constexpr (Fading)
            {
                const FloatVec fade = hn::Load (f, &fadeRows[i][g * lanes]);
                signal = hn::IfThenElse (fadeMask[g], hn::Add (input, hn::Mul (hn::Sub (signal, input), fade)), signal);
            }
            outputs[g] = hn::IfThenElse (filterMask[g], signal, input);
            hn::StoreU (outputs[g], f, at);
        }

        if constexpr (Detector)
        {
            KERNEL_UNROLL
            for (int h = 0; h < detectorVectors; ++h)
            {
                // Each band's left + right, one lane per band: the detectors take the x 0.5 of
                // (left + right) x 0.5 in their coefficients. With one channel the right slot
                // holds 0 and the sum is the left channel alone.
                const FloatVec lefts = hn::ConcatEven (f, outputs[2 * h + 1], outputs[2 * h]);
                const FloatVec rights = hn::ConcatOdd (f, outputs[2 * h + 1], outputs[2 * h]);
                FloatVec heard = hn::Add (lefts, rights);
                if (h == leadingDetectorRegister)
                    heard = hn::IfThenElse (leadingLane, hn::Set (f, row[2] + row[3]), heard);
                const DoubleVec y = detectors[h].step (hn::PromoteTo (d, heard));
                // Max returns its second argument when the first is not a number, so a non-finite
                // output leaves the peak as it was, as the scalar comparison does.
                peaks[h] = hn::Max (hn::Abs (y), peaks[h]);
            }
        }
    };

    for (int i = 0; i < count; ++i)
        processRow (i);

    bool finite = true;
    for (int g = 0; g < vectors; ++g)
        if (active[g])
            for (int s = 0; s < Stages; ++s)
            {
                sections[g][s].store (sectionLanes[g][s]);
                finite = finite && sections[g][s].statesFinite();
            }
    step.sectionStatesFinite = finite;

    if constexpr (Detector)
        for (int h = 0; h < detectorVectors; ++h)
        {
            if (!detecting[h])
                continue;
            detectors[h].store (detectorLanes[h]);
            HWY_ALIGN float peakValues[lanes];
            hn::Store (hn::DemoteTo (f, peaks[h]), f, peakValues);
            for (int m = 0; m < lanes; ++m)
            {
                const int band = bandOfDetectorLane (h, m);
                (band == lastBand ? step.leadingDetectorPeak : step.bands[band].detectorPeak) = peakValues[m];
            }
        }
}

template <int Stages, bool MidSide, bool Detector>
void runSteady (BandWavefrontStep& step, int halves)
{
    switch (halves)
    {
        case lowerHalf: runStep<Stages, MidSide, false, Detector, lowerHalf> (step); break;
        case upperHalf: runStep<Stages, MidSide, false, Detector, upperHalf> (step); break;
        default: runStep<Stages, MidSide, false, Detector> (step); break;
    }
}

/** Fades are brief, so a fading step runs both halves rather than doubling its variants. */
template <int Stages, bool MidSide>
void runWithStages (BandWavefrontStep& step, bool fading, bool detector, int halves)
{
    if (fading)
        detector ? runStep<Stages, MidSide, true, true> (step) : runStep<Stages, MidSide, true, false> (step);
    else
        detector ? runSteady<Stages, MidSide, true> (step, halves) : runSteady<Stages, MidSide, false> (step, halves);
}

template <bool MidSide>
void runRouted (BandWavefrontStep& step, int stages, bool fading, bool detector, int halves)
{
    switch (stages)
    {
        case 1: runWithStages<1, MidSide> (step, fading, detector, halves); break;
        case 2: runWithStages<2, MidSide> (step, fading, detector, halves); break;
        case 3: runWithStages<3, MidSide> (step, fading, detector, halves); break;
        default: break;
    }
}

void RunBandWavefrontStep (BandWavefrontStep& step)
{
    step.sectionStatesFinite = true;
    if (step.numSamples <= 0 || step.numSamples > wavefrontMaxRows)
        return;
    int stages = 0;
    bool midSide = false;
    bool fading = false;
    bool detector = step.leadingDetector != nullptr;
    int halves = 0;
    for (int b = 0; b < wavefrontBands; ++b)
    {
        const WavefrontBand& band = step.bands[b];
        if (band.filters)
        {
            stages = std::max (stages, std::clamp (band.numStages, 0, BiquadCascade::maxStages));
            midSide = midSide || band.midSide;
            fading = fading || band.fades != nullptr;
            halves |= b < wavefrontBands / 2 ? lowerHalf : upperHalf;
        }
        detector = detector || band.detector != nullptr;
    }

    if (stages == 0)
    {
        if (detector)
            runStep<0, false, false, true> (step);
        return;
    }
    if (midSide)
        runRouted<true> (step, stages, fading, detector, halves);
    else
        runRouted<false> (step, stages, fading, detector, halves);
}

#endif
} // namespace HWY_NAMESPACE
} // namespace bandwavefront
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace bandwavefront
{
HWY_EXPORT (RunBandWavefrontStep);
HWY_EXPORT (LoadWavefrontColumns);
HWY_EXPORT (StoreWavefrontColumns);
} // namespace bandwavefront

void loadWavefrontColumns (const float* left, const float* right, int numColumns, float* frames,
                           int rowStride) noexcept
{
    HWY_DYNAMIC_DISPATCH (bandwavefront::LoadWavefrontColumns) (left, right, numColumns, frames, rowStride);
}

void storeWavefrontColumns (const float* frames, int rowStride, int numColumns, float* left, float* right) noexcept
{
    HWY_DYNAMIC_DISPATCH (bandwavefront::StoreWavefrontColumns) (frames, rowStride, numColumns, left, right);
}

void runBandWavefrontStep (BandWavefrontStep& step) noexcept
{
    HWY_DYNAMIC_DISPATCH (bandwavefront::RunBandWavefrontStep) (step);
}
#endif
