// Second-order sections in direct form across the lanes of one register, shared by the band
// kernels. Included once per Highway target from inside each kernel's foreach_target pass.

// A kernel's per-sample lambdas must be inlined into its loops: called, they keep every section
// and history register in memory and reload it on each sample.
#ifndef KERNEL_LAMBDA_INLINE
#if defined(__GNUC__) || defined(__clang__)
#define KERNEL_LAMBDA_INLINE __attribute__ ((always_inline))
#else
#define KERNEL_LAMBDA_INLINE
#endif
#endif

// Loops over a kernel's registers and stages must be unrolled before the compiler decides what
// stays in registers, or the histories they index live in memory.
#ifndef KERNEL_UNROLL
#define KERNEL_UNROLL _Pragma ("GCC unroll 16")
#endif
#if defined(TAVRO_GLIDE_DIRECT_FORM_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVRO_GLIDE_DIRECT_FORM_LANES_INL_H_
#undef TAVRO_GLIDE_DIRECT_FORM_LANES_INL_H_
#else
#define TAVRO_GLIDE_DIRECT_FORM_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include "dsp/BandKernel.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace directform
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** True when no lane has a section: whole registers sit idle while the wavefront fills and drains. */
template <class D>
HWY_INLINE bool noSections (D d, const BiquadSection* const* perLane)
{
    for (size_t l = 0; l < hn::Lanes (d); ++l)
        if (perLane[l] != nullptr)
            return false;
    return true;
}

/** Writes each lane's transposed-form state into its section; lanes without a section are skipped. */
template <class D>
HWY_INLINE void writeLaneStates (D d, hn::Vec<D> z1, hn::Vec<D> z2, BiquadSection* const* perLane)
{
    if (noSections (d, perLane))
        return;
    HWY_ALIGN double first[hn::MaxLanes (D())];
    HWY_ALIGN double second[hn::MaxLanes (D())];
    hn::Store (z1, d, first);
    hn::Store (z2, d, second);
    for (size_t l = 0; l < hn::Lanes (d); ++l)
        if (perLane[l] != nullptr)
        {
            perLane[l]->z1 = first[l];
            perLane[l]->z2 = second[l];
        }
}

/** Each lane's section as seven registers (b0, b1, b2, a1, a2, z1, z2); a lane without a section
    runs the identity: b0 = 1, the rest 0. */
template <class D>
HWY_INLINE void loadLaneSections (D d, const BiquadSection* const* perLane, hn::Vec<D> (&values)[7])
{
    if (noSections (d, perLane))
    {
        values[0] = hn::Set (d, 1.0);
        for (int k = 1; k < 7; ++k)
            values[k] = hn::Zero (d);
        return;
    }
    HWY_ALIGN double lanes[7][hn::MaxLanes (D())];
    for (size_t l = 0; l < hn::Lanes (d); ++l)
    {
        const BiquadSection* section = perLane[l];
        const BiquadCoefficients c = section != nullptr ? section->coefficients : BiquadCoefficients{};
        lanes[0][l] = section != nullptr ? c.b0 : 1.0;
        lanes[1][l] = section != nullptr ? c.b1 : 0.0;
        lanes[2][l] = section != nullptr ? c.b2 : 0.0;
        lanes[3][l] = section != nullptr ? c.a1 : 0.0;
        lanes[4][l] = section != nullptr ? c.a2 : 0.0;
        lanes[5][l] = section != nullptr ? section->z1 : 0.0;
        lanes[6][l] = section != nullptr ? section->z2 : 0.0;
    }
    for (int k = 0; k < 7; ++k)
        values[k] = hn::Load (d, lanes[k]);
}

/** One section per lane. While the coefficients are fixed the transposed form can be run as the
    direct form
        y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a2 y[n-2] - a1 y[n-1],
    whose recursion is a single multiply-add on y[n-1] (the transposed form needs two). The
    transposed state enters as extra terms of a lane's first two samples (z1, then z2) with a silent
    history, and is rebuilt from the history at the end. */
template <class D>
struct DirectFormLanes
{
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;
    static constexpr size_t maxLanes = hn::MaxLanes (D());

    V b0, b1, b2, a1, a2;
    V x1, x2, y1, y2; // x[n-1], x[n-2], y[n-1], y[n-2]
    V extra, nextExtra;

    /** perLane holds a section per lane; a lane without one runs the identity. */
    HWY_INLINE void load (const BiquadSection* const* perLane)
    {
        V values[7];
        loadLaneSections (D(), perLane, values);
        b0 = values[0];
        b1 = values[1];
        b2 = values[2];
        a1 = values[3];
        a2 = values[4];
        extra = values[5];
        nextExtra = values[6];
        x1 = x2 = y1 = y2 = hn::Zero (D());
    }

    /** One sample in every lane; WithExtra for the first two samples, which carry the state. */
    template <bool WithExtra>
    HWY_INLINE V step (V x)
    {
        return stepWith<WithExtra> (x, *this);
    }

    /** step with the coefficients of c, which kernels short of registers read from memory. */
    template <bool WithExtra>
    HWY_INLINE V stepWith (V x, const DirectFormLanes& c)
    {
        V feedForward = hn::MulAdd (c.b0, x, hn::MulAdd (c.b1, x1, hn::Mul (c.b2, x2)));
        if constexpr (WithExtra)
        {
            feedForward = hn::Add (feedForward, extra);
            extra = nextExtra;
            nextExtra = hn::Zero (D());
        }
        const V y = hn::NegMulAdd (c.a1, y1, hn::NegMulAdd (c.a2, y2, feedForward));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** One sample in the active lanes, whose first two samples carry the state; the other lanes
        keep their history as it is. */
    HWY_INLINE V stepMasked (V x, M active)
    {
        const V feedForward = hn::Add (hn::MulAdd (b0, x, hn::MulAdd (b1, x1, hn::Mul (b2, x2))), extra);
        const V y = hn::NegMulAdd (a1, y1, hn::NegMulAdd (a2, y2, feedForward));
        extra = hn::IfThenElse (active, nextExtra, extra);
        nextExtra = hn::IfThenZeroElse (active, nextExtra);
        x2 = hn::IfThenElse (active, x1, x2);
        x1 = hn::IfThenElse (active, x, x1);
        y2 = hn::IfThenElse (active, y1, y2);
        y1 = hn::IfThenElse (active, y, y1);
        return y;
    }

    /** The transposed-form state after a lane's last sample: z1 = b1 x - a1 y + z2 of the sample
        before, z2 = b2 x - a2 y. Needs at least one sample. */
    HWY_INLINE void transposedState (V& z1, V& z2) const
    {
        const V previousZ2 = hn::NegMulAdd (a2, y2, hn::MulAdd (b2, x2, extra));
        z1 = hn::NegMulAdd (a1, y1, hn::MulAdd (b1, x1, previousZ2));
        z2 = hn::NegMulAdd (a2, y1, hn::Mul (b2, x1));
    }

    /** Starts again from a transposed-form state, which enters as the extra terms of the next two
        samples (for coefficients that change between runs of samples). */
    HWY_INLINE void restart (V z1, V z2)
    {
        extra = z1;
        nextExtra = z2;
        x1 = x2 = y1 = y2 = hn::Zero (D());
    }

    /** Writes the transposed-form state after a lane's last sample into its section. Needs at least
        one sample. */
    HWY_INLINE void store (BiquadSection* const* perLane) const
    {
        V z1, z2;
        transposedState (z1, z2);
        writeLaneStates (D(), z1, z2, perLane);
    }

};

/** One section per lane in transposed direct form, for sections whose gain is 1 at DC and at
    Nyquist: peaks and notches, where b1 = a1 and b0 + b2 = 1 + a2. Then, with q = x - y,
        y = b0 x + z1, z1 = a1 q + z2, z2 = a2 q + (x - b0 x):
    three products and three coefficients where the plain forms take five, and two values of state
    where the direct form keeps four, so that more of several registers of sections stays in
    registers. b2 is kept for writing the section back; the recursion uses 1 + a2 - b0, which
    differs from it by the rounding of the design. q is formed as (x - b0 x) - z1, which is x - y
    but for rounding: then the recursion runs from z1 through one subtraction and one multiply-add,
    and the addition that makes y stays off it. A lane without a section (b0 = 1, the rest 0)
    passes its input exactly. Its recursion is longer than the direct form's, so it suits kernels
    with several registers of sections side by side. */
template <class D>
struct PeakTransposedLanes
{
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;

    V b0, b1, b2, a1, a2;
    V z1, z2;

    HWY_INLINE void load (const BiquadSection* const* perLane)
    {
        V values[7];
        loadLaneSections (D(), perLane, values);
        b0 = values[0];
        b1 = values[1];
        b2 = values[2];
        a1 = values[3];
        a2 = values[4];
        z1 = values[5];
        z2 = values[6];
    }

    /** True when the section's gain is 1 at DC and at Nyquist up to the rounding of its design. */
    static bool fits (const BiquadCoefficients& c)
    {
        return c.b1 == c.a1 && std::abs (c.b0 + c.b2 - 1.0 - c.a2) <= 1.0e-12;
    }

    /** One sample in every lane (the template argument is that of DirectFormLanes::step; this form
        needs no samples that carry the state in). An infinite input gives an infinite output, as in
        the reference. */
    template <bool WithExtra = false>
    HWY_INLINE V step (V x)
    {
        return stepWith<WithExtra> (x, *this);
    }

    /** step with the coefficients of c, which kernels short of registers read from memory. */
    template <bool = false>
    HWY_INLINE V stepWith (V x, const PeakTransposedLanes& c)
    {
        const V scaled = hn::Mul (c.b0, x);
        const V rest = hn::Sub (x, scaled);
        const V y = hn::Add (scaled, z1);
        const V q = hn::Sub (rest, z1);
        z1 = hn::MulAdd (c.a1, q, z2);
        z2 = hn::MulAdd (c.a2, q, rest);
        return y;
    }

    /** One sample in the active lanes; the other lanes keep their state. */
    HWY_INLINE V stepMasked (V x, M active)
    {
        const V scaled = hn::Mul (b0, x);
        const V rest = hn::Sub (x, scaled);
        const V y = hn::Add (scaled, z1);
        const V q = hn::Sub (rest, z1);
        z1 = hn::IfThenElse (active, hn::MulAdd (a1, q, z2), z1);
        z2 = hn::IfThenElse (active, hn::MulAdd (a2, q, rest), z2);
        return y;
    }

    HWY_INLINE void transposedState (V& stateZ1, V& stateZ2) const
    {
        stateZ1 = z1;
        stateZ2 = z2;
    }

    HWY_INLINE void restart (V stateZ1, V stateZ2)
    {
        z1 = stateZ1;
        z2 = stateZ2;
    }

    HWY_INLINE void store (BiquadSection* const* perLane) const { writeLaneStates (D(), z1, z2, perLane); }
};

/** A detector's band-pass per lane (b1 = 0, b2 = -b0) in transposed direct form scaled by 1 / b0:
    u = x + s1, s1 = s2 - a1 u, s2 = -x - a2 u, with y = b0 u and z = b0 s; an addition and two
    multiply-adds a sample where the plain form takes three multiplies. Its peak is the largest |u|
    times b0 (b0 > 0). The input may arrive scaled, as for BandPassLanes. A lane without a section
    gives silence. */
template <class D>
struct ScaledBandPassLanes
{
    using V = hn::Vec<D>;
    static constexpr size_t maxLanes = hn::MaxLanes (D());

    V b0, inverseB0, a1, a2;
    V s1, s2;

    /** Loads the coefficients and the state, which it also returns in z1, z2. */
    HWY_INLINE void load (const BiquadSection* const* perLane, double inputScale, V& z1, V& z2)
    {
        const D d;
        HWY_ALIGN double values[6][maxLanes];
        for (size_t l = 0; l < hn::Lanes (d); ++l)
        {
            const BiquadSection* section = perLane[l];
            const double b = section != nullptr ? section->coefficients.b0 / inputScale : 0.0;
            values[0][l] = b;
            values[1][l] = b != 0.0 ? 1.0 / b : 0.0;
            values[2][l] = section != nullptr ? section->coefficients.a1 : 0.0;
            values[3][l] = section != nullptr ? section->coefficients.a2 : 0.0;
            values[4][l] = section != nullptr ? section->z1 : 0.0;
            values[5][l] = section != nullptr ? section->z2 : 0.0;
        }
        b0 = hn::Load (d, values[0]);
        inverseB0 = hn::Load (d, values[1]);
        a1 = hn::Load (d, values[2]);
        a2 = hn::Load (d, values[3]);
        z1 = hn::Load (d, values[4]);
        z2 = hn::Load (d, values[5]);
        restart (z1, z2);
    }

    /** Starts again from a transposed-form state of the unscaled filter. */
    HWY_INLINE void restart (V z1, V z2)
    {
        s1 = hn::Mul (z1, inverseB0);
        s2 = hn::Mul (z2, inverseB0);
    }

    /** One sample; returns u = y / b0. */
    template <bool WithExtra = false>
    HWY_INLINE V step (V x)
    {
        return stepWith<WithExtra> (x, *this);
    }

    /** step with the coefficients of c, which kernels short of registers read from memory. */
    template <bool = false>
    HWY_INLINE V stepWith (V x, const ScaledBandPassLanes& c)
    {
        const V u = hn::Add (x, s1);
        s1 = hn::NegMulAdd (c.a1, u, s2);
        s2 = hn::NegMulSub (c.a2, u, x);
        return u;
    }

    /** The transposed-form state of the unscaled filter. */
    HWY_INLINE void transposedState (V& z1, V& z2) const
    {
        z1 = hn::Mul (b0, s1);
        z2 = hn::Mul (b0, s2);
    }
};

/** One section per lane in transposed direct form, as the reference runs it. Its recursion takes two
    multiply-adds per sample where the direct form takes one, but it keeps two values of history
    instead of four: the choice of kernels that run several registers of sections side by side,
    where the recursions overlap and registers run short. */
template <class D>
struct TransposedLanes
{
    using V = hn::Vec<D>;
    static constexpr size_t maxLanes = hn::MaxLanes (D());

    V b0, b1, b2, a1, a2;
    V z1, z2;

    /** perLane holds a section per lane; a lane without one runs the identity. */
    HWY_INLINE void load (const BiquadSection* const* perLane)
    {
        V values[7];
        loadLaneSections (D(), perLane, values);
        b0 = values[0];
        b1 = values[1];
        b2 = values[2];
        a1 = values[3];
        a2 = values[4];
        z1 = values[5];
        z2 = values[6];
    }

    HWY_INLINE V step (V x)
    {
        const V y = hn::MulAdd (b0, x, z1);
        z1 = hn::NegMulAdd (a1, y, hn::MulAdd (b1, x, z2));
        z2 = hn::NegMulAdd (a2, y, hn::Mul (b2, x));
        return y;
    }

    HWY_INLINE void store (BiquadSection* const* perLane) const { writeLaneStates (D(), z1, z2, perLane); }

    HWY_INLINE bool statesFinite() const
    {
        const D d;
        return hn::AllTrue (d, hn::And (hn::IsFinite (z1), hn::IsFinite (z2)));
    }
};

/** A detector's band-pass per lane (b1 = 0, b2 = -b0) in transposed direct form:
    y = b0 x + z1, z1 = z2 - a1 y, z2 = -b0 x - a2 y. The input may arrive scaled: b0 takes the
    inverse of a power-of-two scale, so every product, and the state, is what the unscaled input
    gives. A lane without a section gives silence. */
template <class D>
struct BandPassLanes
{
    using V = hn::Vec<D>;
    static constexpr size_t maxLanes = hn::MaxLanes (D());

    V b0, a1, a2;
    V z1, z2;

    HWY_INLINE void load (const BiquadSection* const* perLane, double inputScale)
    {
        const D d;
        if (noSections (d, perLane))
        {
            b0 = a1 = a2 = z1 = z2 = hn::Zero (d);
            return;
        }
        HWY_ALIGN double values[5][maxLanes];
        for (size_t l = 0; l < hn::Lanes (d); ++l)
        {
            const BiquadSection* section = perLane[l];
            values[0][l] = section != nullptr ? section->coefficients.b0 / inputScale : 0.0;
            values[1][l] = section != nullptr ? section->coefficients.a1 : 0.0;
            values[2][l] = section != nullptr ? section->coefficients.a2 : 0.0;
            values[3][l] = section != nullptr ? section->z1 : 0.0;
            values[4][l] = section != nullptr ? section->z2 : 0.0;
        }
        b0 = hn::Load (d, values[0]);
        a1 = hn::Load (d, values[1]);
        a2 = hn::Load (d, values[2]);
        z1 = hn::Load (d, values[3]);
        z2 = hn::Load (d, values[4]);
    }

    HWY_INLINE V step (V x)
    {
        const V feedForward = hn::Mul (b0, x);
        const V y = hn::Add (feedForward, z1);
        z1 = hn::NegMulAdd (a1, y, z2);
        // -a2 y - b0 x as one fused operation: the same single rounding as adding -b0 x.
        z2 = hn::NegMulSub (a2, y, feedForward);
        return y;
    }

    HWY_INLINE void store (BiquadSection* const* perLane) const { writeLaneStates (D(), z1, z2, perLane); }
};

} // namespace HWY_NAMESPACE
} // namespace directform
HWY_AFTER_NAMESPACE();

#endif
