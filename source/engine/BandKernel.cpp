// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/BandKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "engine/BandKernel.h"

#include <cstddef>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace bandkernel
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

// One lane cannot hold both channels: the engine runs its reference code on this target.
bool BandKernelIsVectorised()
{
    return false;
}

void RunBandKernel (BandKernelJob&) {}

#else

using DoubleTag = hn::FixedTag<double, 2>;
using FloatTag = hn::Rebind<float, DoubleTag>;
using DoubleVec = hn::Vec<DoubleTag>;
using FloatVec = hn::Vec<FloatTag>;

constexpr float msScale = 0.70710677f;

/** A section's coefficients for the two lanes and its recent history. Within a sub-block the
    coefficients are fixed, so the transposed form can be run as the direct form
        y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a2 y[n-2] - a1 y[n-1],
    whose recursion is a single multiply-add on y[n-1] (the transposed form needs two). The
    transposed state enters as extra terms of the first two samples (z1, then z2) with a silent
    history, and is rebuilt from the history at the end. */
struct LaneSection
{
    DoubleVec b0, b1, b2, a1, a2;
    DoubleVec x1, x2, y1, y2; // x[n-1], x[n-2], y[n-1], y[n-2]
    DoubleVec extra, nextExtra;

    HWY_INLINE void load (const BiquadSection* lane0, const BiquadSection* lane1)
    {
        const DoubleTag d;
        const BiquadSection identity;
        const BiquadSection& first = *lane0;
        const BiquadSection& second = lane1 != nullptr ? *lane1 : identity;
        const auto pair = [&d] (double a, double b)
        {
            HWY_ALIGN double values[2] = { a, b };
            return hn::Load (d, values);
        };
        b0 = pair (first.coefficients.b0, second.coefficients.b0);
        b1 = pair (first.coefficients.b1, second.coefficients.b1);
        b2 = pair (first.coefficients.b2, second.coefficients.b2);
        a1 = pair (first.coefficients.a1, second.coefficients.a1);
        a2 = pair (first.coefficients.a2, second.coefficients.a2);
        x1 = x2 = y1 = y2 = hn::Zero (d);
        extra = pair (first.z1, second.z1);
        nextExtra = pair (first.z2, second.z2);
    }

    /** One sample; WithExtra for the first two samples of the sub-block, which carry the state. */
    template <bool WithExtra>
    HWY_INLINE DoubleVec step (DoubleVec x)
    {
        DoubleVec feedForward = hn::MulAdd (b0, x, hn::MulAdd (b1, x1, hn::Mul (b2, x2)));
        if constexpr (WithExtra)
        {
            feedForward = hn::Add (feedForward, extra);
            extra = nextExtra;
            nextExtra = hn::Zero (DoubleTag());
        }
        const DoubleVec partial = hn::NegMulAdd (a2, y2, feedForward);
        const DoubleVec y = hn::NegMulAdd (a1, y1, partial);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** Writes the transposed-form state after the last sample: z1 = b1 x - a1 y + z2 of the sample
        before, z2 = b2 x - a2 y. */
    HWY_INLINE void store (BiquadSection* lane0, BiquadSection* lane1) const
    {
        const DoubleTag d;
        const DoubleVec previousZ2 = hn::NegMulAdd (a2, y2, hn::MulAdd (b2, x2, extra));
        const DoubleVec z1 = hn::NegMulAdd (a1, y1, hn::MulAdd (b1, x1, previousZ2));
        const DoubleVec z2 = hn::NegMulAdd (a2, y1, hn::Mul (b2, x1));
        HWY_ALIGN double first[2];
        HWY_ALIGN double second[2];
        hn::Store (z1, d, first);
        hn::Store (z2, d, second);
        lane0->z1 = first[0];
        lane0->z2 = second[0];
        if (lane1 != nullptr)
        {
            lane1->z1 = first[1];
            lane1->z2 = second[1];
        }
    }
};

/** (a, b) -> ((a + b) x s, (a - b) x s) in single precision: left/right to mid/side and back. */
HWY_INLINE FloatVec sumAndDifference (FloatVec v)
{
    const FloatTag f;
    const FloatVec swapped = hn::Reverse2 (f, v);
    return hn::Mul (hn::OddEven (hn::Sub (swapped, v), hn::Add (v, swapped)), hn::Set (f, msScale));
}

/** The detector's input from a frame: (left + right) x 0.5 or left, in both lanes. */
HWY_INLINE FloatVec detectorInput (FloatVec frame, bool bothChannels)
{
    const FloatTag f;
    if (bothChannels)
        return hn::Mul (hn::Add (frame, hn::Reverse2 (f, frame)), hn::Set (f, 0.5f));
    return hn::InterleaveLower (f, frame, frame);
}

template <int Stages, bool MidSide, bool Fading, bool Detector>
void runBand (BandKernelJob& job)
{
    const DoubleTag d;
    const FloatTag f;
    const bool stereo = job.routing == BandRouting::stereo;
    const bool swapToSide = job.routing == BandRouting::side;

    LaneSection sections[Stages > 0 ? Stages : 1];
    for (int s = 0; s < Stages; ++s)
        sections[s].load (job.channel0[s], stereo ? job.channel1[s] : nullptr);

    LaneSection detector;
    if constexpr (Detector)
        detector.load (job.detector, job.detector);
    FloatVec peak = hn::Zero (f);

    // Copied out of the job: the stores into the frames could otherwise alias it and force reloads.
    float* const frames = job.frames;
    const int count = job.numSamples;
    const float* const fades = job.fades;
    const bool bothChannels = job.detectorHearsBothChannels;
    const auto processSample = [&] (int i, auto withExtra)
    {
        constexpr bool WithExtra = decltype (withExtra)::value;
        const FloatVec input = hn::LoadU (f, frames + 2 * i);
        FloatVec output = input;
        if constexpr (Stages > 0)
        {
            FloatVec routed = input;
            if constexpr (MidSide)
            {
                routed = sumAndDifference (input);
                if (swapToSide)
                    routed = hn::Reverse2 (f, routed);
            }

            // Double inside a section, float between stages.
            FloatVec signal = routed;
            for (int s = 0; s < Stages; ++s)
                signal = hn::DemoteTo (f, sections[s].template step<WithExtra> (hn::PromoteTo (d, signal)));

            if constexpr (MidSide)
            {
                // Only lane 0 (mid, or side after the swap) is filtered; lane 1 passes untouched.
                signal = hn::OddEven (routed, signal);
                if (swapToSide)
                    signal = hn::Reverse2 (f, signal);
                signal = sumAndDifference (signal);
            }

            if constexpr (Fading)
                output = hn::Add (input, hn::Mul (hn::Sub (signal, input), hn::Set (f, fades[i])));
            else
                output = signal;
            hn::StoreU (output, f, frames + 2 * i);
        }

        if constexpr (Detector)
        {
            const DoubleVec y = detector.template step<WithExtra> (hn::PromoteTo (d, detectorInput (output, bothChannels)));
            peak = hn::Max (peak, hn::Abs (hn::DemoteTo (f, y)));
        }
    };

    // The first two samples carry the state in; the rest run the plain direct form.
    const int head = count < 2 ? count : 2;
    int i = 0;
    for (; i < head; ++i)
        processSample (i, std::true_type{});
    for (; i < count; ++i)
        processSample (i, std::false_type{});

    for (int s = 0; s < Stages; ++s)
        sections[s].store (job.channel0[s], stereo ? job.channel1[s] : nullptr);
    if constexpr (Detector)
    {
        detector.store (job.detector, nullptr);
        job.detectorPeak = hn::GetLane (peak);
    }
}

template <int Stages, bool MidSide>
void runWithStages (BandKernelJob& job)
{
    const bool fading = job.fades != nullptr;
    const bool detector = job.detector != nullptr;
    if (fading)
        detector ? runBand<Stages, MidSide, true, true> (job) : runBand<Stages, MidSide, true, false> (job);
    else
        detector ? runBand<Stages, MidSide, false, true> (job) : runBand<Stages, MidSide, false, false> (job);
}

template <bool MidSide>
void runRouted (BandKernelJob& job)
{
    switch (job.numStages)
    {
        case 1: runWithStages<1, MidSide> (job); break;
        case 2: runWithStages<2, MidSide> (job); break;
        case 3: runWithStages<3, MidSide> (job); break;
        default: break;
    }
}

bool BandKernelIsVectorised()
{
    return true;
}

void RunBandKernel (BandKernelJob& job)
{
    if (job.numSamples <= 0)
        return;
    if (job.numStages <= 0)
    {
        if (job.detector != nullptr)
            runBand<0, false, false, true> (job);
        return;
    }
    if (job.routing == BandRouting::mid || job.routing == BandRouting::side)
        runRouted<true> (job);
    else
        runRouted<false> (job);
}

#endif
} // namespace HWY_NAMESPACE
} // namespace bandkernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace bandkernel
{
HWY_EXPORT (BandKernelIsVectorised);
HWY_EXPORT (RunBandKernel);
} // namespace bandkernel

bool bandKernelIsVectorised() noexcept
{
    return HWY_DYNAMIC_DISPATCH (bandkernel::BandKernelIsVectorised)();
}

void runBandKernel (BandKernelJob& job) noexcept
{
    HWY_DYNAMIC_DISPATCH (bandkernel::RunBandKernel) (job);
}
#endif
