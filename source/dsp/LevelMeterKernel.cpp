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

constexpr int partialSums = 8;

/** The largest |x| of n samples. */
float peakOf (const float* x, int n)
{
    const hn::ScalableTag<float> f;
    const int lanes = static_cast<int> (hn::Lanes (f));
    auto peak = hn::Zero (f);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        peak = hn::Max (peak, hn::Abs (hn::LoadU (f, x + i)));
    float result = hn::GetLane (hn::MaxOfLanes (f, peak));
    for (; i < n; ++i)
        result = std::max (result, std::abs (x[i]));
    return result;
}

BlockLevels MeasureLevels (const float* left, const float* right, int numSamples)
{
    // Lane k of accumulator g holds partial sum g x lanes + k.
    const hn::CappedTag<double, partialSums> d;
    const hn::Rebind<float, decltype (d)> f;
    constexpr int maxLanes = static_cast<int> (hn::MaxLanes (d));
    const int lanes = static_cast<int> (hn::Lanes (d));
    const int groups = partialSums / lanes;
    hn::Vec<decltype (d)> sums[partialSums];
    for (int g = 0; g < groups; ++g)
        sums[g] = hn::Zero (d);

    int i = 0;
    for (; i + partialSums <= numSamples; i += partialSums)
        for (int g = 0; g < groups; ++g)
        {
            const auto x = hn::PromoteTo (d, hn::LoadU (f, left + i + g * lanes));
            sums[g] = hn::Add (sums[g], hn::Mul (x, x));
        }

    double partial[partialSums];
    for (int g = 0; g < groups; ++g)
        hn::StoreU (sums[g], d, partial + g * lanes);
    static_assert (maxLanes <= partialSums);
    for (; i < numSamples; ++i)
        partial[0] += static_cast<double> (left[i]) * static_cast<double> (left[i]);
    const double sum = ((partial[0] + partial[1]) + (partial[2] + partial[3]))
                       + ((partial[4] + partial[5]) + (partial[6] + partial[7]));

    BlockLevels levels;
    levels.rms = numSamples > 0 ? static_cast<float> (std::sqrt (sum / numSamples)) : 0.0f;
    levels.peakLeft = peakOf (left, numSamples);
    levels.peakRight = right != nullptr ? peakOf (right, numSamples) : 0.0f;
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
