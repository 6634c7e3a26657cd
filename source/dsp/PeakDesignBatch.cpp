// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/PeakDesignBatch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "dsp/PeakDesignBatch.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace peakdesign
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// ln (10) / 40: the amplitude factor of a peak is 10^(gain / 40).
constexpr double gainExponent = 0.05756462732485114;

/** b0, b1 (= a1), b2 and a2 of every section, normalised so that a0 = 1. */
void DesignPeaks (const double* cosW, const double* alpha, const double* gainDb, int count, double* b0, double* b1,
                  double* b2, double* a2)
{
    const hn::ScalableTag<double> d;
    const auto one = hn::Set (d, 1.0);
    const int step = static_cast<int> (hn::Lanes (d));
    for (int i = 0; i < count; i += step)
    {
        const auto c = hn::Load (d, cosW + i);
        const auto al = hn::Load (d, alpha + i);
        const auto a = hn::Exp (d, hn::Mul (hn::Load (d, gainDb + i), hn::Set (d, gainExponent)));
        // a0 = 1 + alpha / A = (A + alpha) / A: one division gives 1 / a0 = A / (A + alpha), and
        // a2 / a0 = (1 - alpha / A) / a0 = (A - alpha) / (A + alpha).
        const auto alphaTimesA = hn::Mul (al, a);
        const auto inverseSum = hn::Div (one, hn::Add (a, al));
        const auto inverseA0 = hn::Mul (a, inverseSum);
        hn::Store (hn::Mul (hn::Add (one, alphaTimesA), inverseA0), d, b0 + i);
        hn::Store (hn::Mul (hn::Mul (hn::Set (d, -2.0), c), inverseA0), d, b1 + i);
        hn::Store (hn::Mul (hn::Sub (one, alphaTimesA), inverseA0), d, b2 + i);
        hn::Store (hn::Mul (hn::Sub (a, al), inverseSum), d, a2 + i);
    }
}
} // namespace HWY_NAMESPACE
} // namespace peakdesign
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace peakdesign
{
HWY_EXPORT (DesignPeaks);
} // namespace peakdesign

void designPeakBatch (PeakDesignBatch& batch) noexcept
{
    constexpr int capacity = PeakDesignBatch::capacity;
    const int count = batch.count;
    if (count <= 0)
        return;

    // Whole vectors of the widest target (8 doubles): the lanes past the count design a flat section.
    const int padded = std::min (capacity, (count + 7) / 8 * 8);
    for (int i = count; i < padded; ++i)
    {
        batch.cosW[i] = 0.0;
        batch.alpha[i] = 0.5;
        batch.gainDb[i] = 0.0;
    }

    alignas (64) double b0[capacity];
    alignas (64) double b1[capacity];
    alignas (64) double b2[capacity];
    alignas (64) double a2[capacity];
    HWY_DYNAMIC_DISPATCH (peakdesign::DesignPeaks) (batch.cosW, batch.alpha, batch.gainDb, padded, b0, b1, b2, a2);

    for (int i = 0; i < count; ++i)
        for (BiquadCoefficients* destination : batch.destinations[i])
            if (destination != nullptr)
                *destination = { b0[i], b1[i], b2[i], b1[i], a2[i] };
    batch.count = 0;
}
#endif
