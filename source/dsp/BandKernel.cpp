// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/BandKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/BandKernel.h"
#include "dsp/DirectFormLanes-inl.h"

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
using LaneSection = directform::HWY_NAMESPACE::DirectFormLanes<DoubleTag>;

constexpr float msScale = 0.70710677f;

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
    {
        BiquadSection* const lanes[2] = { job.channel0[s], stereo ? job.channel1[s] : nullptr };
        sections[s].load (lanes);
    }

    LaneSection detector;
    if constexpr (Detector)
    {
        BiquadSection* const lanes[2] = { job.detector, job.detector };
        detector.load (lanes);
    }
    FloatVec peak = hn::Zero (f);

    // Copied out of the job: the stores into the frames could otherwise alias it and force reloads.
    float* const frames = job.frames;
    const int count = job.numSamples;
    const float* const fades = job.fades;
    const bool bothChannels = job.detectorHearsBothChannels;
    const auto processSample = [&] (int i, auto withExtra) KERNEL_LAMBDA_INLINE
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
            // Max returns its second argument when the first is not a number, so a non-finite
            // output leaves the peak as it was, as the scalar comparison does.
            peak = hn::Max (hn::Abs (hn::DemoteTo (f, y)), peak);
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
    {
        BiquadSection* const lanes[2] = { job.channel0[s], stereo ? job.channel1[s] : nullptr };
        sections[s].store (lanes);
    }
    if constexpr (Detector)
    {
        BiquadSection* const lanes[2] = { job.detector, nullptr };
        detector.store (lanes);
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
