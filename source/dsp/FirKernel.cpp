// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/FirKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/FirKernel.h"

#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace firkernel
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

template <class D>
HWY_INLINE void firVector (D d, const float* input, const float* taps, std::size_t numTaps, float scale,
                           float* output, std::size_t j)
{
    auto sum = hn::Zero (d);
    const float* newest = input + (numTaps - 1) + j;
    for (std::size_t i = 0; i < numTaps; ++i)
        sum = hn::MulAdd (hn::Set (d, taps[i]), hn::LoadU (d, newest - i), sum);
    hn::StoreU (hn::Mul (sum, hn::Set (d, scale)), d, output + j);
}

/** Four vectors of outputs at once: each tap is broadcast once for all four, and the four sums are
    independent chains, so the multiply-adds do not wait on each other. Every output is still summed
    tap by tap in order, as firVector does. */
template <class D>
HWY_INLINE void firFourVectors (D d, const float* input, const float* taps, std::size_t numTaps, float scale,
                                float* output, std::size_t j)
{
    const std::size_t lanes = hn::Lanes (d);
    auto s0 = hn::Zero (d), s1 = hn::Zero (d), s2 = hn::Zero (d), s3 = hn::Zero (d);
    const float* newest = input + (numTaps - 1) + j;
    for (std::size_t i = 0; i < numTaps; ++i)
    {
        const auto t = hn::Set (d, taps[i]);
        const float* x = newest - i;
        s0 = hn::MulAdd (t, hn::LoadU (d, x), s0);
        s1 = hn::MulAdd (t, hn::LoadU (d, x + lanes), s1);
        s2 = hn::MulAdd (t, hn::LoadU (d, x + 2 * lanes), s2);
        s3 = hn::MulAdd (t, hn::LoadU (d, x + 3 * lanes), s3);
    }
    const auto g = hn::Set (d, scale);
    hn::StoreU (hn::Mul (s0, g), d, output + j);
    hn::StoreU (hn::Mul (s1, g), d, output + j + lanes);
    hn::StoreU (hn::Mul (s2, g), d, output + j + 2 * lanes);
    hn::StoreU (hn::Mul (s3, g), d, output + j + 3 * lanes);
}

void RunFir (const float* input, const float* taps, int numTaps, float scale, float* output, int numSamples)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numSamples);
    const std::size_t tapCount = static_cast<std::size_t> (numTaps);
    const std::size_t lanes = hn::Lanes (d);
    std::size_t j = 0;
    for (; j + 4 * lanes <= count; j += 4 * lanes)
        firFourVectors (d, input, taps, tapCount, scale, output, j);
    for (; j + lanes <= count; j += lanes)
        firVector (d, input, taps, tapCount, scale, output, j);
    const hn::CappedTag<float, 1> one;
    for (; j < count; ++j)
        firVector (one, input, taps, tapCount, scale, output, j);
}
} // namespace HWY_NAMESPACE
} // namespace firkernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace firkernel
{
HWY_EXPORT (RunFir);
} // namespace firkernel

void runFir (const float* input, const float* taps, int numTaps, float scale, float* output, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::RunFir) (input, taps, numTaps, scale, output, numSamples);
}
#endif
