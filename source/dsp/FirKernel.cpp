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

/** Four vectors of outputs of a symmetric filter (taps[i] == taps[numTaps - 1 - i]): the two
    samples that meet equal taps are added first, so each pair of taps costs one multiply-add. */
template <class D>
HWY_INLINE void firSymmetricFourVectors (D d, const float* input, const float* taps, std::size_t numTaps,
                                         float scale, const float* addend, float* output, std::size_t j)
{
    const std::size_t lanes = hn::Lanes (d);
    auto s0 = hn::Zero (d), s1 = hn::Zero (d), s2 = hn::Zero (d), s3 = hn::Zero (d);
    const float* newest = input + (numTaps - 1) + j;
    const float* oldest = input + j;
    const std::size_t pairs = numTaps / 2;
    for (std::size_t i = 0; i < pairs; ++i)
    {
        const auto t = hn::Set (d, taps[i]);
        const float* a = newest - i;
        const float* b = oldest + i;
        s0 = hn::MulAdd (t, hn::Add (hn::LoadU (d, a), hn::LoadU (d, b)), s0);
        s1 = hn::MulAdd (t, hn::Add (hn::LoadU (d, a + lanes), hn::LoadU (d, b + lanes)), s1);
        s2 = hn::MulAdd (t, hn::Add (hn::LoadU (d, a + 2 * lanes), hn::LoadU (d, b + 2 * lanes)), s2);
        s3 = hn::MulAdd (t, hn::Add (hn::LoadU (d, a + 3 * lanes), hn::LoadU (d, b + 3 * lanes)), s3);
    }
    if (numTaps % 2 != 0)
    {
        const auto t = hn::Set (d, taps[pairs]);
        const float* m = newest - pairs;
        s0 = hn::MulAdd (t, hn::LoadU (d, m), s0);
        s1 = hn::MulAdd (t, hn::LoadU (d, m + lanes), s1);
        s2 = hn::MulAdd (t, hn::LoadU (d, m + 2 * lanes), s2);
        s3 = hn::MulAdd (t, hn::LoadU (d, m + 3 * lanes), s3);
    }
    const auto g = hn::Set (d, scale);
    if (addend != nullptr)
    {
        s0 = hn::MulAdd (s0, g, hn::Mul (hn::LoadU (d, addend + j), g));
        s1 = hn::MulAdd (s1, g, hn::Mul (hn::LoadU (d, addend + j + lanes), g));
        s2 = hn::MulAdd (s2, g, hn::Mul (hn::LoadU (d, addend + j + 2 * lanes), g));
        s3 = hn::MulAdd (s3, g, hn::Mul (hn::LoadU (d, addend + j + 3 * lanes), g));
        hn::StoreU (s0, d, output + j);
        hn::StoreU (s1, d, output + j + lanes);
        hn::StoreU (s2, d, output + j + 2 * lanes);
        hn::StoreU (s3, d, output + j + 3 * lanes);
        return;
    }
    hn::StoreU (hn::Mul (s0, g), d, output + j);
    hn::StoreU (hn::Mul (s1, g), d, output + j + lanes);
    hn::StoreU (hn::Mul (s2, g), d, output + j + 2 * lanes);
    hn::StoreU (hn::Mul (s3, g), d, output + j + 3 * lanes);
}

template <class D>
HWY_INLINE void firSymmetricVector (D d, const float* input, const float* taps, std::size_t numTaps, float scale,
                                    const float* addend, float* output, std::size_t j)
{
    auto sum = hn::Zero (d);
    const float* newest = input + (numTaps - 1) + j;
    const float* oldest = input + j;
    const std::size_t pairs = numTaps / 2;
    for (std::size_t i = 0; i < pairs; ++i)
        sum = hn::MulAdd (hn::Set (d, taps[i]), hn::Add (hn::LoadU (d, newest - i), hn::LoadU (d, oldest + i)), sum);
    if (numTaps % 2 != 0)
        sum = hn::MulAdd (hn::Set (d, taps[pairs]), hn::LoadU (d, newest - pairs), sum);
    if (addend != nullptr)
        sum = hn::Add (sum, hn::LoadU (d, addend + j));
    hn::StoreU (hn::Mul (sum, hn::Set (d, scale)), d, output + j);
}

void RunFirSymmetric (const float* input, const float* taps, int numTaps, float scale, const float* addend,
                      float* output, int numSamples)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numSamples);
    const std::size_t tapCount = static_cast<std::size_t> (numTaps);
    const std::size_t lanes = hn::Lanes (d);
    std::size_t j = 0;
    for (; j + 4 * lanes <= count; j += 4 * lanes)
        firSymmetricFourVectors (d, input, taps, tapCount, scale, addend, output, j);
    for (; j + lanes <= count; j += lanes)
        firSymmetricVector (d, input, taps, tapCount, scale, addend, output, j);
    const hn::CappedTag<float, 1> one;
    for (; j < count; ++j)
        firSymmetricVector (one, input, taps, tapCount, scale, addend, output, j);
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
void Interleave2 (const float* even, const float* odd, float* output, int numPairs)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numPairs);
    const std::size_t lanes = hn::Lanes (d);
    std::size_t j = 0;
    for (; j + lanes <= count; j += lanes)
        hn::StoreInterleaved2 (hn::LoadU (d, even + j), hn::LoadU (d, odd + j), d, output + 2 * j);
    for (; j < count; ++j)
    {
        output[2 * j] = even[j];
        output[2 * j + 1] = odd[j];
    }
}

void Deinterleave2 (const float* input, float* even, float* odd, int numPairs)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numPairs);
    const std::size_t lanes = hn::Lanes (d);
    std::size_t j = 0;
    for (; j + lanes <= count; j += lanes)
    {
        hn::Vec<decltype (d)> e, o;
        hn::LoadInterleaved2 (d, input + 2 * j, e, o);
        hn::StoreU (e, d, even + j);
        hn::StoreU (o, d, odd + j);
    }
    for (; j < count; ++j)
    {
        even[j] = input[2 * j];
        odd[j] = input[2 * j + 1];
    }
}
} // namespace HWY_NAMESPACE
} // namespace firkernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace firkernel
{
HWY_EXPORT (RunFir);
HWY_EXPORT (RunFirSymmetric);
HWY_EXPORT (Interleave2);
HWY_EXPORT (Deinterleave2);
} // namespace firkernel

void runFir (const float* input, const float* taps, int numTaps, float scale, float* output, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::RunFir) (input, taps, numTaps, scale, output, numSamples);
}

void runFirSymmetric (const float* input, const float* taps, int numTaps, float scale, const float* addend,
                      float* output, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::RunFirSymmetric) (input, taps, numTaps, scale, addend, output, numSamples);
}

void interleave2 (const float* even, const float* odd, float* output, int numPairs) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::Interleave2) (even, odd, output, numPairs);
}

void deinterleave2 (const float* input, float* even, float* odd, int numPairs) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::Deinterleave2) (input, even, odd, numPairs);
}
#endif
