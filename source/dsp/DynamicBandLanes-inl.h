// The lane layout of the dynamic kernel: which band each lane of a band register and of a detector
// register carries, and the small vector helpers its rows and its setup share. Included once per
// Highway target from inside the dynamic kernel's foreach_target pass.

#if defined(TAVRO_GLIDE_DYNAMIC_BAND_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVRO_GLIDE_DYNAMIC_BAND_LANES_INL_H_
#undef TAVRO_GLIDE_DYNAMIC_BAND_LANES_INL_H_
#else
#define TAVRO_GLIDE_DYNAMIC_BAND_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include "dsp/BandEngineCommon.h"
#include "dsp/BandKernel.h"
#include "dsp/DirectFormLanes-inl.h"
#include "dsp/DynamicControlLanes-inl.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace dynamicbands
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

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

/** The band whose output lane m of detector register h hears, and whose control lane m of control
    register h holds; -1 for none. */
HWY_INLINE int controlBandOf (int h, int m, int numBands)
{
    const int band = bandOfDetectorLane (h, m);
    return band < numBands ? band : -1;
}

/** The band whose detector lane m of register h runs, in a run of Vectors band registers: the band
    above the one it hears, or band 0 in the leading lane; -1 when that band has no dynamics. */
template <int Vectors>
HWY_INLINE int detectorBandOf (int h, int m, const DynamicBand* bands, int numBands)
{
    constexpr int leadingBand = Vectors * bandsPerVector - 1;
    const int heard = bandOfDetectorLane (h, m);
    const int band = heard == leadingBand ? 0 : heard + 1;
    return band < numBands && bands[band].dynamic ? band : -1;
}

/** Loads band register g: each lane's section per stage, their transposed-form states, the lanes
    that turn to mid/side, and the lanes whose stage follows the gain. Returns true when one of its
    dynamic bands is a shelf. */
template <int Stages, typename Sections>
HWY_INLINE bool loadBandRegister (const DynamicBand* bands, int numBands, int g,
                                  BiquadSection* (&sectionLanes)[Stages][lanes], Sections (&sections)[Stages],
                                  DoubleVec (&stateZ1)[Stages], DoubleVec (&stateZ2)[Stages], FloatMask& midSide,
                                  DoubleMask (&designed)[Stages])
{
    const DoubleTag d;
    const FloatTag f;
    bool anyShelf = false;
    HWY_ALIGN float turns[lanes];
    for (int l = 0; l < lanes; ++l)
    {
        const int b = bandOfLane (g, l);
        const DynamicBand* band = b < numBands ? &bands[b] : nullptr;
        turns[l] = band != nullptr && band->midSide ? 1.0f : 0.0f;
        for (int s = 0; s < Stages; ++s)
            sectionLanes[s][l] = band != nullptr && s < band->numStages ? band->sections[s][l % 2] : nullptr;
        anyShelf = anyShelf || (band != nullptr && band->dynamic && band->design != DynamicDesign::peak);
    }
    midSide = hn::Ne (hn::Load (f, turns), hn::Zero (f));
    for (int s = 0; s < Stages; ++s)
    {
        sections[s].load (sectionLanes[s]);
        if constexpr (std::is_same_v<Sections, PeakSections>)
            sections[s].transposedState (stateZ1[s], stateZ2[s]);
        else
        {
            stateZ1[s] = sections[s].extra;
            stateZ2[s] = sections[s].nextExtra;
        }
        HWY_ALIGN double follows[lanes];
        for (int l = 0; l < lanes; ++l)
            follows[l] = sectionLanes[s][l] != nullptr && bands[bandOfLane (g, l)].dynamic ? 1.0 : 0.0;
        designed[s] = hn::Ne (hn::Load (d, follows), hn::Zero (d));
    }
    return anyShelf;
}

using LaneTable = decltype (hn::SetTableIndices (DoubleTag(), static_cast<const int64_t*> (nullptr)));

/** Band register g takes its bands' designs from control register g / 2: the lane of that register
    for each of its lanes. */
HWY_INLINE LaneTable expandIndices (int g)
{
    HWY_ALIGN int64_t index[lanes];
    for (int l = 0; l < lanes; ++l)
    {
        index[l] = 0;
        for (int m = 0; m < lanes; ++m)
            if (bandOfDetectorLane (g / 2, m) == bandOfLane (g, l))
                index[l] = m;
    }
    return hn::SetTableIndices (DoubleTag(), index);
}

/** Where each lane of control register h finds its band's peak, as an index into the detector
    registers' lanes laid end to end; one past them (a lane that stays silent) where no detector
    serves the band. */
template <int Vectors>
HWY_INLINE DoubleIndices peakIndices (int h, const DynamicBand* bands, int numBands)
{
    constexpr int detectorVectors = (Vectors + 1) / 2;
    HWY_ALIGN int64_t index[lanes];
    for (int m = 0; m < lanes; ++m)
    {
        index[m] = detectorVectors * lanes;
        const int band = controlBandOf (h, m, numBands);
        for (int k = 0; k < detectorVectors; ++k)
            for (int n = 0; n < lanes; ++n)
                if (band >= 0 && detectorBandOf<Vectors> (k, n, bands, numBands) == band)
                    index[m] = k * lanes + n;
    }
    return hn::Load (hn::RebindToSigned<DoubleTag>(), index);
}

/** The states a step left where it ran, with those that went non-finite restarted from silence;
    elsewhere the kept states stay. */
HWY_INLINE void keepStates (DoubleMask ran, DoubleVec z1, DoubleVec z2, DoubleVec& keptZ1, DoubleVec& keptZ2)
{
    const DoubleMask finite = hn::And (hn::IsFinite (z1), hn::IsFinite (z2));
    keptZ1 = hn::IfThenElse (ran, hn::IfThenElseZero (finite, z1), keptZ1);
    keptZ2 = hn::IfThenElse (ran, hn::IfThenElseZero (finite, z2), keptZ2);
}

/** A control register's new designs into the lanes where of a band register's sections, each
    lane taking its band's design through expand. */
template <typename Sections>
HWY_INLINE void takeDesign (Sections& section, DoubleMask where, const StageCoefficients& c, LaneTable expand)
{
    section.b0 = hn::IfThenElse (where, hn::TableLookupLanes (c.b0, expand), section.b0);
    section.b1 = hn::IfThenElse (where, hn::TableLookupLanes (c.b1, expand), section.b1);
    section.b2 = hn::IfThenElse (where, hn::TableLookupLanes (c.b2, expand), section.b2);
    section.a1 = hn::IfThenElse (where, hn::TableLookupLanes (c.a1, expand), section.a1);
    section.a2 = hn::IfThenElse (where, hn::TableLookupLanes (c.a2, expand), section.a2);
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

#endif
} // namespace HWY_NAMESPACE
} // namespace dynamicbands
HWY_AFTER_NAMESPACE();

#endif
