#include "graph/DisplayAnalyzer.h"
#include "support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace
{
constexpr double pi = 3.141592653589793;

/** Fills the whole ring with a signal and leaves the write index at an arbitrary place, so the read
    has to wrap around the end of the ring. */
void fillRing (TapRing& ring, const std::function<float (int)>& signal, int writeIndex = 5000)
{
    for (int k = 0; k < TapRing::size; ++k)
        ring.setSample ((writeIndex + k) & TapRing::mask, signal (k));
    ring.writeIndex.store (writeIndex);
}

std::function<float (int)> sine (double frequency, double sampleRate, double amplitude = 1.0)
{
    return [=] (int k) { return (float) (amplitude * std::sin (2.0 * pi * frequency * k / sampleRate)); };
}

float silence (int)
{
    return 0.0f;
}

double tiltDb (int bin)
{
    return 4.5 * std::log2 (DisplayAnalyzer::binCentreHz (bin) / 1000.0);
}

int binOf (double frequency)
{
    for (int i = 0; i < DisplayAnalyzer::numBins; ++i)
        if (frequency < DisplayAnalyzer::binLowHz (i + 1))
            return i;
    return DisplayAnalyzer::numBins - 1;
}

/** Highest level within two display bins of a frequency. */
float peakNear (const DisplayAnalyzer& analyzer, double frequency)
{
    const int centre = binOf (frequency);
    float peak = -1000.0f;
    for (int i = std::max (0, centre - 2); i <= std::min (DisplayAnalyzer::numBins - 1, centre + 2); ++i)
        peak = std::max (peak, analyzer.binDb[(size_t) i]);
    return peak;
}

void analyzeTimes (DisplayAnalyzer& analyzer, const TapRing& ring, double sampleRate, int times)
{
    for (int t = 0; t < times; ++t)
        analyzer.analyze (ring, sampleRate);
}

// The analysers are large (several transform buffers); keep them off the test's stack.
std::unique_ptr<DisplayAnalyzer> makeAnalyzer()
{
    return std::make_unique<DisplayAnalyzer>();
}
} // namespace

TEST (DisplayAnalyzer, DisplayBinsTileTheAxisInEqualLogarithmicSteps)
{
    EXPECT_DOUBLE_EQ (DisplayAnalyzer::binLowHz (0), 20.0);
    EXPECT_NEAR (DisplayAnalyzer::binLowHz (DisplayAnalyzer::numBins), 20000.0, 1e-9);
    EXPECT_NEAR (DisplayAnalyzer::binLowHz (1), 20.0 * std::pow (1000.0, 1.0 / 240.0), 1e-12);
    EXPECT_NEAR (DisplayAnalyzer::binCentreHz (120),
                 std::sqrt (DisplayAnalyzer::binLowHz (120) * DisplayAnalyzer::binLowHz (121)), 1e-9);
}

TEST (DisplayAnalyzer, StartsBelowTheGraphAndIgnoresAnUnusableSampleRate)
{
    auto analyzer = makeAnalyzer();
    for (float level : analyzer->binDb)
        ASSERT_EQ (level, -120.0f);
    for (float level : analyzer->bandLevels)
        ASSERT_EQ (level, 0.0f);

    TapRing ring;
    fillRing (ring, sine (1000.0, 48000.0));
    for (double rate : {0.0, -48000.0, std::nan ("")})
    {
        analyzer->analyze (ring, rate);
        for (float level : analyzer->binDb)
            ASSERT_EQ (level, -120.0f) << rate;
        for (float level : analyzer->bandLevels)
            ASSERT_EQ (level, 0.0f) << rate;
    }

    // Also after it has seen a signal: a bad rate leaves the last levels exactly as they were.
    analyzeTimes (*analyzer, ring, 48000.0, 3);
    const auto before = analyzer->binDb;
    const auto regionsBefore = analyzer->bandLevels;
    analyzer->analyze (ring, 0.0);
    EXPECT_EQ (analyzer->binDb, before);
    EXPECT_EQ (analyzer->bandLevels, regionsBefore);
}

TEST (DisplayAnalyzer, FullScaleSineSettlesNearZeroDecibelsAtOneKilohertzAndNineHigherAtFour)
{
    constexpr double rate = 48000.0;
    TapRing ring;

    auto at1k = makeAnalyzer();
    fillRing (ring, sine (1000.0, rate));
    analyzeTimes (*at1k, ring, rate, 40);
    const float peak1k = peakNear (*at1k, 1000.0);
    EXPECT_NEAR (peak1k, 0.0f, 1.0f);

    // The loudest display bin is the one holding the tone.
    const auto loudest = std::max_element (at1k->binDb.begin(), at1k->binDb.end()) - at1k->binDb.begin();
    EXPECT_NEAR ((double) loudest, (double) binOf (1000.0), 1.0);

    // Far from the tone the Hann window's leakage is far down.
    EXPECT_LT (peakNear (*at1k, 100.0), -60.0f);

    auto at4k = makeAnalyzer();
    fillRing (ring, sine (4000.0, rate));
    analyzeTimes (*at4k, ring, rate, 40);
    const float peak4k = peakNear (*at4k, 4000.0);
    EXPECT_NEAR (peak4k - peak1k, 9.0f, 0.5f);

    // Half the amplitude reads 6 dB lower.
    auto halfScale = makeAnalyzer();
    fillRing (ring, sine (1000.0, rate, 0.5));
    analyzeTimes (*halfScale, ring, rate, 40);
    EXPECT_NEAR (peakNear (*halfScale, 1000.0) - peak1k, -6.02f, 0.1f);
}

TEST (DisplayAnalyzer, ReadsTheLatestSamplesOfTheRingOldestFirst)
{
    constexpr double rate = 48000.0;
    TapRing ring;
    // The 4096 samples before the write index are a 3 kHz tone, everything older a 200 Hz tone.
    const int writeIndex = 2000;
    for (int k = 0; k < TapRing::size; ++k)
    {
        const int age = TapRing::size - k; // 1 for the latest sample
        const float x = age <= DisplayAnalyzer::fftSize ? (float) std::sin (2.0 * pi * 3000.0 * k / rate)
                                                        : (float) std::sin (2.0 * pi * 200.0 * k / rate);
        ring.setSample ((writeIndex + k) & TapRing::mask, x);
    }
    ring.writeIndex.store (writeIndex);

    auto analyzer = makeAnalyzer();
    analyzeTimes (*analyzer, ring, rate, 40);
    EXPECT_GT (peakNear (*analyzer, 3000.0), 0.0f);
    EXPECT_LT (peakNear (*analyzer, 200.0), -60.0f);
}

TEST (DisplayAnalyzer, RisesFastAndFallsSlowly)
{
    constexpr double rate = 48000.0;
    TapRing ring;
    fillRing (ring, sine (1000.0, rate));

    // The settled level of a steady tone is the target every tick moves towards.
    auto settled = makeAnalyzer();
    analyzeTimes (*settled, ring, rate, 80);
    const int bin = binOf (1000.0);
    const double target = settled->binDb[(size_t) bin];

    auto analyzer = makeAnalyzer();
    analyzer->analyze (ring, rate);
    const double first = -120.0 + (target + 120.0) * 0.6;
    EXPECT_NEAR (analyzer->binDb[(size_t) bin], first, 1e-3);
    analyzer->analyze (ring, rate);
    const double second = first + (target - first) * 0.6;
    EXPECT_NEAR (analyzer->binDb[(size_t) bin], second, 1e-3);

    // Silence: every bin aims at -140 dB plus its tilt and moves 12 % of the way per tick.
    fillRing (ring, silence);
    auto before = analyzer->binDb;
    analyzer->analyze (ring, rate);
    for (int i : {0, 60, bin, 200, 239})
    {
        const double silentTarget = -140.0 + tiltDb (i);
        const double expected = before[(size_t) i] + (silentTarget - before[(size_t) i]) * 0.12;
        EXPECT_NEAR (analyzer->binDb[(size_t) i], expected, 1e-3) << "bin " << i;
    }
    EXPECT_NEAR (-140.0 + tiltDb (0), -165.0, 0.5);
    EXPECT_NEAR (-140.0 + tiltDb (239), -121.0, 0.5);
}

TEST (DisplayAnalyzer, ReadsTheLastTransformBinAloneAboveItsFrequency)
{
    // At 22.05 kHz every display bin above the frequency of transform bin 2047 reads that bin alone,
    // so after one tick they differ only by their tilt.
    constexpr double rate = 22050.0;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    TapRing ring;
    fillRing (ring, [&] (int) { return dist (rng); });

    auto analyzer = makeAnalyzer();
    analyzer->analyze (ring, rate);
    const double lastBinHz = 2047.0 * rate / 4096.0;
    std::vector<double> untilted;
    for (int i = 0; i < DisplayAnalyzer::numBins; ++i)
        if (DisplayAnalyzer::binLowHz (i) > lastBinHz)
            untilted.push_back ((analyzer->binDb[(size_t) i] + 120.0) / 0.6 - 120.0 - tiltDb (i));

    ASSERT_GE (untilted.size(), 20u);
    for (double level : untilted)
        EXPECT_NEAR (level, untilted.front(), 1e-3);
}

TEST (DisplayAnalyzer, RegionLevelsFollowTheLoudestBinOfEachRegion)
{
    constexpr double rate = 48000.0;
    TapRing ring;

    struct Case
    {
        double toneHz;
        int loudRegion;
    };
    for (const Case& c : {Case{60.0, 0}, Case{500.0, 1}, Case{5000.0, 2}})
    {
        auto analyzer = makeAnalyzer();
        fillRing (ring, sine (c.toneHz, rate));

        // Each tick moves each region half way up towards the linear level of its loudest bin, or 8 %
        // of the way down; regions are split at bin centres of 120 Hz and 2 kHz.
        auto regionPeaks = [&]
        {
            std::array<double, 3> peaks{};
            for (int i = 0; i < DisplayAnalyzer::numBins; ++i)
            {
                const double centre = DisplayAnalyzer::binCentreHz (i);
                const int region = centre < 120.0 ? 0 : centre < 2000.0 ? 1 : 2;
                const double level = analyzer->binDb[(size_t) i];
                const double linear = level > -100.0 ? std::pow (10.0, level / 20.0) : 0.0;
                peaks[(size_t) region] = std::max (peaks[(size_t) region], linear);
            }
            return peaks;
        };

        double toneLevel = 0.0;
        for (int tick = 0; tick < 60; ++tick)
        {
            if (tick == 30)
                fillRing (ring, silence);
            const auto before = analyzer->bandLevels;
            analyzer->analyze (ring, rate);
            const auto peaks = regionPeaks();
            for (size_t k = 0; k < 3; ++k)
            {
                const double factor = peaks[k] > before[k] ? 0.5 : 0.08;
                const double expected = before[k] + (peaks[k] - before[k]) * factor;
                ASSERT_NEAR (analyzer->bandLevels[k], expected, 1e-6 + 1e-4 * expected)
                    << c.toneHz << " Hz, tick " << tick << ", region " << k;
            }
            if (tick == 29)
            {
                // The tone's region carries its tilted level (a neighbouring bin that reads the same
                // transform bin may be tilted up to a dB higher); the other regions only leakage.
                toneLevel = std::pow (10.0, peakNear (*analyzer, c.toneHz) / 20.0);
                EXPECT_NEAR (analyzer->bandLevels[(size_t) c.loudRegion], toneLevel, 0.13 * toneLevel);
                for (size_t k = 0; k < 3; ++k)
                {
                    if ((int) k != c.loudRegion)
                    {
                        EXPECT_LT (analyzer->bandLevels[k], 0.05 * toneLevel)
                            << c.toneHz << " Hz, region " << k;
                    }
                }
            }
        }
        // Thirty ticks of silence later the bins are long below -100 dB; the region is on its slow way
        // down, not cut off.
        const double faded = analyzer->bandLevels[(size_t) c.loudRegion];
        EXPECT_LT (faded, 0.25 * toneLevel);
        EXPECT_GT (faded, 0.0);
    }
}

TEST (DisplayAnalyzer, AnalyzeAllocatesNothing)
{
    TapRing ring;
    fillRing (ring, sine (440.0, 44100.0));
    auto analyzer = makeAnalyzer();
    analyzer->analyze (ring, 44100.0);

    ScopedRealtimeCheck check;
    for (int t = 0; t < 5; ++t)
        analyzer->analyze (ring, 44100.0);
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.blockingCalls(), 0u);
}

TEST (DisplayAnalyzer, SaysWhenTheSpectrumMovedVisiblyAndGoesQuietInSilence)
{
    auto analyzer = makeAnalyzer();
    TapRing ring;
    fillRing (ring, sine (1000.0, 48000.0));
    EXPECT_TRUE (analyzer->analyze (ring, 48000.0)) << "a tone arriving moves it";

    // Silence: the levels fall away; once under the scale, nothing visible moves any more.
    fillRing (ring, [] (int) { return 0.0f; });
    int ticks = 0;
    while (analyzer->analyze (ring, 48000.0) && ticks < 1000)
        ++ticks;
    EXPECT_GT (ticks, 3) << "the fall is seen while it is above the scale's floor";
    EXPECT_LT (ticks, 1000);
    EXPECT_FALSE (analyzer->analyze (ring, 48000.0));

    // Once the region levels have died away too, it rests where endless silence would leave it, and
    // a block far under the floor does not wake it.
    while (!analyzer->isResting() && ticks < 1000)
    {
        EXPECT_FALSE (analyzer->analyze (ring, 48000.0));
        ++ticks;
    }
    ASSERT_TRUE (analyzer->isResting());
    for (int i = 0; i < DisplayAnalyzer::numBins; ++i)
        ASSERT_NEAR (analyzer->binDb[(size_t) i], -140.0 + tiltDb (i), 1e-3) << "bin " << i;
    EXPECT_EQ (analyzer->bandLevels, (std::array<float, 3> {}));
    fillRing (ring, sine (3000.0, 48000.0, 1.0e-8));
    EXPECT_FALSE (analyzer->analyze (ring, 48000.0));
    EXPECT_TRUE (analyzer->isResting());

    fillRing (ring, sine (250.0, 48000.0));
    EXPECT_TRUE (analyzer->analyze (ring, 48000.0));
    EXPECT_FALSE (analyzer->isResting());
    EXPECT_GT (analyzer->bandLevels[1], 0.0f);
}

// The half-size transform gives the magnitudes JUCE's own frequency-only transform gives, for noise,
// a tone between two bins and the extremes of the spectrum (a constant, and the highest frequency).
TEST (RealSpectrum, GivesTheMagnitudesOfJucesTransform)
{
    for (const int order : { 3, 12 })
    {
        const int size = 1 << order;
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const std::vector<std::function<float (int)>> signals {
            [&] (int) { return uniform (rng); },
            sine (1234.5, 48000.0, 0.7),
            [] (int) { return 0.25f; },
            [] (int k) { return k % 2 == 0 ? 0.5f : -0.5f; },
        };
        RealSpectrum spectrum (order);
        juce::dsp::FFT reference (order);
        for (size_t s = 0; s < signals.size(); ++s)
        {
            std::vector<float> block ((size_t) size), expected (2 * (size_t) size), got ((size_t) size / 2 + 1);
            for (int k = 0; k < size; ++k)
                block[(size_t) k] = expected[(size_t) k] = signals[s] (k);
            reference.performFrequencyOnlyForwardTransform (expected.data());
            spectrum.magnitudes (block.data(), got.data());
            const float largest = *std::max_element (expected.begin(), expected.begin() + size / 2 + 1);
            for (int k = 0; k <= size / 2; ++k)
                ASSERT_NEAR (got[(size_t) k], expected[(size_t) k], 2.0e-5f * largest)
                    << "order " << order << ", signal " << s << ", bin " << k;
        }
    }
}
