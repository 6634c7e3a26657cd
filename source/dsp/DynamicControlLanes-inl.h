// The dynamic bands' control between sub-blocks, one band per vector lane: their envelopes, their
// offsets and the designs of their stages at the gains those give. Included once per Highway
// target from inside the dynamic kernel's foreach_target pass.

#if defined(TAVRO_GLIDE_DYNAMIC_CONTROL_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVRO_GLIDE_DYNAMIC_CONTROL_LANES_INL_H_
#undef TAVRO_GLIDE_DYNAMIC_CONTROL_LANES_INL_H_
#else
#define TAVRO_GLIDE_DYNAMIC_CONTROL_LANES_INL_H_
#endif

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "dsp/BandEngineCommon.h"
#include "dsp/BandKernel.h"

HWY_BEFORE_NAMESPACE();
namespace dynamiccontrol
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// ln (10) / 40: the amplitude factor of a gain in dB is exp (gain x this).
constexpr double gainExponent = 0.05756462732485114;

/** The five coefficients of a stage for every lane. */
template <class D>
struct StageCoefficients
{
    hn::Vec<D> b0, b1, b2, a1, a2;
};

/** Peak (Bell and Vowel) stages at the gains, from cos (w) and alpha, as designBandFilter makes them. */
template <class D, class V = hn::Vec<D>>
HWY_INLINE StageCoefficients<D> designPeaks (D d, V gainDb, V cosW, V alpha)
{
    const V one = hn::Set (d, 1.0);
    const V a = hn::Exp (d, hn::Mul (gainDb, hn::Set (d, gainExponent)));
    // a0 = 1 + alpha / A = (A + alpha) / A: one division gives 1 / a0 = A / (A + alpha), and
    // a2 / a0 = (1 - alpha / A) / a0 = (A - alpha) / (A + alpha).
    const V alphaTimesA = hn::Mul (alpha, a);
    const V inverseSum = hn::Div (one, hn::Add (a, alpha));
    const V inverseA0 = hn::Mul (a, inverseSum);
    const V b1 = hn::Mul (hn::Mul (hn::Set (d, -2.0), cosW), inverseA0);
    return { hn::Mul (hn::Add (one, alphaTimesA), inverseA0), b1, hn::Mul (hn::Sub (one, alphaTimesA), inverseA0), b1,
             hn::Mul (hn::Sub (a, alpha), inverseSum) };
}

/** Shelf stages at the gains. sign is +1 for a low shelf and -1 for a high shelf: the high shelf is
    the low shelf's design with cos (w), b1 and a1 negated. */
template <class D, class V = hn::Vec<D>>
HWY_INLINE StageCoefficients<D> designShelves (D d, V gainDb, V cosW, V alpha, V sign)
{
    const V one = hn::Set (d, 1.0);
    const V two = hn::Set (d, 2.0);
    const V a = hn::Exp (d, hn::Mul (gainDb, hn::Set (d, gainExponent)));
    const V c = hn::Mul (sign, cosW);
    const V beta = hn::Mul (hn::Mul (two, hn::Sqrt (a)), alpha);
    const V ap = hn::Add (a, one);
    const V am = hn::Sub (a, one);
    const V amc = hn::Mul (am, c);
    const V apc = hn::Mul (ap, c);
    const V inverseA0 = hn::Div (one, hn::Add (hn::Add (ap, amc), beta));
    const V aInverse = hn::Mul (a, inverseA0);
    const V signedTwo = hn::Mul (sign, two);
    return { hn::Mul (hn::Add (hn::Sub (ap, amc), beta), aInverse),
             hn::Mul (hn::Mul (signedTwo, hn::Sub (am, apc)), aInverse),
             hn::Mul (hn::Sub (hn::Sub (ap, amc), beta), aInverse),
             hn::Neg (hn::Mul (hn::Mul (signedTwo, hn::Add (am, apc)), inverseA0)),
             hn::Mul (hn::Sub (hn::Add (ap, amc), beta), inverseA0) };
}

/** The control of up to one band per lane, with the band's sub-block order decisions made side by
    side: the band of lane m is bandOf[m] (-1 for none). */
template <class D, int Stages>
struct ControlLanes
{
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;
    static constexpr size_t maxLanes = hn::MaxLanes (D());
    // A band index no band has: a lane without a band never takes a column.
    static constexpr double noBand = 1000.0;

    V envFast, envSlow, dynDb, applied;
    V gainDb, amountDb, attackStep, releaseStep, shelfSign, bandIndex;
    M isShelf, isDynamic;
    V cosW[Stages], alpha[Stages], gainShare[Stages];

    void load (const DynamicBand* bands, const int (&bandOf)[maxLanes])
    {
        const D d;
        const auto perLane = [&] (auto read, double fallback = 0.0)
        {
            HWY_ALIGN double values[maxLanes];
            for (size_t m = 0; m < hn::Lanes (d); ++m)
                values[m] = bandOf[m] >= 0 ? read (bands[bandOf[m]]) : fallback;
            return hn::Load (d, values);
        };
        envFast = perLane ([] (const DynamicBand& b) { return b.envFast; });
        envSlow = perLane ([] (const DynamicBand& b) { return b.envSlow; });
        dynDb = perLane ([] (const DynamicBand& b) { return b.dynDb; });
        applied = perLane ([] (const DynamicBand& b) { return b.appliedDb; });
        gainDb = perLane ([] (const DynamicBand& b) { return b.gainDb; });
        amountDb = perLane ([] (const DynamicBand& b) { return b.amountDb; });
        attackStep = perLane ([] (const DynamicBand& b) { return b.attackStep; });
        releaseStep = perLane ([] (const DynamicBand& b) { return b.releaseStep; });
        shelfSign = perLane ([] (const DynamicBand& b) { return b.design == DynamicDesign::highShelf ? -1.0 : 1.0; });
        isShelf = hn::Ne (perLane ([] (const DynamicBand& b) { return b.design != DynamicDesign::peak ? 1.0 : 0.0; }),
                          hn::Zero (d));
        isDynamic = hn::Ne (perLane ([] (const DynamicBand& b) { return b.dynamic ? 1.0 : 0.0; }), hn::Zero (d));
        HWY_ALIGN double index[maxLanes];
        for (size_t m = 0; m < hn::Lanes (d); ++m)
            index[m] = bandOf[m] >= 0 ? bandOf[m] : noBand;
        bandIndex = hn::Load (d, index);
        for (int s = 0; s < Stages; ++s)
        {
            cosW[s] = perLane ([s] (const DynamicBand& b) { return b.cosW[s]; });
            alpha[s] = perLane ([s] (const DynamicBand& b) { return b.alpha[s]; });
            gainShare[s] = perLane ([s] (const DynamicBand& b) { return b.gainShare[s]; });
        }
    }

    /** Writes the envelopes, offsets and applied gains back into the dynamic bands. */
    void store (DynamicBand* bands, const int (&bandOf)[maxLanes]) const
    {
        const D d;
        HWY_ALIGN double values[4][maxLanes];
        hn::Store (envFast, d, values[0]);
        hn::Store (envSlow, d, values[1]);
        hn::Store (dynDb, d, values[2]);
        hn::Store (applied, d, values[3]);
        for (size_t m = 0; m < hn::Lanes (d); ++m)
        {
            if (bandOf[m] < 0 || !bands[bandOf[m]].dynamic)
                continue;
            DynamicBand& band = bands[bandOf[m]];
            band.envFast = values[0][m];
            band.envSlow = values[1][m];
            band.dynDb = values[2][m];
            band.appliedDb = values[3][m];
        }
    }

    /** The lanes whose band takes a column in step t, given as a vector: 0 <= t - band < columns. */
    HWY_INLINE M takes (V step, V columns) const
    {
        return hn::And (hn::Le (bandIndex, step), hn::Lt (step, hn::Add (bandIndex, columns)));
    }

    /** The moving bands' envelopes and offsets after a sub-block whose detector peak is peak, and
        the designs of their stages where the gain changed (the lanes of redesign). False when no
        band moves or no design changes. */
    HWY_INLINE bool advance (M moves, V peak, double slowStep, double dynamicStep, bool anyShelf, M& redesign,
                             StageCoefficients<D> (&designs)[Stages])
    {
        using namespace bandengine;
        const D d;
        const V attackOrRelease = hn::IfThenElse (hn::Gt (peak, envFast), attackStep, releaseStep);
        const V fast = hn::MulAdd (hn::Sub (peak, envFast), attackOrRelease, envFast);
        V slow = hn::MulAdd (hn::Sub (fast, envSlow), hn::Set (d, slowStep), envSlow);
        slow = hn::Max (slow, hn::Set (d, minEnvSlow));

        const M gate = hn::Gt (fast, hn::Set (d, gateLevel));
        const M full = hn::Ge (fast, hn::Mul (hn::Set (d, fullRatio), slow));
        const M onset = hn::Gt (fast, hn::Mul (hn::Set (d, onsetRatio), slow));
        V partial = hn::Zero (d);
        if (!hn::AllFalse (d, hn::And (moves, hn::AndNot (full, onset))))
            partial = hn::Mul (hn::Sub (hn::Mul (hn::Set (d, 20.0), hn::Log10 (d, hn::Div (fast, slow))), hn::Set (d, 3.0)),
                               hn::Set (d, 1.0 / 9.0));
        const V amount = hn::IfThenElse (full, hn::Set (d, 1.0), hn::IfThenElseZero (onset, partial));
        const V target = hn::IfThenElseZero (gate, hn::Mul (amount, amountDb));
        V offset = hn::MulAdd (hn::Sub (target, dynDb), hn::Set (d, dynamicStep), dynDb);
        offset = hn::IfThenElse (hn::Lt (hn::Abs (hn::Sub (target, offset)), hn::Set (d, arrivalDistance)), target, offset);

        const M finite = hn::And (hn::And (hn::IsFinite (fast), hn::IsFinite (slow)), hn::IsFinite (offset));
        envFast = hn::IfThenElse (moves, hn::IfThenElse (finite, fast, hn::Set (d, restEnvFast)), envFast);
        envSlow = hn::IfThenElse (moves, hn::IfThenElse (finite, slow, hn::Set (d, restEnvSlow)), envSlow);
        dynDb = hn::IfThenElse (moves, hn::IfThenElseZero (finite, offset), dynDb);

        const V gain = hn::Min (hn::Max (hn::Add (gainDb, dynDb), hn::Set (d, -maxAppliedGainDb)), hn::Set (d, maxAppliedGainDb));
        // The stages at the new gain, where it changed: the sections hold the design for the
        // applied gain.
        redesign = hn::And (moves, hn::Ne (gain, applied));
        applied = hn::IfThenElse (moves, gain, applied);
        if (hn::AllFalse (d, redesign))
            return false;
        for (int s = 0; s < Stages; ++s)
        {
            const V stageGain = hn::Mul (gain, gainShare[s]);
            StageCoefficients<D>& c = designs[s];
            c = designPeaks (d, stageGain, cosW[s], alpha[s]);
            if (anyShelf)
            {
                const StageCoefficients<D> shelf = designShelves (d, stageGain, cosW[s], alpha[s], shelfSign);
                c.b0 = hn::IfThenElse (isShelf, shelf.b0, c.b0);
                c.b1 = hn::IfThenElse (isShelf, shelf.b1, c.b1);
                c.b2 = hn::IfThenElse (isShelf, shelf.b2, c.b2);
                c.a1 = hn::IfThenElse (isShelf, shelf.a1, c.a1);
                c.a2 = hn::IfThenElse (isShelf, shelf.a2, c.a2);
            }
        }
        return true;
    }
};

} // namespace HWY_NAMESPACE
} // namespace dynamiccontrol
HWY_AFTER_NAMESPACE();

#endif
