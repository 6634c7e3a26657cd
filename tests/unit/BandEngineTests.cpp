/*
 * Unit tests for the per-band processing. Each test builds one or more BandRig objects, which hold
 * eight band states, their packed setting values and the per-band applied gain. Tests set bands
 * from BandSetup records and push tone or noise buffers through processBandSubBlock in 32-sample
 * pieces. They then compare outputs, band state fields or measured amplitudes against expectations
 * recomputed in the test: glide steps, fade ramps, envelope steps, detector responses and direct
 * biquad evaluation through referenceCascade. A rig keeps its state between process calls, so the
 * order of set and process calls in each test is the scenario being checked.
 */
#include "dsp/BandEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Double-precision pi, used for tone phases, for the correlation in amplitudeAt and for the
// analytic detector response.
constexpr double pi = 3.141592653589793;

/** The settings of one band as the host would hold them. */
struct BandSetup
{
    // Stored as an int but packed into the float values array by BandRig::set, like every other
    // field.
    int type = bandBell;
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 0.707f;
    // Dynamic amount in dB; the tests expect a magnitude of 0.05 or less to leave the band static.
    float dyn = 0.0f;
    // Channel mode as the tests use it: 0 is stereo, 1 filters the mid signal and 2 filters the
    // side signal.
    int ms = 0;
    // When false, the band fades out and is then skipped; when true again, it fades back in.
    bool on = true;
};

/** Eight bands with their settings, driven in 32-sample sub-blocks like the processor does. */
class BandRig
{
public:
    // Smoothing is derived once from the rate; it is a public field so a test can override it
    // before processing.
    explicit BandRig (double sampleRate) : rate (sampleRate), smoothing (bandSmoothingFor (sampleRate))
    {
        // Every band starts switched off (first field 0) at 1000 Hz, 0 dB, q 0.707, with no
        // dynamics and mode 0, so only the bands a test sets take part.
        for (auto& v : values)
            v = {0.0f, 2.0f, 1000.0f, 0.0f, 0.707f, 0.0f, 0.0f};
        // Rests all band states before the first sub-block, as a host would do on prepare.
        prepareBands (bands);
    }

    void set (int band, const BandSetup& setup)
    {
        // Packs the fields in the order on flag, type, freq, gain, q, dyn, mode; the flag becomes
        // 1 or 0 and the ints are cast to float.
        values[static_cast<size_t> (band)] = {setup.on ? 1.0f : 0.0f, static_cast<float> (setup.type), setup.freq,
                                              setup.gain, setup.q, setup.dyn, static_cast<float> (setup.ms)};
    }

    /** Processes in place in sub-blocks of 32 samples; right may be null. */
    void process (float* left, float* right, int numSamples)
    {
        // Walks the buffer in bandSubBlockSize steps; for example, 100 samples run as 32, 32, 32
        // and a last sub-block of 4.
        for (int start = 0; start < numSamples; start += bandSubBlockSize)
        {
            // Shortens the final sub-block to the samples left, so the engine never reads past
            // numSamples.
            const int n = std::min (bandSubBlockSize, numSamples - start);
            // Offsets both channel pointers by the same start; a null right stays null, so mono
            // input stays mono in every sub-block.
            processBandSubBlock (bands, values, rate, smoothing, left + start,
                                 right != nullptr ? right + start : nullptr, n, applied);
        }
    }

    // Mono overload; the whole vector is processed in place.
    void process (std::vector<float>& left)
    {
        process (left.data(), nullptr, static_cast<int> (left.size()));
    }

    // Stereo overload; the length comes from left, so right must hold at least as many samples.
    void process (std::vector<float>& left, std::vector<float>& right)
    {
        process (left.data(), right.data(), static_cast<int> (left.size()));
    }

    /** Processes numSamples of silence, e.g. to let a fade finish. */
    void runSilence (int numSamples)
    {
        // Silence still advances fades, glides and envelopes, which lets tests step state without
        // any signal of their own.
        std::vector<float> silence (static_cast<size_t> (numSamples), 0.0f);
        process (silence);
    }

    // Returns a mutable reference, so tests can read state and also force fields such as fade or
    // the envelopes between calls.
    BandState& band (int j) { return bands[static_cast<size_t> (j)]; }
    // The gain in dB that the last sub-block reported for band j through the applied array.
    float appliedDb (int j) const { return applied[static_cast<size_t> (j)]; }

    double rate;
    // Per-sub-block glide coefficient passed on every processBandSubBlock call.
    double smoothing;
    std::array<BandState, numBands> bands;
    std::array<BandValues, numBands> values;
    // Zero-initialised, then filled by each processed sub-block.
    std::array<float, numBands> applied{};
};

// Sample i has phase 2 pi hz (firstIndex + i) / rate, so a block made with firstIndex equal to the
// samples already sent continues the same sine without a jump.
std::vector<float> tone (double rate, double hz, double amplitude, int count, int firstIndex = 0)
{
    // Sized to count up front; an empty vector results when count is zero.
    std::vector<float> samples (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t> (i)] =
            static_cast<float> (amplitude * std::sin (2.0 * pi * hz * (firstIndex + i) / rate));
    return samples;
}

/** Deterministic white noise in [-amplitude, amplitude]. */
std::vector<float> noise (double amplitude, int count, uint32_t seed)
{
    std::vector<float> samples (static_cast<size_t> (count));
    for (auto& s : samples)
    {
        // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32, and the same
        // seed always gives the same sequence.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits lie in [0, 16777215]; dividing by 8388608 (2^23) gives [0, 2), and
        // subtracting 1 maps that to [-1, 1) before scaling by amplitude.
        s = static_cast<float> (amplitude * (static_cast<double> (seed >> 8) / 8388608.0 - 1.0));
    }
    return samples;
}

/** Returns the amplitude of the component at hz over samples [from, from + count). */
double amplitudeAt (const std::vector<float>& samples, int from, int count, double rate, double hz)
{
    // Correlates the window with a sine and a cosine at hz. Over whole cycles, a component of
    // amplitude A adds up to A count / 2 in quadrature, so 2 hypot / count returns A. For example,
    // 4800 samples at 48 kHz hold exactly 100 cycles of 1 kHz.
    double sineSum = 0.0;
    double cosineSum = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        // Phase uses the absolute index i, matching tone's phase, although only the magnitude is
        // used.
        const double phase = 2.0 * pi * hz * i / rate;
        sineSum += samples[static_cast<size_t> (i)] * std::sin (phase);
        cosineSum += samples[static_cast<size_t> (i)] * std::cos (phase);
    }
    return 2.0 * std::hypot (sineSum, cosineSum) / count;
}

int samplesFor (double rate, double seconds)
{
    // Rounds to the nearest sample count; 0.03 s at 48 kHz gives 1440.
    return static_cast<int> (std::lround (rate * seconds));
}

float fadeStepFor (double rate)
{
    // Per-sample fade increment for an 8 ms linear ramp, computed in float; at 44.1 kHz it is 1 /
    // 352.8, about 0.002834.
    return 1.0f / ((float) rate * 0.008f);
}

int fadeLengthFor (double rate)
{
    // Samples until the fade reaches 1; at 44.1 kHz, ceil(352.8) = 353.
    return static_cast<int> (std::ceil (rate * 0.008));
}

bool allFinite (const std::vector<float>& samples, size_t from)
{
    // Checks only samples from index from onward, so a deliberately bad sample before it is
    // ignored.
    return std::all_of (samples.begin() + static_cast<std::ptrdiff_t> (from), samples.end(),
                        [] (float s) { return std::isfinite (s); });
}

/** Runs the section definition y = b0 x + z1; z1 = b1 x - a1 y + z2; z2 = b2 x - a2 y over samples,
    with float between sections, from the given states. */
std::vector<float> referenceCascade (const BiquadCascade& cascade, std::array<BiquadSection, 3> states,
                                     std::vector<float> samples)
{
    // Runs each stage over the whole buffer before the next, rounding to float between stages. It
    // uses the transposed direct form in double with the given states; the states are taken by
    // value, so the caller's copies stay unchanged.
    for (int s = 0; s < cascade.numStages; ++s)
    {
        const BiquadCoefficients& c = cascade.stages[static_cast<size_t> (s)];
        BiquadSection& st = states[static_cast<size_t> (s)];
        for (float& sample : samples)
        {
            const double x = sample;
            // The output uses the state left by the previous sample, so the first sample sees
            // exactly the passed-in z1.
            const double y = c.b0 * x + st.z1;
            st.z1 = c.b1 * x - c.a1 * y + st.z2;
            st.z2 = c.b2 * x - c.a2 * y;
            // Rounding to float here models a float audio buffer between stages.
            sample = static_cast<float> (y);
        }
    }
    return samples;
}

//==============================================================================

TEST (BandSmoothing, IsAThirtyMillisecondGlideAtTheSubBlockRate)
{
    // At each rate, k must shrink the remaining distance to 1/e after 30 ms of sub-blocks; at 48
    // kHz that is 0.03 * 48000 / 32 = 45 sub-blocks.
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        const double k = bandSmoothingFor (rate);
        const double subBlocksIn30Ms = 0.03 * rate / bandSubBlockSize;
        EXPECT_NEAR (std::pow (1.0 - k, subBlocksIn30Ms), std::exp (-1.0), 1.0e-9) << rate;
    }
    // At 192 kHz the coefficient is expected to equal exactly 0.01, a floor rather than the
    // smaller value the 30 ms rule would give.
    EXPECT_EQ (bandSmoothingFor (192000.0), 0.01); // a faster glide than 30 ms rather than a tiny step
    // At an extreme rate of 1 Hz the coefficient stays at most 1, so a glide never overshoots its
    // target.
    EXPECT_LE (bandSmoothingFor (1.0), 1.0);
    EXPECT_GT (bandSmoothingFor (1.0), 0.99);
}

TEST (PrepareBands, RestsStatesButKeepsGlidesAndCoefficients)
{
    // Runs two differently set bands on stereo noise so that filter states, detector state and
    // envelopes are all non-zero before the reset.
    BandRig rig (48000.0);
    rig.set (0, {bandVowel, 700.0f, 9.0f, 2.0f, -6.0f, 0, true});
    rig.set (1, {bandLowShelf, 150.0f, -4.0f, 0.9f, 5.0f, 2, true});
    auto left = noise (0.4, 9000, 1);
    auto right = noise (0.4, 9000, 2);
    rig.process (left, right);

    // A full copy of the states, compared field by field after prepareBands.
    const auto before = rig.bands;
    prepareBands (rig.bands);
    for (size_t j = 0; j < 2; ++j)
    {
        const BandState& b = rig.bands[j];
        for (const auto& stage : b.sections)
            for (const auto& section : stage)
            {
                EXPECT_EQ (section.z1, 0.0);
                EXPECT_EQ (section.z2, 0.0);
            }
        EXPECT_EQ (b.detector.z1, 0.0);
        EXPECT_EQ (b.detector.z2, 0.0);
        EXPECT_EQ (b.fade, 0.0f);
        EXPECT_FALSE (b.initialised);
        // Envelopes are expected back at their resting values of 0.0001 and 0.001, not zero.
        EXPECT_EQ (b.envFast, 0.0001);
        EXPECT_EQ (b.envSlow, 0.001);
        EXPECT_EQ (b.dynDb, 0.0);
        // Smoothed settings and designed coefficients survive the reset, so processing after a
        // prepare does not jump back to defaults.
        EXPECT_EQ (b.freqSmoothed, before[j].freqSmoothed);
        EXPECT_EQ (b.gainSmoothed, before[j].gainSmoothed);
        EXPECT_EQ (b.qSmoothed, before[j].qSmoothed);
        EXPECT_EQ (b.sections[0][0].coefficients.b0, before[j].sections[0][0].coefficients.b0);
        EXPECT_EQ (b.detector.coefficients.a1, before[j].detector.coefficients.a1);
    }
}

//==============================================================================
// Switching on and off.

TEST (BandFade, RisesToFullInEightMillisecondsAsALinearRamp)
{
    for (double rate : {22050.0, 44100.0, 88200.0})
    {
        SCOPED_TRACE (rate);
        // At 22.05, 44.1 and 88.2 kHz the fade lengths are 177, 353 and 706 samples, so the fade
        // ends in a different place within a sub-block at each rate.
        const int fadeLength = fadeLengthFor (rate);
        const float step = fadeStepFor (rate);
        const BandSetup bell{bandBell, 1000.0f, 12.0f, 1.0f, 0.0f, 0, true};
        const auto input = tone (rate, 1000.0, 0.3, fadeLength + 64);

        BandRig fading (rate);
        fading.set (0, bell);
        auto faded = input;
        // Stopping one sample short of fadeLength must leave the fade below 1; one more sample
        // must reach exactly 1, with no overshoot.
        fading.process (faded.data(), nullptr, fadeLength - 1);
        EXPECT_LT (fading.band (0).fade, 1.0f);
        fading.process (faded.data() + fadeLength - 1, nullptr, 1);
        EXPECT_EQ (fading.band (0).fade, 1.0f);
        fading.process (faded.data() + fadeLength, nullptr, 64);

        // The same band fully faded in from the first sample gives the filtered signal.
        BandRig full (rate);
        full.set (0, bell);
        // Forcing fade to 1 before the first sub-block gives the fully filtered signal to compare
        // the ramp against.
        full.band (0).fade = 1.0f;
        auto filtered = input;
        full.process (filtered);

        int compared = 0;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float difference = filtered[i] - input[i];
            // Samples where filter and dry signal almost agree would make the ratio below
            // ill-conditioned, so they are skipped.
            if (std::abs (difference) < 0.05f)
                continue;
            // The fade reaching sample i is (i + 1) * step, capped at 1; the increment is counted
            // before the sample is mixed.
            const double expectedFade = std::min (1.0, (static_cast<double> (i) + 1.0) * step);
            // The output is expected to equal input + fade * (filtered - input), so this ratio
            // recovers the fade at each sample.
            EXPECT_NEAR ((faded[i] - input[i]) / difference, expectedFade, 1.0e-4) << "sample " << i;
            ++compared;
        }
        // Guards against the skip above leaving too few samples for the check to mean anything.
        EXPECT_GT (compared, fadeLength / 2);
    }
}

TEST (BandFade, SwitchedOffBandFadesOutThenLeavesAudioAlone)
{
    const double rate = 44100.0;
    BandRig rig (rate);
    rig.set (0, {bandBell, 1000.0f, 9.0f, 1.0f, 0.0f, 0, true});
    // 0.1 s of warm-up lets the band finish its fade-in and settle at 9 dB.
    auto warmUp = tone (rate, 1000.0, 0.3, 4410);
    rig.process (warmUp);

    // Switching off and changing the gain in the same call shows whether the gain still glides
    // during the fade-out.
    rig.set (0, {bandBell, 1000.0f, -4.5f, 1.0f, 0.0f, 0, false});
    const int fadeLength = fadeLengthFor (rate);
    int processed = 0;
    int changedSubBlocks = 0;
    // Rounds up to whole sub-blocks; at 44.1 kHz, 353 samples take 12 sub-blocks (384 samples).
    while (processed < fadeLength)
    {
        // The tone continues from sample 4410, so each block joins the warm-up without a phase
        // jump.
        auto block = tone (rate, 1000.0, 0.3, bandSubBlockSize, 4410 + processed);
        const auto input = block;
        rig.process (block);
        // Counts sub-blocks whose output differs at all from their input.
        changedSubBlocks += block != input ? 1 : 0;
        processed += bandSubBlockSize;
    }
    // Every sub-block in which the fade was above 0 was filtered.
    EXPECT_GE (changedSubBlocks, (fadeLength - 1) / bandSubBlockSize);
    // By the end, the fade must have dropped below the level at which the band is run.
    EXPECT_LT (rig.band (0).fade, 0.001f);

    // A snapshot taken once the fade is over, used to show that later sub-blocks leave the state
    // untouched.
    const BandState faded = rig.band (0);
    for (int b = 0; b < 20; ++b)
    {
        auto block = tone (rate, 1000.0, 0.3, bandSubBlockSize, 4410 + processed + b * bandSubBlockSize);
        const auto input = block;
        rig.process (block);
        EXPECT_EQ (block, input);
    }
    // A skipped band still reports its target gain as the applied gain.
    EXPECT_EQ (rig.appliedDb (0), -4.5f);
    // The band must be marked uninitialised after the fade-out, so the next switch-on starts it
    // afresh.
    EXPECT_FALSE (rig.band (0).initialised);
    EXPECT_EQ (rig.band (0).sections[0][0].z1, faded.sections[0][0].z1); // the band is not run at all

    // Every fade-out sub-block started above 0.001 and glided the gain from 9 toward -4.5 once; the
    // skipped sub-blocks after them glide nothing.
    const int glidedSubBlocks = processed / bandSubBlockSize;
    EXPECT_NEAR (faded.gainSmoothed, -4.5 + 13.5 * std::pow (1.0 - rig.smoothing, glidedSubBlocks), 1.0e-9);
    EXPECT_EQ (rig.band (0).gainSmoothed, faded.gainSmoothed);
}

TEST (BandFade, SwitchingBackOnDuringTheFadeOutContinuesWithoutReset)
{
    const double rate = 44100.0;
    const float step = fadeStepFor (rate);
    BandRig rig (rate);
    rig.set (0, {bandBell, 1000.0f, 9.0f, 1.0f, 0.0f, 0, true});
    // 4096 samples of silence finish the fade-in, so the fade starts from 1.
    rig.runSilence (4096);

    rig.set (0, {bandBell, 1000.0f, 9.0f, 1.0f, 0.0f, 0, false});
    rig.runSilence (4 * bandSubBlockSize);
    const BandState fadingOut = rig.band (0);
    // Four sub-blocks of fade-out at 44.1 kHz lower the fade by 128 * step, about 0.363.
    EXPECT_NEAR (fadingOut.fade, 1.0f - 4 * bandSubBlockSize * step, 1.0e-5f);

    // New frequency and gain arrive together with the switch-on, while the fade is still partway
    // down.
    rig.set (0, {bandBell, 3000.0f, -3.0f, 1.0f, 0.0f, 0, true});
    rig.runSilence (bandSubBlockSize);
    // The fade rises from where it stopped instead of restarting at 0, so the output does not drop
    // out.
    EXPECT_NEAR (rig.band (0).fade, fadingOut.fade + bandSubBlockSize * step, 1.0e-5f);
    // The band is still initialised, so its filter states and glides carry on without a reset.
    EXPECT_TRUE (rig.band (0).initialised);
    // Still gliding from the old settings instead of jumping to the new ones.
    EXPECT_NEAR (rig.band (0).gainSmoothed, 9.0 + (-3.0 - 9.0) * rig.smoothing, 1.0e-9);
}

TEST (BandFade, SwitchingOnFromRestStartsLikeAFreshBand)
{
    const double rate = 48000.0;
    // Both setups are dynamic, so envelopes and offset must also start from rest for the outputs
    // to match.
    const BandSetup first{bandVowel, 600.0f, 10.0f, 1.5f, -8.0f, 0, true};
    const BandSetup second{bandHighShelf, 2500.0f, 6.0f, 0.8f, 4.0f, 0, true};

    BandRig reused (rate);
    reused.set (0, first);
    auto warmUp = noise (0.5, 8000, 3);
    reused.process (warmUp);
    BandSetup off = first;
    off.on = false;
    reused.set (0, off);
    // 1024 samples exceed the 384-sample fade at 48 kHz, so the band is fully faded out and
    // rested.
    reused.runSilence (1024);
    reused.set (0, second);

    BandRig fresh (rate);
    fresh.set (0, second);

    auto a = noise (0.5, 4000, 4);
    auto b = a;
    reused.process (a);
    fresh.process (b);
    // Bit-identical output requires the reused band to have nothing left over from its earlier
    // life.
    EXPECT_EQ (a, b);
    // Exact equality after 4000 samples shows a fresh band starts at its target frequency instead
    // of gliding from the old 600 Hz.
    EXPECT_EQ (reused.band (0).freqSmoothed, static_cast<double> (second.freq));
    EXPECT_EQ (reused.band (0).dynDb, fresh.band (0).dynDb);
}

//==============================================================================
// Glides.

TEST (BandGlide, SettingsGlideGeometricallyAndLinearlyAtTheSmoothingRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        BandRig rig (rate);
        rig.set (0, {bandBell, 100.0f, -6.0f, 0.5f, 0.0f, 0, true});
        // The first sub-block after switch-on starts the band at 100 Hz, -6 dB, q 0.5, so the next
        // set is a single glide step away.
        rig.runSilence (bandSubBlockSize);
        rig.set (0, {bandBell, 8000.0f, 12.0f, 6.0f, 0.0f, 0, true});
        rig.runSilence (bandSubBlockSize);

        // Frequency and q glide in the log domain and gain glides linearly, each covering a
        // fraction k of the way per sub-block.
        const double k = rig.smoothing;
        const BandState& b = rig.band (0);
        EXPECT_NEAR (b.freqSmoothed, std::exp (std::log (100.0) + (std::log (8000.0) - std::log (100.0)) * k),
                     1.0e-9);
        EXPECT_NEAR (b.gainSmoothed, -6.0 + 18.0 * k, 1.0e-12);
        EXPECT_NEAR (b.qSmoothed, std::exp (std::log (0.5) + (std::log (6.0) - std::log (0.5)) * k), 1.0e-12);
        // With no dynamics, the applied gain is the smoothed gain rounded to float.
        EXPECT_EQ (rig.appliedDb (0), static_cast<float> (b.gainSmoothed));
        // Coefficients are expected to be redesigned from the smoothed values in every sub-block;
        // index [0][1] is stage 0 of the second channel.
        const BiquadCascade expected =
            designBandFilter (bandBell, rate, b.freqSmoothed, b.gainSmoothed, b.qSmoothed);
        EXPECT_DOUBLE_EQ (b.sections[0][1].coefficients.a1, expected.stages[0].a1);

        // After 30 ms (one sub-block already ran) a 1/e of the way remains.
        rig.runSilence (samplesFor (rate, 0.03) - bandSubBlockSize);
        // 80 is 8000 / 100, so this is the fraction of the log-frequency distance still left.
        EXPECT_NEAR (std::log (8000.0 / b.freqSmoothed) / std::log (80.0), std::exp (-1.0), 0.03);
        EXPECT_NEAR ((12.0 - b.gainSmoothed) / 18.0, std::exp (-1.0), 0.03);
    }
}

//==============================================================================
// Dynamics.

/** Settles a band on a quiet tone, then raises the tone by jumpDb for the given time. */
void quietThenLoud (BandRig& rig, double hz, double quiet, double jumpDb, double quietSeconds,
                    double loudSeconds)
{
    // Both parts are processed by the same rig, so envelopes carry from the quiet stretch into the
    // loud one.
    const int quietCount = samplesFor (rig.rate, quietSeconds);
    auto before = tone (rig.rate, hz, quiet, quietCount);
    rig.process (before);
    // The loud tone starts at index quietCount to keep its phase, and is scaled by 10^(jumpDb /
    // 20); 0.01 with 20 dB gives 0.1.
    auto after = tone (rig.rate, hz, quiet * std::pow (10.0, jumpDb / 20.0),
                       samplesFor (rig.rate, loudSeconds), quietCount);
    rig.process (after);
}

TEST (BandDynamics, OnlyGainTypesAboveFiveHundredthsOfADbAreDynamic)
{
    struct Case
    {
        int type;
        float dyn;
        double signalHz; // where the type's detector listens for a band at 1 kHz
        bool dynamic;
    };
    // Bell at ±0.05 dB is the boundary case and must stay static, while ±0.06 must be dynamic;
    // pass, notch and low-pass types never are, whatever their dyn.
    const Case cases[] = {
        {bandBell, 0.05f, 1000.0, false},   {bandBell, -0.05f, 1000.0, false},
        {bandBell, 0.06f, 1000.0, true},    {bandBell, -0.06f, 1000.0, true},
        {bandLowShelf, 0.06f, 750.0, true}, {bandHighShelf, -0.06f, 1250.0, true},
        {bandVowel, 0.06f, 600.0, true},    {bandHighPass, -6.0f, 1000.0, false},
        {bandNotch, 6.0f, 1000.0, false},   {bandLowPass, -24.0f, 1000.0, false},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.type) + " dyn " + std::to_string (c.dyn));
        BandRig rig (48000.0);
        // q 0.05 * sqrt(800), about 1.414, is the value detectorCases labels as the unit formant
        // scale for a vowel.
        rig.set (0, {c.type, 1000.0f, 3.0f, static_cast<float> (0.05 * std::sqrt (800.0)), c.dyn, 0, true});
        // Two seconds let the envelopes settle on the quiet tone; 0.1 s at 20 dB louder then
        // drives the offset to its full amount.
        quietThenLoud (rig, c.signalHz, 0.01, 20.0, 2.0, 0.1);
        const BandState& b = rig.band (0);
        if (c.dynamic)
        {
            // At full drive, the offset equals dyn and the applied gain is the static 3 dB plus
            // it.
            EXPECT_NEAR (b.dynDb, c.dyn, 0.02);
            EXPECT_NEAR (rig.appliedDb (0), 3.0 + c.dyn, 0.02);
        }
        else
        {
            EXPECT_EQ (b.dynDb, 0.0);
            EXPECT_EQ (b.envFast, 0.0001); // the detector never ran
            EXPECT_EQ (rig.appliedDb (0), 3.0f);
        }
    }
}

TEST (BandDynamics, SteadySignalSettlesToNoOffset)
{
    const double rate = 44100.0;
    BandRig rig (rate);
    rig.set (0, {bandBell, 1000.0f, 4.0f, 1.0f, -6.0f, 0, true});
    double deepest = 0.0;
    // 80 blocks of 4410 samples make 8 s of a constant 1 kHz tone.
    const int seconds = 8;
    for (int s = 0; s < seconds * 10; ++s)
    {
        auto block = tone (rate, 1000.0, 0.1, 4410, s * 4410);
        rig.process (block);
        // Tracks the lowest offset over the run, to show that the onset ducked before the offset
        // returned.
        deepest = std::min (deepest, rig.band (0).dynDb);
    }
    EXPECT_LT (deepest, -3.0); // the onset did duck the band
    // Once the slow envelope catches up with a steady level, the peak is no longer above it and
    // the offset returns to zero.
    EXPECT_NEAR (rig.band (0).dynDb, 0.0, 0.01);
    EXPECT_NEAR (rig.appliedDb (0), 4.0, 0.01);
}

TEST (BandDynamics, LevelJumpDrivesTheFullAmount)
{
    struct Case
    {
        int type;
        float dyn;
        double signalHz;
    };
    const Case cases[] = {
        {bandBell, -6.0f, 1000.0},
        {bandBell, 6.0f, 1000.0},
        {bandLowShelf, -10.0f, 750.0},
        {bandHighShelf, 8.0f, 1250.0},
    };
    // 20 dB keeps the peak envelope more than 12 dB above the slow one while the latter catches up.
    const double jumpDb = 20.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.type) + " dyn " + std::to_string (c.dyn));
        BandRig rig (44100.0);
        rig.set (0, {c.type, 1000.0f, 0.0f, 1.0f, c.dyn, 0, true});
        // With a jump of 0 dB and no loud time, this is just 6 s of the quiet tone, long enough
        // for the offset to settle.
        quietThenLoud (rig, c.signalHz, 0.01, 0.0, 6.0, 0.0);
        EXPECT_NEAR (rig.band (0).dynDb, 0.0, 0.05); // settled on the quiet level
        // No quiet time this call: the 20 dB louder tone runs for 0.12 s straight after the
        // settled quiet one.
        quietThenLoud (rig, c.signalHz, 0.01, jumpDb, 0.0, 0.12);
        const BandState& b = rig.band (0);
        // The tolerance scales with the amount, 5 percent of |dyn|.
        EXPECT_NEAR (b.dynDb, c.dyn, 0.05 * std::abs (c.dyn));
        // The filter follows the offset.
        const BiquadCascade expected =
            designBandFilter (c.type, 44100.0, 1000.0, b.gainSmoothed + b.dynDb, 1.0);
        EXPECT_DOUBLE_EQ (b.sections[0][0].coefficients.b0, expected.stages[0].b0);
        EXPECT_DOUBLE_EQ (b.sections[0][0].coefficients.a1, expected.stages[0].a1);
    }
}

TEST (BandDynamics, BandsBelowTheGateAreNeverChanged)
{
    struct Case
    {
        double quiet;
        double loud; // bursts alternate between the two levels, 20 dB and more apart
        bool changed;
    };
    // Each pair alternates bursts of the quiet and the loud amplitude; only a loud level above the
    // gate may change the output.
    const Case cases[] = {
        {0.0001, 0.001, false},   // -80 / -60 dBFS
        {0.00001, 0.0017, false}, // up to just below -55 dBFS
        {0.0001, 0.004, true},    // -48 dBFS: loud enough to be ducked
    };
    const double rate = 48000.0;
    const BandSetup bell{bandBell, 1000.0f, 5.0f, 1.0f, -12.0f, 0, true};
    // More bells, far from the tone: several registers of bands run in another form of the
    // sections, which the dynamic and the static runs must share.
    const float otherFreqs[] = {120.0f, 330.0f, 2600.0f, 4700.0f, 9000.0f, 15000.0f, 60.0f};

    // Runs each gate case with 1, 4 and 8 bands on, so every grouping of bands is exercised.
    for (const int bandsOn : {1, 4, 8})
        for (const Case& c : cases)
        {
            SCOPED_TRACE (std::to_string (bandsOn) + " bands, loud " + std::to_string (c.loud));
            BandRig dynamic (rate);
            BandRig reference (rate);
            for (int b = 0; b < bandsOn; ++b)
            {
                BandSetup setup = bell;
                if (b > 0)
                {
                    setup.freq = otherFreqs[b - 1];
                    // Extra bells alternate between +3 and -4 dB, so they colour the signal the
                    // same way in both rigs.
                    setup.gain = b % 2 == 0 ? 3.0f : -4.0f;
                }
                dynamic.set (b, setup);
                // The reference rig gets the same bands with dyn 0, so any difference in output
                // comes only from the dynamics.
                setup.dyn = 0.0f;
                reference.set (b, setup);
            }

            bool differed = false;
            double deepest = 0.0;
            for (int burst = 0; burst < 6; ++burst)
            {
                const double amplitude = burst % 2 == 0 ? c.quiet : c.loud;
                // Processes 24000-sample bursts (0.5 s) one sub-block at a time in lockstep, and
                // compares every sub-block.
                for (int start = 0; start < 24000; start += bandSubBlockSize)
                {
                    auto a = tone (rate, 1000.0, amplitude, bandSubBlockSize, burst * 24000 + start);
                    auto b = a;
                    dynamic.process (a);
                    reference.process (b);
                    // Latches as soon as any sample differs in any sub-block.
                    differed = differed || a != b;
                    deepest = std::min (deepest, dynamic.band (0).dynDb);
                }
            }
            EXPECT_EQ (differed, c.changed);
            if (c.changed)
            {
                EXPECT_LT (deepest, -0.5);
            }
            else
            {
                // Below the gate, the offset must stay exactly zero and never drift even slightly.
                EXPECT_EQ (deepest, 0.0);
                EXPECT_EQ (dynamic.appliedDb (0), 5.0f);
            }
            EXPECT_GT (dynamic.band (0).envFast, 0.5 * c.loud); // the detector did listen
        }
}

TEST (BandDynamics, OffsetRisesLinearlyInDbFromThreeToTwelveDbAboveTheSlowEnvelope)
{
    const double rate = 48000.0;
    const float dyn = -9.0f;
    // One full sub-block's step of the 15 ms offset glide; at 48 kHz, 1 - exp(-32 / 48000 / 0.015)
    // is about 0.0435.
    const double smoothingStep = 1.0 - std::exp (-bandSubBlockSize / rate / 0.015);
    for (double aboveDb : {1.0, 3.5, 6.0, 9.0, 11.5, 14.0, 20.0})
    {
        SCOPED_TRACE (aboveDb);
        BandRig rig (rate);
        rig.set (0, {bandBell, 1000.0f, 0.0f, 1.0f, dyn, 0, true});
        // The first sub-block switches the band on and designs its detector; the envelopes are
        // then overwritten below.
        rig.runSilence (bandSubBlockSize); // switches the band on
        BandState& b = rig.band (0);
        // Forces the peak envelope to 0.1 (-20 dBFS, above the gate) and the slow one aboveDb
        // lower, then lets one silent sub-block compute the offset.
        b.envFast = 0.1;
        b.envSlow = 0.1 / std::pow (10.0, aboveDb / 20.0);
        b.dynDb = 0.0;
        rig.runSilence (bandSubBlockSize);

        // The envelopes after this sub-block's update are the ones the offset is computed from.
        const double measuredAboveDb = 20.0 * std::log10 (b.envFast / b.envSlow);
        // The drive share rises from 0 at 3 dB above the slow envelope to 1 at 12 dB; at 9 dB it
        // is 2/3, giving a target of -6 dB and a first step of about -0.261 dB.
        const double share = std::clamp ((measuredAboveDb - 3.0) / 9.0, 0.0, 1.0);
        EXPECT_NEAR (b.dynDb, share * dyn * smoothingStep, 1.0e-9);
    }
}

TEST (BandDynamics, OffsetHeldAtTheFullAmountStaysThere)
{
    for (float dyn : {-7.5f, 4.0f})
    {
        SCOPED_TRACE (dyn);
        BandRig rig (48000.0);
        rig.set (0, {bandBell, 1000.0f, 1.0f, 1.0f, dyn, 0, true});
        BandState& b = rig.band (0);
        // A level that keeps standing far above its slow average, sub-block after sub-block, for 1 s.
        for (int block = 0; block < 1500; ++block)
        {
            auto samples = tone (48000.0, 1000.0, 0.5, bandSubBlockSize, block * bandSubBlockSize);
            // Pins the slow envelope at its 0.002 floor before every sub-block, so the 0.5 tone
            // keeps the peak far more than 12 dB above it.
            b.envSlow = 0.002;
            rig.process (samples);
            // After 1000 sub-blocks (about 0.67 s at 48 kHz), the offset glide must have converged
            // to the full amount.
            if (block > 1000)
            {
                ASSERT_NEAR (b.dynDb, dyn, 1.0e-6) << block;
            }
        }
        EXPECT_NEAR (rig.appliedDb (0), 1.0f + dyn, 1.0e-5f);
    }
}

TEST (BandDynamics, DetectorListensToTheMonoMixInEveryMode)
{
    struct Case
    {
        const char* name;
        int mode;
        float leftShare;
        float rightShare;
        bool ducked;
    };
    // A side signal (L = -R) cancels in the mono mix, so even side mode must not duck it; a signal
    // on one channel only is still heard.
    const Case cases[] = {
        {"left only", 0, 1.0f, 0.0f, true},
        {"right only", 0, 0.0f, 1.0f, true},
        {"mid mode, mid signal", 1, 1.0f, 1.0f, true},
        {"stereo mode, side signal", 0, 1.0f, -1.0f, false},
        {"side mode, side signal", 2, 1.0f, -1.0f, false},
    };
    const double rate = 48000.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandRig rig (rate);
        rig.set (0, {bandBell, 1000.0f, 0.0f, 1.0f, -12.0f, c.mode, true});
        const int quietCount = samplesFor (rate, 2.0);
        auto quiet = tone (rate, 1000.0, 0.01, quietCount);
        auto loud = tone (rate, 1000.0, 0.5, samplesFor (rate, 0.1), quietCount);
        for (auto* part : {&quiet, &loud})
        {
            std::vector<float> left (part->size());
            std::vector<float> right (part->size());
            for (size_t i = 0; i < part->size(); ++i)
            {
                // Each stretch is split into left and right by the case's shares before the stereo
                // call.
                left[i] = (*part)[i] * c.leftShare;
                right[i] = (*part)[i] * c.rightShare;
            }
            rig.process (left, right);
        }
        if (c.ducked)
        {
            EXPECT_LT (rig.band (0).dynDb, -11.0);
        }
        else
        {
            EXPECT_EQ (rig.band (0).dynDb, 0.0);
        }
    }
}

/** Where the detector of a dynamic band listens, by type. */
struct DetectorCase
{
    const char* name;
    int type;
    float freq;
    float q;
    double rate;
    // The centre frequency and Q that the detector band-pass is expected to have.
    double centre;
    double quality;
};

// The bell keeps its frequency, with q limited to 0.5 to 6. Shelves listen at 0.75 or 1.25 times
// the corner with Q 0.8, limited to 25 Hz at the low end and to the lower of 18 kHz and 0.45 times
// the rate at the top (14.4 kHz at 32 kHz). The vowel centre follows q, with Q 1.2.
const DetectorCase detectorCases[] = {
    {"bell", bandBell, 2000.0f, 2.0f, 48000.0, 2000.0, 2.0},
    {"narrow bell limited to q 6", bandBell, 1000.0f, 20.0f, 48000.0, 1000.0, 6.0},
    {"wide bell limited to q 0.5", bandBell, 300.0f, 0.2f, 44100.0, 300.0, 0.5},
    {"low shelf listens below its corner", bandLowShelf, 1000.0f, 0.707f, 48000.0, 750.0, 0.8},
    {"low shelf floored at 25 Hz", bandLowShelf, 20.0f, 0.707f, 48000.0, 25.0, 0.8},
    {"high shelf listens above its corner", bandHighShelf, 1000.0f, 3.0f, 44100.0, 1250.0, 0.8},
    {"high shelf limited to 18 kHz", bandHighShelf, 16000.0f, 0.707f, 48000.0, 18000.0, 0.8},
    {"high shelf limited to 0.45 x rate", bandHighShelf, 16000.0f, 0.707f, 32000.0, 0.45 * 32000.0, 0.8},
    {"vowel at the unit formant scale", bandVowel, 5000.0f, static_cast<float> (0.05 * std::sqrt (800.0)),
     48000.0, 600.0, 1.2},
    {"vowel at q 40", bandVowel, 200.0f, 40.0f, 48000.0, 2400.0, 1.2},
    {"vowel at q 0.05", bandVowel, 200.0f, 0.05f, 96000.0, 150.0, 1.2},
};

/** Switches a dynamic band on with the case's settings and runs one sub-block of silence. */
void startDetectorCase (BandRig& rig, const DetectorCase& c)
{
    // Zero gain with dyn -6 makes the band dynamic without any static boost, so a detector is
    // designed.
    rig.set (0, {c.type, c.freq, 0.0f, c.q, -6.0f, 0, true});
    // One sub-block of silence switches the band on and designs its detector from the case
    // settings.
    rig.runSilence (bandSubBlockSize);
}

TEST (BandDetector, IsAUnitPeakBandPassAtTheTypesCentre)
{
    for (const DetectorCase& c : detectorCases)
    {
        SCOPED_TRACE (c.name);
        BandRig rig (c.rate);
        startDetectorCase (rig, c);
        const BiquadCoefficients& detector = rig.band (0).detector.coefficients;
        // Probes the centre itself and points below and above it.
        for (double ratio : {1.0, 0.6, 0.9, 1.15, 1.7})
        {
            const double probe = c.centre * ratio;
            // Skips probes at or above Nyquist; for the 32 kHz high shelf, 1.15 * 14400 = 16560
            // lies past 16000.
            if (probe >= 0.5 * c.rate)
                continue;
            // Analog band-pass (s / Q) / (s^2 + s / Q + 1) at the frequency the warped bilinear map gives.
            const double omega = std::tan (pi * probe / c.rate) / std::tan (pi * c.centre / c.rate);
            // Magnitude of (s / Q) / (s^2 + s / Q + 1); at omega = 1 it is 1, so the peak gain is
            // 0 dB.
            const double expected =
                1.0 / std::sqrt (1.0 + c.quality * c.quality * std::pow (omega - 1.0 / omega, 2.0));
            EXPECT_NEAR (sectionMagnitudeDb (detector, c.rate, probe), 20.0 * std::log10 (expected), 1.0e-6)
                << ratio;
        }
    }
}

TEST (BandDetector, EnvelopesAttackAndReleaseAtRatesSetByTheCentre)
{
    for (const DetectorCase& c : detectorCases)
    {
        SCOPED_TRACE (c.name);
        BandRig rig (c.rate);
        startDetectorCase (rig, c);
        BandState& b = rig.band (0);
        const double seconds = bandSubBlockSize / c.rate;
        // Attack is 900 / centre + 1.5 ms, limited to 2 to 35 ms; at 2 kHz, 1.95 becomes 2 ms.
        const double attack = std::clamp (900.0 / c.centre + 1.5, 2.0, 35.0) / 1000.0;
        // Release is 9000 / centre + 35 ms, limited to 40 to 300 ms; at 2 kHz, 39.5 becomes 40 ms.
        const double release = std::clamp (9000.0 / c.centre + 35.0, 40.0, 300.0) / 1000.0;

        // Attack: a loud tone at the centre from rest.
        const BiquadSection detectorBefore = b.detector;
        auto burst = tone (c.rate, c.centre, 0.5, bandSubBlockSize);
        BiquadCascade detectorOnly;
        detectorOnly.numStages = 1;
        detectorOnly.stages[0] = detectorBefore.coefficients;
        // Runs the detector alone from its pre-burst state to find the peak the engine should hear
        // in this sub-block.
        const auto heard = referenceCascade (detectorOnly, {detectorBefore, {}, {}}, burst);
        float peak = 0.0f;
        for (float h : heard)
            peak = std::max (peak, std::abs (h));
        const double fastBefore = b.envFast;
        const double slowBefore = b.envSlow;
        rig.process (burst);
        // The peak envelope moves toward the peak by 1 - exp(-T / attack), with T = 32 / rate.
        const double expectedFast = fastBefore + (peak - fastBefore) * (1.0 - std::exp (-seconds / attack));
        EXPECT_NEAR (b.envFast, expectedFast, 1.0e-6 * expectedFast); // the q parameter is a float
        // The slow envelope follows the new peak envelope with a 1.2 s time constant and is
        // floored at 0.002.
        const double expectedSlow =
            slowBefore + (expectedFast - slowBefore) * (1.0 - std::exp (-seconds / 1.2));
        EXPECT_NEAR (b.envSlow, std::max (expectedSlow, 0.002), 1.0e-9);

        // Release: silence into a quiet detector.
        b.detector.z1 = 0.0;
        b.detector.z2 = 0.0;
        b.envFast = 0.5;
        rig.runSilence (bandSubBlockSize);
        // From 0.5 toward zero, the envelope keeps exp(-T / release) of its value.
        EXPECT_NEAR (b.envFast, 0.5 * std::exp (-seconds / release), 1.0e-7);
    }
}

TEST (BandDetector, ShortSubBlocksStepTheEnvelopesAndOffsetByTheirOwnDuration)
{
    // A host block that is not a multiple of 32 ends in a shorter sub-block: every step of the
    // envelopes and of the offset uses T = n / fs of the sub-block it runs in.
    const double rate = 48000.0;
    const float dyn = -9.0f;
    BandRig rig (rate);
    rig.set (0, {bandBell, 1000.0f, 0.0f, 1.0f, dyn, 0, true});
    rig.runSilence (bandSubBlockSize); // switches the band on and designs its detector at 1 kHz
    BandState& b = rig.band (0);
    const double attack = std::clamp (900.0 / 1000.0 + 1.5, 2.0, 35.0) / 1000.0;
    const double release = std::clamp (9000.0 / 1000.0 + 35.0, 40.0, 300.0) / 1000.0;

    // Lengths change from one sub-block to the next, full ones among them; loud and quiet stretches
    // alternate so both the attack and the release steps run.
    const int lengths[] = {5, 32, 1, 17, 17, 31, 3, 32, 12, 7, 29, 2, 9, 9, 32, 4, 20, 1, 31, 16};
    int position = 0, attacks = 0, releases = 0;
    double deepest = 0.0;
    for (int round = 0; round < 6; ++round)
        for (size_t s = 0; s < std::size (lengths); ++s)
        {
            const int n = lengths[s];
            SCOPED_TRACE ("round " + std::to_string (round) + " sub-block " + std::to_string (s));
            // Sub-blocks 0 to 4 and 10 to 14 of each round are loud (0.4), and 5 to 9 and 15 to 19
            // quiet (0.003).
            const double amplitude = (s / 5) % 2 == 0 ? 0.4 : 0.003;
            auto samples = tone (rate, 1000.0, amplitude, n, position);
            position += n;

            // Rebuilt from the live detector before each sub-block, so the reference always starts
            // from the engine's current state.
            BiquadCascade detectorOnly;
            detectorOnly.numStages = 1;
            detectorOnly.stages[0] = b.detector.coefficients;
            float peak = 0.0f;
            for (float y : referenceCascade (detectorOnly, {b.detector, {}, {}}, samples))
                peak = std::max (peak, std::abs (y));

            const double seconds = n / rate;
            // Attack applies when the sub-block peak exceeds the current peak envelope, release
            // otherwise.
            const bool attacking = peak > b.envFast;
            (attacking ? attacks : releases) += 1;
            const double tau = attacking ? attack : release;
            const double fast = b.envFast + (peak - b.envFast) * (1.0 - std::exp (-seconds / tau));
            const double slow =
                std::max (b.envSlow + (fast - b.envSlow) * (1.0 - std::exp (-seconds / 1.2)), 0.002);
            double target = 0.0;
            // Levels are floored at -90 dB; below the -55 dB gate the target offset stays 0.
            const double fastDb = std::max (20.0 * std::log10 (fast), -90.0);
            if (fastDb > -55.0)
            {
                const double slowDb = std::max (20.0 * std::log10 (slow), -90.0);
                // The share from 3 to 12 dB above the slow envelope, times dyn.
                target = std::clamp ((fastDb - (slowDb + 3.0)) / 9.0, 0.0, 1.0) * dyn;
            }
            // The offset moves toward the target with a 15 ms time constant scaled by this
            // sub-block's own length.
            const double offset = b.dynDb + (target - b.dynDb) * (1.0 - std::exp (-seconds / 0.015));

            // The engine runs only after the prediction, since the prediction reads the
            // pre-sub-block state.
            rig.process (samples.data(), nullptr, n);
            ASSERT_NEAR (b.envFast, fast, 1.0e-12 * fast);
            ASSERT_NEAR (b.envSlow, slow, 1.0e-12 * slow);
            ASSERT_NEAR (b.dynDb, offset, 1.0e-9);
            deepest = std::min (deepest, b.dynDb);
        }
    EXPECT_GT (attacks, 10);
    EXPECT_GT (releases, 10);
    EXPECT_LT (deepest, -3.0); // the offset did move
}

TEST (BandDynamics, AppliedGainIsLimitedToThirtyDb)
{
    struct Case
    {
        float gain;
        float dyn;
        double limit;
    };
    const Case cases[] = {{24.0f, 24.0f, 30.0}, {-24.0f, -24.0f, -30.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.limit);
        BandRig rig (48000.0);
        rig.set (0, {bandBell, 1000.0f, c.gain, 1.0f, c.dyn, 0, true});
        // The tone settles for 3 s at 0.003 and then jumps 30 dB to about 0.095, driving the
        // offset fully.
        quietThenLoud (rig, 1000.0, 0.003, 30.0, 3.0, 0.1);
        // The applied gain is expected exactly at ±30 dB.
        EXPECT_EQ (rig.appliedDb (0), static_cast<float> (c.limit));
        // The unclamped sum exceeds 30 + |dyn| / 2 - 0.1, which is 41.9 for these cases, so the
        // limit really took effect.
        EXPECT_GT (std::abs (rig.band (0).gainSmoothed + rig.band (0).dynDb),
                   30.0 + 0.5 * std::abs (c.dyn) - 0.1);
        // The filter is designed from the limited 30 dB, not from the larger sum.
        const BiquadCascade limited = designBandFilter (bandBell, 48000.0, 1000.0, c.limit, 1.0);
        EXPECT_DOUBLE_EQ (rig.band (0).sections[0][0].coefficients.b0, limited.stages[0].b0);
    }
}

TEST (BandDynamics, OffsetDecaysOnceDynamicsStop)
{
    struct Case
    {
        const char* name;
        int type;
        float dyn;
    };
    const Case cases[] = {
        {"to notch", bandNotch, -12.0f},      {"to high pass", bandHighPass, -12.0f},
        {"to low pass", bandLowPass, -12.0f}, {"dyn to 0", bandBell, 0.0f},
        {"dyn to 0.05", bandBell, 0.05f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandRig rig (48000.0);
        rig.set (0, {bandBell, 1000.0f, 2.0f, 1.0f, -12.0f, 0, true});
        quietThenLoud (rig, 1000.0, 0.01, 20.0, 2.0, 0.1);
        // Precondition: the band is well into its dynamic range before dynamics are switched off.
        ASSERT_LT (rig.band (0).dynDb, -10.0);

        // Each case turns the band static, either through a non-gain type or through a dyn at or
        // below 0.05.
        rig.set (0, {c.type, 1000.0f, 2.0f, 1.0f, c.dyn, 0, true});
        const BandState before = rig.band (0);
        double previous = before.dynDb;
        for (int b = 0; b < 12; ++b)
        {
            // The tone restarts at phase 0 each block; this does not matter because the detector
            // is not run.
            auto block = tone (rig.rate, 1000.0, 0.1, bandSubBlockSize);
            rig.process (block);
            // With dynamics off, each full sub-block multiplies the offset by 0.85, which makes
            // the decay geometric toward 0.
            EXPECT_DOUBLE_EQ (rig.band (0).dynDb, previous * 0.85);
            previous = rig.band (0).dynDb;
            // The applied gain tracks the static 2 dB plus the decaying offset.
            EXPECT_FLOAT_EQ (rig.appliedDb (0), static_cast<float> (2.0 + previous));
        }
        EXPECT_EQ (rig.band (0).envFast, before.envFast); // detector and envelopes hold
        EXPECT_EQ (rig.band (0).envSlow, before.envSlow);
        EXPECT_EQ (rig.band (0).detector.z1, before.detector.z1);
    }
}

TEST (BandDynamics, DetectorHearsTheBandsBeforeIt)
{
    struct Case
    {
        const char* name;
        int lowPassBand; // -1: none
        bool ducked;
    };
    const Case cases[] = {
        {"low pass before the dynamic band", 0, false},
        {"low pass after the dynamic band", 7, true},
        {"no low pass", -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandRig rig (48000.0);
        // Band 3 is dynamic at 5 kHz; the low pass sits at either a lower or a higher band index.
        rig.set (3, {bandBell, 5000.0f, 0.0f, 1.0f, -12.0f, 0, true});
        if (c.lowPassBand >= 0)
            rig.set (c.lowPassBand, {bandLowPass, 200.0f, 0.0f, 0.707f, 0.0f, 0, true});
        // The tone jumps 40 dB, from 0.005 to 0.5, which would fully duck the band if the detector
        // heard it.
        quietThenLoud (rig, 5000.0, 0.005, 40.0, 2.0, 0.1);
        if (c.ducked)
        {
            EXPECT_LT (rig.band (3).dynDb, -11.0);
        }
        else
        {
            // A low pass in band 0 runs first, so band 3's detector hears almost nothing and the
            // offset stays exactly 0.
            EXPECT_EQ (rig.band (3).dynDb, 0.0);
        }
    }
}

//==============================================================================
// Channels and modes.

TEST (BandChannels, StereoFiltersEachChannelOnItsOwn)
{
    const BandSetup bell{bandBell, 800.0f, 9.0f, 2.0f, 0.0f, 0, true};
    const BandSetup shelf{bandHighShelf, 4000.0f, -6.0f, 0.707f, 0.0f, 0, true};
    BandRig stereo (48000.0);
    BandRig leftOnly (48000.0);
    BandRig rightOnly (48000.0);
    // All three rigs get identical bands, so differences can come only from how the channels are
    // handled.
    for (BandRig* rig : {&stereo, &leftOnly, &rightOnly})
    {
        rig->set (1, bell);
        rig->set (5, shelf);
    }
    auto left = noise (0.5, 6000, 5);
    auto right = tone (48000.0, 3000.0, 0.5, 6000);
    auto expectedLeft = left;
    auto expectedRight = right;
    // Exact equality with the two mono runs shows that in stereo mode neither channel influences
    // the other.
    stereo.process (left, right);
    leftOnly.process (expectedLeft);
    rightOnly.process (expectedRight);
    EXPECT_EQ (left, expectedLeft);
    EXPECT_EQ (right, expectedRight);
}

TEST (BandChannels, ModeHasNoEffectOnOneChannel)
{
    auto reference = noise (0.5, 5000, 6);
    BandRig stereoMode (44100.0);
    stereoMode.set (2, {bandBell, 1200.0f, -8.0f, 3.0f, 0.0f, 0, true});
    stereoMode.process (reference);
    // With only one channel there is no mid or side to form, so modes 1 and 2 must give output
    // bit-identical to mode 0.
    for (int mode : {1, 2})
    {
        auto samples = noise (0.5, 5000, 6);
        BandRig rig (44100.0);
        rig.set (2, {bandBell, 1200.0f, -8.0f, 3.0f, 0.0f, mode, true});
        rig.process (samples);
        EXPECT_EQ (samples, reference) << "mode " << mode;
    }
}

TEST (BandChannels, MidAndSideModesFilterOnlyTheirSignal)
{
    enum class Signal
    {
        mid, // L = R
        side // L = -R
    };
    struct Case
    {
        const char* name;
        int mode;
        Signal signal;
        bool filtered;
    };
    const Case cases[] = {
        {"mid mode leaves a side signal", 1, Signal::side, false},
        {"side mode leaves a mid signal", 2, Signal::mid, false},
        {"mid mode filters a mid signal", 1, Signal::mid, true},
        {"side mode filters a side signal", 2, Signal::side, true},
    };
    const double rate = 48000.0;
    const BandSetup bell{bandBell, 1000.0f, 12.0f, 1.0f, 0.0f, 0, true};

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = noise (0.4, 8000, 7);
        auto left = input;
        auto right = input;
        // Negating the right channel turns the identical pair into a pure side signal.
        if (c.signal == Signal::side)
            for (float& s : right)
                s = -s;

        BandSetup setup = bell;
        setup.ms = c.mode;
        BandRig rig (rate);
        rig.set (0, setup);
        rig.process (left, right);

        // What a stereo band does to one channel is what the mode does to its own signal.
        auto expected = input;
        // A filtered case expects the mono band's output, a passed case the input itself.
        if (c.filtered)
        {
            BandRig mono (rate);
            mono.set (0, bell);
            mono.process (expected);
        }
        for (size_t i = 0; i < input.size(); ++i)
        {
            // The tolerance allows for rounding through the mid and side conversion; the right
            // channel carries the same result with the case's sign.
            ASSERT_NEAR (left[i], expected[i], 2.0e-6) << i;
            ASSERT_NEAR (right[i], c.signal == Signal::side ? -expected[i] : expected[i], 2.0e-6) << i;
        }
        if (c.filtered)
        {
            EXPECT_NE (left, input);
        }
    }
}

//==============================================================================
// Type changes keep the section states.

TEST (BandTypeChange, VowelToBellAndBackKeepsAndReusesStageStates)
{
    const double rate = 48000.0;
    const BandSetup vowel{bandVowel, 500.0f, 12.0f, 1.4f, 0.0f, 0, true};
    BandSetup bell = vowel;
    bell.type = bandBell;

    BandRig rig (rate);
    rig.set (0, vowel);
    auto warmUp = noise (0.3, 4800, 8);
    rig.process (warmUp);
    const BandState asVowel = rig.band (0);
    // Precondition: the vowel uses stage 2, so the frozen state checked below is non-zero.
    ASSERT_NE (asVowel.sections[2][0].z1, 0.0);

    // Bell: stage 0 carries on from its state, stages 1 and 2 freeze.
    rig.set (0, bell);
    auto block = noise (0.3, bandSubBlockSize, 9);
    const auto bellInput = block;
    rig.process (block);
    // The band is fresh and its settings have not changed, so the smoothed values equal the setup
    // and the bell is designed from them.
    const BiquadCascade bellCascade = designBandFilter (bandBell, rate, vowel.freq, vowel.gain, vowel.q);
    // referenceCascade runs only as many of the vowel's states as the bell cascade has stages.
    const auto expectedBell = referenceCascade (
        bellCascade, {asVowel.sections[0][0], asVowel.sections[1][0], asVowel.sections[2][0]}, bellInput);
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_NEAR (block[i], expectedBell[i], 1.0e-6) << i;

    auto more = noise (0.3, 2400, 10);
    rig.process (more);
    // Stages 1 and 2 of both channels must keep their states and coefficients unchanged through
    // 2400 samples as a bell.
    for (size_t s = 1; s < 3; ++s)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (rig.band (0).sections[s][ch].z1, asVowel.sections[s][ch].z1);
            EXPECT_EQ (rig.band (0).sections[s][ch].z2, asVowel.sections[s][ch].z2);
            EXPECT_EQ (rig.band (0).sections[s][ch].coefficients.a1, asVowel.sections[s][ch].coefficients.a1);
        }

    // Back to Vowel: stages 1 and 2 resume from their frozen states.
    const BandState asBell = rig.band (0);
    rig.set (0, vowel);
    auto back = noise (0.3, bandSubBlockSize, 11);
    const auto backInput = back;
    rig.process (back);
    const BiquadCascade vowelCascade = designBandFilter (bandVowel, rate, vowel.freq, vowel.gain, vowel.q);
    // Stage 0 continues from its bell state, while stages 1 and 2 resume from what the vowel left.
    const auto expectedVowel = referenceCascade (
        vowelCascade, {asBell.sections[0][0], asVowel.sections[1][0], asVowel.sections[2][0]}, backInput);
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_NEAR (back[i], expectedVowel[i], 1.0e-6) << i;
}

//==============================================================================
// Robustness and smoothness.

TEST (BandRecovery, NonFiniteSampleIsForgottenWithinOneSubBlock)
{
    struct Config
    {
        const char* name;
        bool stereo;
        BandSetup first;
        BandSetup second;
        bool dynamic;
    };
    const Config configs[] = {
        {"mono bells",
         false,
         {bandBell, 900.0f, 6.0f, 2.0f, 0.0f, 0, true},
         {bandLowPass, 5000.0f, 0.0f, 0.7f, 0.0f, 0, true},
         false},
        {"stereo dynamic vowel",
         true,
         {bandVowel, 400.0f, 9.0f, 1.4f, -8.0f, 0, true},
         {bandBell, 2000.0f, 3.0f, 1.0f, 6.0f, 0, true},
         true},
        {"mid high pass",
         true,
         {bandHighPass, 120.0f, 0.0f, 0.707f, 0.0f, 1, true},
         {bandNotch, 3000.0f, 0.0f, 3.0f, 0.0f, 0, true},
         false},
        {"side dynamic shelf",
         true,
         {bandHighShelf, 3000.0f, -5.0f, 0.707f, 6.0f, 2, true},
         {bandLowShelf, 200.0f, 4.0f, 0.707f, 0.0f, 0, true},
         true},
    };
    // NaN and both infinities are tested, since each can poison filter state differently.
    const float badValues[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    const double rate = 48000.0;
    // The bad value goes into sample 5 of sub-block 100, index 3205.
    const int badSubBlock = 100;
    const int total = 48000;

    for (const Config& c : configs)
        for (float bad : badValues)
        {
            SCOPED_TRACE (std::string (c.name) + " with " + std::to_string (bad));
            BandRig rig (rate);
            BandRig clean (rate);
            for (BandRig* r : {&rig, &clean})
            {
                r->set (0, c.first);
                r->set (4, c.second);
            }
            auto left = noise (0.3, total, 12);
            auto right = noise (0.3, total, 13);
            auto cleanLeft = left;
            auto cleanRight = right;
            left[static_cast<size_t> (badSubBlock * bandSubBlockSize + 5)] = bad;

            // Both rigs advance in lockstep, one full sub-block at a time, so their states stay
            // comparable.
            for (int start = 0; start < total; start += bandSubBlockSize)
            {
                rig.process (left.data() + start, c.stereo ? right.data() + start : nullptr,
                             bandSubBlockSize);
                clean.process (cleanLeft.data() + start, c.stereo ? cleanRight.data() + start : nullptr,
                               bandSubBlockSize);
                // The applied gain must never become non-finite, not even in the faulty sub-block.
                for (int j = 0; j < numBands; ++j)
                    ASSERT_TRUE (std::isfinite (rig.appliedDb (j))) << "band " << j << " at " << start;
            }

            // From sub-block 101 (index 3232) onward, every output sample must be finite again.
            const size_t firstClean = static_cast<size_t> ((badSubBlock + 1) * bandSubBlockSize);
            EXPECT_TRUE (allFinite (left, firstClean));
            EXPECT_TRUE (allFinite (right, firstClean));
            for (const BandState& b : rig.bands)
            {
                for (const auto& stage : b.sections)
                    for (const auto& section : stage)
                        EXPECT_TRUE (std::isfinite (section.z1) && std::isfinite (section.z2));
                EXPECT_TRUE (std::isfinite (b.detector.z1) && std::isfinite (b.detector.z2));
                EXPECT_TRUE (std::isfinite (b.envFast) && std::isfinite (b.envSlow) &&
                             std::isfinite (b.dynDb));
            }
            // Dynamic configurations keep envelope history, so only the peak envelope is compared,
            // within 5 percent.
            if (c.dynamic)
            {
                // The detector listens again: its peak envelope follows the signal like the clean one.
                for (int j : {0, 4})
                    EXPECT_NEAR (rig.band (j).envFast, clean.band (j).envFast, 0.05 * clean.band (j).envFast);
            }
            else
            {
                // Restarted from silence, the filters have forgotten the fault half a second later.
                for (size_t i = static_cast<size_t> (total - 4800); i < static_cast<size_t> (total); ++i)
                {
                    ASSERT_NEAR (left[i], cleanLeft[i], 1.0e-4) << i;
                    ASSERT_NEAR (right[i], cleanRight[i], 1.0e-4) << i;
                }
            }
        }
}

/** Returns the largest sample-to-sample step of a 1 kHz tone through a Bell whose settings jump around
    (and which is switched off and on again) every 2048 samples. */
double largestStepWhileSettingsJump (double smoothing)
{
    const double rate = 44100.0;
    BandRig rig (rate);
    // Overriding the coefficient lets the same routine measure output both with glides and with
    // immediate jumps (1.0).
    rig.smoothing = smoothing;
    // Eight setups of 2048 samples each; the sixth switches the band off and the seventh on again.
    const BandSetup steps[] = {
        {bandBell, 1000.0f, 0.0f, 0.7f, 0.0f, 0, true},  {bandBell, 1000.0f, 12.0f, 0.7f, 0.0f, 0, true},
        {bandBell, 4000.0f, 12.0f, 6.0f, 0.0f, 0, true}, {bandBell, 1000.0f, -12.0f, 6.0f, 0.0f, 0, true},
        {bandBell, 250.0f, 12.0f, 0.5f, 0.0f, 0, true},  {bandBell, 1000.0f, 12.0f, 3.0f, 0.0f, 0, false},
        {bandBell, 1000.0f, 12.0f, 3.0f, 0.0f, 0, true}, {bandBell, 1100.0f, -12.0f, 0.5f, 0.0f, 0, true},
    };
    const int stepLength = 2048;
    auto signal = tone (rate, 1000.0, 0.2, stepLength * 8);
    for (int s = 0; s < 8; ++s)
    {
        rig.set (0, steps[s]);
        // The set takes effect from the next sub-block of this 2048-sample stretch.
        rig.process (signal.data() + s * stepLength, nullptr, stepLength);
    }
    double largest = 0.0;
    // The largest jump between adjacent output samples over the whole run.
    for (size_t i = 1; i < signal.size(); ++i)
        largest = std::max (largest, static_cast<double> (std::abs (signal[i] - signal[i - 1])));
    return largest;
}

TEST (BandSmoothness, SettingChangesProduceNoZipperNoise)
{
    // The steepest a 1 kHz tone of amplitude 0.2 can move per sample after at most 12 dB of boost.
    const double smoothLimit = 0.2 * std::pow (10.0, 12.0 / 20.0) * 2.0 * pi * 1000.0 / 44100.0;
    EXPECT_LT (largestStepWhileSettingsJump (bandSmoothingFor (44100.0)), 1.1 * smoothLimit);
    // Without the glide the same changes do click, so the bound above means something.
    EXPECT_GT (largestStepWhileSettingsJump (1.0), 1.1 * smoothLimit);
}

TEST (BandSteadyState, MeasuredGainMatchesTheDesignedResponse)
{
    struct Case
    {
        int type;
        float freq;
        float gain;
        float q;
        double probes[4];
    };
    const Case cases[] = {
        {bandHighPass, 500.0f, 0.0f, 0.707f, {250.0, 500.0, 2000.0, 100.0}},
        {bandLowShelf, 300.0f, 8.0f, 0.707f, {50.0, 300.0, 5000.0, 800.0}},
        {bandBell, 1000.0f, -9.0f, 2.0f, {500.0, 1000.0, 1500.0, 3000.0}},
        {bandNotch, 2000.0f, 0.0f, 4.0f, {1000.0, 2500.0, 8000.0, 1800.0}},
        {bandVowel, 400.0f, 10.0f, 1.4f, {300.0, 600.0, 1200.0, 2400.0}},
        {bandHighShelf, 3000.0f, -7.0f, 0.707f, {500.0, 3000.0, 15000.0, 6000.0}},
        {bandLowPass, 6000.0f, 0.0f, 1.5f, {1000.0, 6000.0, 12000.0, 4000.0}},
    };
    const double rate = 48000.0;
    // Half a second lets each filter's transient decay before the measurement window.
    const int settle = 24000;
    const int window = 4800; // 0.1 s: whole cycles of every probe

    for (const Case& c : cases)
    {
        const BiquadCascade cascade = designBandFilter (c.type, rate, c.freq, c.gain, c.q);
        for (double probe : c.probes)
        {
            SCOPED_TRACE ("type " + std::to_string (c.type) + " probe " + std::to_string (probe));
            BandRig rig (rate);
            // Band 6 is arbitrary; the other bands stay off, so the response is this band's alone.
            rig.set (6, {c.type, c.freq, c.gain, c.q, 0.0f, 0, true});
            auto signal = tone (rate, probe, 0.25, settle + window);
            rig.process (signal);
            // Gain relative to the 0.25 input amplitude, measured over the window only.
            const double measuredDb =
                20.0 * std::log10 (amplitudeAt (signal, settle, window, rate, probe) / 0.25);
            // The measured gain must agree within 0.05 dB with the magnitude of the designed
            // cascade at each probe.
            EXPECT_NEAR (measuredDb, cascadeMagnitudeDb (cascade, rate, probe), 0.05);
        }
    }
}
} // namespace
