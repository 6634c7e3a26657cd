// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/GritKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "dsp/GritKernel.h"

#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace gritkernel
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

template <class D>
HWY_INLINE void gritVector (D d, float* wet, const float* dry, const float* grit, const float* mix,
                            const float* gain, float normaliser, bool saturating, std::size_t i)
{
    auto x = hn::LoadU (d, wet + i);
    const auto dryValue = hn::LoadU (d, dry + i);
    if (saturating)
    {
        const auto g = hn::LoadU (d, grit + i);
        const auto drive = hn::Add (hn::Mul (g, hn::Set (d, 15.0f)), hn::Set (d, 1.0f));
        const auto n = normaliser > 0.0f ? hn::Set (d, normaliser)
                                         : hn::Div (hn::Set (d, 1.0f), hn::Tanh (d, drive));
        const auto curve = hn::Tanh (d, hn::Mul (x, drive));
        const auto saturated = hn::Add (x, hn::Mul (hn::Sub (hn::Mul (curve, n), x), g));
        x = hn::IfThenElse (hn::Gt (g, hn::Set (d, 0.0001f)), saturated, x);
    }
    const auto blended = hn::Add (hn::Mul (hn::Sub (x, dryValue), hn::LoadU (d, mix + i)), dryValue);
    hn::StoreU (hn::Mul (blended, hn::LoadU (d, gain + i)), d, wet + i);
}

void ApplyGritMixGain (float* wet, const float* dry, const float* grit, const float* mix, const float* gain,
                       float normaliser, bool saturating, int numSamples)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numSamples);
    const std::size_t lanes = hn::Lanes (d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        gritVector (d, wet, dry, grit, mix, gain, normaliser, saturating, i);
    const hn::CappedTag<float, 1> one;
    for (; i < count; ++i)
        gritVector (one, wet, dry, grit, mix, gain, normaliser, saturating, i);
}

template <class D>
HWY_INLINE void gritOnlyVector (D d, float* samples, const float* grit, float normaliser, std::size_t i)
{
    const auto x = hn::LoadU (d, samples + i);
    const auto g = hn::LoadU (d, grit + i);
    const auto drive = hn::Add (hn::Mul (g, hn::Set (d, 15.0f)), hn::Set (d, 1.0f));
    const auto n = normaliser > 0.0f ? hn::Set (d, normaliser) : hn::Div (hn::Set (d, 1.0f), hn::Tanh (d, drive));
    const auto curve = hn::Tanh (d, hn::Mul (x, drive));
    const auto saturated = hn::Add (x, hn::Mul (hn::Sub (hn::Mul (curve, n), x), g));
    hn::StoreU (hn::IfThenElse (hn::Gt (g, hn::Set (d, 0.0001f)), saturated, x), d, samples + i);
}

void ApplyGrit (float* samples, const float* grit, float normaliser, int numSamples)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numSamples);
    const std::size_t lanes = hn::Lanes (d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        gritOnlyVector (d, samples, grit, normaliser, i);
    const hn::CappedTag<float, 1> one;
    for (; i < count; ++i)
        gritOnlyVector (one, samples, grit, normaliser, i);
}

void VectorTanh (const float* input, float* output, int numValues)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numValues);
    const std::size_t lanes = hn::Lanes (d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU (hn::Tanh (d, hn::LoadU (d, input + i)), d, output + i);
    const hn::CappedTag<float, 1> one;
    for (; i < count; ++i)
        hn::StoreU (hn::Tanh (one, hn::LoadU (one, input + i)), one, output + i);
}
} // namespace HWY_NAMESPACE
} // namespace gritkernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gritkernel
{
HWY_EXPORT (ApplyGritMixGain);
HWY_EXPORT (VectorTanh);
HWY_EXPORT (ApplyGrit);
} // namespace gritkernel

void applyGritMixGain (float* wet, const float* dry, const float* grit, const float* mix, const float* gain,
                       float normaliser, bool saturating, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (gritkernel::ApplyGritMixGain) (wet, dry, grit, mix, gain, normaliser, saturating,
                                                        numSamples);
}

void applyGrit (float* samples, const float* grit, float normaliser, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (gritkernel::ApplyGrit) (samples, grit, normaliser, numSamples);
}

void vectorTanh (const float* input, float* output, int numValues) noexcept
{
    HWY_DYNAMIC_DISPATCH (gritkernel::VectorTanh) (input, output, numValues);
}
#endif
