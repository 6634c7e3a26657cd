// The vector band engine and grit stage against their scalar references, on every instruction set
// this CPU can run.
#include "dsp/BandEngine.h"
#include "dsp/FirKernel.h"
#include "dsp/GritKernel.h"
#include "dsp/LevelMeterKernel.h"
#include "dsp/OutputStage.h"
#include "dsp/SimdTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
/** Runs body once per available target with the kernels restricted to it, then lifts the
    restriction. */
void forEachTarget (const std::function<void (const simd::Target&)>& body)
{
    const auto targets = simd::availableTargets();
    ASSERT_FALSE (targets.empty());
    for (const auto& target : targets)
    {
        SCOPED_TRACE ("target " + target.name);
        simd::restrictTo (target.bits);
        EXPECT_EQ (simd::currentTarget().name, target.name);
        body (target);
    }
    simd::restrictTo (0);
}

/** Eight bands with their settings, run by one of the two engines. */
struct Rig
{
    using Engine = void (*) (std::array<BandState, numBands>&, const std::array<BandValues, numBands>&,
                             double, double, float*, float*, int, std::array<float, numBands>&);

    explicit Rig (double sampleRate) : rate (sampleRate), smoothing (bandSmoothingFor (sampleRate))
    {
        for (auto& v : values)
            v = { 0.0f, 2.0f, 1000.0f, 0.0f, 0.707f, 0.0f, 0.0f };
        prepareBands (bands);
    }

    double rate;
    double smoothing;
    std::array<BandState, numBands> bands;
    std::array<BandValues, numBands> values;
    std::array<float, numBands> applied {};
};

constexpr int mixedTypes = -1; // every band another type and channel mode

struct Setting
{
    int type;        // a BandType, or mixedTypes
    int mode;        // 0 Stereo, 1 Mid, 2 Side; 3: one channel
    float dyn;       // dB
    std::vector<int> calls; // lengths of the engine calls, repeated
    unsigned bandsOn = 0xffu; // bit b: band b is on (band 3 still goes off in phase 1)
    bool moves = true;        // false: the bands stay in phase 0 throughout
    int poisonAt = -1;        // a sample where the input holds poison (left) and -poison (right)
    float poison = 0.0f;
};

/** Configures the eight bands for a setting; phase 0, 1, 2 moves them over the run: band 3 is
    switched off and on again (its fades), band 5 glides to another frequency, band 6 changes type. */
void configure (Rig& rig, const Setting& setting, int phase)
{
    const float freqs[] = { 40, 120, 330, 900, 2100, 4700, 9000, 15000 };
    const float qs[] = { 0.4f, 0.9f, 1.5f, 3.0f, 0.7f, 8.0f, 1.2f, 30.0f };
    for (size_t b = 0; b < numBands; ++b)
    {
        BandValues& a = rig.values[b];
        const int type = setting.type == mixedTypes ? (int) (b % 7) : setting.type;
        a.on = (setting.bandsOn >> b & 1u) != 0 && !(b == 3 && phase == 1) ? 1.0f : 0.0f;
        a.type = (float) (b == 6 && phase == 2 ? (type + 2) % 7 : type);
        a.freq = b == 5 && phase >= 1 ? freqs[b] * 0.37f : freqs[b];
        a.gain = b % 2 == 0 ? 6.0f : -4.5f;
        a.q = qs[b];
        a.dyn = setting.type == mixedTypes && b % 3 == 0 ? -setting.dyn : setting.dyn;
        const int mode = setting.mode == 3 ? 0 : setting.mode;
        a.ms = (float) (setting.type == mixedTypes ? (int) (b + (size_t) mode) % 3 : mode);
    }
}

/** Stereo noise with different content left and right whose level jumps by 18 dB every 50 ms, so
    the detectors keep the dynamics moving. */
std::vector<std::vector<float>> burstyNoise (double rate, int channels, int count)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-0.45f, 0.45f);
    std::vector<std::vector<float>> audio ((size_t) channels, std::vector<float> ((size_t) count));
    const int burst = (int) (rate * 0.05);
    for (int i = 0; i < count; ++i)
    {
        const float level = (i / burst) % 2 == 0 ? 0.125f : 1.0f;
        const float common = dist (rng);
        for (auto& channel : audio)
            channel[(size_t) i] = level * (0.6f * common + 0.4f * dist (rng));
    }
    return audio;
}

struct EngineRun
{
    std::vector<std::vector<float>> audio;
    std::vector<float> appliedDb; // every band's applied gain after every call
};

EngineRun runEngine (Rig::Engine engine, double rate, const Setting& setting)
{
    const int channels = setting.mode == 3 ? 1 : 2;
    const int count = (int) (rate * 0.2);
    Rig rig (rate);
    EngineRun run { burstyNoise (rate, channels, count), {} };
    if (setting.poisonAt >= 0)
    {
        run.audio[0][(size_t) setting.poisonAt] = setting.poison;
        if (channels == 2)
            run.audio[1][(size_t) setting.poisonAt] = -setting.poison;
    }
    float* left = run.audio[0].data();
    float* right = channels == 2 ? run.audio[1].data() : nullptr;
    size_t call = 0;
    for (int start = 0; start < count;)
    {
        configure (rig, setting, setting.moves ? start * 3 / count : 0);
        const int n = std::min (setting.calls[call++ % setting.calls.size()], count - start);
        engine (rig.bands, rig.values, rate, rig.smoothing, left + start, right != nullptr ? right + start : nullptr,
                n, rig.applied);
        for (const auto& gain : rig.applied)
            run.appliedDb.push_back (gain);
        start += n;
    }
    return run;
}

/** Returns sqrt (sum (a - b)^2 / sum b^2). */
double relativeRms (const std::vector<float>& a, const std::vector<float>& reference)
{
    double error = 0.0, energy = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        const double d = (double) a[i] - (double) reference[i];
        error += d * d;
        energy += (double) reference[i] * reference[i];
    }
    return std::sqrt (error / energy);
}

struct EngineCase
{
    int type;
    double rate;
};

std::string caseName (const testing::TestParamInfo<EngineCase>& info)
{
    const char* names[] = { "HighPass", "LowShelf", "Bell", "Notch", "Vowel", "HighShelf", "LowPass" };
    const std::string type = info.param.type == mixedTypes ? "Mixed" : names[info.param.type];
    return type + "_" + std::to_string ((int) info.param.rate);
}

class VectorBandEngine : public testing::TestWithParam<EngineCase>
{
};

TEST_P (VectorBandEngine, MatchesTheReferenceOnEveryTarget)
{
    const int type = GetParam().type;
    const double rate = GetParam().rate;
    // Long calls run whole sub-blocks as a wavefront (up to 16 at once) and the rest one by one.
    const std::vector<std::vector<int>> callPatterns { { 32 }, { 1, 31, 7 }, { 13, 32, 6, 32 }, { 512, 97, 1024, 64 } };
    for (const int mode : { 0, 1, 2, 3 })
        for (const float dyn : { 0.0f, -6.0f, 9.0f })
            for (const auto& calls : callPatterns)
            {
                const Setting setting { type, mode, dyn, calls };
                SCOPED_TRACE ("mode " + std::to_string (mode) + ", dyn " + std::to_string (dyn) + ", first call "
                              + std::to_string (calls[0]));
                const EngineRun reference = runEngine (processBandSubBlockReference, rate, setting);
                forEachTarget (
                    [&] (const simd::Target&)
                    {
                        const EngineRun fast = runEngine (processBandSubBlock, rate, setting);
                        for (size_t c = 0; c < reference.audio.size(); ++c)
                            EXPECT_LE (relativeRms (fast.audio[c], reference.audio[c]), 1.0e-6) << "channel " << c;
                        double worstGain = 0.0;
                        for (size_t i = 0; i < reference.appliedDb.size(); ++i)
                            worstGain = std::max (worstGain, (double) std::abs (fast.appliedDb[i] - reference.appliedDb[i]));
                        EXPECT_LE (worstGain, 1.0e-4) << "applied gain in dB";
                    });
            }
}

std::vector<EngineCase> engineCases()
{
    std::vector<EngineCase> cases;
    for (const int type : { (int) bandHighPass, (int) bandLowShelf, (int) bandBell, (int) bandNotch, (int) bandVowel,
                            (int) bandHighShelf, (int) bandLowPass, mixedTypes })
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            cases.push_back ({ type, rate });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (TypesAndRates, VectorBandEngine, testing::ValuesIn (engineCases()), caseName);

/** Expects a run of the vector engine to match the reference run within the rounding of double arithmetic. */
void expectMatch (const EngineRun& fast, const EngineRun& reference)
{
    for (size_t c = 0; c < reference.audio.size(); ++c)
        EXPECT_LE (relativeRms (fast.audio[c], reference.audio[c]), 1.0e-6) << "channel " << c;
    double worstGain = 0.0;
    for (size_t i = 0; i < reference.appliedDb.size(); ++i)
        worstGain = std::max (worstGain, (double) std::abs (fast.appliedDb[i] - reference.appliedDb[i]));
    EXPECT_LE (worstGain, 1.0e-4) << "applied gain in dB";
}

// The kernels take only the bands that work, in as few lanes as hold them: one band alone, a few
// with gaps between them, and most of them, static and dynamic.
TEST (VectorBandEngine, MatchesTheReferenceWithSomeBandsOn)
{
    const double rate = 48000.0;
    for (const unsigned bandsOn : { 0x01u, 0x20u, 0x06u, 0x89u, 0x5eu, 0xf7u })
        for (const int type : { (int) bandBell, (int) bandVowel, (int) bandLowShelf, mixedTypes })
            for (const int mode : { 0, 1, 2, 3 })
                for (const float dyn : { 0.0f, -6.0f })
                {
                    const Setting setting { type, mode, dyn, { 512, 97, 1024, 64 }, bandsOn };
                    SCOPED_TRACE ("bands " + std::to_string (bandsOn) + ", type " + std::to_string (type) + ", mode "
                                  + std::to_string (mode) + ", dyn " + std::to_string (dyn));
                    const EngineRun reference = runEngine (processBandSubBlockReference, rate, setting);
                    forEachTarget ([&] (const simd::Target&)
                                   { expectMatch (runEngine (processBandSubBlock, rate, setting), reference); });
                }
}

// A non-finite input sample spoils the sub-block it falls in, in every band after it; each band
// restarts its sections and detector from silence after it and keeps its envelopes, on every target
// as in the reference.
TEST (VectorBandEngine, RecoversFromNonFiniteInputLikeTheReference)
{
    const double rate = 48000.0;
    const int poisonAt = 4800 + 17; // well after the fades, inside a run of dynamic sub-blocks
    const size_t clean = (size_t) (poisonAt / bandSubBlockSize + 1) * bandSubBlockSize;
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        for (const int type : { (int) bandBell, (int) bandLowShelf, (int) bandVowel, (int) bandHighShelf, mixedTypes })
            for (const int mode : { 0, 1, 2, 3 })
            {
                Setting setting { type, mode, -6.0f, { 512 } };
                setting.moves = false;
                setting.poisonAt = poisonAt;
                setting.poison = poison;
                SCOPED_TRACE ("poison " + std::to_string (poison) + ", type " + std::to_string (type) + ", mode "
                              + std::to_string (mode));
                const EngineRun reference = runEngine (processBandSubBlockReference, rate, setting);
                forEachTarget (
                    [&] (const simd::Target&)
                    {
                        const EngineRun fast = runEngine (processBandSubBlock, rate, setting);
                        for (size_t c = 0; c < reference.audio.size(); ++c)
                        {
                            SCOPED_TRACE ("channel " + std::to_string (c));
                            const auto& expected = reference.audio[c];
                            const auto& actual = fast.audio[c];
                            double error = 0.0, energy = 0.0;
                            size_t spoiled = 0;
                            for (size_t i = 0; i < expected.size(); ++i)
                            {
                                ASSERT_EQ (std::isfinite (actual[i]), std::isfinite (expected[i])) << "sample " << i;
                                if (!std::isfinite (expected[i]))
                                {
                                    ++spoiled;
                                    ASSERT_LT (i, clean) << "still spoiled after the poisoned sub-block";
                                    continue;
                                }
                                error += ((double) actual[i] - expected[i]) * ((double) actual[i] - expected[i]);
                                energy += (double) expected[i] * expected[i];
                            }
                            EXPECT_GT (spoiled, 0u);
                            EXPECT_LE (std::sqrt (error / energy), 1.0e-6);
                        }
                        double worstGain = 0.0;
                        for (size_t i = 0; i < reference.appliedDb.size(); ++i)
                        {
                            ASSERT_TRUE (std::isfinite (fast.appliedDb[i]));
                            worstGain = std::max (worstGain, (double) std::abs (fast.appliedDb[i] - reference.appliedDb[i]));
                        }
                        EXPECT_LE (worstGain, 1.0e-4) << "applied gain in dB";
                    });
            }
}

TEST (VectorBandEngine, KernelsAreVectorCodeExceptOnTheScalarFallback)
{
    forEachTarget ([] (const simd::Target& target)
                   { EXPECT_EQ (bandKernelIsVectorised(), target.name != "SCALAR"); });
}

// A different run of sub-blocks must still give a different result: the comparison above would
// also pass if both engines ignored the split.
TEST (VectorBandEngine, SubBlockSplitStillMatters)
{
    const EngineRun whole = runEngine (processBandSubBlock, 48000.0, { bandBell, 0, -6.0f, { 32 } });
    const EngineRun split = runEngine (processBandSubBlock, 48000.0, { bandBell, 0, -6.0f, { 7 } });
    EXPECT_GT (relativeRms (split.audio[0], whole.audio[0]), 1.0e-4);
}

TEST (VectorGrit, TanhIsWithinAMillionthOfStdTanh)
{
    std::vector<float> input;
    for (double x = -20.0; x <= 20.0; x += 0.00037)
        input.push_back ((float) x);
    for (const float special : { 0.0f, -0.0f, 1.0e-30f, -1.0e-7f, 3.0e-4f, 88.0f, -1.0e4f, 3.4e38f })
        input.push_back (special);
    // An odd count leaves a remainder after the whole vectors.
    if (input.size() % 2 == 0)
        input.push_back (0.5f);

    forEachTarget (
        [&] (const simd::Target&)
        {
            std::vector<float> output (input.size());
            vectorTanh (input.data(), output.data(), (int) input.size());
            double worst = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
                worst = std::max (worst, std::abs ((double) output[i] - std::tanh ((double) input[i])));
            EXPECT_LE (worst, 1.0e-6);
        });
}

TEST (VectorGrit, OversampledCurveMatchesTheFormulaWithStdTanh)
{
    // Samples from silence to far beyond full scale, with steady grits (one shared normaliser) and
    // a grit that moves from sample to sample (the normaliser per sample), below its threshold too.
    std::vector<float> input;
    for (double x = -6.0; x <= 6.0; x += 0.0013)
        input.push_back ((float) x);
    input.push_back (1.0e-30f);
    input.push_back (-3.0e4f);
    for (const float steady : { 0.0f, 0.00005f, 0.02f, 0.3f, 1.0f, -1.0f })
    {
        SCOPED_TRACE (steady < 0.0f ? std::string ("moving grit") : "grit " + std::to_string (steady));
        std::vector<float> grit (input.size());
        for (size_t i = 0; i < grit.size(); ++i)
            grit[i] = steady >= 0.0f ? steady : (float) ((i * 7919) % 1000) / 999.0f;
        const float normaliser = steady > 0.0001f ? (float) (1.0 / std::tanh (steady * 15.0 + 1.0)) : 0.0f;

        std::vector<double> expected (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double g = grit[i], x = input[i], drive = g * 15.0 + 1.0;
            expected[i] = g > 0.0001 ? x + (std::tanh (x * drive) / std::tanh (drive) - x) * g : x;
        }
        forEachTarget (
            [&] (const simd::Target&)
            {
                const auto worstError = [&] (const std::vector<float>& output)
                {
                    double worst = 0.0;
                    for (size_t i = 0; i < output.size(); ++i)
                        worst = std::max (worst, std::abs (output[i] - expected[i]) / std::max (1.0, std::abs (expected[i])));
                    return worst;
                };
                auto output = input;
                applyGrit (output.data(), grit.data(), normaliser, (int) output.size());
                EXPECT_LE (worstError (output), 1.0e-6);
                if (steady > 0.0001f)
                {
                    output = input;
                    applyGritSteady (output.data(), steady, normaliser, (int) output.size());
                    // The steady curve's cheaper tanh is within 2.2e-6, times grit and normaliser.
                    EXPECT_LE (worstError (output), 3.0e-6) << "steady";
                }
            });
    }
}

// Each column of the rows is its own signal, filtered by the definition, wherever the output rows
// are sent: contiguous, every other row of a buffer twice as long (an upsampler's output), or
// even and odd rows to two buffers (a downsampler's phases).
TEST (VectorFir, RowFiltersMatchTheirDefinitions)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // Row counts that leave remainders after groups of four vectors on every width.
    for (const int numRows : { 1, 3, 4, 5, 9 })
        for (const int numTaps : { 4, 7, 28 })
            for (const int layout : { 0, 1, 2 })
            {
                SCOPED_TRACE (std::to_string (numTaps) + " taps, " + std::to_string (numRows) + " rows, layout "
                              + std::to_string (layout));
                std::vector<float> taps ((size_t) numTaps), otherTaps ((size_t) numTaps);
                for (int i = 0; i < (numTaps + 1) / 2; ++i)
                    taps[(size_t) i] = taps[(size_t) (numTaps - 1 - i)] = dist (rng);
                for (auto& t : otherTaps)
                    t = dist (rng);
                const auto rowsOf = [&] (int n)
                {
                    std::vector<float> v ((size_t) (n * firRowWidth));
                    for (auto& x : v)
                        x = dist (rng);
                    return v;
                };
                const auto a = rowsOf (numTaps - 1 + numRows), b = rowsOf (numTaps - 1 + numRows), addend = rowsOf (numRows);
                const float* a0 = a.data() + (numTaps - 1) * firRowWidth;
                const float* b0 = b.data() + (numTaps - 1) * firRowWidth;
                const auto sum = [&] (const float* x0, const std::vector<float>& t, int r, int c)
                {
                    double s = 0.0;
                    for (int i = 0; i < numTaps; ++i)
                        s += (double) t[(size_t) i] * x0[(r - i) * firRowWidth + c];
                    return s;
                };

                forEachTarget (
                    [&] (const simd::Target&)
                    {
                        for (int kernel = 0; kernel < 4; ++kernel)
                        {
                            SCOPED_TRACE (kernel);
                            std::vector<float> first ((size_t) (2 * numRows + 2) * firRowWidth, 7.0f), second = first;
                            RowDestination out {};
                            if (layout == 0)
                                out = { first.data(), first.data() + firRowWidth, 2 };
                            else if (layout == 1)
                                out = { first.data(), first.data() + 2 * firRowWidth, 4 };
                            else
                                out = { first.data(), second.data(), 1 };
                            const auto place = [&] (int r) -> float*
                            { return ((r & 1) != 0 ? out.odd : out.even) + (r >> 1) * out.step * firRowWidth; };
                            if (kernel == 0)
                                runRowFir (a0, taps.data(), numTaps, 0.5f, out, numRows);
                            else if (kernel == 1)
                                runRowFirSymmetric (a0, taps.data(), numTaps, 0.5f, nullptr, out, numRows);
                            else if (kernel == 2)
                                runRowFirSymmetric (a0, taps.data(), numTaps, 0.5f, addend.data(), out, numRows);
                            else
                                runRowFirPair (a0, taps.data(), b0, otherTaps.data(), numTaps, 0.5f, out, numRows);
                            for (int r = 0; r < numRows; ++r)
                                for (int c = 0; c < firRowWidth; ++c)
                                {
                                    double expected = 0.5 * sum (a0, taps, r, c);
                                    if (kernel == 2)
                                        expected += 0.5 * addend[(size_t) (r * firRowWidth + c)];
                                    if (kernel == 3)
                                        expected += 0.5 * sum (b0, otherTaps, r, c);
                                    ASSERT_NEAR (place (r)[c], expected, 1.0e-5) << "row " << r << " column " << c;
                                }
                            // Nothing else written: the rows between the placed ones keep their value.
                            if (layout == 1)
                                for (int r = 0; r < numRows; ++r)
                                    ASSERT_EQ (first[(size_t) ((2 * r + 1) * firRowWidth)], 7.0f) << r;
                        }
                    });
            }
}

// Segments to rows and back: sixteen whole segments (in blocks of sixteen rows and the rest) or
// fewer, on every target.
TEST (VectorFir, RowsHoldTheSegmentsColumnByColumn)
{
    for (const int numSegments : { 16, 5 })
        for (const int numRows : { 1, 16, 35 })
        {
            SCOPED_TRACE (std::to_string (numSegments) + " segments of " + std::to_string (numRows));
            std::vector<float> input ((size_t) (numSegments * numRows));
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = (float) i;
            forEachTarget (
                [&] (const simd::Target&)
                {
                    std::vector<float> rows ((size_t) (numRows * firRowWidth), -1.0f), back (input.size(), -1.0f);
                    rowsFromSegments (input.data(), numRows, numSegments, rows.data());
                    for (int r = 0; r < numRows; ++r)
                        for (int l = 0; l < numSegments; ++l)
                            ASSERT_EQ (rows[(size_t) (r * firRowWidth + l)], input[(size_t) (l * numRows + r)]) << r << " " << l;
                    segmentsFromRows (rows.data(), numRows, numSegments, back.data());
                    EXPECT_EQ (back, input);
                });
        }
}

struct GritCase
{
    const char* name;
    float gritFrom, gritTo; // fractions; a ramp when they differ
    float mixFrom, mixTo;
    float gainFrom, gainTo;
};

TEST (VectorGrit, OutputStageMatchesTheReference)
{
    const GritCase cases[] = {
        { "grit off", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { "grit below its threshold", 0.00005f, 0.00005f, 1.0f, 1.0f, 1.0f, 1.0f },
        { "grit 50, mix 50", 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f },
        { "grit 100, gain +6 dB", 1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f },
        { "grit rising from 0", 0.0f, 0.8f, 1.0f, 0.3f, 1.0f, 0.5f },
        { "grit falling to 0", 0.9f, 0.0f, 0.2f, 1.0f, 0.7f, 1.4f },
    };
    const double rate = 44100.0;
    for (const auto& c : cases)
        for (const int channels : { 1, 2 })
            for (const int block : { 1, 63, 64, 65, 512 })
            {
                SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (channels) + " channels, blocks of "
                              + std::to_string (block));
                const int count = 4096;
                const auto dry = burstyNoise (rate, channels, count);
                // Samples beyond full scale too, where the curve saturates.
                auto wet = dry;
                for (auto& channel : wet)
                    for (auto& s : channel)
                        s *= 3.0f;

                const auto run = [&] (auto stage)
                {
                    OutputSmoothers smoothers;
                    smoothers.prepare (rate, c.gritFrom, c.mixFrom, c.gainFrom);
                    smoothers.setTargets (c.gritTo, c.mixTo, c.gainTo);
                    auto out = wet;
                    for (int start = 0; start < count; start += block)
                    {
                        const int n = std::min (block, count - start);
                        stage (smoothers, out[0].data() + start, channels == 2 ? out[1].data() + start : nullptr,
                               dry[0].data() + start, channels == 2 ? dry[1].data() + start : nullptr, n);
                    }
                    return out;
                };
                const auto reference = run (processOutputStageReference);
                forEachTarget (
                    [&] (const simd::Target&)
                    {
                        const auto vector = run (processOutputStage);
                        double worst = 0.0;
                        for (size_t ch = 0; ch < reference.size(); ++ch)
                            for (size_t i = 0; i < reference[ch].size(); ++i)
                                worst = std::max (worst, (double) std::abs (vector[ch][i] - reference[ch][i]));
                        EXPECT_LE (worst, 1.0e-6);
                    });
            }
}
} // namespace

// The meters on every instruction set: the same levels to the bit, and JUCE's within float
// rounding, including lengths that leave samples after the last whole vector.
TEST (VectorMeters, LevelsAreTheSameOnEveryTarget)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    for (const int length : { 1, 7, 8, 13, 100, 512, 1031 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (length) + " samples, " + std::to_string (channels) + " channels");
            juce::AudioBuffer<float> buffer (channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, sample (random) * (c == 0 ? 0.5f : 0.9f));
            const float* right = channels == 2 ? buffer.getReadPointer (1) : nullptr;

            std::vector<BlockLevels> results;
            forEachTarget ([&] (const simd::Target&)
                           { results.push_back (measureBlockLevels (buffer.getReadPointer (0), right, length)); });
            ASSERT_FALSE (results.empty());
            for (const BlockLevels& levels : results)
            {
                EXPECT_EQ (levels.rms, results[0].rms);
                EXPECT_EQ (levels.peakLeft, results[0].peakLeft);
                EXPECT_EQ (levels.peakRight, results[0].peakRight);
            }
            EXPECT_FLOAT_EQ (results[0].rms, buffer.getRMSLevel (0, 0, length));
            EXPECT_EQ (results[0].peakLeft, buffer.getMagnitude (0, 0, length));
            EXPECT_EQ (results[0].peakRight, channels == 2 ? buffer.getMagnitude (1, 0, length) : 0.0f);
        }
}
