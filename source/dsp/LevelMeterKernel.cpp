// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/LevelMeterKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/LevelMeterKernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace levelmeter
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

constexpr int partialSums = 16;

BlockLevels MeasureLevels (const float* left, const float* right, int numSamples)
{
    // Lane k of accumulator g holds partial sum g x lanes + k; each accumulator waits only on its
    // own previous addition, so the additions of several run side by side. The peaks ride along in
    // the same pass over the samples.
    const hn::CappedTag<double, partialSums> d;
    const hn::Rebind<float, decltype (d)> f;
    constexpr int maxLanes = static_cast<int> (hn::MaxLanes (d));
    const int lanes = static_cast<int> (hn::Lanes (d));
    const int groups = partialSums / lanes;
    hn::Vec<decltype (d)> sums[partialSums];
    for (int g = 0; g < groups; ++g)
        sums[g] = hn::Zero (d);
    auto peakLeft = hn::Zero (f);
    auto peakRight = hn::Zero (f);

    int i = 0;
    for (; i + partialSums <= numSamples; i += partialSums)
        for (int g = 0; g < groups; ++g)
        {
            const auto single = hn::LoadU (f, left + i + g * lanes);
            peakLeft = hn::Max (peakLeft, hn::Abs (single));
            const auto x = hn::PromoteTo (d, single);
            sums[g] = hn::Add (sums[g], hn::Mul (x, x));
            if (right != nullptr)
                peakRight = hn::Max (peakRight, hn::Abs (hn::LoadU (f, right + i + g * lanes)));
        }

    double partial[partialSums];
    for (int g = 0; g < groups; ++g)
        hn::StoreU (sums[g], d, partial + g * lanes);
    static_assert (maxLanes <= partialSums);
    BlockLevels levels;
    levels.peakLeft = hn::GetLane (hn::MaxOfLanes (f, peakLeft));
    levels.peakRight = hn::GetLane (hn::MaxOfLanes (f, peakRight));
    for (; i < numSamples; ++i)
    {
        partial[0] += static_cast<double> (left[i]) * static_cast<double> (left[i]);
        levels.peakLeft = std::max (levels.peakLeft, std::abs (left[i]));
        if (right != nullptr)
            levels.peakRight = std::max (levels.peakRight, std::abs (right[i]));
    }
    // Pairwise: sums k and k + 8, then k and k + 4, k and k + 2, k and k + 1.
    for (int width = partialSums / 2; width >= 1; width /= 2)
        for (int k = 0; k < width; ++k)
            partial[k] += partial[k + width];

    levels.rms = numSamples > 0 ? static_cast<float> (std::sqrt (partial[0] / numSamples)) : 0.0f;
    return levels;
}
} // namespace HWY_NAMESPACE
} // namespace levelmeter
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace levelmeter
{
HWY_EXPORT (MeasureLevels);
} // namespace levelmeter

BlockLevels measureBlockLevels (const float* left, const float* right, int numSamples) noexcept
{
    return HWY_DYNAMIC_DISPATCH (levelmeter::MeasureLevels) (left, right, numSamples);
}
#endif
