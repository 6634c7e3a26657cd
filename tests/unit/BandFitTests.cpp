/*
 * Tests the assistant band fit. A spectrum snapshot holds per-bin power sums and squared-power
 * sums over a number of frames. analyseSpectrum turns it into a log-spaced band grid with level,
 * fluctuation, a trend line and each band's deviation from it. computeBandFit turns that into an
 * ordered list of parameter writes: a high pass on band 0, shelves on bands 1 and 6, up to four
 * bells on bands 2 to 5, and dynamic amounts for fluctuating peaks. Synthetic snapshots come from
 * level and fluctuation shapes. Results are checked against hand-worked numbers, against the
 * separate reckoning in support/FitReckoning.h, and against the processor's own parameter ranges.
 */
#include "assist/BandFit.h"
#include "processor/TavroGlideProcessor.h"
#include "support/FitReckoning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <random>

using assist::AssistSnapshot;
using assist::FitResult;
using namespace assist::detail;

namespace
{
using Shape = std::function<double (double hz)>;

constexpr double baseDb = -40.0;

/** A snapshot whose bins have the mean power level (dB) and frame-to-frame fluctuation
    (dB, E[p^2] / E[p]^2) that the two shapes give at each bin's frequency. */
AssistSnapshot makeSnapshot (const Shape& level, const Shape& fluctuation = {}, int frames = 200,
                             double rate = 44100.0)
{
    // Sets mean power p from the level shape, and squared sums as frames x ratio x p^2, so that
    // E[p^2] / E[p]^2 equals the fluctuation ratio. A 10 dB fluctuation gives ratio 10; with no
    // shape the ratio is 1, 0 dB.
    AssistSnapshot s;
    s.frameCount = frames;
    s.sampleRate = rate;
    for (int k = 0; k < assist::numSpectrumBins; ++k)
    {
        // Bin k sits at k x rate / 4096 Hz, about 10.77 Hz per bin at 44.1 kHz; bin 0 is lifted to
        // 1 Hz so the log-based shapes never see 0 Hz.
        const double hz = std::max (k * rate / 4096.0, 1.0);
        const double p = std::pow (10.0, level (hz) / 10.0);
        const double ratio = fluctuation ? std::pow (10.0, fluctuation (hz) / 10.0) : 1.0;
        // Sums are frames times the per-frame value, so dividing a sum by frameCount gives p back.
        s.sumPower[(size_t) k] = frames * p;
        s.sumPowerSq[(size_t) k] = frames * ratio * p * p;
    }
    return s;
}

/** A bell-shaped bump of peakDb at centreHz, sigma in octaves. */
double bump (double hz, double centreHz, double peakDb, double sigmaOctaves)
{
    // x counts sigmas in octaves; one sigma away the bump is peakDb x e^-0.5, about 0.61 of its
    // peak.
    const double x = std::log2 (hz / centreHz) / sigmaOctaves;
    return peakDb * std::exp (-0.5 * x * x);
}

/** gainDb below cornerHz (toward DC) for a low shelf, above it for a high shelf. */
double shelf (double hz, double cornerHz, double gainDb, bool low)
{
    // Logistic on the log axis with a slope of 6 per octave: half the gain at the corner, and one
    // octave beyond it 1 / (1 + e^-6), about 0.9975 of the gain.
    const double x = std::log2 (hz / cornerHz) * 6.0;
    return gainDb / (1.0 + std::exp (low ? x : -x));
}

Shape flat (double db = baseDb)
{
    return [db] (double) { return db; };
}

using ParamMap = std::map<juce::String, float>;

ParamMap paramsOf (const FitResult& r)
{
    // Later writes of the same id overwrite earlier ones in the map.
    ParamMap m;
    for (const auto& p : r.params)
        m[p.id] = p.value;
    return m;
}

bool has (const FitResult& r, const juce::String& id)
{
    return paramsOf (r).count (id) > 0;
}

float valueOf (const FitResult& r, const juce::String& id)
{
    const auto m = paramsOf (r);
    const auto it = m.find (id);
    // Throwing makes a missing write fail the test with the missing id in the message, rather than
    // reading a default.
    if (it == m.end())
        throw std::runtime_error ("fit did not write " + id.toStdString());
    return it->second;
}

juce::String id (int band, const char* suffix)
{
    // For example id (2, "gain") gives "b2_gain".
    return "b" + juce::String (band) + "_" + suffix;
}

/** The bell bands 2..5 the fit switched on. */
std::vector<int> bellBands (const FitResult& r)
{
    std::vector<int> bands;
    for (int b = 2; b <= 5; ++b)
        if (has (r, id (b, "on")))
            bands.push_back (b);
    return bands;
}

double octavesBetween (double a, double b)
{
    return std::abs (std::log2 (a / b));
}

int peakBand (const SpectrumProfile& p, double nearHz)
{
    // Starts at the band nearest nearHz and searches up to 6 bands either side, clipped to the
    // grid. The strict > keeps the earlier band on a tie.
    int best = bandIndexFor (nearHz);
    for (int j = std::max (best - 6, 0); j <= std::min (best + 6, numGridBands - 1); ++j)
        if (std::abs (p.deviation[(size_t) j]) > std::abs (p.deviation[(size_t) best]))
            best = j;
    return best;
}

// Gain factors for strength indices 0, 1 and 2 (called NORMAL at 1 and DEEP at 2 in these tests);
// expected gains and dyn amounts are multiplied by them.
const double strengths[] = {0.65, 1.0, 1.35};
} // namespace

TEST (BandFitGrid, BandIndicesAndCentresMatchTheLogGrid)
{
    // 5 Hz and 0 Hz map to band 0, and 96 kHz to the last band, 167, so lookups clamp to the grid.
    const std::pair<double, int> indices[] = {
        {22, 0},      {30, 8},      {35, 12},     {40, 15},     {45, 18}, {55, 23}, {180, 52},   {7000, 143},
        {14000, 160}, {15000, 162}, {16000, 164}, {19000, 167}, {5, 0},   {0, 0},   {96000, 167}};
    for (const auto& [hz, band] : indices)
        EXPECT_EQ (bandIndexFor (hz), band) << hz << " Hz";

    EXPECT_NEAR (gridBandCentre (0), 22.45, 0.01);
    EXPECT_NEAR (gridBandCentre (167), 18621.0, 1.0);
    // 168 edges span about 9.76 octaves, 0.0581 octave per band, roughly 17 bands per octave.
    EXPECT_NEAR (std::log2 (gridBandEdge (168) / gridBandEdge (0)) / 168.0, 0.0581, 0.0001);
    // Rounding on the log axis finds the nearest band edge: a band's lower edge maps to the band,
    // its centre (half a band up) to the band or the next one.
    for (int j = 0; j < numGridBands; ++j)
    {
        EXPECT_EQ (bandIndexFor (gridBandEdge (j) * 1.0001), j);
        EXPECT_EQ (bandIndexFor (gridBandCentre (j) * 0.999), j);
        EXPECT_EQ (bandIndexFor (gridBandCentre (j) * 1.001), std::min (j + 1, numGridBands - 1));
    }
}

TEST (BandFitGrid, GaussianSmoothKeepsLevelsAndRenormalisesAtTheEdges)
{
    // A constant input must come back unchanged even at the ends, which only holds if the kernel
    // is renormalised where it runs off the grid.
    GridArray constant;
    constant.fill (-37.5);
    const auto smoothedConstant = gaussianSmooth (constant, 3.0);
    for (int j = 0; j < numGridBands; ++j)
        EXPECT_NEAR (smoothedConstant[(size_t) j], -37.5, 1e-9) << j;

    GridArray impulse{};
    // Band 84 is the grid's middle (168 / 2), so the spread must mirror about it as j and 168 - j.
    impulse[84] = 1.0;
    const auto spread = gaussianSmooth (impulse, 3.0);
    double total = 0.0;
    for (int j = 0; j < numGridBands; ++j)
    {
        total += spread[(size_t) j];
        if (std::abs (j - 84) > 9)
        {
            // Sigma 3 with a cut-off at 9 bands: the kernel reaches 3 sigma and no further.
            EXPECT_EQ (spread[(size_t) j], 0.0) << j;
        }
        else
        {
            EXPECT_NEAR (spread[(size_t) j], spread[(size_t) (168 - j)], 1e-15);
        }
    }
    EXPECT_NEAR (total, 1.0, 1e-12);
    EXPECT_GT (spread[84], spread[85]);
    // Three bands is one sigma, so the ratio there is e^-0.5.
    EXPECT_NEAR (spread[87] / spread[84], std::exp (-0.5), 1e-12);
}

TEST (BandFit, RefusesFewerThanTwentyFrames)
{
    // Fewer than 20 frames is refused with a message and no writes; from 20 frames the fit
    // succeeds with at least the high pass, one move.
    const std::pair<int, bool> cases[] = {{0, false}, {1, false}, {19, false}, {20, true}, {5000, true}};
    for (const auto& [frames, ok] : cases)
    {
        SCOPED_TRACE (frames);
        const auto r = assist::computeBandFit (makeSnapshot (flat(), {}, frames), 1);
        EXPECT_EQ (r.ok, ok);
        EXPECT_EQ (r.message, ok ? juce::String() : juce::String ("Not enough audio yet"));
        EXPECT_EQ (r.params.empty(), !ok);
        EXPECT_EQ (r.moveCount, ok ? 1 : 0);
        EXPECT_EQ (r.dynamicCount, 0);
    }
}

TEST (BandFit, SpectrumOnItsTrendGetsTheHighPassAloneAt20Hz)
{
    struct Case
    {
        const char* name;
        AssistSnapshot snapshot;
    };
    // Spectra that lie on a straight trend line, flat or tilted, leave no deviation to correct.
    // "all sums zero" uses -1000 dB at the 20-frame minimum.
    const Case cases[] = {
        {"flat", makeSnapshot (flat())},
        {"flat, loud", makeSnapshot (flat (-3.0))},
        {"all sums zero", makeSnapshot ([] (double) { return -1000.0; }, {}, 20)},
        {"falling 3 dB per octave",
         makeSnapshot ([] (double hz) { return baseDb - 3.0 * std::log2 (hz / 1000.0); })},
        {"rising 2 dB per octave",
         makeSnapshot ([] (double hz) { return baseDb + 2.0 * std::log2 (hz / 1000.0); })},
        {"flat at 48 kHz", makeSnapshot (flat(), {}, 200, 48000.0)},
        {"flat at 32 kHz", makeSnapshot (flat(), {}, 200, 32000.0)},
        {"flat at 96 kHz", makeSnapshot (flat(), {}, 200, 96000.0)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int strength = 0; strength <= 2; ++strength)
        {
            const auto r = assist::computeBandFit (c.snapshot, strength);
            ASSERT_TRUE (r.ok);
            EXPECT_EQ (r.moveCount, 1);
            EXPECT_EQ (r.dynamicCount, 0);
            ASSERT_EQ (r.params.size(), 4u);
            // Band 0 writes on, type, frequency and Q in that order, with type 0 and Q 0.8; a high
            // pass writes no gain.
            const std::pair<const char*, float> expected[] = {
                {"b0_on", 1.0f}, {"b0_type", 0.0f}, {"b0_freq", 20.0f}, {"b0_q", 0.8f}};
            for (size_t i = 0; i < 4; ++i)
            {
                EXPECT_EQ (r.params[i].id, juce::String (expected[i].first));
                EXPECT_EQ (r.params[i].value, expected[i].second) << expected[i].first;
            }
        }
    }
}

TEST (BandFit, HighPassSitsBelowTheLowestContent)
{
    // Content that starts at a given frequency and falls away steeply below it.
    const double starts[] = {30.0, 45.0, 70.0, 150.0};
    for (const double start : starts)
    {
        SCOPED_TRACE (start);
        const auto snapshot = makeSnapshot (
            [start] (double hz) { return baseDb - (hz < start ? 36.0 * std::log2 (start / hz) : 0.0); });
        const auto profile = analyseSpectrum (snapshot);

        // G: the first band within 35 dB of the loudest band between 30 Hz and 16 kHz.
        double peak = -300.0;
        // G is measured against the loudest smoothed band between 30 Hz and 16 kHz, not the whole
        // grid.
        for (int j = bandIndexFor (30); j <= bandIndexFor (16000); ++j)
            peak = std::max (peak, profile.smoothedLevel[(size_t) j]);
        int g = 0;
        // Walks up from band 0 to the first band whose smoothed level is more than 35 dB under
        // that peak's level.
        while (profile.smoothedLevel[(size_t) g] <= peak - 35.0)
            ++g;

        const auto r = assist::computeBandFit (snapshot, 1);
        const float f = valueOf (r, "b0_freq");
        // The high pass sits at 0.72 x G's centre, held between 20 and 42 Hz, so high starts stop
        // at 42.
        EXPECT_NEAR (f, std::clamp (0.72 * gridBandCentre (g), 20.0, 42.0), 1e-3);
        EXPECT_LT (f, start);
        EXPECT_FALSE (has (r, "b0_gain"));
    }
}

TEST (BandFit, RumbleUnder45HzRaisesTheHighPass)
{
    // Rumble well above the trend under 45 Hz: the content starts at the lowest band, so the
    // high-pass moves from the 20 Hz floor up to 0.95 times that band's centre.
    const auto snapshot = makeSnapshot ([] (double hz) { return baseDb + bump (hz, 30.0, 10.0, 0.4); });
    const auto profile = analyseSpectrum (snapshot);
    // A mean deviation above 2.5 dB from 22 to 45 Hz is what the fit reads as rumble.
    ASSERT_GT (meanDeviation (profile, 22, 45), 2.5);
    // Without the rumble rule band 0 would give 0.72 x 22.45 = 16.2 Hz, floored to 20.
    ASSERT_LT (0.72 * gridBandCentre (0), 20.0);

    const float f = valueOf (assist::computeBandFit (snapshot, 1), "b0_freq");
    // 0.95 x 22.45 is about 21.3 Hz, above the 20 Hz floor.
    EXPECT_NEAR (f, 0.95 * gridBandCentre (0), 1e-4);
    EXPECT_GT (f, 20.0f);
}

TEST (BandFit, ShelvesCorrectTheLowAndTopRegionsAtEachStrength)
{
    struct Case
    {
        const char* name;
        int band;            // 1 low shelf, 6 high shelf
        double cornerHz, db; // the spectrum's own shelf
        bool expectCut;
        double expectedFrequency;
        double factor, limit; // the gain is factor * |mean deviation| * strength, at most limit
    };
    // The trend line takes up part of a broad shelf, so the spectra's shelves are steep.
    const Case cases[] = {
        {"low excess", 1, 100, 14, true, 120, 0.6, 4.0},
        {"low excess, strong", 1, 150, 24, true, 120, 0.6, 4.0},
        {"low deficit", 1, 150, -14, false, 110, 0.45, 2.5},
        {"low deficit, strong", 1, 150, -24, false, 110, 0.45, 2.5},
        {"top excess", 6, 7000, 8, true, 10000, 0.6, 4.0},
        {"top deficit", 6, 7000, -8, false, 11000, 0.5, 3.0},
        {"top deficit, strong", 6, 7000, -14, false, 11000, 0.5, 3.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto snapshot =
            makeSnapshot ([&c] (double hz) { return baseDb + shelf (hz, c.cornerHz, c.db, c.band == 1); });
        const double mean = c.band == 1 ? meanDeviation (analyseSpectrum (snapshot), 55, 180)
                                        : meanDeviation (analyseSpectrum (snapshot), 7000, 15000);
        // A positive mean deviation is an excess and gets a cut; a negative one gets a boost.
        ASSERT_EQ (mean > 0.0, c.expectCut) << mean;
        // Keeps every case clear of the writing thresholds, so the shelf is written at every
        // strength.
        ASSERT_GT (std::abs (mean), c.band == 1 ? 2.5 : 2.2);

        std::vector<float> gains;
        int limited = 0;
        for (int strength = 0; strength <= 2; ++strength)
        {
            const auto r = assist::computeBandFit (snapshot, strength);
            EXPECT_EQ (valueOf (r, id (c.band, "on")), 1.0f);
            EXPECT_EQ (valueOf (r, id (c.band, "type")), c.band == 1 ? 1.0f : 5.0f);
            EXPECT_EQ (valueOf (r, id (c.band, "freq")), (float) c.expectedFrequency);
            EXPECT_EQ (valueOf (r, id (c.band, "q")), c.band == 1 ? 0.8f : 0.75f);
            EXPECT_FALSE (has (r, id (c.band, "dyn")));

            const double unlimited = c.factor * std::abs (mean) * strengths[strength];
            const double magnitude = std::min (unlimited, c.limit);
            limited += unlimited > c.limit ? 1 : 0;
            const float gain = valueOf (r, id (c.band, "gain"));
            EXPECT_NEAR (gain, c.expectCut ? -magnitude : magnitude, 1e-4) << "strength " << strength;
            gains.push_back (gain);
        }
        // Gain magnitudes must not shrink as strength rises, capped or not.
        EXPECT_LE (std::abs (gains[0]), std::abs (gains[1]));
        EXPECT_LE (std::abs (gains[1]), std::abs (gains[2]));
        // The strong cases reach the limit at least at NORMAL and DEEP; the others at most at DEEP.
        if (juce::String (c.name).contains ("strong"))
        {
            EXPECT_GE (limited, 2);
        }
        else
        {
            EXPECT_LE (limited, 1);
        }
    }
}

TEST (BandFit, ShelfDeviationsInsideTheThresholdsWriteNoShelf)
{
    // Broad low and top regions whose mean deviation comes close to a threshold but stays inside.
    struct Case
    {
        int band;
        double cornerHz, db;
    };
    // Low means between -2.5 and 1.8 dB, and top means between -2.2 and 1.6, write no shelf; the
    // cases sit above 1.5 in magnitude, close to those edges.
    const Case cases[] = {{1, 150, 8}, {1, 150, -8}, {6, 5000, 4}, {6, 5000, -5}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        const auto snapshot =
            makeSnapshot ([&c] (double hz) { return baseDb + shelf (hz, c.cornerHz, c.db, c.band == 1); });
        const auto profile = analyseSpectrum (snapshot);
        const double mean =
            c.band == 1 ? meanDeviation (profile, 55, 180) : meanDeviation (profile, 7000, 15000);
        if (c.band == 1)
        {
            ASSERT_TRUE (mean <= 1.8 && mean >= -2.5) << mean;
        }
        else
        {
            ASSERT_TRUE (mean <= 1.6 && mean >= -2.2) << mean;
        }
        ASSERT_GT (std::abs (mean), 1.5);
        // Strength 2, the largest factor, is used, so no strength would write these shelves.
        EXPECT_FALSE (has (assist::computeBandFit (snapshot, 2), id (c.band, "on")));
    }
}

TEST (BandFit, FluctuatingPeakIsCutPartlyByTheDynamics)
{
    struct Case
    {
        const char* name;
        double fluctuationDb;
        float gain;
        bool writesDyn;
        float dyn;
        int dynamicCount;
    };
    // d >= 10 dB at NORMAL is a cut of 8 dB; a smoothed fluctuation of 10 dB makes the dynamic
    // share its maximum 0.7: gain -8 * 0.3, dyn -8 * 0.7 * 1.6. A steady peak is cut statically.
    const Case cases[] = {
        {"fluctuating", 10.0, -2.4f, true, -8.96f, 1},
        {"steady", 0.0, -8.0f, false, 0.0f, 0},
        {"fluctuating 3.5 dB", 3.5, -8.0f, false, 0.0f, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto snapshot = makeSnapshot ([] (double hz) { return baseDb + bump (hz, 2000, 16, 0.3); },
                                            [&c] (double) { return c.fluctuationDb; });
        const auto profile = analyseSpectrum (snapshot);
        const int j = peakBand (profile, 2000);
        ASSERT_GE (profile.deviation[(size_t) j], 10.0);
        // With a constant fluctuation shape the smoothed fluctuation at the peak equals the
        // shape's value.
        ASSERT_NEAR (profile.smoothedFluctuation[(size_t) j], c.fluctuationDb, 0.05);

        const auto r = assist::computeBandFit (snapshot, 1);
        ASSERT_EQ (bellBands (r), std::vector<int>{2});
        EXPECT_EQ (valueOf (r, "b2_type"), 2.0f);
        // The bell sits exactly on the centre of the grid band with the largest deviation.
        EXPECT_EQ (valueOf (r, "b2_freq"), (float) gridBandCentre (j));
        EXPECT_NEAR (valueOf (r, "b2_gain"), c.gain, 1e-5);
        EXPECT_EQ (has (r, "b2_dyn"), c.writesDyn);
        if (c.writesDyn)
        {
            EXPECT_NEAR (valueOf (r, "b2_dyn"), c.dyn, 1e-5);
        }
        EXPECT_EQ (r.dynamicCount, c.dynamicCount);
        // Two moves: the high pass and the one bell.
        EXPECT_EQ (r.moveCount, 2);
    }
}

TEST (BandFit, BellWidthFollowsTheHalfDeviationPoints)
{
    // Wider peaks give lower q; the q is 1.41 over the octaves between the half-height points.
    const double sigmas[] = {0.12, 0.3, 0.6};
    float previousQ = 100.0f;
    for (const double sigma : sigmas)
    {
        SCOPED_TRACE (sigma);
        const auto snapshot =
            makeSnapshot ([sigma] (double hz) { return baseDb + bump (hz, 1500, 6, sigma); });
        const auto profile = analyseSpectrum (snapshot);
        const int j = peakBand (profile, 1500);
        // The half-height points are the first bands on each side whose deviation falls to half
        // the peak or below.
        const double half = 0.5 * profile.deviation[(size_t) j];
        int lower = j, upper = j;
        while (profile.deviation[(size_t) lower] > half)
            --lower;
        while (profile.deviation[(size_t) upper] > half)
            ++upper;
        const double octaves = std::log2 (gridBandCentre (upper) / gridBandCentre (lower));

        const auto r = assist::computeBandFit (snapshot, 1);
        ASSERT_EQ (bellBands (r), std::vector<int>{2});
        const float q = valueOf (r, "b2_q");
        // Q is 1.41 over the octave width, with the width floored at 0.15 and Q held between 0.9
        // and 6. A half-octave width gives 2.82.
        EXPECT_NEAR (q, std::clamp (1.41 / std::max (octaves, 0.15), 0.9, 6.0), 1e-4);
        EXPECT_LT (q, previousQ);
        previousQ = q;
    }
}

TEST (BandFit, ShallowDipIsSelectedButConsumesNoBand)
{
    struct Case
    {
        const char* name;
        double dipDb;
        std::vector<double> bellFrequencies; // expected, in band order
    };
    // A dip at 500 Hz that is the strongest candidate and a weaker peak at 2 kHz.
    const Case cases[] = {
        {"shallow dip", -2.2, {2000}},
        {"deep dip", -4.0, {500, 2000}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto snapshot = makeSnapshot (
            [&c] (double hz) { return baseDb + bump (hz, 500, c.dipDb, 0.4) + bump (hz, 2000, 2.0, 0.4); });
        const auto profile = analyseSpectrum (snapshot);
        const double dip = profile.deviation[(size_t) peakBand (profile, 500)];
        const double peak = profile.deviation[(size_t) peakBand (profile, 2000)];
        ASSERT_GE (peak, 1.7);
        ASSERT_GT (std::abs (dip), peak);
        if (c.bellFrequencies.size() == 1)
        {
            ASSERT_GT (dip, -2.2);
        }

        const auto r = assist::computeBandFit (snapshot, 1);
        const auto bells = bellBands (r);
        ASSERT_EQ (bells.size(), c.bellFrequencies.size());
        for (size_t i = 0; i < bells.size(); ++i)
        {
            EXPECT_EQ (bells[i], 2 + (int) i);
            EXPECT_LT (octavesBetween (valueOf (r, id (bells[i], "freq")), c.bellFrequencies[i]), 0.1);
        }
        if (c.dipDb < -2.2)
        {
            // A dip's boost is -0.5 x its deviation, at most 2.5 dB: a -4 dB deviation would give
            // +2 dB. A boost never carries dyn.
            EXPECT_NEAR (valueOf (r, "b2_gain"), std::clamp (-0.5 * dip, 0.0, 2.5), 1e-4);
            EXPECT_FALSE (has (r, "b2_dyn"));
        }
        // One move for the high pass plus one per bell switched on.
        EXPECT_EQ (r.moveCount, 1 + (int) bells.size());
    }
}

TEST (BandFit, PeaksCloserThanFiftyFiveHundredthsOfAnOctaveShareOneBell)
{
    struct Case
    {
        double spacingOctaves;     // of the two equal bumps in the spectrum
        double minApart, maxApart; // expected octaves between the two deviation maxima
        size_t bells;
    };
    // Smoothing pulls the maxima together; these spacings put them 9 and 10 grid bands apart,
    // just either side of 0.55 octave.
    const Case cases[] = {{0.575, 0.50, 0.55, 1}, {0.6, 0.55, 0.60, 2}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.spacingOctaves);
        const double upperHz = 1000.0 * std::pow (2.0, c.spacingOctaves);
        const auto snapshot = makeSnapshot (
            [upperHz] (double hz) { return baseDb + bump (hz, 1000, 6, 0.1) + bump (hz, upperHz, 6, 0.1); });
        const auto profile = analyseSpectrum (snapshot);
        const int lowerPeak = peakBand (profile, 1000), upperPeak = peakBand (profile, upperHz);
        ASSERT_NE (lowerPeak, upperPeak);
        const double apart = octavesBetween (gridBandCentre (lowerPeak), gridBandCentre (upperPeak));
        ASSERT_TRUE (apart >= c.minApart && apart < c.maxApart) << apart;

        const auto r = assist::computeBandFit (snapshot, 1);
        const auto used = bellBands (r);
        ASSERT_EQ (used.size(), c.bells);
        for (const int b : used)
        {
            const double f = valueOf (r, id (b, "freq"));
            // A shared bell sits exactly on the centre of one of the two maxima, not between them.
            EXPECT_TRUE (f == (float) gridBandCentre (lowerPeak) || f == (float) gridBandCentre (upperPeak))
                << f;
        }
    }
}

TEST (BandFit, KeepsTheFourLargestOfFivePeaksInRisingFrequency)
{
    struct Peak
    {
        double hz, db;
    };
    // The 1200 Hz, 4 dB peak is the smallest and the one dropped; the other four are written to
    // bands 2 to 5 by rising frequency.
    const Peak peaks[] = {{300, 6}, {600, 9}, {1200, 4}, {2400, 8}, {4800, 7}};
    const auto snapshot = makeSnapshot (
        [&peaks] (double hz)
        {
            double l = baseDb;
            for (const auto& p : peaks)
                l += bump (hz, p.hz, p.db, 0.15);
            return l;
        });

    const auto r = assist::computeBandFit (snapshot, 1);
    ASSERT_EQ (bellBands (r), (std::vector<int>{2, 3, 4, 5}));
    const double expected[] = {300, 600, 2400, 4800};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_LT (octavesBetween (valueOf (r, id (2 + i, "freq")), expected[i]), 0.1) << "band " << 2 + i;
        EXPECT_LT (valueOf (r, id (2 + i, "gain")), 0.0f);
    }
    // The largest peak gets the largest cut.
    EXPECT_LT (valueOf (r, "b3_gain"), valueOf (r, "b2_gain"));
}

TEST (BandFit, StrengthScalesGainsButNotFrequenciesOrWidths)
{
    // Two peaks, one of them fluctuating, and a dip, mild enough that no correction reaches its
    // limit at DEEP. The shelves' strengths are checked with their own cases.
    const auto snapshot = makeSnapshot (
        [] (double hz) {
            return baseDb + bump (hz, 300, 4.0, 0.2) + bump (hz, 1000, 5.0, 0.2) +
                   bump (hz, 2500, -3.0, 0.25);
        },
        [] (double hz) { return 3.0 + bump (hz, 1000, 3.5, 0.5); });
    const auto normal = paramsOf (assist::computeBandFit (snapshot, 1));
    ASSERT_TRUE (normal.count ("b2_gain") && normal.count ("b3_gain") && normal.count ("b3_dyn") &&
                 normal.count ("b4_gain"));
    ASSERT_GT (normal.at ("b4_gain"), 0.0f);

    for (const int strength : {0, 2})
    {
        SCOPED_TRACE (strength);
        const auto other = paramsOf (assist::computeBandFit (snapshot, strength));
        ASSERT_EQ (other.size(), normal.size());
        for (const auto& [key, value] : normal)
        {
            ASSERT_EQ (other.count (key), 1u) << key;
            if (key.endsWith ("_gain") || key.endsWith ("_dyn"))
            {
                // Gains and dyn amounts scale by the strength factor: -4 dB at NORMAL is -2.6 at
                // strength 0 and -5.4 at strength 2.
                EXPECT_NEAR (other.at (key), value * strengths[strength], 1e-4) << key;
            }
            else
            {
                // Every other write (on, type, frequency, Q) must be identical, since strength
                // changes only amounts.
                EXPECT_EQ (other.at (key), value) << key;
            }
        }
    }

    // Unknown strength indices fit at NORMAL.
    for (const int strength : {-1, 3, 99})
        EXPECT_EQ (paramsOf (assist::computeBandFit (snapshot, strength)), normal);
}

TEST (BandFit, At32kHzTheBinsAbove16kHzAreClampedToTheLast)
{
    // The last bin is 6 dB louder than the rest; every band that lies wholly above it reads only it.
    AssistSnapshot s = makeSnapshot (flat(), {}, 200, 32000.0);
    // Four times the power is +6.02 dB; with the squares multiplied by 16, E[p^2] / E[p]^2 stays
    // 1, so fluctuation stays 0 dB.
    s.sumPower[2047] *= 4.0;
    s.sumPowerSq[2047] *= 16.0;

    const auto profile = analyseSpectrum (s);
    const double binWidth = 32000.0 / 4096.0;
    int clampedBands = 0;
    for (int j = 0; j < numGridBands; ++j)
    {
        // The band's lower edge in bins; bin 2047 at 32 kHz is about 15992 Hz, the last one there
        // is.
        if (gridBandEdge (j) / binWidth < 2047.0)
            continue;
        ++clampedBands;
        EXPECT_NEAR (profile.level[(size_t) j], baseDb + 10.0 * std::log10 (4.0), 1e-9) << j;
        EXPECT_NEAR (profile.fluctuation[(size_t) j], 0.0, 1e-9) << j;
    }
    EXPECT_GE (clampedBands, 3);

    // The fit itself stays within its limits and works on the file's own frequency axis.
    const auto bright =
        makeSnapshot ([] (double hz) { return baseDb + shelf (hz, 6000, 5, false); }, {}, 200, 32000.0);
    const auto r = assist::computeBandFit (bright, 1);
    // At 32 kHz the high shelf cut still lands at 10 kHz, the same frequency as at 44.1 kHz.
    EXPECT_EQ (valueOf (r, "b6_freq"), 10000.0f);
    EXPECT_LT (valueOf (r, "b6_gain"), 0.0f);
}

TEST (BandFit, EveryFitStaysInsideTheParameterRangesAndNeverTouchesBand7OrModes)
{
    TavroGlideProcessor processor;
    std::mt19937 rng (17);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    std::vector<AssistSnapshot> snapshots;
    // Random smooth spectra with random fluctuation, at several rates and lengths.
    const double rates[] = {32000.0, 44100.0, 48000.0, 96000.0};
    // 150 random spectra, each with 12 level nodes and 12 fluctuation nodes one octave apart from
    // 20 Hz.
    for (int n = 0; n < 150; ++n)
    {
        std::vector<double> nodes (12), fluct (12);
        for (auto& v : nodes)
            v = -30.0 + 40.0 * (unit (rng) - 0.5) * (n % 3 == 0 ? 2.0 : 0.5);
        for (auto& v : fluct)
            v = 14.0 * unit (rng);
        const auto interpolate = [] (const std::vector<double>& values, double hz)
        {
            // The clamp to 10.999 keeps i + 1 at most 11, the last node.
            const double x = std::clamp (std::log2 (hz / 20.0), 0.0, 10.999);
            const auto i = (size_t) x;
            return values[i] + (values[i + 1] - values[i]) * (x - (double) i);
        };
        snapshots.push_back (makeSnapshot ([&] (double hz) { return interpolate (nodes, hz); },
                                           [&] (double hz) { return interpolate (fluct, hz); },
                                           20 + (int) (unit (rng) * 5000), rates[n % 4]));
    }
    // Spiky, broken and extreme ones.
    AssistSnapshot spiky = makeSnapshot (flat (-60));
    for (int k = 3; k < 2048; k += 37)
        spiky.sumPower[(size_t) k] *= 1e6;
    snapshots.push_back (spiky);
    AssistSnapshot broken = makeSnapshot (flat());
    // A zero sample rate must still give a successful fit within the ranges.
    broken.sampleRate = 0.0;
    snapshots.push_back (broken);
    snapshots.push_back (makeSnapshot ([] (double hz) { return hz < 300 ? 0.0 : -150.0; }));
    snapshots.push_back (makeSnapshot ([] (double hz) { return hz > 8000 ? 20.0 : -120.0; }));

    for (size_t n = 0; n < snapshots.size(); ++n)
    {
        SCOPED_TRACE (n);
        for (int strength = 0; strength <= 2; ++strength)
        {
            const auto r = assist::computeBandFit (snapshots[n], strength);
            ASSERT_TRUE (r.ok);
            ASSERT_FALSE (r.params.empty());
            EXPECT_EQ (r.params.front().id, juce::String ("b0_on"));

            int ons = 0, dyns = 0, previousBand = -1;
            double previousBellHz = 0.0;
            for (const auto& p : r.params)
            {
                ASSERT_TRUE (std::isfinite (p.value)) << p.id;
                // Band ids are a single digit after "b", so characters 1 to 2 hold the band
                // number.
                const int band = p.id.substring (1, 2).getIntValue();
                const auto suffix = p.id.fromFirstOccurrenceOf ("_", false, false);
                EXPECT_TRUE (band >= 0 && band <= 6) << p.id;
                EXPECT_NE (suffix, "ms");
                EXPECT_GE (band, previousBand) << "bands are written in ascending order";
                previousBand = band;

                // Ranges come from the processor's own parameters, so each written value must be
                // one the plug-in accepts.
                auto* parameter = processor.apvts.getParameter (p.id);
                ASSERT_NE (parameter, nullptr) << p.id;
                const auto range = parameter->getNormalisableRange();
                EXPECT_TRUE (p.value >= range.start && p.value <= range.end) << p.id << " " << p.value;

                ons += suffix == "on" ? 1 : 0;
                dyns += suffix == "dyn" ? 1 : 0;
                if (suffix == "freq" && band == 0)
                {
                    // The raised high pass stops at 48 Hz, so band 0 never exceeds 48 Hz.
                    EXPECT_TRUE (p.value >= 20.0f && p.value <= 48.0f) << p.value;
                }
                if (suffix == "freq" && band >= 2 && band <= 5)
                {
                    // Bell frequencies must rise strictly from band 2 to band 5.
                    EXPECT_GT (p.value, previousBellHz);
                    previousBellHz = p.value;
                }
                if (suffix == "gain" && band >= 2 && band <= 5)
                {
                    EXPECT_TRUE (p.value >= -8.0f && p.value <= 2.5f) << p.value;
                }
                if (suffix == "q" && band >= 2 && band <= 5)
                {
                    EXPECT_TRUE (p.value >= 0.9f && p.value <= 6.0f) << p.value;
                }
                if (suffix == "dyn")
                {
                    // A dyn write is always a cut of at least 0.3 dB in magnitude; smaller amounts
                    // are not written.
                    EXPECT_TRUE (p.value >= -12.0f && p.value < -0.3f) << p.value;
                }
                if (suffix == "gain" && (band == 1 || band == 6))
                {
                    EXPECT_TRUE (p.value >= -4.0f && p.value <= 3.0f) << p.value;
                }
            }
            // Each band switched on counts as one move.
            EXPECT_EQ (r.moveCount, ons);
            // A bell can carry dyn without counting as dynamic, so the count can be below the dyn
            // writes.
            EXPECT_LE (r.dynamicCount, dyns);
            EXPECT_LE (r.moveCount, 7);
        }
    }
}

TEST (BandFit, AppliedStatusCountsMovesAndDynamicOnes)
{
    struct Case
    {
        int moves, dynamic;
        const char* expected;
    };
    // The dynamic part is left out when it is zero, and "moves" stays plural even for one.
    const Case cases[] = {
        {4, 1, "4 moves \xc2\xb7 1 dynamic \xc2\xb7 fit applied"},
        {1, 0, "1 moves \xc2\xb7 fit applied"},
        {7, 3, "7 moves \xc2\xb7 3 dynamic \xc2\xb7 fit applied"},
    };
    for (const auto& c : cases)
    {
        FitResult r;
        r.ok = true;
        r.moveCount = c.moves;
        r.dynamicCount = c.dynamic;
        EXPECT_EQ (assist::appliedFitStatus (r), juce::String::fromUTF8 (c.expected));
    }
    EXPECT_EQ (assist::statusSeparator().length(), 3);
    // The separator is three characters, with the middle dot U+00B7 between two others.
    EXPECT_EQ (assist::statusSeparator()[1], (juce::juce_wchar) 0x00B7);
}

//==============================================================================
// The fit against values reckoned apart from it (support/FitReckoning.h), by hand where that is
// short enough, and each threshold a hair either side of its edge.

namespace
{
namespace reckoning = fitreckoning;

AssistSnapshot allZero (int frames = 20)
{
    // Only frameCount is set; every sum is left as constructed.
    AssistSnapshot s;
    s.frameCount = frames;
    return s;
}

/** The snapshot used to pin the write order: a low excess, four bells (the third fluctuating, so
    dynamic), a dip among them and a top excess, so that every band the fit can use is written. */
AssistSnapshot everyBandSnapshot()
{
    return makeSnapshot (
        [] (double hz)
        {
            return baseDb + shelf (hz, 150, 14, true) + bump (hz, 500, 8, 0.08) + bump (hz, 1100, -8, 0.08) +
                   bump (hz, 2600, 10, 0.08) + bump (hz, 4800, 7, 0.08) + shelf (hz, 9000, 12, false);
        },
        [] (double hz) { return 1.0 + bump (hz, 2600, 9, 0.3); });
}

/** The parameter of a monotone family of snapshots at which measure() reaches target (bisection). */
double solveFor (const std::function<double (double)>& measure, double lo, double hi, double target)
{
    // Works out which end is larger so the same loop serves rising and falling measures.
    const bool rising = measure (hi) > measure (lo);
    // 60 halvings narrow the bracket by 2^60, far below any tolerance used here.
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        ((measure (mid) < target) == rising ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

int largestDeviationBand (const reckoning::Reckoning& r, int from, int to)
{
    int best = from;
    for (int j = from; j <= to; ++j)
        if (std::abs (r.deviation[(size_t) j]) > std::abs (r.deviation[(size_t) best]))
            best = j;
    return best;
}

void expectFitAsReckoned (const AssistSnapshot& snapshot, int strength)
{
    // reckonFit takes the strength factor itself, while computeBandFit takes the index.
    const auto expected = reckoning::reckonFit (snapshot, strengths[strength]);
    const auto r = assist::computeBandFit (snapshot, strength);
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.params.size(), expected.writes.size());
    int ons = 0;
    for (size_t i = 0; i < expected.writes.size(); ++i)
    {
        EXPECT_EQ (r.params[i].id.toStdString(), expected.writes[i].first) << i;
        // The tolerance is relative above magnitude 1: 1e-4 for small values, 2e-3 for a value of
        // 20.
        EXPECT_NEAR (r.params[i].value, expected.writes[i].second, 1e-4f * std::max (1.0f, std::abs (expected.writes[i].second)))
            << expected.writes[i].first;
        ons += juce::String (expected.writes[i].first).endsWith ("_on") ? 1 : 0;
    }
    EXPECT_EQ (r.moveCount, ons);
    EXPECT_EQ (r.dynamicCount, expected.dynamicBells);
}
} // namespace

TEST (BandFitReckoned, TrendLineAndDeviationAreWhatTheirDefinitionsGive)
{
    struct Case
    {
        const char* name;
        AssistSnapshot snapshot;
        double slope, intercept, byHand; // slope and intercept worked out by hand, to within byHand
    };
    // A -3 dB/octave spectrum through -40 dB at 1 kHz: its line is about -40 + 3 log2 (1000) - 3 x.
    const Case cases[] = {
        {"flat", makeSnapshot (flat()), 0.0, baseDb, 1e-9},
        {"all sums zero", allZero(), 0.0, -200.0, 1e-9},
        {"falling 3 dB per octave", makeSnapshot ([] (double hz) { return baseDb - 3.0 * std::log2 (hz / 1000.0); }),
         -3.0, baseDb + 3.0 * std::log2 (1000.0), 0.1},
        {"peaks, dips and shelves (outliers leave the second pass)", everyBandSnapshot(), NAN, NAN, 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = reckoning::reckon (c.snapshot);
        const auto profile = analyseSpectrum (c.snapshot);
        EXPECT_NEAR (profile.slope, expected.slope, 1e-9);
        EXPECT_NEAR (profile.intercept, expected.intercept, 1e-7);
        for (int j = 0; j < numGridBands; ++j)
        {
            ASSERT_NEAR (profile.centre[(size_t) j], reckoning::centre (j), 1e-9 * reckoning::centre (j)) << j;
            ASSERT_NEAR (profile.level[(size_t) j], expected.level[(size_t) j], 1e-9) << j;
            ASSERT_NEAR (profile.fluctuation[(size_t) j], expected.fluctuation[(size_t) j], 1e-9) << j;
            ASSERT_NEAR (profile.smoothedFluctuation[(size_t) j], expected.smoothedFluctuation[(size_t) j], 1e-9) << j;
            ASSERT_NEAR (profile.deviation[(size_t) j], expected.deviation[(size_t) j], 1e-9) << j;
        }
        if (!std::isnan (c.slope))
        {
            EXPECT_NEAR (profile.slope, c.slope, c.byHand);
            // The intercept sits at x = 0, about ten octaves below the bands, so a slope error
            // there is amplified about tenfold.
            EXPECT_NEAR (profile.intercept, c.intercept, c.byHand * 10.0);
        }
    }

    // Nothing at all in the sums: -200 dB everywhere, no fluctuation, no deviation.
    const auto zero = analyseSpectrum (allZero());
    for (int j = 0; j < numGridBands; ++j)
    {
        // With nothing in the sums the level floors at -200 dB rather than minus infinity, leaving
        // a flat line and zero deviation.
        EXPECT_NEAR (zero.level[(size_t) j], -200.0, 1e-9);
        EXPECT_EQ (zero.fluctuation[(size_t) j], 0.0);
        EXPECT_NEAR (zero.deviation[(size_t) j], 0.0, 1e-9);
    }
}

TEST (BandFitReckoned, WholeFitsAreTheirReckoning)
{
    struct Case
    {
        const char* name;
        AssistSnapshot snapshot;
    };
    const Case cases[] = {
        {"flat", makeSnapshot (flat())},
        {"all sums zero", allZero()},
        {"one peak", makeSnapshot ([] (double hz) { return baseDb + bump (hz, 1000, 6, 0.2); })},
        {"one fluctuating peak", makeSnapshot ([] (double hz) { return baseDb + bump (hz, 3000, 9, 0.15); },
                                               [] (double hz) { return 2.0 + bump (hz, 3000, 8, 0.3); })},
        {"falling, with a peak and a dip",
         makeSnapshot ([] (double hz)
                       { return baseDb - 3.0 * std::log2 (hz / 1000.0) + bump (hz, 250, 5, 0.15) + bump (hz, 4000, -6, 0.2); })},
        {"every band", everyBandSnapshot()},
        {"low deficit, top excess", makeSnapshot ([] (double hz)
                                                  { return baseDb + shelf (hz, 150, -14, true) + shelf (hz, 7000, 8, false); })},
        {"low excess, top deficit", makeSnapshot ([] (double hz)
                                                  { return baseDb + shelf (hz, 100, 14, true) + shelf (hz, 7000, -14, false); })},
    };
    // Each spectrum is checked at all three strengths.
    for (const auto& c : cases)
        for (int strength = 0; strength <= 2; ++strength)
        {
            SCOPED_TRACE (std::string (c.name) + " at strength " + std::to_string (strength));
            expectFitAsReckoned (c.snapshot, strength);
        }
}

TEST (BandFitReckoned, FlatAndEmptySpectraGetTheHighPassAloneAt20Hz)
{
    // Worked by hand: no deviation anywhere, G is band 0 (22.45 Hz), 0.72 G is below 20 Hz.
    for (const auto& snapshot : {makeSnapshot (flat()), allZero(), allZero (100000)})
    {
        const auto r = assist::computeBandFit (snapshot, 1);
        ASSERT_TRUE (r.ok);
        ASSERT_EQ (r.params.size(), 4u);
        const std::pair<const char*, float> expected[] = {{"b0_on", 1.0f}, {"b0_type", 0.0f}, {"b0_freq", 20.0f}, {"b0_q", 0.8f}};
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (r.params[i].id, juce::String (expected[i].first));
            EXPECT_EQ (r.params[i].value, expected[i].second);
        }
        EXPECT_EQ (r.moveCount, 1);
        EXPECT_EQ (r.dynamicCount, 0);
    }
}

TEST (BandFitReckoned, EveryBandIsWrittenInItsOwnOrder)
{
    // on, type, freq, gain (gain types only), q, then dyn (dynamic bells only); bands in ascending order.
    const char* const expected[] = {
        "b0_on", "b0_type", "b0_freq", "b0_q",
        "b1_on", "b1_type", "b1_freq", "b1_gain", "b1_q",
        "b2_on", "b2_type", "b2_freq", "b2_gain", "b2_q",
        "b3_on", "b3_type", "b3_freq", "b3_gain", "b3_q",
        "b4_on", "b4_type", "b4_freq", "b4_gain", "b4_q",
        "b5_on", "b5_type", "b5_freq", "b5_gain", "b5_q", "b5_dyn",
        "b6_on", "b6_type", "b6_freq", "b6_gain", "b6_q",
    };
    const auto r = assist::computeBandFit (everyBandSnapshot(), 1);
    ASSERT_EQ (r.params.size(), std::size (expected));
    for (size_t i = 0; i < r.params.size(); ++i)
        EXPECT_EQ (r.params[i].id, juce::String (expected[i])) << i;
    // Seven moves means every band from 0 to 6 is on.
    EXPECT_EQ (r.moveCount, 7);
    EXPECT_EQ (r.dynamicCount, 1);
}

namespace
{
AssistSnapshot peakAt (double hz, double db, double sigmaOctaves, double fluctuationDb = 0.0)
{
    // The fluctuation is constant across bins, so its smoothed value at the peak equals
    // fluctuationDb.
    return makeSnapshot ([=] (double f) { return baseDb + bump (f, hz, db, sigmaOctaves); },
                         [=] (double) { return fluctuationDb; });
}

int largestBellBand (const reckoning::Reckoning& r)
{
    // Bells are only sought from band 19 to band 156.
    return largestDeviationBand (r, 19, 156);
}

double smoothedPeak (const reckoning::Reckoning& r)
{
    // The loudest smoothed band between 30 Hz and 16 kHz is the reference for the 35 dB threshold
    // that finds G.
    double peak = -300.0;
    for (int j = reckoning::at30Hz; j <= reckoning::at16kHz; ++j)
        peak = std::max (peak, r.smoothedLevel[(size_t) j]);
    return peak;
}
} // namespace

TEST (BandFitReckoned, BellsStartAtADeviationOf1Point7Db)
{
    // A 1 kHz peak scaled so that its largest deviation is a hair above or below 1.7 dB.
    const auto deviationFor = [] (double db)
    {
        const auto r = reckoning::reckon (peakAt (1000, db, 0.2));
        return r.deviation[(size_t) largestBellBand (r)];
    };
    for (const double edge : {1.702, 1.698})
    {
        SCOPED_TRACE (edge);
        // Bisects the bump height between 1 and 4 dB until the largest deviation sits at edge.
        const auto snapshot = peakAt (1000, solveFor (deviationFor, 1.0, 4.0, edge), 0.2);
        const auto r = reckoning::reckon (snapshot);
        const int j = largestBellBand (r);
        ASSERT_NEAR (r.deviation[(size_t) j], edge, 1e-4);

        const auto fit = assist::computeBandFit (snapshot, 1);
        if (edge > 1.7)
        {
            ASSERT_EQ (bellBands (fit), std::vector<int>{2});
            EXPECT_EQ (valueOf (fit, "b2_freq"), (float) reckoning::centre (j));
            // A bell cut at NORMAL is -0.8 x deviation: 1.702 gives about -1.36 dB.
            EXPECT_NEAR (valueOf (fit, "b2_gain"), -0.8 * edge, 1e-3);
        }
        else
        {
            EXPECT_TRUE (bellBands (fit).empty());
        }
        expectFitAsReckoned (snapshot, 1);
    }
}

TEST (BandFitReckoned, DynamicShareAndDynWriteEitherSideOfTheirEdges)
{
    // A 2 kHz peak (a cut of about 4 dB) whose bins all fluctuate by the same amount; the amount
    // sets the dynamic share E = (smoothed fluctuation - 4) / 6 at the peak.
    const auto shareFor = [] (double fluctuationDb)
    {
        const auto r = reckoning::reckon (peakAt (2000, 6, 0.3, fluctuationDb));
        return (r.smoothedFluctuation[(size_t) largestBellBand (r)] - 4.0) / 6.0;
    };
    const auto cutFor = [] (double fluctuationDb)
    {
        const auto r = reckoning::reckon (peakAt (2000, 6, 0.3, fluctuationDb));
        return 0.8 * r.deviation[(size_t) largestBellBand (r)];
    };
    // The dyn amount is 1.6 x share x cut.
    const auto dynFor = [&] (double fluctuationDb) { return 1.6 * shareFor (fluctuationDb) * cutFor (fluctuationDb); };

    struct Case
    {
        const char* name;
        double fluctuationDb;
        bool dynamic, writesDyn;
    };
    // A share above 0.33 counts the bell as dynamic, and a dyn of 0.3 dB or more is written. The
    // middle cases write dyn without counting as dynamic.
    const Case cases[] = {
        {"share 0.331", solveFor (shareFor, 4.0, 8.0, 0.331), true, true},
        {"share 0.329", solveFor (shareFor, 4.0, 8.0, 0.329), false, true},
        {"dyn 0.302 dB", solveFor (dynFor, 4.0, 8.0, 0.302), false, true},
        {"dyn 0.298 dB", solveFor (dynFor, 4.0, 8.0, 0.298), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto snapshot = peakAt (2000, 6, 0.3, c.fluctuationDb);
        const double share = shareFor (c.fluctuationDb), cut = cutFor (c.fluctuationDb);
        ASSERT_GT (cut, 3.0);

        const auto fit = assist::computeBandFit (snapshot, 1);
        ASSERT_EQ (bellBands (fit), std::vector<int>{2});
        EXPECT_EQ (fit.dynamicCount, c.dynamic ? 1 : 0);
        EXPECT_EQ (has (fit, "b2_dyn"), c.writesDyn);
        // The static part keeps the rest of the cut: with share 0.5 and cut 4.8 the gain is -2.4
        // and dyn -3.84.
        EXPECT_NEAR (valueOf (fit, "b2_gain"), -(1.0 - share) * cut, 1e-4);
        if (c.writesDyn)
        {
            EXPECT_NEAR (valueOf (fit, "b2_dyn"), -1.6 * share * cut, 1e-4);
        }
        expectFitAsReckoned (snapshot, 1);
    }
}

TEST (BandFitReckoned, BellSearchEndsAtBands19And156)
{
    // Bins 4 and 5 (43 and 54 Hz at 44.1 kHz) raised: grid bands 17 to 21 all read them, so the
    // largest deviation lands at band 19, or at band 18 when bin 5 is raised less. Near the top a
    // narrow peak puts it where it is centred.
    const auto lowBins = [] (double bin5)
    {
        AssistSnapshot s = makeSnapshot (flat());
        s.sumPower[4] *= 3.0;
        // Scaling the squares by the square of the power factor keeps each bin's fluctuation
        // unchanged.
        s.sumPowerSq[4] *= 9.0;
        s.sumPower[5] *= bin5;
        s.sumPowerSq[5] *= bin5 * bin5;
        return s;
    };
    const auto narrowPeakAt = [] (int band)
    {
        const double hz = reckoning::centre (band);
        // Sigma 0.03 octave is about half a grid band, so the peak lands on the band it is centred
        // on.
        return makeSnapshot ([hz] (double f) { return baseDb + bump (f, hz, 20, 0.03); });
    };

    struct Case
    {
        const char* name;
        AssistSnapshot snapshot;
        int largestAt;
        bool bell;
    };
    const Case cases[] = {
        {"largest at band 18", lowBins (2.0), 18, false},
        {"largest at band 19", lowBins (3.0), 19, true},
        {"largest at band 156", narrowPeakAt (156), 156, true},
        {"largest at band 157", narrowPeakAt (157), 157, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = reckoning::reckon (c.snapshot);
        // Confirms the largest deviation within 9 bands either side is where the case says, before
        // the fit is judged.
        ASSERT_EQ (largestDeviationBand (r, c.largestAt - 9, c.largestAt + 9), c.largestAt);
        ASSERT_GT (r.deviation[(size_t) c.largestAt], 2.0);

        const auto fit = assist::computeBandFit (c.snapshot, 1);
        if (c.bell)
        {
            ASSERT_EQ (bellBands (fit), std::vector<int>{2});
            EXPECT_EQ (valueOf (fit, "b2_freq"), (float) reckoning::centre (c.largestAt));
        }
        else
        {
            EXPECT_TRUE (bellBands (fit).empty());
        }
        expectFitAsReckoned (c.snapshot, 1);
    }
}

TEST (BandFitReckoned, RaisedHighPassStopsAt48Hz)
{
    // Content from 55 Hz up, rising at a slope that puts the level 35 dB under the loudest band
    // between band g - 1 and band g, so the content starts at band g (50.2 Hz for 20, 52.3 Hz for
    // 21); below 55 Hz a flat floor sits above the trend line (rumble), which raises the high-pass
    // to 0.95 G: 47.7 Hz, or 49.7 Hz capped at 48.
    const auto risingFrom55Hz = [] (double slope)
    { return makeSnapshot ([slope] (double hz) { return baseDb + slope * std::log2 (std::max (hz, 55.0) / 55.0); }); };
    const auto marginAt = [&risingFrom55Hz] (int g)
    {
        return [&risingFrom55Hz, g] (double slope)
        {
            const auto r = reckoning::reckon (risingFrom55Hz (slope));
            // Positive when the threshold lies above the mean of bands g - 1 and g; zero puts it
            // half way between them.
            return smoothedPeak (r) - 35.0 - 0.5 * (r.smoothedLevel[(size_t) g - 1] + r.smoothedLevel[(size_t) g]);
        };
    };

    struct Case
    {
        int g;
        float frequency;
    };
    const Case cases[] = {{20, (float) (0.95 * reckoning::centre (20))}, {21, 48.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.g);
        // Slope bisected between 3 and 6 dB per octave.
        const auto snapshot = risingFrom55Hz (solveFor (marginAt (c.g), 3.0, 6.0, 0.0));
        const auto r = reckoning::reckon (snapshot);
        const double peak = smoothedPeak (r);
        int first = 0;
        while (r.smoothedLevel[(size_t) first] <= peak - 35.0)
            ++first;
        ASSERT_EQ (first, c.g);
        ASSERT_GT (r.meanDeviation (reckoning::at22Hz, reckoning::at45Hz), 2.5);

        const auto fit = assist::computeBandFit (snapshot, 1);
        EXPECT_EQ (valueOf (fit, "b0_freq"), c.frequency);
        expectFitAsReckoned (snapshot, 1);
    }
    EXPECT_LT (0.95 * reckoning::centre (20), 48.0);
    // Band 21's 0.95 G passes 48 Hz, so only the 48 Hz cap keeps it there.
    EXPECT_GT (0.95 * reckoning::centre (21), 48.0);
}

TEST (BandFit, BandsReachingPastTheLastBinAreLeftOut)
{
    // At 22.05 and 16 kHz the top grid bands reach past the last bin (11 and 8 kHz) and the highest
    // read only that bin, which in a real file holds next to nothing. The last band wholly below
    // it (worked out from the grid edges): 153 at 22.05 kHz, 145 at 16 kHz, 162 at 32 kHz.
    const auto emptyNyquist = [] (AssistSnapshot s)
    {
        for (int k = 2030; k < 2048; ++k)
        {
            // Power down 80 dB; the squares go down by the square of that factor, keeping
            // fluctuation unchanged.
            s.sumPower[(size_t) k] *= 1e-8;
            s.sumPowerSq[(size_t) k] *= 1e-16;
        }
        return s;
    };
    struct Case
    {
        const char* name;
        AssistSnapshot snapshot;
        int lastBand;
        std::vector<juce::String> bands; // the "on" writes expected besides b0
    };
    const Case cases[] = {
        {"flat at 22.05 kHz", emptyNyquist (makeSnapshot (flat(), {}, 200, 22050.0)), 153, {}},
        {"flat at 16 kHz", emptyNyquist (makeSnapshot (flat(), {}, 200, 16000.0)), 145, {}},
        {"flat at 32 kHz", emptyNyquist (makeSnapshot (flat(), {}, 200, 32000.0)), 162, {}},
        {"flat at 44.1 kHz", emptyNyquist (makeSnapshot (flat())), 167, {}},
        {"dull top at 22.05 kHz",
         emptyNyquist (makeSnapshot ([] (double hz) { return baseDb + shelf (hz, 6000, -12, false); }, {}, 200, 22050.0)),
         153, {"b2_on", "b6_on"}},
        {"peak at 16 kHz",
         emptyNyquist (makeSnapshot ([] (double hz) { return baseDb + bump (hz, 3000, 8, 0.15); }, {}, 200, 16000.0)),
         145, {"b2_on"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // lastBand is the highest grid band wholly below the last bin; bands above it take no part
        // in the fit.
        EXPECT_EQ (analyseSpectrum (c.snapshot).lastBand, c.lastBand);
        const auto r = assist::computeBandFit (c.snapshot, 1);
        std::vector<juce::String> ons;
        for (const auto& p : r.params)
            if (p.id.endsWith ("_on") && p.id != "b0_on")
                ons.push_back (p.id);
        EXPECT_EQ (ons, c.bands);
        // Band 0 stays at 20 Hz: the quiet top bins did not pull G or the high pass.
        EXPECT_EQ (valueOf (r, "b0_freq"), 20.0f);
    }
}
