// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/DynamicBandKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "dsp/BandEngineCommon.h"
#include "dsp/BandKernel.h"
#include "dsp/DirectFormLanes-inl.h"
#include "dsp/DynamicBandLanes-inl.h"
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
        anyShelf = loadBandRegister (bands, numBands, g, sectionLanes[g], sections[g], stateZ1[g], stateZ2[g],
                                     midSideMask[g], designed[g])
                   || anyShelf;

    // Band register lanes: which band each belongs to, for the step masks.
    DoubleVec bandIndex[Vectors];
    for (int g = 0; g < Vectors; ++g)
        bandIndex[g] = perBand (g, numBands, [] (int b) { return static_cast<double> (b); }, noBand);

    // The control of every band, one lane per band: lane m of control register h belongs to the band
    // whose output detector lane m of register h hears, so a band register's bands all sit in
    // control register g / 2.
    Control<Stages> control[detectorVectors];
    int controlBands[detectorVectors][lanes];
    for (int h = 0; h < detectorVectors; ++h)
    {
        for (int m = 0; m < lanes; ++m)
            controlBands[h][m] = controlBandOf (h, m, numBands);
        control[h].load (bands, controlBands[h]);
    }
    // Band register g takes its bands' designs from control register g / 2.
    LaneTable expand[Vectors];
    for (int g = 0; g < Vectors; ++g)
        expand[g] = expandIndices (g);

    // Detector lane m of register h serves the band above the one it hears, or band 0 (leading).
    const auto detectorBand = [&] (int h, int m) { return detectorBandOf<Vectors> (h, m, bands, numBands); };
    Detectors detectors[detectorVectors];
    DoubleVec detectorZ1[detectorVectors], detectorZ2[detectorVectors]; // transposed-form states between steps
    DoubleVec detectorIndex[detectorVectors];
    // Each band's peak is gathered from where its detector lane left it.
    HWY_ALIGN double peakLanes[detectorVectors * lanes + 1] = {};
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
        peakIndex[h] = peakIndices<Vectors> (h, bands, numBands);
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

                // Double through the stages, float between bands.
                DoubleVec wide = hn::PromoteTo (d, signal);
                KERNEL_UNROLL
                for (int s = 0; s < Stages; ++s)
                    wide = rowSections[k][s].template stepWith<WithExtra> (wide, coefficients[k][s]);
                signal = hn::DemoteTo (f, wide);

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
            DoubleVec between[2][Stages]; // stage s's input (s >= 1), made on the turn before
            FloatVec made[2];            // the rows the last stage finished on the turn before
            for (int k = 0; k < 2; ++k)
            {
                made[k] = hn::Zero (f);
                for (int s = 0; s < Stages; ++s)
                    between[k][s] = hn::Zero (d);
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
                        DoubleVec wide;
                        if (s == 0)
                        {
                            FloatVec in = hn::LoadU (f, at);
                            if constexpr (MidSide)
                                in = hn::IfThenElse (midSideMask[g], sumAndDifference (in), in);
                            wide = hn::PromoteTo (d, in);
                        }
                        else
                            wide = between[k][s];
                        wide = rowSections[k][s].template stepWith<false> (wide, coefficients[k][s]);
                        if (s + 1 < Stages)
                        {
                            between[k][s + 1] = wide;
                            continue;
                        }
                        FloatVec signal = hn::DemoteTo (f, wide);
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
                        takeDesign (sections[g][s], hn::And (bandRedesigns, designed[g][s]), designs[s], expand[g]);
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
                keepStates (filterLanes[g], z1, z2, stateZ1[g][s], stateZ2[g][s]);
            }
        for (int h = 0; h < detectorVectors; ++h)
        {
            DoubleVec z1, z2;
            detectors[h].transposedState (z1, z2);
            keepStates (detecting[h], z1, z2, detectorZ1[h], detectorZ2[h]);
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
