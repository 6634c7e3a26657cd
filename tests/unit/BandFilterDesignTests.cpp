/*
 * Checks the band-filter designer against values worked out apart from it. designBandFilter turns
 * a type, rate, frequency, gain and Q into a BiquadCascade. cascadeMagnitudeDb and
 * sectionMagnitudeDb read that cascade's response back in dB. Single-section types are compared
 * with their analog prototypes, evaluated through the bilinear frequency warp. The landmarks a
 * user reads off the graph, the clamping of frequency and Q, gain-free shape types and empty
 * cascades for unusable input are each pinned. Vowel's three formants are compared stage by stage
 * with designPeak calls. The tests share only the constant tables of types and sample rates.
 */
#include "dsp/BandFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <tuple>

namespace
{
constexpr double pi = 3.141592653589793;
// Equal to sqrt(2) / 0.05, so 0.05 * sqrt800 is about 1.414, the geometric middle of the Q range
// 0.05 to 40; the vowel cases use it as the Q at which formants are not rescaled.
const double sqrt800 = std::sqrt (800.0);

double toDb (double magnitude)
{
    // Amplitude ratio to dB: 0.5 gives about -6.02 dB, and a magnitude of 0 gives minus infinity.
    return 20.0 * std::log10 (magnitude);
}

/** The analog prototype of each cookbook type, evaluated at the normalised frequency that the
    frequency-warped bilinear transform maps the probe to. This is an independent route to the
    digital response: it never looks at the designed coefficients. */
double analogMagnitude (int type, double sampleRate, double centre, double gainDb, double q, double probe)
{
    // Prewarped ratio of probe to centre, so omega is 1 exactly when probe equals centre; the
    // tangent grows without bound toward Nyquist, which is why the caller skips probes there.
    const double omega = std::tan (pi * probe / sampleRate) / std::tan (pi * centre / sampleRate);
    const std::complex<double> s (0.0, omega);
    // Cookbook amplitude: a squared is the linear gain, so gainDb 6 gives a of about 1.41 and a
    // full gain of about 2.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double rootA = std::sqrt (a);
    // Shared denominator of the high pass, notch and low pass; at s = j with q 0.707 it reduces to
    // j / q, which is why those types read |H| = q (about -3 dB) at their corner.
    const std::complex<double> poles = s * s + s / q + 1.0;

    switch (type)
    {
        case bandHighPass:
            return std::abs (s * s / poles);
        case bandLowShelf:
            // At s -> 0 this tends to a * a / 1, the full gain, and at s -> infinity to 1; at s =
            // j numerator and denominator have equal magnitude, leaving |H| = a, half the gain in
            // dB.
            return std::abs (a * (s * s + rootA / q * s + a) / (a * s * s + rootA / q * s + 1.0));
        case bandBell:
            // At s = j this is (j a / q) / (j / (a q)) = a squared, so a bell reads exactly its
            // gain at the centre.
            return std::abs ((s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0));
        case bandNotch:
            return std::abs ((s * s + 1.0) / poles);
        case bandHighShelf:
            // Mirror of the low shelf: full gain a squared as s -> infinity, unity as s -> 0.
            return std::abs (a * (a * s * s + rootA / q * s + 1.0) / (s * s + rootA / q * s + a));
        case bandLowPass:
            return std::abs (1.0 / poles);
        default:
            // NaN makes any comparison for an unlisted type fail rather than pass silently.
            return std::numeric_limits<double>::quiet_NaN();
    }
}

void expectSameCoefficients (const BiquadCoefficients& actual, const BiquadCoefficients& expected,
                             double tolerance)
{
    EXPECT_NEAR (actual.b0, expected.b0, tolerance);
    EXPECT_NEAR (actual.b1, expected.b1, tolerance);
    EXPECT_NEAR (actual.b2, expected.b2, tolerance);
    EXPECT_NEAR (actual.a1, expected.a1, tolerance);
    EXPECT_NEAR (actual.a2, expected.a2, tolerance);
}

void expectSameCascade (const BiquadCascade& actual, const BiquadCascade& expected, double tolerance)
{
    // ASSERT stops on a stage-count mismatch before comparing coefficients.
    ASSERT_EQ (actual.numStages, expected.numStages);
    // Walks all maxStages, not just numStages, so the unused stages must match as well.
    for (int s = 0; s < BiquadCascade::maxStages; ++s)
    {
        SCOPED_TRACE ("stage " + std::to_string (s));
        expectSameCoefficients (actual.stages[static_cast<size_t> (s)],
                                expected.stages[static_cast<size_t> (s)], tolerance);
    }
}

// Exact comparison with the pass-through section: unit b0 and every other coefficient zero.
bool isIdentity (const BiquadCoefficients& c)
{
    return c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0;
}

// bandVowel is left out because it designs three stages and has no single analog prototype.
const int singleSectionTypes[] = {bandHighPass, bandLowShelf,  bandBell,
                                  bandNotch,    bandHighShelf, bandLowPass};
const int allTypes[] = {bandHighPass, bandLowShelf,  bandBell,   bandNotch,
                        bandVowel,    bandHighShelf, bandLowPass};
const double sampleRates[] = {44100.0, 48000.0, 96000.0};

//==============================================================================
// Magnitude of every single-section type against its analog prototype, over a grid of settings.

class AnalyticResponse : public ::testing::TestWithParam<std::tuple<int, double>>
{
};

TEST_P (AnalyticResponse, MatchesPrototypeOverFrequencyGainAndQ)
{
    const auto [type, sampleRate] = GetParam();
    const double centres[] = {20.0, 110.0, 1000.0, 6300.0, 17000.0};
    const double gains[] = {-18.0, -3.0, 0.0, 6.0, 24.0};
    const double qs[] = {0.05, 0.3, 0.707, 2.5, 12.0, 40.0};
    const double probeRatios[] = {0.05, 0.5, 0.9, 1.0, 1.1, 2.0, 20.0};

    // 5 centres x 5 gains x 6 Qs x 7 probe ratios per type and rate.
    for (double centre : centres)
        for (double gainDb : gains)
            for (double q : qs)
            {
                const BiquadCascade cascade = designBandFilter (type, sampleRate, centre, gainDb, q);
                // Every type in this suite must design exactly one stage.
                ASSERT_EQ (cascade.numStages, 1);
                for (double ratio : probeRatios)
                {
                    const double probe = centre * ratio;
                    // Skips probes at or past Nyquist, where the tan warp diverges; for example
                    // centre 17000 at ratio 2 is 34000, past 22050 at 44.1 kHz.
                    if (probe >= 0.5 * sampleRate)
                        continue;
                    const double expected = analogMagnitude (type, sampleRate, centre, gainDb, q, probe);
                    const double actualDb = cascadeMagnitudeDb (cascade, sampleRate, probe);
                    const std::string where = "centre " + std::to_string (centre) + " gain " +
                                              std::to_string (gainDb) + " q " + std::to_string (q) +
                                              " probe " + std::to_string (probe);
                    // 1e-3 linear is -60 dB; below it the test only requires the response to stay
                    // under -50 dB.
                    if (expected > 1.0e-3)
                        EXPECT_NEAR (actualDb, toDb (expected), 1.0e-5) << where;
                    else // deep stop band, where double rounding of the coefficients sets the floor
                        EXPECT_LT (actualDb, -50.0) << where;
                }
            }
}

// Runs the grid for each of the 6 single-section types at each of the 3 rates, 18 instantiations.
INSTANTIATE_TEST_SUITE_P (AllSingleSectionTypes, AnalyticResponse,
                          ::testing::Combine (::testing::ValuesIn (singleSectionTypes),
                                              ::testing::ValuesIn (sampleRates)));

//==============================================================================
// The landmarks a user reads off the graph.

TEST (BandResponseLandmarks, ReadTheirDefiningLevels)
{
    // About -3.01 dB, the level |H| = q gives at the corner of a Q 0.707 high or low pass.
    const double cornerOfButterworth = toDb (0.707);
    struct Case
    {
        const char* name;
        int type;
        double frequency;
        double gainDb;
        double q;
        double probeRatio; // probe = frequency x ratio; a ratio of 0 probes 5 Hz, 1000 probes 0.49 x rate
        double expectedDb;
        double tolerance;
    };
    // The shelf corner cases expect half the gain in dB (4.5 of 9) because |H| = a there. The
    // far-away probes expect the full gain or 0 dB.
    const Case cases[] = {
        {"bell +6 at its centre", bandBell, 1000.0, 6.0, 0.707, 1.0, 6.0, 0.005},
        {"narrow bell -12 at its centre", bandBell, 5000.0, -12.0, 8.0, 1.0, -12.0, 0.005},
        {"low shelf +9 far below its corner", bandLowShelf, 500.0, 9.0, 0.707, 0.0, 9.0, 0.01},
        {"low shelf +9 far above its corner", bandLowShelf, 500.0, 9.0, 0.707, 1000.0, 0.0, 0.01},
        {"low shelf at its corner is half way", bandLowShelf, 500.0, 9.0, 0.707, 1.0, 4.5, 0.005},
        {"high shelf -6 far above its corner", bandHighShelf, 2000.0, -6.0, 0.707, 1000.0, -6.0, 0.02},
        {"high shelf -6 far below its corner", bandHighShelf, 2000.0, -6.0, 0.707, 0.0, 0.0, 0.01},
        {"high pass at its corner", bandHighPass, 200.0, 0.0, 0.707, 1.0, cornerOfButterworth, 0.005},
        {"low pass at its corner", bandLowPass, 3000.0, 0.0, 0.707, 1.0, cornerOfButterworth, 0.005},
        {"high pass passes the top", bandHighPass, 200.0, 0.0, 0.707, 1000.0, 0.0, 0.01},
        {"low pass passes the bottom", bandLowPass, 3000.0, 0.0, 0.707, 0.0, 0.0, 0.01},
    };

    for (double sampleRate : sampleRates)
        for (const Case& c : cases)
        {
            // Ratio 0 and ratio 1000 are sentinels for the two extremes: a fixed 5 Hz and 0.49 x
            // the sample rate.
            const double probe = c.probeRatio == 0.0      ? 5.0
                                 : c.probeRatio == 1000.0 ? 0.49 * sampleRate
                                                          : c.frequency * c.probeRatio;
            const BiquadCascade cascade = designBandFilter (c.type, sampleRate, c.frequency, c.gainDb, c.q);
            EXPECT_NEAR (cascadeMagnitudeDb (cascade, sampleRate, probe), c.expectedDb, c.tolerance)
                << c.name << " at " << sampleRate << " Hz";
        }
}

TEST (BandResponseLandmarks, NotchIsDeepAtItsCentreOnly)
{
    for (double sampleRate : sampleRates)
        for (double centre : {50.0, 1000.0, 12000.0})
        {
            // The notch is designed with gain 0 and Q 2.
            const BiquadCascade notch = designBandFilter (bandNotch, sampleRate, centre, 0.0, 2.0);
            // At the centre the notch numerator s^2 + 1 is zero, so only rounding stands between
            // the response and minus infinity.
            EXPECT_LT (cascadeMagnitudeDb (notch, sampleRate, centre), -100.0)
                << centre << " at " << sampleRate;
            // Half an octave and more from centre the Q 2 notch has largely recovered, shallower
            // than -6 dB.
            EXPECT_GT (cascadeMagnitudeDb (notch, sampleRate, centre * 1.5), -6.0)
                << centre << " at " << sampleRate;
        }
}

TEST (BandResponseLandmarks, GainTypesAtZeroDbAreFlat)
{
    for (double sampleRate : sampleRates)
        for (int type : {bandLowShelf, bandBell, bandVowel, bandHighShelf})
            for (double q : {0.05, 0.707, 40.0})
            {
                // Zero gain makes a equal 1, so every gain type's numerator equals its
                // denominator.
                const BiquadCascade cascade = designBandFilter (type, sampleRate, 700.0, 0.0, q);
                ASSERT_GE (cascade.numStages, 1);
                for (int s = 0; s < cascade.numStages; ++s)
                {
                    const BiquadCoefficients& c = cascade.stages[static_cast<size_t> (s)];
                    EXPECT_NEAR (c.b0, 1.0, 1.0e-12) << "type " << type << " stage " << s;
                    // b1 == a1 and b2 == a2 with b0 == 1 means each stage is its own pass-through,
                    // which holds for all three vowel stages too.
                    EXPECT_NEAR (c.b1, c.a1, 1.0e-12) << "type " << type << " stage " << s;
                    EXPECT_NEAR (c.b2, c.a2, 1.0e-12) << "type " << type << " stage " << s;
                }
                for (double probe : {10.0, 700.0, 15000.0})
                    EXPECT_NEAR (cascadeMagnitudeDb (cascade, sampleRate, probe), 0.0, 1.0e-9)
                        << "type " << type;
            }
}

//==============================================================================
// Clamping of the settings before the design.

TEST (BandFilterClamps, FrequencyIsDesignedInsideTheAudibleRangeAndBelowNyquist)
{
    struct Case
    {
        double sampleRate;
        double requested;
        double designedAt;
    };
    // Frequency is expected inside 20 Hz to 20 kHz and at most 0.49 x rate. At 44.1 kHz, 0.49 x
    // rate is 21609, so 25000 stops at 20000. At 32 kHz the 0.49 limit, 15680, wins. 19000 at 96
    // kHz is left alone.
    const Case cases[] = {
        {44100.0, 25000.0, 20000.0}, {32000.0, 18000.0, 0.49 * 32000.0}, {48000.0, 5.0, 20.0},
        {48000.0, -100.0, 20.0},     {22050.0, 15000.0, 0.49 * 22050.0}, {96000.0, 19000.0, 19000.0},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE ("requested " + std::to_string (c.requested) + " at " + std::to_string (c.sampleRate));
        // The Bell is designPeak at the clamped frequency, and designPeak clamps nothing itself.
        const BiquadCascade bell = designBandFilter (bandBell, c.sampleRate, c.requested, 5.0, 1.0);
        // designPeak takes (rate, frequency, q, gain), with q and gain in the opposite order to
        // designBandFilter.
        expectSameCoefficients (bell.stages[0], designPeak (c.sampleRate, c.designedAt, 1.0, 5.0), 1.0e-12);
        for (int type : allTypes)
        {
            SCOPED_TRACE ("type " + std::to_string (type));
            // Each type requested out of range must equal the same type requested at the clamped
            // value.
            expectSameCascade (designBandFilter (type, c.sampleRate, c.requested, 5.0, 1.0),
                               designBandFilter (type, c.sampleRate, c.designedAt, 5.0, 1.0), 1.0e-12);
        }
    }
}

TEST (BandFilterClamps, QIsDesignedBetweenFivePercentAndForty)
{
    struct Case
    {
        double requested;
        double designedAt;
    };
    // Q is expected inside 0.05 to 40: zero and negative requests go to 0.05, 100 to 40, and 3 is
    // left alone.
    const Case cases[] = {{0.0, 0.05}, {-2.0, 0.05}, {0.05, 0.05}, {100.0, 40.0}, {40.0, 40.0}, {3.0, 3.0}};

    for (const Case& c : cases)
    {
        SCOPED_TRACE ("q " + std::to_string (c.requested));
        const BiquadCascade bell = designBandFilter (bandBell, 48000.0, 2000.0, -7.0, c.requested);
        expectSameCoefficients (bell.stages[0], designPeak (48000.0, 2000.0, c.designedAt, -7.0), 1.0e-12);
        for (int type : allTypes)
        {
            SCOPED_TRACE ("type " + std::to_string (type));
            expectSameCascade (designBandFilter (type, 48000.0, 2000.0, -7.0, c.requested),
                               designBandFilter (type, 48000.0, 2000.0, -7.0, c.designedAt), 1.0e-12);
        }
    }
}

TEST (BandFilterTypes, ShapeTypesIgnoreTheGain)
{
    for (double sampleRate : sampleRates)
        for (int type : {bandHighPass, bandNotch, bandLowPass})
        {
            const BiquadCascade reference = designBandFilter (type, sampleRate, 900.0, 0.0, 1.3);
            for (double gainDb : {-30.0, -6.0, 12.0, 30.0})
            {
                const BiquadCascade other = designBandFilter (type, sampleRate, 900.0, gainDb, 1.3);
                SCOPED_TRACE ("type " + std::to_string (type) + " gain " + std::to_string (gainDb));
                // Tolerance 0: for high pass, notch and low pass the gain must not touch a single
                // bit of any coefficient.
                expectSameCascade (other, reference, 0.0);
            }
        }
}

TEST (BandFilterTypes, UnknownTypesAndUnusableInputsGiveAnEmptyCascade)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int type;
        double sampleRate;
        double frequency;
        double gainDb;
        double q;
    };
    // Types 7, -1, 1000 and INT_MIN are unknown. The other rows carry a zero rate, NaN frequency,
    // infinite gain or NaN Q. Each must give no stages.
    const Case cases[] = {
        {7, 48000.0, 1000.0, 6.0, 1.0},         {-1, 48000.0, 1000.0, 6.0, 1.0},
        {1000, 48000.0, 1000.0, 6.0, 1.0},      {std::numeric_limits<int>::min(), 48000.0, 1000.0, 6.0, 1.0},
        {bandBell, 0.0, 1000.0, 6.0, 1.0},      {bandBell, 48000.0, nan, 6.0, 1.0},
        {bandVowel, 48000.0, 1000.0, inf, 1.0}, {bandHighPass, 48000.0, 1000.0, 0.0, nan},
    };

    for (const Case& c : cases)
    {
        const BiquadCascade cascade = designBandFilter (c.type, c.sampleRate, c.frequency, c.gainDb, c.q);
        EXPECT_EQ (cascade.numStages, 0) << "type " << c.type;
        for (const BiquadCoefficients& stage : cascade.stages)
            EXPECT_TRUE (isIdentity (stage)) << "type " << c.type;
        // Exactly 0 dB: an empty cascade adds nothing to the response.
        EXPECT_EQ (cascadeMagnitudeDb (cascade, 48000.0, 1000.0), 0.0);
    }
}

TEST (BandFilterTypes, CascadeResponseIsTheSumOfItsSections)
{
    BiquadCascade cascade;
    cascade.numStages = 2;
    cascade.stages[0] = designPeak (48000.0, 1000.0, 2.0, 6.0);
    cascade.stages[1] = designPeak (48000.0, 1000.0, 2.0, 6.0);
    // At 20 dB this stage would change every reading, so it shows that only the first numStages
    // stages count.
    cascade.stages[2] = designPeak (48000.0, 1000.0, 2.0, 20.0); // beyond numStages: ignored

    // Section responses add in dB: two 6 dB bells at their shared centre read 12 dB.
    EXPECT_NEAR (cascadeMagnitudeDb (cascade, 48000.0, 1000.0), 12.0, 1.0e-9);
    for (double probe : {30.0, 700.0, 3000.0})
        EXPECT_NEAR (cascadeMagnitudeDb (cascade, 48000.0, probe),
                     2.0 * sectionMagnitudeDb (cascade.stages[0], 48000.0, probe), 1.0e-9);
}

//==============================================================================
// Vowel: three peaking formants interpolated between the vowel rows.

TEST (VowelDesign, FormantsFollowTheVowelTable)
{
    struct Formant
    {
        double centre;
        double q;
        double levelDb; // the formant's share of the gain: gain x 10^(level / 30)
    };
    struct Case
    {
        const char* name;
        double sampleRate;
        double frequency;
        double q;
        double gainDb;
        Formant formants[3];
    };
    // The frequency axis spans a factor of 1000 from 20 Hz (row 0) to 20 kHz (row 4), so rows sit
    // 1000^(1/4) apart and 1000^(1/8) is half a step.
    const double midway = 20.0 * std::pow (1000.0, 0.125); // half way from row 0 to row 1
    // Formant Q is centre / (bandwidth x scale), with scale 1.8 at the middle Q of about 1.414. Q
    // 40 multiplies centres and scale by 4, and Q 0.05 by 0.25. At Q 0.05 the first bandwidth, 40
    // x 1.8 x 0.25 = 18 Hz, is floored to 20, giving 87.5 / 20 = 4.375. At 16 kHz the third
    // centre, 9600, is held to 0.45 x 16000 = 7200. Half way between rows, centres are geometric
    // means and bandwidths and levels are arithmetic means: (60 + 40) / 2 = 50, (-7 - 12) / 2 =
    // -9.5.
    const Case cases[] = {
        {"row 0 at 20 Hz",
         48000.0,
         20.0,
         0.05 * sqrt800,
         12.0,
         {{600.0, 600.0 / (60.0 * 1.8), 0.0},
          {1040.0, 1040.0 / (70.0 * 1.8), -7.0},
          {2250.0, 2250.0 / (110.0 * 1.8), -9.0}}},
        {"row 4 at 20 kHz",
         48000.0,
         20000.0,
         0.05 * sqrt800,
         12.0,
         {{350.0, 350.0 / (40.0 * 1.8), 0.0},
          {600.0, 600.0 / (80.0 * 1.8), -14.0},
          {2400.0, 2400.0 / (100.0 * 1.8), -17.0}}},
        {"q 40 scales the formants by 4",
         44100.0,
         20000.0,
         40.0,
         -9.0,
         {{1400.0, 1400.0 / (40.0 * 7.2), 0.0},
          {2400.0, 2400.0 / (80.0 * 7.2), -14.0},
          {9600.0, 9600.0 / (100.0 * 7.2), -17.0}}},
        {"q 0.05 scales by a quarter and floors the bandwidth at 20 Hz",
         44100.0,
         20000.0,
         0.05,
         6.0,
         {{87.5, 4.375, 0.0}, {150.0, 150.0 / 36.0, -14.0}, {600.0, 600.0 / 45.0, -17.0}}},
        {"centre limited to 0.45 x rate",
         16000.0,
         20000.0,
         40.0,
         10.0,
         {{1400.0, 1400.0 / (40.0 * 7.2), 0.0},
          {2400.0, 2400.0 / (80.0 * 7.2), -14.0},
          {7200.0, 7200.0 / (100.0 * 7.2), -17.0}}},
        {"half way between rows 0 and 1",
         48000.0,
         midway,
         0.05 * sqrt800,
         8.0,
         {{std::sqrt (600.0 * 400.0), std::sqrt (600.0 * 400.0) / (50.0 * 1.8), 0.0},
          {std::sqrt (1040.0 * 1620.0), std::sqrt (1040.0 * 1620.0) / (75.0 * 1.8), -9.5},
          {std::sqrt (2250.0 * 2400.0), std::sqrt (2250.0 * 2400.0) / (105.0 * 1.8), -9.0}}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // designVowel takes (rate, frequency, gain, q) and is called directly, so none of
        // designBandFilter's clamping applies here.
        const BiquadCascade vowel = designVowel (c.sampleRate, c.frequency, c.gainDb, c.q);
        ASSERT_EQ (vowel.numStages, 3);
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE ("formant " + std::to_string (k + 1));
            const Formant& f = c.formants[k];
            // For example gain 12 with level -7 gives 12 x 10^(-7/30), about 7.0 dB for that
            // formant.
            const double formantGain = c.gainDb * std::pow (10.0, f.levelDb / 30.0);
            expectSameCoefficients (vowel.stages[static_cast<size_t> (k)],
                                    designPeak (c.sampleRate, f.centre, f.q, formantGain), 1.0e-9);
        }
    }
}

TEST (VowelDesign, BandFilterPassesClampedSettingsToTheVowel)
{
    struct Case
    {
        double sampleRate;
        double frequency;
        double q;
        double designedFrequency;
        double designedQ;
    };
    // designBandFilter must clamp first and then hand the clamped values to designVowel. 18000 at
    // 32 kHz becomes 15680, 5 Hz becomes 20 with Q 100 becoming 40, and Q 0 becomes 0.05.
    const Case cases[] = {
        {32000.0, 18000.0, 2.0, 0.49 * 32000.0, 2.0},
        {48000.0, 5.0, 100.0, 20.0, 40.0},
        {44100.0, 800.0, 0.0, 800.0, 0.05},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE ("frequency " + std::to_string (c.frequency) + " q " + std::to_string (c.q));
        expectSameCascade (designBandFilter (bandVowel, c.sampleRate, c.frequency, 9.0, c.q),
                           designVowel (c.sampleRate, c.designedFrequency, 9.0, c.designedQ), 1.0e-12);
    }
}

TEST (VowelDesign, ZeroGainGivesThreeFlatSections)
{
    for (double frequency : {20.0, 300.0, 5000.0, 20000.0})
    {
        // Zero gain makes each formant's share zero whatever its level, so all three peaks are
        // flat.
        const BiquadCascade vowel = designVowel (48000.0, frequency, 0.0, 1.0);
        ASSERT_EQ (vowel.numStages, 3);
        for (double probe : {50.0, 600.0, 2400.0, 12000.0})
            EXPECT_NEAR (cascadeMagnitudeDb (vowel, 48000.0, probe), 0.0, 1.0e-9) << frequency;
    }
}
} // namespace
