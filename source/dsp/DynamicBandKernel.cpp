// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/DynamicBandKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "dsp/BandEngineCommon.h"
#include "dsp/BandKernel.h"
#include "dsp/DirectFormLanes-inl.h"
#include "dsp/DynamicControlLanes-inl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace dynamicbands
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

void RunDynamicBands (DynamicBandsJob&) {}

#else

using DoubleTag = hn::ScalableTag<double>;
using FloatTag = hn::Rebind<float, DoubleTag>;
using DoubleVec = hn::Vec<DoubleTag>;
using DoubleMask = hn::Mask<DoubleTag>;
using FloatVec = hn::Vec<FloatTag>;
using FloatMask = hn::Mask<FloatTag>;
using DoubleIndices = hn::Vec<hn::RebindToSigned<DoubleTag>>;
using PlainSections = directform::HWY_NAMESPACE::DirectFormLanes<DoubleTag>;
using PeakSections = directform::HWY_NAMESPACE::PeakTransposedLanes<DoubleTag>;
using Detectors = directform::HWY_NAMESPACE::ScaledBandPassLanes<DoubleTag>;
using StageCoefficients = dynamiccontrol::HWY_NAMESPACE::StageCoefficients<DoubleTag>;
template <int Stages>
using Control = dynamiccontrol::HWY_NAMESPACE::ControlLanes<DoubleTag, Stages>;

// A band register holds the two slots of bandsPerVector bands; a run takes as many band registers
// as its bands need (a power of two), and a detector register takes the bands of two of them.
constexpr int lanes = static_cast<int> (hn::MaxLanes (DoubleTag()));
constexpr int bandsPerVector = lanes / 2;
constexpr int maxVectors = wavefrontBands / bandsPerVector;
static_assert (bandsPerVector >= 1 && wavefrontBands % bandsPerVector == 0);

constexpr float msScale = 0.70710677f;
// A band index no band has: a lane without a band never takes a column.
constexpr double noBand = 1000.0;

/** Lane l of band register g carries slot l % 2 of this band. The columns of higher bands lie
    lower in memory, so the first lanes belong to the highest band of the register. */
constexpr int bandOfLane (int g, int l)
{
    return g * bandsPerVector + bandsPerVector - 1 - l / 2;
}

/** Lane m of detector register h hears the output of this band (see the row loop). */
constexpr int bandOfDetectorLane (int h, int m)
{
    return m < bandsPerVector ? bandOfLane (2 * h, 2 * m) : bandOfLane (2 * h + 1, 2 * (m - bandsPerVector));
}

/** The detector lane that hears the last band slot of a run of Vectors band registers: it has no
    band above it to serve and runs band 0's detector on the next input column instead. */
template <int Vectors>
constexpr int leadingLane()
{
    constexpr int lastSlot = Vectors * bandsPerVector - 1;
    for (int m = 0; m < lanes; ++m)
        if (bandOfDetectorLane (lastSlot / (2 * bandsPerVector), m) == lastSlot)
            return m;
    return -1;
}

/** (a, b) -> ((a + b) x s, (a - b) x s) in single precision: left/right to mid/side and back. */
HWY_INLINE FloatVec sumAndDifference (FloatVec v)
{
    const FloatTag f;
    const FloatVec swapped = hn::Reverse2 (f, v);
    return hn::Mul (hn::OddEven (hn::Sub (swapped, v), hn::Add (v, swapped)), hn::Set (f, msScale));
}

/** v with lane `lane` set to value. Where masks have registers of their own this is one masked
    broadcast; Highway's lane insert there goes through memory, and the full-width load after the
    one-lane store stalls on every row. Elsewhere the insert is one instruction and a blend would
    take a register the row loops need. */
HWY_INLINE FloatVec withLane (FloatVec v, FloatMask laneMask, int lane, float value)
{
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
    (void) lane;
    return hn::IfThenElse (laneMask, hn::Set (FloatTag(), value), v);
#else
    (void) laneMask;
    return hn::InsertLane (v, static_cast<size_t> (lane), value);
#endif
}

/** Writes each lane's coefficients and transposed-form state into its section; lanes without one
    are skipped. */
template <typename Sections>
HWY_INLINE void storeSections (const Sections& lanesOf, DoubleVec z1, DoubleVec z2, BiquadSection* const* perLane)
{
    const DoubleTag d;
    HWY_ALIGN double values[7][lanes];
    hn::Store (lanesOf.b0, d, values[0]);
    hn::Store (lanesOf.b1, d, values[1]);
    hn::Store (lanesOf.b2, d, values[2]);
    hn::Store (lanesOf.a1, d, values[3]);
    hn::Store (lanesOf.a2, d, values[4]);
    hn::Store (z1, d, values[5]);
    hn::Store (z2, d, values[6]);
    for (int l = 0; l < lanes; ++l)
        if (perLane[l] != nullptr)
        {
            perLane[l]->coefficients = { values[0][l], values[1][l], values[2][l], values[3][l], values[4][l] };
            perLane[l]->z1 = values[5][l];
            perLane[l]->z2 = values[6][l];
        }
}

/** p, hidden from the optimiser: what it points to is read where it is used instead of being held
    in registers from before a loop. */
template <typename T>
HWY_INLINE const T* opaque (const T* p)
{
#if defined(__GNUC__) || defined(__clang__)
    asm volatile ("" : "+r"(p));
#endif
    return p;
}

/** A band's value in both lanes of its slots, for every lane of band register g; fallback where
    the lane has no band. */
template <typename Read>
HWY_INLINE DoubleVec perBand (int g, int numBands, Read read, double fallback = 0.0)
{
    HWY_ALIGN double values[lanes];
    for (int l = 0; l < lanes; ++l)
    {
        const int b = bandOfLane (g, l);
        values[l] = b < numBands ? read (b) : fallback;
    }
    return hn::Load (DoubleTag(), values);
}

// Which band registers a step runs, bit g for register g: while the wavefront fills only the lower
// bands have sub-blocks to work on, and while it drains only the upper ones, so the registers of
// the others skip their arithmetic.
constexpr bool registerRuns (int runs, int g)
{
    return (runs >> g & 1) != 0;
}

template <int Stages, bool MidSide, int Vectors, bool PeakForm>
void runDynamic (DynamicBandsJob& job)
{
    using namespace bandengine;
    using Sections = std::conditional_t<PeakForm, PeakSections, PlainSections>;
    const DoubleTag d;
    const FloatTag f;
    const hn::RebindToSigned<DoubleTag> di;
    constexpr int detectorVectors = (Vectors + 1) / 2;
    constexpr int runBands = Vectors * bandsPerVector;
    constexpr int leadingBand = runBands - 1;
    constexpr int leadingRegister = leadingBand / (2 * bandsPerVector);
    constexpr int leading = leadingLane<Vectors>();
    static_assert (leading >= 0);
    const FloatMask leadingMask = hn::Eq (hn::Iota (f, 0.0f), hn::Set (f, static_cast<float> (leading)));

    const int numBands = std::min (job.numBands, runBands);
    const int numSubBlocks = job.numSubBlocks;
    const DynamicBand* const bands = job.bands;

    // Per lane: its section per stage, in direct form within a step; between steps, where the
    // coefficients may change, the sections' state is kept in transposed form.
    BiquadSection* sectionLanes[Vectors][Stages][lanes];
    Sections sections[Vectors][Stages];
    DoubleVec stateZ1[Vectors][Stages], stateZ2[Vectors][Stages];
    FloatMask midSideMask[Vectors];
    DoubleMask designed[Vectors][Stages]; // lanes whose stage follows the gain
    bool anyShelf = false;
    for (int g = 0; g < Vectors; ++g)
    {
        HWY_ALIGN float turns[lanes];
        for (int l = 0; l < lanes; ++l)
        {
            const int b = bandOfLane (g, l);
            const DynamicBand* band = b < numBands ? &bands[b] : nullptr;
            turns[l] = band != nullptr && band->midSide ? 1.0f : 0.0f;
            for (int s = 0; s < Stages; ++s)
                sectionLanes[g][s][l] = band != nullptr && s < band->numStages ? band->sections[s][l % 2] : nullptr;
            anyShelf = anyShelf || (band != nullptr && band->dynamic && band->design != DynamicDesign::peak);
        }
        midSideMask[g] = hn::Ne (hn::Load (f, turns), hn::Zero (f));
        for (int s = 0; s < Stages; ++s)
        {
            sections[g][s].load (sectionLanes[g][s]);
            if constexpr (PeakForm)
                sections[g][s].transposedState (stateZ1[g][s], stateZ2[g][s]);
            else
            {
                stateZ1[g][s] = sections[g][s].extra;
                stateZ2[g][s] = sections[g][s].nextExtra;
            }
            HWY_ALIGN double follows[lanes];
            for (int l = 0; l < lanes; ++l)
                follows[l] = sectionLanes[g][s][l] != nullptr && bands[bandOfLane (g, l)].dynamic ? 1.0 : 0.0;
            designed[g][s] = hn::Ne (hn::Load (d, follows), hn::Zero (d));
        }
    }

    // Band register lanes: which band each belongs to, for the step masks.
    DoubleVec bandIndex[Vectors];
    for (int g = 0; g < Vectors; ++g)
        bandIndex[g] = perBand (g, numBands, [] (int b) { return static_cast<double> (b); }, noBand);

    // The control of every band, one lane per band: lane m of control register h belongs to the band
    // whose output detector lane m of register h hears, so a band register's bands all sit in
    // control register g / 2.
    const auto controlBand = [&] (int h, int m)
    {
        const int band = bandOfDetectorLane (h, m);
        return band < numBands ? band : -1;
    };
    Control<Stages> control[detectorVectors];
    int controlBands[detectorVectors][lanes];
    for (int h = 0; h < detectorVectors; ++h)
    {
        for (int m = 0; m < lanes; ++m)
            controlBands[h][m] = controlBand (h, m);
        control[h].load (bands, controlBands[h]);
    }
    // Band register g takes its bands' designs from control register g / 2.
    using Indices = decltype (hn::SetTableIndices (d, static_cast<const int64_t*> (nullptr)));
    Indices expand[Vectors];
    for (int g = 0; g < Vectors; ++g)
    {
        HWY_ALIGN int64_t index[lanes];
        for (int l = 0; l < lanes; ++l)
        {
            index[l] = 0;
            for (int m = 0; m < lanes; ++m)
                if (bandOfDetectorLane (g / 2, m) == bandOfLane (g, l))
                    index[l] = m;
        }
        expand[g] = hn::SetTableIndices (d, index);
    }

    // Detector lane m of register h serves the band above the one it hears, or band 0 (leading).
    const auto detectorBand = [&] (int h, int m)
    {
        const int heard = bandOfDetectorLane (h, m);
        const int band = heard == leadingBand ? 0 : heard + 1;
        return band < numBands && bands[band].dynamic ? band : -1;
    };
    Detectors detectors[detectorVectors];
    DoubleVec detectorZ1[detectorVectors], detectorZ2[detectorVectors]; // transposed-form states between steps
    DoubleVec detectorIndex[detectorVectors];
    // Each band's peak is gathered from where its detector lane left it.
    HWY_ALIGN double peakLanes[detectorVectors * lanes + 1] = {};
    constexpr int silentPeak = detectorVectors * lanes;
    for (int h = 0; h < detectorVectors; ++h)
    {
        BiquadSection* perLane[lanes];
        HWY_ALIGN double index[lanes];
        for (int m = 0; m < lanes; ++m)
        {
            const int band = detectorBand (h, m);
            perLane[m] = band >= 0 ? bands[band].detector : nullptr;
            index[m] = band >= 0 ? band : noBand;
        }
        // The detectors take the x 0.5 of (left + right) x 0.5 in their coefficients.
        detectors[h].load (perLane, job.detectorHearsBothChannels ? 2.0 : 1.0, detectorZ1[h], detectorZ2[h]);
        detectorIndex[h] = hn::Load (d, index);
    }
    DoubleIndices peakIndex[detectorVectors];
    for (int h = 0; h < detectorVectors; ++h)
    {
        HWY_ALIGN int64_t index[lanes];
        for (int m = 0; m < lanes; ++m)
        {
            index[m] = silentPeak;
            for (int k = 0; k < detectorVectors; ++k)
                for (int n = 0; n < lanes; ++n)
                    if (controlBand (h, m) >= 0 && detectorBand (k, n) == controlBand (h, m))
                        index[m] = k * lanes + n;
        }
        peakIndex[h] = hn::Load (di, index);
    }
    // With one detector register the peaks move to their bands' lanes by a permutation, quicker
    // than a gather on the path from the detectors to the next step's designs.
    HWY_ALIGN int64_t peakPermutation[lanes];
    HWY_ALIGN double peakPresent[lanes];
    {
        HWY_ALIGN int64_t index[lanes];
        hn::Store (peakIndex[0], di, index);
        for (int m = 0; m < lanes; ++m)
        {
            peakPresent[m] = index[m] < lanes ? 1.0 : 0.0;
            peakPermutation[m] = index[m] < lanes ? index[m] : 0;
        }
    }
    const auto movePeaks = hn::SetTableIndices (d, peakPermutation);
    const DoubleMask hasPeak = hn::Ne (hn::Load (d, peakPresent), hn::Zero (d));
    DoubleVec lastPeaks = hn::Zero (d);

    const int stride = job.rowStride;

    /** The rows of step t for group H: detector register H and the band registers it hears, 2H and
        2H + 1, of which those in the set Runs (bit 0 for 2H, bit 1 for 2H + 1) filter. Within a step
        the groups share nothing (each band reads and writes its own column, which no other band
        touches in the same step), so they run one after the other: a group's sections, histories
        and peaks fit in the processor's registers, where all of a step's would not. */
    const auto runGroup = [&] (int t, DoubleVec& peaks, auto groupTag, auto runsTag) KERNEL_LAMBDA_INLINE
    {
        constexpr int H = decltype (groupTag)::value;
        constexpr int Runs = decltype (runsTag)::value;
        constexpr int first = 2 * H;
        constexpr int count = std::min (2, Vectors - first);
        float* const base = job.band0Frames + 2 * t;
        // Band 0's next sub-block, or the zeros after the last.
        const float* const heardRows = job.band0Heard + bandSubBlockSize * std::min (t + 1, job.numSubBlocks);
        // Local copies, so that the row loop keeps its sections, histories and peak in registers.
        Sections rowSections[2][Stages];
        for (int k = 0; k < count; ++k)
            for (int s = 0; s < Stages; ++s)
                rowSections[k][s] = sections[first + k][s];
        Detectors rowDetector = detectors[H];
        DoubleVec rowPeak = peaks;
        float* const groupBase = base - 2 * (first * bandsPerVector + bandsPerVector - 1);
        const std::ptrdiff_t rowStride = stride;
        /** The detector on row i, from what the group's registers left in it. */
        const auto hearRow = [&] (int i, const FloatVec (&outputs)[2]) KERNEL_LAMBDA_INLINE
        {
            // Each band's left + right, one lane per band. With one channel the right slot holds 0
            // and the sum is the left channel alone.
            const FloatVec upper = count > 1 ? outputs[1] : hn::Zero (f);
            const FloatVec lefts = hn::ConcatEven (f, upper, outputs[0]);
            const FloatVec rights = hn::ConcatOdd (f, upper, outputs[0]);
            FloatVec heard = hn::Add (lefts, rights);
            if constexpr (H == leadingRegister)
                heard = withLane (heard, leadingMask, leading, heardRows[i]);
            const DoubleVec u = rowDetector.stepWith (hn::PromoteTo (d, heard), *opaque (&detectors[H]));
            // Max returns its second argument when the first is not a number, so a non-finite
            // output leaves the peak as it was, as the scalar comparison does.
            rowPeak = hn::Max (hn::Abs (u), rowPeak);
        };
        // A pass over the rows filters the registers k of the set Filters and, WithDetector, runs
        // the detector on what both registers left in the rows.
        const auto processRow = [&] (int i, auto withExtra, auto filtersTag, auto withDetector) KERNEL_LAMBDA_INLINE
        {
            constexpr bool WithExtra = decltype (withExtra)::value;
            constexpr int Filters = decltype (filtersTag)::value;
            constexpr bool WithDetector = decltype (withDetector)::value;
            float* const row = groupBase + i * rowStride;
            // The coefficients are read afresh on every row, as operands from memory, so that the
            // registers hold the histories and the peak: a history kept in memory would put a
            // store and a load on every sample's path through its recursion.
            const auto* const coefficients = opaque (&sections[first]);
            FloatVec outputs[2];
            KERNEL_UNROLL
            for (int k = 0; k < count; ++k)
            {
                float* const at = row - 2 * bandsPerVector * k;
                // Unrolled, so the tests on k fold away.
                if (!registerRuns (Filters, k))
                {
                    if constexpr (WithDetector)
                        outputs[k] = hn::LoadU (f, at);
                    continue;
                }
                const int g = first + k;
                const FloatVec input = hn::LoadU (f, at);
                FloatVec signal = input;
                if constexpr (MidSide)
                    signal = hn::IfThenElse (midSideMask[g], sumAndDifference (input), input);

                // Double inside a section, float between stages.
                KERNEL_UNROLL
                for (int s = 0; s < Stages; ++s)
                    signal = hn::DemoteTo (
                        f, rowSections[k][s].template stepWith<WithExtra> (hn::PromoteTo (d, signal), coefficients[k][s]));

                if constexpr (MidSide)
                    signal = hn::IfThenElse (midSideMask[g], sumAndDifference (signal), signal);
                // Every lane stores what it made. A band that takes no column in this step works
                // on the empty columns beside the run, which no band reads as its input (their
                // states are restored after the step), and a lane without a band passes its input.
                outputs[k] = signal;
                hn::StoreU (signal, f, at);
            }
            if constexpr (WithDetector)
                hearRow (i, outputs);
        };
        const auto pass = [&] (auto filtersTag, auto withDetector) KERNEL_LAMBDA_INLINE
        {
            // In the direct form the first two samples carry the states in; the rest run the plain
            // form.
            processRow (0, std::true_type{}, filtersTag, withDetector);
            processRow (1, std::true_type{}, filtersTag, withDetector);
            // Two rows a turn, so that the direct form's histories trade registers instead of being
            // copied on every sample.
            static_assert (bandSubBlockSize % 2 == 0);
            for (int i = 2; i < bandSubBlockSize; i += 2)
            {
                processRow (i, std::false_type{}, filtersTag, withDetector);
                processRow (i + 1, std::false_type{}, filtersTag, withDetector);
            }
        };
        // The peak form, skewed: on turn i stage s works on row i - s, from what stage s - 1 made
        // on the turn before, and the detector on the row the last stage finished then. The work
        // of a turn does not wait on itself, so the processor overlaps it instead of waiting on
        // each row's way through the stages and the detector in turn.
        const auto skewedPass = [&] (auto filtersTag, auto withDetector) KERNEL_LAMBDA_INLINE
        {
            constexpr int Filters = decltype (filtersTag)::value;
            constexpr bool WithDetector = decltype (withDetector)::value;
            constexpr int bandDepth = Filters != 0 ? Stages : 0;
            constexpr int depth = bandDepth + (WithDetector ? 1 : 0);
            FloatVec between[2][Stages]; // stage s's input (s >= 1), made on the turn before
            FloatVec made[2];            // the rows the last stage finished on the turn before
            for (int k = 0; k < 2; ++k)
            {
                made[k] = hn::Zero (f);
                for (int s = 0; s < Stages; ++s)
                    between[k][s] = hn::Zero (f);
            }
            const auto turn = [&] (int i, auto atEdge) KERNEL_LAMBDA_INLINE
            {
                constexpr bool AtEdge = decltype (atEdge)::value;
                const auto within = [] (int r) { return !AtEdge || (r >= 0 && r < bandSubBlockSize); };
                const auto rowAt = [&] (int r, int k) { return groupBase + r * rowStride - 2 * bandsPerVector * k; };
                if constexpr (WithDetector)
                {
                    const int r = i - bandDepth;
                    if (within (r))
                    {
                        FloatVec outputs[2];
                        KERNEL_UNROLL
                        for (int k = 0; k < count; ++k)
                            outputs[k] = registerRuns (Filters, k) ? made[k] : hn::LoadU (f, rowAt (r, k));
                        hearRow (r, outputs);
                    }
                }
                // See processRow on reading the coefficients afresh.
                const auto* const coefficients = opaque (&sections[first]);
                KERNEL_UNROLL
                for (int k = 0; k < count; ++k)
                {
                    if (!registerRuns (Filters, k))
                        continue;
                    const int g = first + k;
                    KERNEL_UNROLL
                    for (int s = Stages - 1; s >= 0; --s)
                    {
                        const int r = i - s;
                        if (!within (r))
                            continue;
                        float* const at = rowAt (r, k);
                        FloatVec signal;
                        if (s == 0)
                        {
                            signal = hn::LoadU (f, at);
                            if constexpr (MidSide)
                                signal = hn::IfThenElse (midSideMask[g], sumAndDifference (signal), signal);
                        }
                        else
                            signal = between[k][s];
                        signal = hn::DemoteTo (f, rowSections[k][s].template stepWith<false> (hn::PromoteTo (d, signal), coefficients[k][s]));
                        if (s + 1 < Stages)
                        {
                            between[k][s + 1] = signal;
                            continue;
                        }
                        if constexpr (MidSide)
                            signal = hn::IfThenElse (midSideMask[g], sumAndDifference (signal), signal);
                        hn::StoreU (signal, f, at);
                        made[k] = signal;
                    }
                }
            };
            for (int i = 0; i < depth - 1; ++i)
                turn (i, std::true_type{});
            for (int i = depth - 1; i < bandSubBlockSize; ++i)
                turn (i, std::false_type{});
            for (int i = bandSubBlockSize; i < bandSubBlockSize + depth - 1; ++i)
                turn (i, std::true_type{});
        };
        // One pass when the histories of both registers' sections fit in the processor's registers
        // beside the detector's; with more stages, a pass for each register, the detector with the
        // second.
        const auto passes = [&] (auto run) KERNEL_LAMBDA_INLINE
        {
            if constexpr (Runs == 3 && Stages > 1)
            {
                run (std::integral_constant<int, 1>{}, std::false_type{});
                run (std::integral_constant<int, 2>{}, std::true_type{});
            }
            else
                run (runsTag, std::true_type{});
        };
        // With one stage the rows' way through the band and the detector is short enough to
        // overlap without the skew, and the skew's values would take registers the histories need.
        if constexpr (PeakForm && Stages > 1)
            passes (skewedPass);
        else
            passes (pass);

        for (int k = 0; k < count; ++k)
            if (registerRuns (Runs, k))
                for (int s = 0; s < Stages; ++s)
                    sections[first + k][s] = rowSections[k][s];
        detectors[H] = rowDetector;
        peaks = rowPeak;
    };

    /** Runs group H of step t with the registers that filter in it; a group with none, whose
        detectors hear nothing either, is left out. */
    const auto runGroupOf = [&] (int t, DoubleVec& peaks, int filtering, bool detects, auto groupTag)
    {
        constexpr int H = decltype (groupTag)::value;
        switch ((filtering >> (2 * H)) & 3)
        {
            case 0:
                if (detects)
                    runGroup (t, peaks, groupTag, std::integral_constant<int, 0>{});
                break;
            case 1: runGroup (t, peaks, groupTag, std::integral_constant<int, 1>{}); break;
            case 2:
                if constexpr (2 * H + 1 < Vectors)
                    runGroup (t, peaks, groupTag, std::integral_constant<int, 2>{});
                break;
            default:
                if constexpr (2 * H + 1 < Vectors)
                    runGroup (t, peaks, groupTag, std::integral_constant<int, 3>{});
                break;
        }
    };

    // Step -1 only runs band 0's detector on the first column; step t has band b on column t - b.
    const int lastStep = numSubBlocks + numBands - 2;
    const DoubleVec lastColumn = hn::Set (d, static_cast<double> (numSubBlocks));
    for (int t = -1; t <= lastStep; ++t)
    {
        // Band b takes a column when 0 <= t - b < numSubBlocks.
        const DoubleVec step = hn::Set (d, static_cast<double> (t));
        DoubleMask filterLanes[Vectors];
        int filtering = 0;
        for (int g = 0; g < Vectors; ++g)
        {
            filterLanes[g] = hn::And (hn::Le (bandIndex[g], step), hn::Lt (step, hn::Add (bandIndex[g], lastColumn)));
            if (!hn::AllFalse (d, filterLanes[g]))
                filtering |= 1 << g;
        }
        // The detector of band b hears the column band b takes in the next step.
        const DoubleVec nextStep = hn::Set (d, static_cast<double> (t + 1));
        DoubleMask detecting[detectorVectors];
        DoubleVec peaks[detectorVectors];
        for (int h = 0; h < detectorVectors; ++h)
            detecting[h] = hn::And (hn::Le (detectorIndex[h], nextStep), hn::Lt (nextStep, hn::Add (detectorIndex[h], lastColumn)));

        /** The envelopes, offsets and designs of the bands of control register h that take a
            column, one lane per band; false when no band's design changes. */
        const auto designStep = [&] (int h, DoubleMask& redesign, StageCoefficients (&designs)[Stages]) KERNEL_LAMBDA_INLINE
        {
            const DoubleMask moves = hn::And (control[h].takes (step, lastColumn), control[h].isDynamic);
            if (hn::AllFalse (d, moves))
                return false;
            // The envelopes and the offset of the sub-block from its detector's peak.
            DoubleVec peak;
            if constexpr (detectorVectors == 1)
                peak = hn::IfThenElseZero (hasPeak, hn::TableLookupLanes (lastPeaks, movePeaks));
            else
                peak = hn::GatherIndex (d, peakLanes, peakIndex[h]);
            return control[h].advance (moves, peak, job.slowStep, job.dynamicStep, anyShelf, redesign, designs);
        };

        // Each group's control, then its rows. Only the group's own bands wait for their designs,
        // so the processor works on the next group's control while the rows before it finish.
        const auto controlAndRun = [&] (auto groupTag) KERNEL_LAMBDA_INLINE
        {
            constexpr int h = decltype (groupTag)::value;
            DoubleMask redesign;
            StageCoefficients designs[Stages];
            const bool redesigning = designStep (h, redesign, designs);
            for (int g = 2 * h; g < std::min (2 * h + 2, Vectors); ++g)
            {
                // The new designs into the lanes of both slots of their bands.
                if (redesigning)
                {
                    const DoubleMask bandRedesigns = hn::MaskFromVec (hn::TableLookupLanes (hn::VecFromMask (d, redesign), expand[g]));
                    for (int s = 0; s < Stages; ++s)
                    {
                        const DoubleMask where = hn::And (bandRedesigns, designed[g][s]);
                        const StageCoefficients& c = designs[s];
                        Sections& section = sections[g][s];
                        section.b0 = hn::IfThenElse (where, hn::TableLookupLanes (c.b0, expand[g]), section.b0);
                        section.b1 = hn::IfThenElse (where, hn::TableLookupLanes (c.b1, expand[g]), section.b1);
                        section.b2 = hn::IfThenElse (where, hn::TableLookupLanes (c.b2, expand[g]), section.b2);
                        section.a1 = hn::IfThenElse (where, hn::TableLookupLanes (c.a1, expand[g]), section.a1);
                        section.a2 = hn::IfThenElse (where, hn::TableLookupLanes (c.a2, expand[g]), section.a2);
                    }
                }
                // Every section starts the step from its transposed-form state.
                for (int s = 0; s < Stages; ++s)
                    sections[g][s].restart (stateZ1[g][s], stateZ2[g][s]);
            }
            detectors[h].restart (detectorZ1[h], detectorZ2[h]);
            peaks[h] = hn::Zero (d);
            runGroupOf (t, peaks[h], filtering, !hn::AllFalse (d, detecting[h]), groupTag);
        };
        [&]<int... H> (std::integer_sequence<int, H...>)
        {
            (controlAndRun (std::integral_constant<int, H>{}), ...);
        }(std::make_integer_sequence<int, detectorVectors>{});

        // Lanes that took no column keep their states; states that went non-finite restart.
        for (int g = 0; g < Vectors; ++g)
            for (int s = 0; s < Stages; ++s)
            {
                if (!registerRuns (filtering, g))
                    continue;
                DoubleVec z1, z2;
                sections[g][s].transposedState (z1, z2);
                const DoubleMask finite = hn::And (hn::IsFinite (z1), hn::IsFinite (z2));
                stateZ1[g][s] = hn::IfThenElse (filterLanes[g], hn::IfThenElseZero (finite, z1), stateZ1[g][s]);
                stateZ2[g][s] = hn::IfThenElse (filterLanes[g], hn::IfThenElseZero (finite, z2), stateZ2[g][s]);
            }
        for (int h = 0; h < detectorVectors; ++h)
        {
            DoubleVec z1, z2;
            detectors[h].transposedState (z1, z2);
            const DoubleMask finite = hn::And (hn::IsFinite (z1), hn::IsFinite (z2));
            detectorZ1[h] = hn::IfThenElse (detecting[h], hn::IfThenElseZero (finite, z1), detectorZ1[h]);
            detectorZ2[h] = hn::IfThenElse (detecting[h], hn::IfThenElseZero (finite, z2), detectorZ2[h]);
            // The largest |y| = b0 |u| in double, rounded to float once: rounding is monotonic, so
            // it is the largest of the rounded values.
            const DoubleVec rounded = hn::PromoteTo (d, hn::DemoteTo (f, hn::Mul (detectors[h].b0, peaks[h])));
            if constexpr (detectorVectors == 1)
                lastPeaks = rounded;
            else
                hn::Store (rounded, d, peakLanes + h * lanes);
        }
    }

    for (int g = 0; g < Vectors; ++g)
        for (int s = 0; s < Stages; ++s)
            storeSections (sections[g][s], stateZ1[g][s], stateZ2[g][s], sectionLanes[g][s]);
    for (int h = 0; h < detectorVectors; ++h)
    {
        BiquadSection* perLane[lanes];
        for (int m = 0; m < lanes; ++m)
        {
            const int band = detectorBand (h, m);
            perLane[m] = band >= 0 ? bands[band].detector : nullptr;
        }
        directform::HWY_NAMESPACE::writeLaneStates (d, detectorZ1[h], detectorZ2[h], perLane);
    }
    for (int h = 0; h < detectorVectors; ++h)
        control[h].store (job.bands, controlBands[h]);
}

template <int Stages, bool MidSide, bool PeakForm>
void runWithStages (DynamicBandsJob& job)
{
    // Whole band registers, a power of two of them, to keep the variants few. The sections take the
    // form the settled kernel takes for as many bands (one register of bands keeps the direct form),
    // so that a dynamic band whose offset stays at 0 sounds exactly as without dynamics.
    const int bands = job.numBands;
    if (bands <= bandsPerVector)
        runDynamic<Stages, MidSide, 1, false> (job);
    else if constexpr (maxVectors >= 2)
    {
        if (bands <= 2 * bandsPerVector)
            runDynamic<Stages, MidSide, 2, PeakForm> (job);
        else if constexpr (maxVectors >= 4)
        {
            if (bands <= 4 * bandsPerVector)
                runDynamic<Stages, MidSide, 4, PeakForm> (job);
            else if constexpr (maxVectors >= 8)
                runDynamic<Stages, MidSide, 8, PeakForm> (job);
        }
    }
}

template <bool MidSide, bool PeakForm>
void runRouted (DynamicBandsJob& job, int stages)
{
    switch (stages)
    {
        case 1: runWithStages<1, MidSide, PeakForm> (job); break;
        case 2: runWithStages<2, MidSide, PeakForm> (job); break;
        case 3: runWithStages<3, MidSide, PeakForm> (job); break;
        default: break;
    }
}

/** True when every section the run filters with, now and after any redesign, has gain 1 at DC and
    at Nyquist (peaks and notches). */
bool runsPeaks (const DynamicBandsJob& job)
{
    for (int b = 0; b < job.numBands; ++b)
    {
        const DynamicBand& band = job.bands[b];
        if (band.dynamic && band.design != DynamicDesign::peak)
            return false;
        for (int s = 0; s < std::min (band.numStages, BiquadCascade::maxStages); ++s)
            for (const BiquadSection* section : band.sections[s])
                if (section != nullptr && !PeakSections::fits (section->coefficients))
                    return false;
    }
    return true;
}

void RunDynamicBands (DynamicBandsJob& job)
{
    if (job.band0Frames == nullptr || job.band0Heard == nullptr || job.numSubBlocks <= 0
        || job.numSubBlocks > dynamicMaxSubBlocks || job.numBands <= 0 || job.numBands > wavefrontBands)
        return;
    int stages = 0;
    bool midSide = false;
    for (int b = 0; b < job.numBands; ++b)
    {
        const DynamicBand& band = job.bands[b];
        stages = std::max (stages, std::clamp (band.numStages, 0, BiquadCascade::maxStages));
        midSide = midSide || band.midSide;
    }
    const bool peaks = runsPeaks (job);
    if (midSide)
        peaks ? runRouted<true, true> (job, stages) : runRouted<true, false> (job, stages);
    else
        peaks ? runRouted<false, true> (job, stages) : runRouted<false, false> (job, stages);
}

#endif
} // namespace HWY_NAMESPACE
} // namespace dynamicbands
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dynamicbands
{
HWY_EXPORT (RunDynamicBands);
} // namespace dynamicbands

void runDynamicBands (DynamicBandsJob& job) noexcept
{
    HWY_DYNAMIC_DISPATCH (dynamicbands::RunDynamicBands) (job);
}
#endif
