/*
 * Turns a band's type, frequency and q into a gain-independent shape holding each stage's cos(w),
 * alpha and gain share, then turns that shape plus a gain in dB into normalised second-order
 * coefficients, so a gain change only reruns the second, trig-free step. Vowel bands morph between
 * adjacent rows of a formant table into three peaking stages; every other type designs one
 * section. The magnitude functions evaluate designed sections in dB at a given frequency from the
 * same coefficients.
 */
#include "dsp/BandFilterDesign.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

constexpr double minFrequency = 20.0;
constexpr double maxFrequency = 20000.0;
// Keeps the centre below Nyquist: at 32000 Hz the limit is 15680 Hz, while at 44100 Hz it is 21609
// Hz, so the 20000 Hz limit applies instead.
constexpr double maxFrequencyShareOfRate = 0.49;
constexpr double minQ = 0.05;
constexpr double maxQ = 40.0;

/** One vowel: three formant centres (Hz), level weights (dB-like) and bandwidths (Hz). */
struct VowelRow
{
    double centre[3];
    double level[3];
    double bandwidth[3];
};

constexpr int numVowelRows = 5;

constexpr VowelRow vowelRows[numVowelRows] = {
    {{600.0, 1040.0, 2250.0}, {0.0, -7.0, -9.0}, {60.0, 70.0, 110.0}},
    {{400.0, 1620.0, 2400.0}, {0.0, -12.0, -9.0}, {40.0, 80.0, 100.0}},
    {{250.0, 1750.0, 2600.0}, {0.0, -14.0, -10.0}, {60.0, 90.0, 100.0}},
    {{400.0, 750.0, 2400.0}, {0.0, -11.0, -13.0}, {40.0, 80.0, 100.0}},
    {{350.0, 600.0, 2400.0}, {0.0, -14.0, -17.0}, {40.0, 80.0, 100.0}},
};

BiquadCoefficients normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    const double inv = 1.0 / a0;
    return {b0 * inv, b1 * inv, b2 * inv, a1 * inv, a2 * inv};
}

bool allFinite (double a, double b, double c) noexcept
{
    return std::isfinite (a) && std::isfinite (b) && std::isfinite (c);
}

double gainFactor (double gainDb) noexcept
{
    // The constant equals ln(10) / 40, so this returns 10^(gainDb / 40), the amplitude A of the
    // peak and shelf formulas; 12 dB gives about 1.995.
    return std::exp (gainDb * 0.05756462732485114);
}

/** Sets stage s of the shape to a second-order section at frequency (Hz) with quality q. */
void setStageShape (BandFilterShape& shape, int s, double sampleRate, double frequency, double q,
                    double gainShare) noexcept
{
    // w is in radians per sample; 1000 Hz at 48000 Hz gives w of about 0.1309.
    const double w = twoPi * frequency / sampleRate;
    const auto i = static_cast<size_t> (s);
    shape.cosW[i] = std::cos (w);
    shape.alpha[i] = std::sin (w) / (2.0 * q);
    shape.gainShare[i] = gainShare;
}

BiquadCoefficients peakFromShape (double cosW, double alpha, double gainDb) noexcept
{
    // The numerator uses alpha x a and the denominator alpha / a, so the centre gain is a squared,
    // 10^(gainDb / 20); at 0 dB both sides are equal and the section is the identity.
    const double a = gainFactor (gainDb);
    return normalise (1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW,
                      1.0 - alpha / a);
}

/** The three formants of the Vowel at frequency (Hz) and q, each limited to its range here. */
BandFilterShape shapeVowel (double sampleRate, double frequency, double q) noexcept
{
    // Clamped again here because designVowel calls this without going through shapeBandFilter's
    // limits.
    const double clampedFrequency = std::clamp (frequency, minFrequency, maxFrequency);
    const double clampedQ = std::clamp (q, minQ, maxQ);

    // Position 0..4 along the vowel rows: one row per three quarters of a decade from 20 Hz to 20 kHz.
    const double position = std::log (clampedFrequency / 20.0) / std::log (1000.0) * 4.0;
    // Formant scale 0.25..4, 1 at q = 0.05 x sqrt(800).
    const double scale = std::pow (2.0, std::log (clampedQ / 0.05) / std::log (800.0) * 4.0 - 2.0);

    // Row stops at 3 so that row + 1 stays inside the table; at 20 kHz row 3 with t = 1 gives the
    // last row unchanged.
    const int row = std::clamp (static_cast<int> (position), 0, numVowelRows - 2);
    const double t = std::clamp (position - row, 0.0, 1.0);
    const VowelRow& from = vowelRows[row];
    const VowelRow& to = vowelRows[row + 1];
    // Formant centres stay under 45% of the rate and at most 18 kHz; at 32000 Hz the ceiling is
    // 14400 Hz.
    const double maxCentre = std::min (0.45 * sampleRate, 18000.0);

    BandFilterShape shape;
    for (int k = 0; k < 3; ++k)
    {
        // Centres morph geometrically, levels and bandwidths linearly; 1.8 widens the table bandwidths.
        const double formant = from.centre[k] * std::pow (to.centre[k] / from.centre[k], t) * scale;
        const double level = from.level[k] + (to.level[k] - from.level[k]) * t;
        const double bandwidth =
            (from.bandwidth[k] + (to.bandwidth[k] - from.bandwidth[k]) * t) * 1.8 * scale;

        const double centre = formant < 40.0 ? 40.0 : std::min (formant, maxCentre);
        // For the first formant of row 0 at scale 1: bandwidth 60 x 1.8 = 108 Hz, so Q = 600 /
        // 108, about 5.6, inside the 0.8..18 range.
        const double formantQ = std::clamp (centre / std::max (bandwidth, 20.0), 0.8, 18.0);
        // The first formant (level 0) takes the full gain, the weaker ones a fraction of it.
        setStageShape (shape, k, sampleRate, centre, formantQ, std::pow (10.0, level / 30.0));
    }
    shape.type = bandVowel;
    shape.numStages = 3;
    return shape;
}

/** Magnitude squared of one section written in phi = sin^2(w / 2), which stays accurate at low
    frequencies where the cosine form cancels. */
double sectionMagnitudeSquared (const BiquadCoefficients& c, double phi) noexcept
{
    // These sums are the section's value at z = 1, so with phi = 0 (DC) the result reduces to bSum
    // squared over aSum squared.
    const double bSum = c.b0 + c.b1 + c.b2;
    const double aSum = 1.0 + c.a1 + c.a2;
    const double numerator = bSum * bSum - 4.0 * (c.b0 * c.b1 + 4.0 * c.b0 * c.b2 + c.b1 * c.b2) * phi +
                             16.0 * c.b0 * c.b2 * phi * phi;
    const double denominator =
        aSum * aSum - 4.0 * (c.a1 + 4.0 * c.a2 + c.a1 * c.a2) * phi + 16.0 * c.a2 * phi * phi;
    return numerator / denominator;
}

constexpr double magnitudeFloorDb = -300.0;
constexpr double magnitudeSquaredFloor = 1.0e-30;
} // namespace

BiquadCoefficients designPeak (double sampleRate, double frequency, double q, double gainDb) noexcept
{
    BandFilterShape shape;
    setStageShape (shape, 0, sampleRate, frequency, q, 1.0);
    return peakFromShape (shape.cosW[0], shape.alpha[0], gainDb);
}

BiquadCascade designVowel (double sampleRate, double frequency, double gainDb, double q) noexcept
{
    // The negated comparison also rejects a NaN sample rate.
    if (!(sampleRate > 0.0) || !allFinite (sampleRate, frequency, q))
        return {};
    return designBandFilter (shapeVowel (sampleRate, frequency, q), gainDb);
}

BandFilterShape shapeBandFilter (int type, double sampleRate, double frequency, double q) noexcept
{
    if (type < bandHighPass || type > bandLowPass || !(sampleRate > 0.0) ||
        !allFinite (sampleRate, frequency, q))
        return {};

    // A NaN frequency was already rejected above, so a value below 20 Hz becomes 20 and the rest
    // takes the smallest of the three upper limits.
    const double f = frequency < minFrequency
                         ? minFrequency
                         : std::min ({frequency, maxFrequency, maxFrequencyShareOfRate * sampleRate});
    const double clampedQ = q < minQ ? minQ : std::min (q, maxQ);

    if (type == bandVowel)
        return shapeVowel (sampleRate, f, clampedQ);

    BandFilterShape shape;
    setStageShape (shape, 0, sampleRate, f, clampedQ, 1.0);
    shape.type = type;
    shape.numStages = 1;
    return shape;
}

BiquadCascade designBandFilter (const BandFilterShape& shape, double gainDb) noexcept
{
    BiquadCascade cascade;
    // An empty shape or a non-finite gain returns the default cascade: numStages 0, every stage
    // identity.
    if (shape.numStages <= 0 || !std::isfinite (gainDb))
        return cascade;

    const double cosW = shape.cosW[0];
    const double alpha = shape.alpha[0];
    // The one-section types write stage 0 through this reference and read only stage 0 of the
    // shape.
    BiquadCoefficients& c = cascade.stages[0];

    switch (shape.type)
    {
        case bandBell:
        case bandVowel:
            for (int s = 0; s < shape.numStages; ++s)
            {
                const auto i = static_cast<size_t> (s);
                cascade.stages[i] =
                    peakFromShape (shape.cosW[i], shape.alpha[i], gainDb * shape.gainShare[i]);
            }
            break;

        // High-pass, notch and low-pass ignore gainDb; their gain shares are never read.
        case bandHighPass:
            c = normalise ((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW,
                           1.0 - alpha);
            break;

        case bandNotch:
            c = normalise (1.0, -2.0 * cosW, 1.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
            break;

        case bandLowPass:
            c = normalise ((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW,
                           1.0 - alpha);
            break;

        case bandLowShelf:
        case bandHighShelf:
        {
            const double a = gainFactor (gainDb);
            // At 0 dB a is 1 and am is 0, so numerator and denominator match and the shelf passes
            // audio unchanged.
            const double beta = 2.0 * std::sqrt (a) * alpha;
            const double ap = a + 1.0;
            const double am = a - 1.0;

            if (shape.type == bandLowShelf)
                c = normalise (a * (ap - am * cosW + beta), 2.0 * a * (am - ap * cosW),
                               a * (ap - am * cosW - beta), ap + am * cosW + beta, -2.0 * (am + ap * cosW),
                               ap + am * cosW - beta);
            else
                c = normalise (a * (ap + am * cosW + beta), -2.0 * a * (am + ap * cosW),
                               a * (ap + am * cosW - beta), ap - am * cosW + beta, 2.0 * (am - ap * cosW),
                               ap - am * cosW - beta);
            break;
        }

        default:
            // A type outside the switch keeps numStages 0 even though the shape claimed stages.
            return cascade;
    }

    // Set only after a case has filled the stages, so a cascade never claims sections it did not
    // design.
    cascade.numStages = shape.numStages;
    return cascade;
}

BiquadCascade designBandFilter (int type, double sampleRate, double frequency, double gainDb,
                                double q) noexcept
{
    return designBandFilter (shapeBandFilter (type, sampleRate, frequency, q), gainDb);
}

double sectionMagnitudeDb (const BiquadCoefficients& section, double sampleRate, double frequency) noexcept
{
    // Half the angle, so that phi = sin^2(w / 2) feeds the cancellation-free formula.
    const double halfAngle = 0.5 * twoPi * frequency / sampleRate;
    const double sine = std::sin (halfAngle);
    const double magnitudeSquared = sectionMagnitudeSquared (section, sine * sine);
    // Also catches a NaN ratio, which fails every comparison and so gets the floor.
    if (!(magnitudeSquared > magnitudeSquaredFloor))
        return magnitudeFloorDb;
    return 10.0 * std::log10 (magnitudeSquared);
}

double cascadeMagnitudeDb (const BiquadCascade& cascade, double sampleRate, double frequency) noexcept
{
    // Guards the stage loop against a numStages outside 0..3 from a cascade built elsewhere.
    const int stages = std::clamp (cascade.numStages, 0, BiquadCascade::maxStages);
    double totalDb = 0.0;
    for (int s = 0; s < stages; ++s)
        totalDb += sectionMagnitudeDb (cascade.stages[static_cast<size_t> (s)], sampleRate, frequency);
    // Each section is floored on its own, so a sum of floored sections could drop below -300 dB;
    // this brings it back to -300.
    return std::max (totalDb, magnitudeFloorDb);
}
