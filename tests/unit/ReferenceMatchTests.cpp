#include "assist/ReferenceMatch.h"
#include "assist/SpectrumHarvester.h"
#include "dsp/BandFilterDesign.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

using assist::AssistSnapshot;
using assist::FitResult;

namespace
{
/** One band of an equaliser setup applied to test audio. */
struct Eq
{
    int type;
    double hz, gainDb, q;
};

using EqSetup = std::vector<Eq>;

/** Summed magnitude response in dB of a setup at rate. */
double setupDb (const EqSetup& setup, double rate, double hz)
{
    double db = 0.0;
    for (const auto& e : setup)
        db += cascadeMagnitudeDb (designBandFilter (e.type, rate, e.hz, e.gainDb, e.q), rate, hz);
    return db;
}

/** Runs samples through the setup's sections (direct form I, double precision). */
void applySetup (const EqSetup& setup, double rate, std::vector<float>& samples)
{
    for (const auto& e : setup)
    {
        const auto cascade = designBandFilter (e.type, rate, e.hz, e.gainDb, e.q);
        for (int s = 0; s < cascade.numStages; ++s)
        {
            const auto& c = cascade.stages[(size_t) s];
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& v : samples)
            {
                const double x = v;
                const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                v = (float) y;
            }
        }
    }
}

/** A music-like bed: noise with more low end and less top than white noise. */
const EqSetup musicTilt{{bandLowShelf, 250.0, 9.0, 0.6}, {bandHighShelf, 3000.0, -9.0, 0.6}};

/** Channels of noise with the music tilt and then `colour`, at a peak level of about `level`. */
std::vector<std::vector<float>> makeAudio (double rate, int channels, double seconds, const EqSetup& colour,
                                           unsigned seed, float level = 0.1f)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> normal (0.0f, 1.0f);
    std::vector<std::vector<float>> audio ((size_t) channels, std::vector<float> ((size_t) (rate * seconds)));
    for (auto& channel : audio)
    {
        for (auto& v : channel)
            v = level * normal (rng);
        applySetup (musicTilt, rate, channel);
        applySetup (colour, rate, channel);
    }
    return audio;
}

AssistSnapshot harvest (const std::vector<std::vector<float>>& audio, double rate, float gain = 1.0f)
{
    auto harvester = std::make_unique<assist::SpectrumHarvester>();
    harvester->reset (rate);
    std::vector<std::vector<float>> scaled = audio;
    for (auto& channel : scaled)
        for (auto& v : channel)
            v *= gain;
    harvester->push (scaled[0].data(), scaled.size() > 1 ? scaled[1].data() : nullptr, (int) scaled[0].size());
    return harvester->snapshot();
}

/** Summed response in dB of the bands a fit switches on, at rate. */
double fitDb (const FitResult& fit, double rate, double hz)
{
    std::map<int, std::map<juce::String, float>> bands;
    for (const auto& p : fit.params)
        bands[p.id.substring (1).getIntValue()][p.id.fromFirstOccurrenceOf ("_", false, false)] = p.value;
    double db = 0.0;
    for (auto& [index, v] : bands)
        if (v["on"] > 0.5f)
            db += cascadeMagnitudeDb (designBandFilter ((int) v["type"], rate, v["freq"], v["gain"], v["q"]), rate, hz);
    return db;
}

/** Largest deviation (dB) of the fitted response from `wanted` over 40 Hz - 16 kHz, after removing
    the mean difference (the match aligns levels, so a constant offset is no error). */
double worstError (const FitResult& fit, double rate, const std::function<double (double)>& wanted)
{
    std::vector<double> errors;
    for (double hz = 40.0; hz <= 16000.0; hz *= std::pow (2.0, 1.0 / 12.0))
        errors.push_back (fitDb (fit, rate, hz) - wanted (hz));
    double mean = 0.0;
    for (double e : errors)
        mean += e / (double) errors.size();
    double worst = 0.0;
    for (double e : errors)
        worst = std::max (worst, std::abs (e - mean));
    return worst;
}

/** The setup the known-answer reference is made with: two shelves and three bells. */
const EqSetup knownSetup{{bandLowShelf, 110.0, -4.0, 0.7},
                       {bandBell, 300.0, 4.5, 1.2},
                       {bandBell, 1400.0, -5.0, 1.4},
                       {bandBell, 4000.0, 3.5, 1.8},
                       {bandHighShelf, 9000.0, 3.0, 0.7}};

/** Every write of a match stays inside the parameter ranges, names no dynamics or channel mode,
    and switches its bands on. */
void expectWellFormed (const FitResult& fit)
{
    for (const auto& p : fit.params)
    {
        const auto suffix = p.id.fromFirstOccurrenceOf ("_", false, false);
        EXPECT_TRUE (suffix == "on" || suffix == "type" || suffix == "freq" || suffix == "gain" || suffix == "q")
            << p.id;
        if (suffix == "freq")
        {
            EXPECT_TRUE (p.value >= 20.0f && p.value <= 20000.0f) << p.id << " " << p.value;
        }
        if (suffix == "gain")
        {
            EXPECT_TRUE (std::abs (p.value) <= 24.0f) << p.id << " " << p.value;
        }
        if (suffix == "q")
        {
            EXPECT_TRUE (p.value >= 0.05f && p.value <= 40.0f) << p.id << " " << p.value;
        }
        if (suffix == "on")
        {
            EXPECT_EQ (p.value, 1.0f);
        }
    }
    EXPECT_EQ (fit.dynamicCount, 0);
    EXPECT_LE (fit.moveCount, 8);
}
} // namespace

TEST (ReferenceMatch, RecoversAKnownSetupOfTwoShelvesAndThreeBellsWithin1Db)
{
    constexpr double rate = 44100.0;
    const auto track = makeAudio (rate, 2, 6.0, {}, 11);
    auto reference = track;
    for (auto& channel : reference)
        applySetup (knownSetup, rate, channel);

    const auto match = assist::matchToReference (harvest (track, rate), harvest (reference, rate), 2);
    ASSERT_TRUE (match.fit.ok) << match.fit.message;
    expectWellFormed (match.fit);
    EXPECT_GE (match.fit.moveCount, 3);
    EXPECT_LE (worstError (match.fit, rate, [&] (double hz) { return setupDb (knownSetup, rate, hz); }), 1.0);
    EXPECT_GT (match.distanceBefore, 2.0);
    EXPECT_LT (match.predictedDistanceAfter, 0.25 * match.distanceBefore);
    EXPECT_EQ (assist::referenceMatchStatus (match.fit),
               "Matched to reference: " + juce::String (match.fit.moveCount) + " moves");
}

TEST (ReferenceMatch, AReference12DbQuieterAsksForTheSameBands)
{
    constexpr double rate = 44100.0;
    const auto track = makeAudio (rate, 2, 4.0, {}, 12);
    auto reference = track;
    for (auto& channel : reference)
        applySetup (knownSetup, rate, channel);

    const auto trackSnapshot = harvest (track, rate);
    const auto loud = assist::computeReferenceMatch (trackSnapshot, harvest (reference, rate), 1);
    const auto quiet =
        assist::computeReferenceMatch (trackSnapshot, harvest (reference, rate, std::pow (10.0f, -12.0f / 20.0f)), 1);
    ASSERT_TRUE (loud.ok && quiet.ok);
    ASSERT_GT (loud.moveCount, 0);
    ASSERT_EQ (loud.params.size(), quiet.params.size());
    for (size_t i = 0; i < loud.params.size(); ++i)
    {
        EXPECT_EQ (loud.params[i].id, quiet.params[i].id);
        EXPECT_NEAR (loud.params[i].value, quiet.params[i].value, 1e-3 * std::max (1.0f, std::abs (loud.params[i].value)))
            << loud.params[i].id;
    }
}

TEST (ReferenceMatch, AReferenceEqualToTheTrackGivesNoBandsAndSaysSo)
{
    constexpr double rate = 48000.0;
    const auto snapshot = harvest (makeAudio (rate, 2, 3.0, knownSetup, 13), rate);
    for (int strength : {0, 1, 2})
    {
        const auto match = assist::matchToReference (snapshot, snapshot, strength);
        ASSERT_TRUE (match.fit.ok);
        EXPECT_EQ (match.fit.moveCount, 0);
        EXPECT_TRUE (match.fit.params.empty());
        EXPECT_NEAR (match.distanceBefore, 0.0, 1e-9);
        EXPECT_EQ (assist::referenceMatchStatus (match.fit), juce::String::fromUTF8 ("Already matches the reference \xc2\xb7 no moves"));
    }
}

TEST (ReferenceMatch, SilentOrTooShortReferencesAndTooShortTracksAreRefused)
{
    constexpr double rate = 44100.0;
    const auto track = harvest (makeAudio (rate, 1, 3.0, {}, 14), rate);

    struct Case
    {
        const char* what;
        AssistSnapshot reference;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"silent", harvest ({std::vector<float> ((size_t) (rate * 3.0), 0.0f)}, rate), false},
        {"1.9 s", harvest (makeAudio (rate, 1, 1.9, {}, 15), rate), false},
        {"2.0 s", harvest (makeAudio (rate, 1, 2.0, {}, 15), rate), true},
        {"2.0 s at 48 kHz", harvest (makeAudio (48000.0, 1, 2.0, {}, 15), 48000.0), true},
        {"1.95 s at 48 kHz", harvest (makeAudio (48000.0, 1, 1.95, {}, 15), 48000.0), false},
    };
    for (const auto& c : cases)
    {
        const auto fit = assist::computeReferenceMatch (track, c.reference, 1);
        EXPECT_EQ (fit.ok, c.accepted) << c.what;
        EXPECT_EQ (fit.message, c.accepted ? juce::String() : juce::String (assist::referenceTooShortMessage)) << c.what;
        if (!c.accepted)
        {
            EXPECT_TRUE (fit.params.empty()) << c.what;
        }
    }

    AssistSnapshot shortTrack = track;
    shortTrack.frameCount = 19;
    const auto refused = assist::computeReferenceMatch (shortTrack, track, 1);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.message, assist::notEnoughAudioMessage);
}

TEST (ReferenceMatch, MatchesAcrossSampleRatesAndChannelCounts)
{
    struct Case
    {
        double trackRate;
        int trackChannels;
        double referenceRate;
        int referenceChannels;
    };
    for (const auto& c : {Case{44100.0, 2, 48000.0, 2}, Case{48000.0, 2, 44100.0, 1}, Case{44100.0, 1, 44100.0, 2},
                          Case{48000.0, 1, 96000.0, 1}})
    {
        SCOPED_TRACE (juce::String (c.trackRate) + " Hz x" + juce::String (c.trackChannels) + " against " +
                      juce::String (c.referenceRate) + " Hz x" + juce::String (c.referenceChannels));
        // Different noise in the two files: only their long-term spectra are alike.
        const auto track = harvest (makeAudio (c.trackRate, c.trackChannels, 6.0, {}, 21), c.trackRate);
        const auto reference =
            harvest (makeAudio (c.referenceRate, c.referenceChannels, 6.0, knownSetup, 22), c.referenceRate);

        const auto match = assist::matchToReference (track, reference, 2);
        ASSERT_TRUE (match.fit.ok);
        expectWellFormed (match.fit);
        EXPECT_LE (worstError (match.fit, c.trackRate, [&] (double hz) { return setupDb (knownSetup, c.trackRate, hz); }),
                   1.5);
        EXPECT_LT (match.predictedDistanceAfter, 0.3 * match.distanceBefore);
    }
}

TEST (ReferenceMatch, StrengthsMakeUpHalfThreeQuartersAndAllOfTheDifference)
{
    constexpr double rate = 44100.0;
    const auto track = makeAudio (rate, 2, 4.0, {}, 31);
    auto reference = track;
    for (auto& channel : reference)
        applySetup (knownSetup, rate, channel);
    const auto t = harvest (track, rate);
    const auto r = harvest (reference, rate);

    const auto deep = assist::matchToReference (t, r, 2);
    for (const auto& [strength, share] : {std::pair{0, 0.5}, std::pair{1, 0.75}})
    {
        const auto m = assist::matchToReference (t, r, strength);
        ASSERT_TRUE (m.fit.ok);
        for (int i = 0; i < assist::numCurvePoints; ++i)
            EXPECT_NEAR (m.target[(size_t) i], share * deep.target[(size_t) i], 1e-9);
        EXPECT_LE (worstError (m.fit, rate, [&] (double hz) { return share * setupDb (knownSetup, rate, hz); }), 1.0)
            << "strength " << strength;
    }
}

TEST (ReferenceMatch, CountsOnlyWhereBothHaveContent)
{
    constexpr double rate = 44100.0;
    // Eight high-passes at 45 Hz: about -33 dB at 40 Hz, -63 dB at 30 Hz.
    const EqSetup nothingBelow40Hz (8, Eq{bandHighPass, 45.0, 0.0, 0.7});
    const auto full = harvest (makeAudio (rate, 2, 4.0, {}, 41), rate);
    const auto empty = harvest (makeAudio (rate, 2, 4.0, nothingBelow40Hz, 42), rate);

    // Neither a track without low end asks for a boost of what it does not have (+12 dB, were the
    // difference counted there), nor a reference without it for one of what the track has. The
    // transform's bins are 10.8 Hz apart, so the content seems to fade out over 25-40 Hz; a boost
    // from 40 Hz up may reach a little under it.
    for (const auto& [track, reference] : {std::pair{&empty, &full}, std::pair{&full, &empty}})
    {
        const auto match = assist::matchToReference (*track, *reference, 2);
        ASSERT_TRUE (match.fit.ok);
        expectWellFormed (match.fit);
        EXPECT_LT (fitDb (match.fit, rate, 20.0), 2.0);
        EXPECT_LT (fitDb (match.fit, rate, 25.0), 4.0);
        EXPECT_LT (match.weight[0], 0.01);
        // Above the cut-off the two are the same material.
        EXPECT_LT (match.predictedDistanceAfter, match.distanceBefore);
    }
}
