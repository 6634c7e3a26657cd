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

/** tanh as a rational function of odd degree 13 over even degree 6, clamped where it reaches 1 in
    float; within 3e-7 of tanh everywhere. The division is a reciprocal estimate refined by one
    Newton step. Several times quicker than hn::Tanh, which goes through expm1 and a full division. */
template <class D, class V>
HWY_INLINE V rationalTanh (D d, V x)
{
    const auto limit = hn::Set (d, 7.90531110763549805f);
    const auto xc = hn::Min (hn::Max (x, hn::Neg (limit)), limit);
    const auto x2 = hn::Mul (xc, xc);
    auto p = hn::Set (d, -2.76076847742355e-16f);
    p = hn::MulAdd (p, x2, hn::Set (d, 2.00018790482477e-13f));
    p = hn::MulAdd (p, x2, hn::Set (d, -8.60467152213735e-11f));
    p = hn::MulAdd (p, x2, hn::Set (d, 5.12229709037114e-08f));
    p = hn::MulAdd (p, x2, hn::Set (d, 1.48572235717979e-05f));
    p = hn::MulAdd (p, x2, hn::Set (d, 6.37261928875436e-04f));
    p = hn::MulAdd (p, x2, hn::Set (d, 4.89352455891786e-03f));
    p = hn::Mul (p, xc);
    auto q = hn::Set (d, 1.19825839466702e-06f);
    q = hn::MulAdd (q, x2, hn::Set (d, 1.18534705686654e-04f));
    q = hn::MulAdd (q, x2, hn::Set (d, 2.26843463243900e-03f));
    q = hn::MulAdd (q, x2, hn::Set (d, 4.89352518554385e-03f));
    // q >= 0.0049, so the estimate is safe; one Newton step takes it to float precision.
    auto r = hn::ApproximateReciprocal (q);
    r = hn::Mul (r, hn::NegMulAdd (q, r, hn::Set (d, 2.0f)));
    return hn::Mul (p, r);
}

template <class D>
HWY_INLINE void gritOnlyVector (D d, float* samples, const float* grit, float normaliser, std::size_t i)
{
    const auto x = hn::LoadU (d, samples + i);
    const auto g = hn::LoadU (d, grit + i);
    const auto drive = hn::MulAdd (g, hn::Set (d, 15.0f), hn::Set (d, 1.0f));
    const auto n = normaliser > 0.0f ? hn::Set (d, normaliser) : hn::Div (hn::Set (d, 1.0f), rationalTanh (d, drive));
    const auto curve = rationalTanh (d, hn::Mul (x, drive));
    const auto saturated = hn::MulAdd (hn::MulSub (curve, n, x), g, x);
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

/** The steady curve of the oversampled grit, with its tanh a rational function of odd degree 7 over
    even degree 6, within 2.2e-6 of tanh up to 7.9, where it is clamped (tanh is within 3e-7 of 1
    there). With the drive and the curve's amounts folded into the coefficients once per call:
        x + (tanh (x d) n - x) g = x (1 - g) + (g n) tanh (x d),  tanh (x d) = x P (x^2) / Q (x^2),
    what is left per sample is a dozen multiply-adds, against the twenty of rationalTanh's curve. */
struct SteadyCurve
{
    float limit, keep;
    float p[4], q[4];
};

SteadyCurve steadyCurveFor (float grit, float normaliser)
{
    constexpr double numerator[] = { 0.9999898606107283, 0.12181206790722755, 0.002171959680156776,
                                     3.4604498871875985e-06 };
    constexpr double denominator[] = { 1.0, 0.45511291204378224, 0.02057383454713846, 0.00013121508587672255 };
    const double drive = (double) grit * 15.0 + 1.0;
    const double amount = (double) grit * (double) normaliser;
    SteadyCurve c {};
    c.limit = (float) (7.9 / drive);
    c.keep = 1.0f - grit;
    double power = drive;
    for (int k = 0; k < 4; ++k, power *= drive * drive)
    {
        c.p[k] = (float) (numerator[k] * power * amount);
        c.q[k] = (float) (denominator[k] * power / drive);
    }
    return c;
}

template <class D>
HWY_INLINE hn::Vec<D> steadyCurve (D d, hn::Vec<D> x, const SteadyCurve& c)
{
    const auto limit = hn::Set (d, c.limit);
    const auto xc = hn::Min (hn::Max (x, hn::Neg (limit)), limit);
    const auto x2 = hn::Mul (xc, xc);
    auto p = hn::MulAdd (hn::Set (d, c.p[3]), x2, hn::Set (d, c.p[2]));
    p = hn::MulAdd (p, x2, hn::Set (d, c.p[1]));
    p = hn::Mul (hn::MulAdd (p, x2, hn::Set (d, c.p[0])), xc);
    auto q = hn::MulAdd (hn::Set (d, c.q[3]), x2, hn::Set (d, c.q[2]));
    q = hn::MulAdd (q, x2, hn::Set (d, c.q[1]));
    q = hn::MulAdd (q, x2, hn::Set (d, 1.0f));
    // q >= 1, so the estimate is safe; one Newton step takes it to float precision.
    auto r = hn::ApproximateReciprocal (q);
    r = hn::Mul (r, hn::NegMulAdd (q, r, hn::Set (d, 2.0f)));
    return hn::MulAdd (p, r, hn::Mul (x, hn::Set (d, c.keep)));
}

void ApplyGritSteady (float* samples, float grit, float normaliser, int numSamples)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = static_cast<std::size_t> (numSamples);
    const std::size_t lanes = hn::Lanes (d);
    const auto c = steadyCurveFor (grit, normaliser);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU (steadyCurve (d, hn::LoadU (d, samples + i), c), d, samples + i);
    const hn::CappedTag<float, 1> one;
    for (; i < count; ++i)
        hn::StoreU (steadyCurve (one, hn::LoadU (one, samples + i), c), one, samples + i);
}

void ApplyMixGainSteady (float* out, const float* wet, const float* dry, float mix, float gain, int numSamples)
{
    // From the last sample to the first, each vector's loads before its store: out may be wet or
    // lie after it in the same buffer.
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    std::size_t i = static_cast<std::size_t> (numSamples);
    const auto m = hn::Set (d, mix);
    const auto g = hn::Set (d, gain);
    for (; i >= lanes; )
    {
        i -= lanes;
        const auto dryValue = hn::LoadU (d, dry + i);
        const auto blended = hn::Add (hn::Mul (hn::Sub (hn::LoadU (d, wet + i), dryValue), m), dryValue);
        hn::StoreU (hn::Mul (blended, g), d, out + i);
    }
    const hn::CappedTag<float, 1> one;
    while (i > 0)
    {
        --i;
        const auto dryValue = hn::LoadU (one, dry + i);
        const auto blended = hn::Add (hn::Mul (hn::Sub (hn::LoadU (one, wet + i), dryValue), hn::Set (one, mix)), dryValue);
        hn::StoreU (hn::Mul (blended, hn::Set (one, gain)), one, out + i);
    }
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
HWY_EXPORT (ApplyGritSteady);
HWY_EXPORT (ApplyMixGainSteady);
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

void applyGritSteady (float* samples, float grit, float normaliser, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (gritkernel::ApplyGritSteady) (samples, grit, normaliser, numSamples);
}

void applyMixGainSteady (float* out, const float* wet, const float* dry, float mix, float gain,
                         int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (gritkernel::ApplyMixGainSteady) (out, wet, dry, mix, gain, numSamples);
}

void vectorTanh (const float* input, float* output, int numValues) noexcept
{
    HWY_DYNAMIC_DISPATCH (gritkernel::VectorTanh) (input, output, numValues);
}
#endif
