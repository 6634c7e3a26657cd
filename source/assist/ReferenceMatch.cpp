/*
 * Fits up to eight filter bands so that a track's spectrum curve moves toward a reference curve.
 * matchCurves aligns the two levels, then clamps, weights, smooths and scales their difference
 * into a target. BandFitter holds the bands and their smoothed responses: fitBands adds the broad
 * ends first, then bells greedily through addBestOf, refines all bands jointly by
 * Levenberg-Marquardt and prunes weak bands. writeBands turns the result into parameter writes.
 * The matchToReference overloads also predict the spectral distance after the fit by rebuilding
 * the filters from those writes in responseOf.
 */
#include "assist/ReferenceMatch.h"

#include "dsp/BandFilterDesign.h"
#include "ids/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace assist
{
namespace
{
using Curve = std::array<double, numCurvePoints>;

// Each point's level difference is clamped to ±12 dB before smoothing, so one deep gap cannot pull
// the whole target.
constexpr double limitDb = 12.0;
/** The difference is smoothed by this much (in points) on top of the curves' own 1/12 octave, so
    that eight bands can follow it; the bands' response is compared through the same total
    smoothing, so the bands recover the response under the smoothing rather than chase it. */
constexpr double targetSigmaPoints = 3.5;
// Gaussian widths add in quadrature: the curves' own 1/12 octave is 2 points at 24 points per
// octave, so the total is sqrt(4 + 12.25) ≈ 4.03 points.
const double modelSigmaPoints = std::sqrt (2.0 * 2.0 + targetSigmaPoints * targetSigmaPoints);
constexpr int maxMatchBands = 8;
/** Below this weighted RMS (dB) the track already matches; bands are added until the error is below
    the second. */
constexpr double matchedRmsDb = 0.35;
// The band-adding loop in fitBands stops once the weighted RMS error falls below this.
constexpr double closeEnoughRmsDb = 0.1;
/** A band must lower the weighted RMS error by this much (dB) to be added or kept. */
constexpr double minImprovementDb = 0.05;
// Pruning drops a band whose removal raises the weighted RMS by less than this. It sits below
// minImprovementDb, leaving a margin between the tests for adding and keeping a band.
constexpr double minKeepDb = 0.04;
/** How much a point counts where neither file has content: enough to keep the response flat there. */
constexpr double baseWeight = 0.01;

// Allowed frequency range in Hz and q range for one band type.
struct Limits
{
    double lowHz, highHz, lowQ, highQ;
};

// Bells and any type not listed take the default range. The top is capped at 0.45 of the rate: at
// 44.1 kHz that is 19845 Hz, so 19000 Hz applies; at 32 kHz it is 14400 Hz.
Limits limitsFor (int type, double rate)
{
    const double top = std::min (19000.0, 0.45 * rate);
    switch (type)
    {
        case bandHighPass:
            return {20.0, 600.0, 0.5, 1.4};
        case bandLowShelf:
            return {25.0, 1200.0, 0.4, 1.2};
        case bandHighShelf:
            return {700.0, std::min (16000.0, top), 0.4, 1.2};
        case bandLowPass:
            return {1500.0, top, 0.5, 1.4};
        default:
            return {25.0, top, 0.35, 4.0};
    }
}

/** A band as the fit moves it: frequency and q on log2 axes, gain in dB. */
struct Band
{
    // The defaults give 1024 Hz and q ≈ 0.707. Log axes make a parameter step relative, so one
    // step means the same change at 50 Hz as at 5 kHz.
    int type = bandBell;
    double logHz = 10.0;
    double gainDb = 0.0;
    double logQ = -0.5;

    double hz() const { return std::exp2 (logHz); }
    double q() const { return std::exp2 (logQ); }
    bool hasGain() const { return isGainType (type); }
    // Pass filters have no gain, so only parameters 0 (frequency) and 1 (q) are varied for them.
    int numParameters() const { return hasGain() ? 3 : 2; }

    // Keeps a band within its type's limits and the gain within ±18 dB. refine calls this after
    // every step, so trial bands never leave the allowed ranges.
    void clampTo (double rate)
    {
        const auto l = limitsFor (type, rate);
        logHz = std::clamp (logHz, std::log2 (l.lowHz), std::log2 (l.highHz));
        logQ = std::clamp (logQ, std::log2 (l.lowQ), std::log2 (l.highQ));
        gainDb = std::clamp (gainDb, -18.0, 18.0);
    }

    /** Parameter p: 0 frequency, 1 q, 2 gain. */
    double& parameter (int p) { return p == 0 ? logHz : (p == 1 ? logQ : gainDb); }
};

double derivativeStep (int p)
{
    return p == 0 ? 0.004 : (p == 1 ? 0.006 : 0.02);
}

/** Fits bands to a target through the smoothed summed magnitude of their real designs. */
class BandFitter
{
public:
    // target and weight are held by reference, so they must outlive the fitter and every copy of
    // it. Copies made in addBestOf share them.
    BandFitter (double sampleRate, const Curve& wanted, const Curve& pointWeight, int numPoints)
        : rate (sampleRate), target (wanted), weight (pointWeight), count (numPoints)
    {
        for (int i = 0; i < numCurvePoints; ++i)
            totalWeight += i < count ? weight[(size_t) i] : 0.0;
        // The floor prevents a division by zero in costOf when every weight is zero.
        totalWeight = std::max (totalWeight, 1e-12);
    }

    /** The band's response in dB at every point, as the real design gives it, unsmoothed. */
    Curve rawResponse (const Band& band) const
    {
        Curve r{};
        // The designed filter is evaluated at every point below count; points from count on stay 0
        // dB.
        const auto cascade = designBandFilter (band.type, rate, band.hz(), band.gainDb, band.q());
        for (int i = 0; i < count; ++i)
            r[(size_t) i] = cascadeMagnitudeDb (cascade, rate, curvePointHz (i));
        return r;
    }

    // The response is smoothed by the same total width as the target, so the two are compared at
    // equal resolution.
    Curve response (const Band& band) const { return smoothAlongCurve (rawResponse (band), modelSigmaPoints, count); }

    // Weighted mean squared error over the first count points. rms() is its root, in dB.
    double costOf (const Curve& model) const
    {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double e = model[(size_t) i] - target[(size_t) i];
            sum += weight[(size_t) i] * e * e;
        }
        return sum / totalWeight;
    }

    double rms() const { return std::sqrt (costOf (sum())); }

    // Adding the bands' dB responses gives the magnitude of the cascaded filters, since their
    // magnitudes multiply.
    Curve sum() const
    {
        Curve s{};
        for (const auto& r : responses)
            for (int i = 0; i < count; ++i)
                s[(size_t) i] += r[(size_t) i];
        return s;
    }

    // The model with one band left out. Pruning uses it to measure what each band contributes.
    Curve sumWithout (size_t skipped) const
    {
        Curve s{};
        for (size_t b = 0; b < responses.size(); ++b)
            if (b != skipped)
                for (int i = 0; i < count; ++i)
                    s[(size_t) i] += responses[b][(size_t) i];
        return s;
    }

    /** Sets a gain type's gain to the least-squares best for the rest of the model (the response in
        dB scales almost in proportion to the gain). */
    void setBestGain (Band& band, const Curve& others) const
    {
        // Pass filters keep their gain unchanged.
        if (!band.hasGain())
            return;
        Band unit = band;
        unit.gainDb = 6.0;
        // The shape at 6 dB divided by 6 gives the response per dB of gain, s. The best gain is
        // then Σw·s·(target − others) / Σw·s². For example, if s is 1 wherever target − others is
        // 3 dB, the gain is 3 dB.
        const auto shape = response (unit);
        double num = 0.0, den = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double s = shape[(size_t) i] / 6.0;
            num += weight[(size_t) i] * s * (target[(size_t) i] - others[(size_t) i]);
            den += weight[(size_t) i] * s * s;
        }
        // The gain is 0 when the shape is almost zero, for example a band placed above every
        // point.
        band.gainDb = std::clamp (den > 1e-12 ? num / den : 0.0, -18.0, 18.0);
    }

    // bands and responses must stay parallel: every change to a band must also store its new
    // response.
    void add (const Band& band)
    {
        bands.push_back (band);
        responses.push_back (response (band));
    }

    void remove (size_t b)
    {
        bands.erase (bands.begin() + (long) b);
        responses.erase (responses.begin() + (long) b);
    }

    /** Levenberg-Marquardt on the frequency, q and gain of the bands (all, or only band `only`). */
    void refine (int iterations, int only = -1)
    {
        // Each entry is a (band index, parameter index) pair. When only is set, a single band
        // moves and the others stay fixed.
        std::vector<std::pair<size_t, int>> params;
        for (size_t b = 0; b < bands.size(); ++b)
            if (only < 0 || (size_t) only == b)
                for (int p = 0; p < bands[b].numParameters(); ++p)
                    params.push_back ({b, p});
        const size_t n = params.size();
        if (n == 0)
            return;

        double lambda = 1e-2;
        double cost = costOf (sum());
        // The Jacobian is stored row-major: one row of count derivatives for each parameter.
        std::vector<double> jacobian (n * (size_t) count), gradient (n), normal (n * n), step (n);

        for (int iteration = 0; iteration < iterations; ++iteration)
        {
            const auto model = sum();
            // The derivatives are taken against the stored responses[b], so that entry must match
            // bands[b]. The perturbed band is not clamped, so a band at a limit still gets a
            // slope.
            for (size_t j = 0; j < n; ++j)
            {
                const auto [b, p] = params[j];
                Band moved = bands[b];
                const double h = derivativeStep (p);
                moved.parameter (p) += h;
                const auto r = response (moved);
                for (int i = 0; i < count; ++i)
                    jacobian[j * (size_t) count + (size_t) i] = (r[(size_t) i] - responses[b][(size_t) i]) / h;
            }
            // Builds the gradient Jᵀ W (model − target) and the normal matrix Jᵀ W J. The matrix
            // is symmetric, so only its lower triangle is summed and then mirrored.
            for (size_t a = 0; a < n; ++a)
            {
                double g = 0.0;
                for (int i = 0; i < count; ++i)
                    g += weight[(size_t) i] * jacobian[a * (size_t) count + (size_t) i] *
                         (model[(size_t) i] - target[(size_t) i]);
                gradient[a] = g;
                for (size_t c = 0; c <= a; ++c)
                {
                    double s = 0.0;
                    for (int i = 0; i < count; ++i)
                        s += weight[(size_t) i] * jacobian[a * (size_t) count + (size_t) i] *
                             jacobian[c * (size_t) count + (size_t) i];
                    normal[a * n + c] = normal[c * n + a] = s;
                }
            }

            bool improved = false;
            // Up to six damping levels are tried per iteration. A failed factorisation raises
            // lambda tenfold and a worse trial raises it sixfold. A success lowers it by 0.3,
            // never below 1e-6.
            for (int attempt = 0; attempt < 6 && !improved; ++attempt)
            {
                if (!solveDamped (normal, gradient, lambda, step))
                {
                    lambda *= 10.0;
                    continue;
                }
                auto trialBands = bands;
                auto trialResponses = responses;
                std::vector<bool> touched (bands.size(), false);
                for (size_t j = 0; j < n; ++j)
                {
                    // The step is subtracted because the gradient uses model − target, the
                    // negative of the residual direction.
                    trialBands[params[j].first].parameter (params[j].second) -= step[j];
                    touched[params[j].first] = true;
                }
                // Only the bands that moved are clamped and redesigned. The others keep their
                // stored responses.
                for (size_t b = 0; b < bands.size(); ++b)
                {
                    if (!touched[b])
                        continue;
                    trialBands[b].clampTo (rate);
                    trialResponses[b] = response (trialBands[b]);
                }
                Curve trialSum{};
                for (const auto& r : trialResponses)
                    for (int i = 0; i < count; ++i)
                        trialSum[(size_t) i] += r[(size_t) i];
                const double trialCost = costOf (trialSum);
                if (trialCost < cost)
                {
                    // A gain below 1e-5 of the cost, plus 1e-7, counts as converged. The step is
                    // still kept, then refine returns.
                    const bool settled = cost - trialCost < 1e-5 * cost + 1e-7;
                    bands = std::move (trialBands);
                    responses = std::move (trialResponses);
                    cost = trialCost;
                    lambda = std::max (lambda * 0.3, 1e-6);
                    improved = true;
                    if (settled)
                        return;
                }
                else
                {
                    lambda *= 6.0;
                }
            }
            // When all six attempts fail, further iterations would use the same Jacobian, so
            // refine stops.
            if (!improved)
                return;
        }
    }

    const double rate;
    const Curve& target;
    const Curve& weight;
    const int count;
    double totalWeight = 0.0;
    // bands and responses always have the same length and order.
    std::vector<Band> bands;
    std::vector<Curve> responses;

private:
    /** Solves (A + lambda diag(A)) x = g by Cholesky; false when not positive definite. */
    static bool solveDamped (const std::vector<double>& a, const std::vector<double>& g, double lambda,
                             std::vector<double>& x)
    {
        const size_t n = g.size();
        std::vector<double> l (n * n, 0.0);
        for (size_t r = 0; r < n; ++r)
        {
            for (size_t c = 0; c <= r; ++c)
            {
                double s = a[r * n + c];
                if (r == c)
                    s += lambda * a[r * n + r] + 1e-9;
                for (size_t k = 0; k < c; ++k)
                    s -= l[r * n + k] * l[c * n + k];
                if (r == c)
                {
                    // The test is written this way so that NaN also fails.
                    if (!(s > 0.0))
                        return false;
                    l[r * n + r] = std::sqrt (s);
                }
                else
                {
                    l[r * n + c] = s / l[c * n + c];
                }
            }
        }
        // Forward substitution solves L y = g, then back substitution solves Lᵀ x = y.
        std::vector<double> y (n);
        for (size_t r = 0; r < n; ++r)
        {
            double s = g[r];
            for (size_t k = 0; k < r; ++k)
                s -= l[r * n + k] * y[k];
            y[r] = s / l[r * n + r];
        }
        x.assign (n, 0.0);
        for (size_t r = n; r-- > 0;)
        {
            double s = y[r];
            for (size_t k = r + 1; k < n; ++k)
                s -= l[k * n + r] * x[k];
            x[r] = s / l[r * n + r];
        }
        return true;
    }
};

Band makeBand (int type, double hz, double q, double gainDb = 0.0)
{
    Band b;
    b.type = type;
    b.logHz = std::log2 (hz);
    b.logQ = std::log2 (q);
    b.gainDb = gainDb;
    return b;
}

// Each shelf or pass type is used at most once: bestBroadCandidate skips any type already in the
// fit.
bool usesType (const BandFitter& f, int type)
{
    return std::any_of (f.bands.begin(), f.bands.end(), [type] (const Band& b) { return b.type == type; });
}

/** Candidates for the broad ends: shelves and the pass filters at a ladder of corners, each with its
    best gain. The one that lowers the error most, with its cost. */
std::pair<Band, double> bestBroadCandidate (const BandFitter& f, bool lowEnd)
{
    const auto others = f.sum();
    // The cost 1e300 marks "no candidate". It stays when both types at that end are already used,
    // and callers then test cost < 1e299.
    std::pair<Band, double> best{{}, 1e300};
    const auto consider = [&] (int type, std::initializer_list<double> corners)
    {
        if (usesType (f, type))
            return;
        for (double hz : corners)
        {
            // Every corner is tried at q 0.707, clamped to the rate, with its least-squares gain
            // against the current model.
            auto band = makeBand (type, hz, 0.707);
            band.clampTo (f.rate);
            f.setBestGain (band, others);
            auto model = others;
            const auto r = f.response (band);
            for (int i = 0; i < f.count; ++i)
                model[(size_t) i] += r[(size_t) i];
            const double cost = f.costOf (model);
            if (cost < best.second)
                best = {band, cost};
        }
    };
    if (lowEnd)
    {
        // At the low end, shelf corners span 40-600 Hz and high-pass corners 20-300 Hz. At the
        // high end, shelves span 1-15 kHz and low-pass filters 2.5-18 kHz, before clamping.
        consider (bandLowShelf, {40.0, 60.0, 90.0, 130.0, 190.0, 280.0, 400.0, 600.0});
        consider (bandHighPass, {20.0, 30.0, 45.0, 65.0, 95.0, 140.0, 200.0, 300.0});
    }
    else
    {
        consider (bandHighShelf, {1000.0, 1500.0, 2200.0, 3300.0, 5000.0, 7500.0, 11000.0, 15000.0});
        consider (bandLowPass, {2500.0, 4000.0, 6000.0, 9000.0, 13000.0, 18000.0});
    }
    return best;
}

/** Bells at the strongest remaining local deviations (weighted), up to three, each with a width
    from its half-deviation points and its best gain. */
std::vector<Band> bellCandidates (const BandFitter& f)
{
    const auto model = f.sum();
    Curve residual{}, score{};
    for (int i = 0; i < f.count; ++i)
    {
        // The residual is what the bands still have to add. The score weights it so that points
        // without content rarely attract a bell.
        residual[(size_t) i] = f.target[(size_t) i] - model[(size_t) i];
        score[(size_t) i] = f.weight[(size_t) i] * std::abs (residual[(size_t) i]);
    }

    std::vector<int> peaks;
    for (int i = 0; i < f.count; ++i)
    {
        // A point scoring 0.2 or more is a candidate if nothing within ±6 points (a quarter
        // octave) scores higher. Equal neighbours both qualify, so a flat plateau can yield
        // several peaks.
        if (score[(size_t) i] < 0.2)
            continue;
        bool isPeak = true;
        for (int k = std::max (0, i - 6); k <= std::min (f.count - 1, i + 6) && isPeak; ++k)
            isPeak = score[(size_t) k] <= score[(size_t) i];
        if (isPeak)
            peaks.push_back (i);
    }
    std::sort (peaks.begin(), peaks.end(), [&] (int a, int b) { return score[(size_t) a] > score[(size_t) b]; });
    if (peaks.size() > 3)
        peaks.resize (3);

    std::vector<Band> bells;
    for (int i : peaks)
    {
        const double peak = residual[(size_t) i];
        // The width grows outward while the residual keeps its sign and stays above half the
        // peak's size.
        int lower = i, upper = i;
        const auto sameHalf = [&] (int k)
        { return residual[(size_t) k] * peak > 0.0 && std::abs (residual[(size_t) k]) > 0.5 * std::abs (peak); };
        while (lower > 0 && sameHalf (lower - 1))
            --lower;
        while (upper < f.count - 1 && sameHalf (upper + 1))
            ++upper;
        // At 24 points per octave, 12 points is 0.5 octave, giving q = 1.41 / 0.5 ≈ 2.8. The
        // 0.25-octave floor and the clamp keep q between 0.35 and 4.
        const double octaves = (double) (upper - lower + 1) / 24.0;
        auto bell = makeBand (bandBell, curvePointHz (i), std::clamp (1.41 / std::max (octaves, 0.25), 0.35, 4.0));
        bell.clampTo (f.rate);
        f.setBestGain (bell, model);
        bells.push_back (bell);
    }
    return bells;
}

/** Adds the candidate that lowers the error most, each first refined alone; false when none
    lowers the weighted RMS by at least minImprovementDb. */
bool addBestOf (BandFitter& f, const std::vector<Band>& candidates)
{
    // Each candidate is tried on a copy with only the new band refined, for 4 iterations. If no
    // candidate beats the current RMS, bestRms stays equal to before and the function returns
    // false.
    const double before = f.rms();
    double bestRms = before;
    std::vector<Band> bestBands;
    std::vector<Curve> bestResponses;
    for (const auto& candidate : candidates)
    {
        BandFitter trial = f;
        trial.add (candidate);
        trial.refine (4, (int) trial.bands.size() - 1);
        const double r = trial.rms();
        if (r < bestRms)
        {
            bestRms = r;
            bestBands = trial.bands;
            bestResponses = trial.responses;
        }
    }
    if (before - bestRms < minImprovementDb)
        return false;
    f.bands = std::move (bestBands);
    f.responses = std::move (bestResponses);
    return true;
}

void fitBands (BandFitter& f)
{
    // Below 0.35 dB no band is added, which leaves moveCount 0 and the "already matches" status.
    if (f.rms() < matchedRmsDb)
        return;

    // The broad tilt first: a shelf or a pass filter at each end.
    for (bool lowEnd : {true, false})
    {
        // Here the result of addBestOf is ignored: an end simply gets no band when neither broad
        // type helps by 0.05 dB.
        const auto [band, cost] = bestBroadCandidate (f, lowEnd);
        if (cost < 1e299)
            addBestOf (f, {band});
    }
    f.refine (8);

    // Then bells (or a pass filter or shelf not yet used) on what remains.
    while ((int) f.bands.size() < maxMatchBands && f.rms() >= closeEnoughRmsDb)
    {
        // Broad types not yet used compete with the bells, so a pass filter or second-end shelf
        // can still be added.
        auto candidates = bellCandidates (f);
        for (bool lowEnd : {true, false})
            if (const auto [band, cost] = bestBroadCandidate (f, lowEnd); cost < 1e299)
                candidates.push_back (band);
        if (!addBestOf (f, candidates))
            break;
        f.refine (6);
    }
    f.refine (30);

    // Bands that no longer earn their place after the joint refinement go.
    for (bool removed = true; removed && !f.bands.empty();)
    {
        removed = false;
        const double cost = f.costOf (f.sum());
        double leastLoss = 1e300;
        size_t weakest = 0;
        for (size_t b = 0; b < f.bands.size(); ++b)
        {
            const double loss = std::sqrt (f.costOf (f.sumWithout (b))) - std::sqrt (cost);
            if (loss < leastLoss)
            {
                leastLoss = loss;
                weakest = b;
            }
        }
        if (leastLoss < minKeepDb)
        {
            f.remove (weakest);
            f.refine (10);
            removed = true;
        }
    }
}

/** Writes the bands in rising frequency, a high-pass first and a low-pass last. */
void writeBands (std::vector<Band> bands, FitResult& result)
{
    // The sort order becomes the band slots: a high-pass goes to slot 0, a low-pass last, and the
    // rest rise in frequency between them. With at most eight bands, slots are 0-7.
    const auto rank = [] (const Band& b) { return b.type == bandHighPass ? 0 : (b.type == bandLowPass ? 2 : 1); };
    std::sort (bands.begin(), bands.end(), [&] (const Band& a, const Band& b)
               { return rank (a) != rank (b) ? rank (a) < rank (b) : a.logHz < b.logHz; });

    for (size_t slot = 0; slot < bands.size(); ++slot)
    {
        const auto& b = bands[slot];
        const auto id = [slot] (const char* suffix) { return bandParameterId ((int) slot, suffix); };
        // Each band writes on, type, freq, gain (gain types only) and q. moveCount counts the
        // bands.
        result.params.push_back ({id ("on"), 1.0f});
        result.params.push_back ({id ("type"), (float) b.type});
        result.params.push_back ({id ("freq"), (float) b.hz()});
        if (b.hasGain())
            result.params.push_back ({id ("gain"), (float) b.gainDb});
        result.params.push_back ({id ("q"), (float) b.q()});
        ++result.moveCount;
    }
}

/** The curve's level at hz, interpolated along the log axis; nothing above its last point. */
double curveLevelAt (const SpectrumCurve& curve, double hz)
{
    // Point i sits at 20·2^((i + 0.5)/24) Hz. For 40 Hz the position is 23.5, so the result is the
    // mean of points 23 and 24. The clamps hold the end values outside the curve.
    const double position = std::log2 (hz / 20.0) * 24.0 - 0.5;
    const int i = std::clamp ((int) std::floor (position), 0, numCurvePoints - 2);
    const double t = std::clamp (position - i, 0.0, 1.0);
    return curve.levelDb[(size_t) i] * (1.0 - t) + curve.levelDb[(size_t) i + 1] * t;
}

// When gainDb is given, the filter response at each distance band's frequency is added to predict
// the level after the fit.
DistanceLevels curveDistanceLevels (const SpectrumCurve& curve, const std::function<double (double)>& gainDb = {})
{
    DistanceLevels levels{};
    for (int k = 0; k < numDistanceBands; ++k)
    {
        const double hz = distanceBandHz (k);
        levels[(size_t) k] = curveLevelAt (curve, hz) + (gainDb ? gainDb (hz) : 0.0);
    }
    return levels;
}

/** The match of a track against a reference curve, without the distances. */
ReferenceMatch matchCurves (const AssistSnapshot& track, const SpectrumCurve& reference, int strengthIndex)
{
    ReferenceMatch m;
    m.reference = reference;
    // This is the same 20-frame minimum as the band fit. The result keeps fit.ok false and returns
    // no bands.
    if (track.frameCount < 20)
    {
        m.fit.message = notEnoughAudioMessage;
        return m;
    }

    m.track = makeSpectrumCurve (track);
    const auto trackContent = contentWeights (m.track);
    const auto referenceContent = contentWeights (reference);

    // count is one past the track's last point with content. Points from there on are ignored by
    // the fitter.
    int count = 0;
    for (int i = 0; i < numCurvePoints; ++i)
        if (m.track.has (i))
            count = i + 1;

    // Level alignment: the mean difference over 100 Hz - 10 kHz where both have content.
    double offsetSum = 0.0, offsetWeight = 0.0;
    for (int i = 0; i < count; ++i)
    {
        // A point counts only as much as the weaker of the two files' content there.
        const double w = std::min (trackContent[(size_t) i], referenceContent[(size_t) i]);
        m.weight[(size_t) i] = w;
        const double hz = curvePointHz (i);
        if (hz >= 100.0 && hz <= 10000.0 && w > 0.0)
        {
            offsetSum += w * (reference.levelDb[(size_t) i] - m.track.levelDb[(size_t) i]);
            offsetWeight += w;
        }
    }
    // For example, a reference 3 dB louder everywhere gives an offset of 3, so only the shape of
    // the difference remains. With no shared content between 100 Hz and 10 kHz the offset is 0.
    m.levelOffsetDb = offsetWeight > 0.0 ? offsetSum / offsetWeight : 0.0;

    Curve difference{};
    // The difference is weighted before smoothing, so points without content pull the target
    // toward flat rather than toward their own level gap.
    for (int i = 0; i < count; ++i)
        difference[(size_t) i] =
            m.weight[(size_t) i] *
            std::clamp (reference.levelDb[(size_t) i] - m.track.levelDb[(size_t) i] - m.levelOffsetDb, -limitDb, limitDb);
    // Strength scales the target after smoothing. For example, index 1 (0.75) turns a 4 dB
    // smoothed difference into a 3 dB target.
    const double strength = matchStrengthFactor (strengthIndex);
    m.target = smoothAlongCurve (difference, targetSigmaPoints, count);
    for (auto& t : m.target)
        t *= strength;

    Curve fitWeight{};
    for (int i = 0; i < count; ++i)
        fitWeight[(size_t) i] = baseWeight + m.weight[(size_t) i];

    // The design rate is floored at 8 kHz, so filter design never sees a zero or tiny rate.
    const double rate = std::max (track.sampleRate, 8000.0);
    BandFitter fitter (rate, m.target, fitWeight, count);
    fitBands (fitter);

    // m.response is the unsmoothed sum of the final bands' designed responses.
    for (const auto& band : fitter.bands)
    {
        const auto r = fitter.rawResponse (band);
        for (int i = 0; i < numCurvePoints; ++i)
            m.response[(size_t) i] += r[(size_t) i];
    }
    writeBands (fitter.bands, m.fit);
    m.fit.ok = true;
    return m;
}

/** The summed response in dB of the bands a fit writes, at rate. */
std::function<double (double)> responseOf (const FitResult& fit, double rate)
{
    std::vector<BiquadCascade> cascades;
    std::array<std::array<float, 5>, 8> values{}; // on, type, freq, gain, q per band
    std::array<bool, 8> seen{};
    for (const auto& p : fit.params)
    {
        // The band number is read from the digits after the ID's first character, and the suffix
        // from after its first underscore. Any suffix that is not on, type, freq or gain lands in
        // the q slot.
        const int band = p.id.substring (1).getIntValue();
        if (band < 0 || band >= 8)
            continue;
        const auto suffix = p.id.fromFirstOccurrenceOf ("_", false, false);
        const int slot = suffix == "on" ? 0 : suffix == "type" ? 1 : suffix == "freq" ? 2 : suffix == "gain" ? 3 : 4;
        values[(size_t) band][(size_t) slot] = p.value;
        seen[(size_t) band] = true;
    }
    // Bands without a gain write keep gain 0. Only bands switched on (value above 0.5) are
    // designed.
    for (size_t b = 0; b < 8; ++b)
        if (seen[b] && values[b][0] > 0.5f)
            cascades.push_back (designBandFilter ((int) values[b][1], rate, values[b][2], values[b][3], values[b][4]));

    // The cascades are captured by value, so the returned function does not depend on fit staying
    // alive.
    return [cascades, rate] (double hz)
    {
        double db = 0.0;
        for (const auto& c : cascades)
            db += cascadeMagnitudeDb (c, rate, hz);
        return db;
    };
}
} // namespace

// For example, 20 frames count as 22 hops of audio. Both the 20-frame minimum and the minimum
// duration at the snapshot's rate must hold.
bool holdsEnoughForReference (const AssistSnapshot& snapshot) noexcept
{
    // n frames span (n + 1) hops; a file's last, partial hop is never analysed.
    const double spanned = (double) (snapshot.frameCount + 2) * harvestHopSamples;
    return snapshot.frameCount >= 20 && spanned >= minReferenceSeconds * std::max (snapshot.sampleRate, 1.0);
}

// SOFT 0.5, DEEP 1.0, and 0.75 for NORMAL or any other index.
double matchStrengthFactor (int strengthIndex) noexcept
{
    switch (strengthIndex)
    {
        case 0:
            return 0.5;
        case 2:
            return 1.0;
        default:
            return 0.75;
    }
}

ReferenceMatch matchToReference (const AssistSnapshot& track, const AssistSnapshot& reference, int strengthIndex)
{
    // A reference that is too short is refused before any fitting, with only the message set.
    if (!holdsEnoughForReference (reference))
    {
        ReferenceMatch refused;
        refused.fit.message = referenceTooShortMessage;
        return refused;
    }

    auto m = matchCurves (track, makeSpectrumCurve (reference), strengthIndex);
    if (m.fit.ok)
    {
        // Distances are computed only for a successful fit. The "after" value applies the written
        // bands' response at the track's rate to the track's levels.
        const auto referenceLevels = distanceLevels (reference);
        m.distanceBefore = spectralDistance (distanceLevels (track), referenceLevels);
        m.predictedDistanceAfter =
            spectralDistance (distanceLevels (track, responseOf (m.fit, track.sampleRate)), referenceLevels);
    }
    return m;
}

// This overload makes no length check on the reference curve. Its distances come from levels
// interpolated along the two curves.
ReferenceMatch matchToReference (const AssistSnapshot& track, const SpectrumCurve& reference, int strengthIndex)
{
    auto m = matchCurves (track, reference, strengthIndex);
    if (m.fit.ok)
    {
        const auto referenceLevels = curveDistanceLevels (reference);
        m.distanceBefore = spectralDistance (curveDistanceLevels (m.track), referenceLevels);
        m.predictedDistanceAfter =
            spectralDistance (curveDistanceLevels (m.track, responseOf (m.fit, track.sampleRate)), referenceLevels);
    }
    return m;
}

// The same fit as matchToReference, without the distance predictions.
FitResult computeReferenceMatch (const AssistSnapshot& track, const AssistSnapshot& reference, int strengthIndex)
{
    if (!holdsEnoughForReference (reference))
    {
        FitResult refused;
        refused.message = referenceTooShortMessage;
        return refused;
    }
    return matchCurves (track, makeSpectrumCurve (reference), strengthIndex).fit;
}

FitResult computeReferenceMatch (const AssistSnapshot& track, const SpectrumCurve& reference, int strengthIndex)
{
    return matchCurves (track, reference, strengthIndex).fit;
}

// Zero moves means fitBands kept no band, because the track was already within 0.35 dB or pruning
// removed every band.
juce::String referenceMatchStatus (const FitResult& result)
{
    if (result.moveCount == 0)
        return "Already matches the reference" + statusSeparator() + "no moves";
    return "Matched to reference: " + juce::String (result.moveCount) + (result.moveCount == 1 ? " move" : " moves");
}
} // namespace assist
