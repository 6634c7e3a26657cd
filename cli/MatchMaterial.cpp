/*
 * Synthesises test audio for measuring reference matching: a note-based mix, a formant-filtered
 * voice or a noise bed. Each is built in double precision from a recipe's seed and part levels,
 * then coloured by up to three filter bands and scaled to a set peak. makeMaterial dispatches to
 * one generator, applies the colour to each channel and converts the result to a float buffer.
 * matchMeasurementPairs lists named pairs of recipes that differ in content, rate, channels,
 * colour or level. Every generator is seeded from the recipe, so a recipe gives the same audio
 * each time on the same build.
 */
#include "MatchMaterial.h"

#include "dsp/BandFilterDesign.h"

#include <cmath>
#include <random>

namespace cli
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Converts decibels to amplitude: 0 dB gives 1, -6 dB about 0.501 and +6 dB about 1.995.
double gainOf (double db)
{
    return std::pow (10.0, db / 20.0);
}

/** One band's sections run in series, direct form I in double precision. */
class BandFilter
{
public:
    BandFilter() = default;
    BandFilter (int type, double rate, double hz, double gainDb, double q) { set (type, rate, hz, gainDb, q); }

    // Replaces only the coefficients, so a filter retuned in the middle of a signal carries its
    // past samples over.
    void set (int type, double rate, double hz, double gainDb, double q)
    {
        cascade = designBandFilter (type, rate, hz, gainDb, q);
    }

    // Each stage's memory holds x[n-1], x[n-2], y[n-1] and y[n-2] in that order, and each stage's
    // output feeds the next stage.
    double process (double x)
    {
        for (int s = 0; s < cascade.numStages; ++s)
        {
            const auto& c = cascade.stages[(size_t) s];
            auto& m = memory[(size_t) s];
            const double y = c.b0 * x + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[2] - c.a2 * m[3];
            m = {x, m[0], y, m[2]};
            x = y;
        }
        return x;
    }

private:
    BiquadCascade cascade;
    std::array<std::array<double, 4>, BiquadCascade::maxStages> memory{};
};

/** Pink noise: white noise through a sum of first-order low-passes. */
class Pink
{
public:
    explicit Pink (unsigned seed) : rng (seed) {}
    // Six of the b terms are one-pole filters of the same white sample, and b[6] adds that
    // sample's scaled value one call later; their sum plus a direct term is scaled by 0.11.
    double next()
    {
        const double w = normal (rng);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        const double p = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        return 0.11 * p;
    }

private:
    std::mt19937 rng;
    std::normal_distribution<double> normal{0.0, 1.0};
    std::array<double, 7> b{};
};

/** A harmonic note: partials k = 1..n at amplitude k^-slope, a 5 Hz vibrato of +-3 % (which
    spreads the partials, as playing and mixing do), a decaying envelope. */
void addNote (std::vector<double>& out, double rate, double start, double length, double f0, double slope,
              double level, double decay, int maxPartials = 16)
{
    constexpr double depth = 0.03, vibratoHz = 5.0;
    // The note is clipped to the end of out; a start past the end gives a negative count and adds
    // nothing.
    const int first = (int) (start * rate);
    const int count = std::min ((int) (length * rate), (int) out.size() - first);
    const int attack = (int) (0.005 * rate);
    std::vector<double> phase ((size_t) std::max (count, 0)), envelope ((size_t) std::max (count, 0));
    for (int i = 0; i < count; ++i)
    {
        const double t = (double) i / rate;
        // The phase is the integral of f0 (1 + depth sin (2 pi vibratoHz t)), so the frequency
        // swings by +-3 % around f0 at 5 Hz.
        phase[(size_t) i] = twoPi * f0 * (t + depth / (twoPi * vibratoHz) * (1.0 - std::cos (twoPi * vibratoHz * t)));
        // A 5 ms linear fade-in and fade-out wrap an exponential decay whose time constant is
        // decay seconds.
        envelope[(size_t) i] = level * std::min (1.0, (double) i / attack) * std::exp (-t / decay) *
                               std::min (1.0, (double) (count - i) / attack);
    }
    // Partials stop below 0.45 of the sample rate even at the vibrato's peak: at 44.1 kHz and f0 =
    // 1000 Hz that allows k up to 19, so the 16-partial cap applies instead.
    for (int k = 1; k <= maxPartials && k * f0 * (1.0 + depth) < 0.45 * rate; ++k)
    {
        const double amplitude = std::pow ((double) k, -slope);
        // The start phase grows with k squared, so the partials do not all start at zero.
        const double offset = 0.37 * k * k;
        for (int i = 0; i < count; ++i)
            out[(size_t) (first + i)] += amplitude * envelope[(size_t) i] * std::sin (offset + k * phase[(size_t) i]);
    }
}

/** A frequency drawn evenly on the log axis from lowHz over the given octaves. */
double pitchBetween (std::mt19937& rng, double lowHz, double octaves)
{
    // For lowHz 41.2 and 1.42 octaves, the pitch lies between 41.2 Hz and about 110 Hz.
    return lowHz * std::pow (2.0, std::uniform_real_distribution<double> (0.0, octaves) (rng));
}

void makeMix (const MaterialRecipe& recipe, std::vector<std::vector<double>>& channels, double seconds)
{
    const double rate = recipe.sampleRate;
    const size_t n = channels[0].size();
    std::mt19937 rng (recipe.seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double beat = 0.5;
    // Whole half-second beats: 8 s gives 16 beats and 32 bass notes.
    const int beats = (int) (seconds / beat);

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& out = channels[c];
        // crng is seeded per channel and drives both the noise and the lead's keep-or-skip draws,
        // so the drums differ between channels.
        std::mt19937 crng (recipe.seed * 31u + (unsigned) c);
        std::normal_distribution<double> white (0.0, 1.0);
        std::uniform_real_distribution<double> cunit (0.0, 1.0);
        // In stereo, the drums and chords are scaled by 0.8 on the first channel and 1.2 on the
        // second, and the lead by 1.2 and 0.8.
        const double pan = channels.size() > 1 ? (c == 0 ? 0.8 : 1.2) : 1.0;

        // Bass: two notes a beat from 41 to 110 Hz; kick on every beat.
        std::mt19937 notes (recipe.seed);
        // The notes, chords and lead generators are reseeded from the recipe seed for each
        // channel, so both channels draw the same pitch sequences from them.
        for (int b = 0; b < 2 * beats; ++b)
            addNote (out, rate, b * beat * 0.5, beat * 0.5, pitchBetween (notes, 41.2, 1.42), 1.4,
                     gainOf (recipe.parts[0]) * 0.3, 0.35, 14);
        for (int b = 0; b < beats; ++b)
        {
            const int first = (int) (b * beat * rate);
            // Each kick lasts 0.25 s with a 0.09 s decay and is cut off at the buffer's end.
            for (int i = 0; i < (int) (0.25 * rate) && first + i < (int) n; ++i)
            {
                // A sine falling from 125 to 45 Hz: the phase of 45 + 80 exp (-t / 0.03) Hz.
                const double t = i / rate;
                out[(size_t) (first + i)] += gainOf (recipe.parts[1]) * 0.4 * std::exp (-t / 0.09) *
                                             std::sin (twoPi * (45.0 * t + 2.4 * (1.0 - std::exp (-t / 0.03))));
            }
        }

        // Drums: snare-like noise on the off-beats, hats every eighth.
        BandFilter snareBody (bandBell, rate, 1800.0, 8.0, 0.8), snareLow (bandHighPass, rate, 180.0, 0.0, 0.7);
        BandFilter hats (bandHighPass, rate, 6500.0, 0.0, 0.7);
        for (size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            const double inBeat = std::fmod (t + beat * 0.5, beat);
            const double inEighth = std::fmod (t, beat * 0.25);
            // The condition fmod (t, 1 s) > 0.5 s puts the snare in the second half of every
            // second, on the off-beat.
            const double snare = std::fmod (t, 2.0 * beat) > beat ? std::exp (-inBeat / 0.08) : 0.0;
            const double s = snareLow.process (snareBody.process (white (crng))) * snare * 0.25;
            // The hats retrigger every 0.125 s with a 20 ms decay.
            const double h = hats.process (white (crng)) * std::exp (-inEighth / 0.02) * 0.2;
            out[i] += gainOf (recipe.parts[2]) * (s + h) * pan;
        }

        // Chords: four notes in 180-720 Hz every beat; a lead in 350-1400 Hz every eighth.
        std::mt19937 chords (recipe.seed + 7u);
        for (double t = 0.0; t < seconds; t += beat)
            for (int v = 0; v < 4; ++v)
                addNote (out, rate, t, beat, pitchBetween (chords, 180.0, 2.0), 2.0, gainOf (recipe.parts[3]) * 0.06 * pan,
                         1.5, 12);
        std::mt19937 lead (recipe.seed + 11u);
        for (double t = 0.0; t < seconds; t += beat * 0.25)
            if (cunit (crng) < 0.8 || c > 0)
                addNote (out, rate, t, beat * 0.25, pitchBetween (lead, 350.0, 2.0), 1.0,
                         gainOf (recipe.parts[4]) * 0.05 * (2.0 - pan), 0.3, 24);
    }
}

void makeSpeech (const MaterialRecipe& recipe, std::vector<std::vector<double>>& channels)
{
    const double rate = recipe.sampleRate;
    const size_t n = channels[0].size();
    static const double vowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
                                       {530, 1840, 2480}, {570, 840, 2410}, {440, 1020, 2240}};
    std::mt19937 rng (recipe.seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::normal_distribution<double> white (0.0, 1.0);

    // One voice for all channels (a close microphone); the room tone differs per channel.
    std::vector<double> voice (n, 0.0);
    // parts[0] is the speaking pitch in Hz, or 120 when it is not positive; parts[1], parts[2] and
    // parts[3] are the dB levels of breath noise, hiss and room tone.
    const double pitch = recipe.parts[0] > 0.0 ? recipe.parts[0] : 120.0;
    BandFilter f1, f2, f3, glottal (bandLowPass, rate, 700.0, 0.0, 0.6), fricative (bandHighPass, rate, 3500.0, 0.0, 0.7);
    // One syllable is 0.18 s long: 8640 samples at 48 kHz.
    const int syllable = (int) (0.18 * rate);
    double phase = 0.0;
    bool voiced = true, silent = false, hiss = false;
    for (size_t i = 0; i < n; ++i)
    {
        const int inSyllable = (int) (i % (size_t) syllable);
        // At the start of each syllable, a row of vowels gives the centre frequencies of three
        // narrow bells, raised by 15 % for pitches above 160 Hz. 15 % of syllables are silent and
        // 30 % hiss, and a hissing syllable is voiced half of the time.
        if (inSyllable == 0)
        {
            const auto& v = vowels[(int) (unit (rng) * 6.0) % 6];
            const double scale = pitch > 160.0 ? 1.15 : 1.0;
            f1.set (bandBell, rate, v[0] * scale, 14.0, 5.0);
            f2.set (bandBell, rate, v[1] * scale, 11.0, 7.0);
            f3.set (bandBell, rate, v[2] * scale, 8.0, 9.0);
            silent = unit (rng) < 0.15;
            hiss = unit (rng) < 0.3;
            voiced = !hiss || unit (rng) < 0.5;
        }
        const double t = (double) i / rate;
        // The pitch wanders by +-12 % at 0.3 Hz and by +-5 % at 2.1 Hz.
        const double f0 = pitch * (1.0 + 0.12 * std::sin (twoPi * 0.3 * t) + 0.05 * std::sin (twoPi * 2.1 * t));
        phase += f0 / rate;
        double pulse = 0.0;
        // The phase accumulator emits one unit pulse per pitch period, which the glottal low-pass
        // smooths before the bells shape it.
        if (phase >= 1.0)
        {
            phase -= 1.0;
            pulse = 1.0;
        }
        // Sine squared over the syllable rises from zero and returns to zero at its edges.
        const double envelope = silent ? 0.0 : std::pow (std::sin (3.14159265 * inSyllable / syllable), 2.0);
        const double source = glottal.process (pulse * 8.0 + gainOf (recipe.parts[1]) * 0.05 * white (rng));
        double x = voiced ? f3.process (f2.process (f1.process (source))) * envelope : 0.0;
        if (hiss)
            x += gainOf (recipe.parts[2]) * fricative.process (white (rng)) * 0.15 * envelope;
        voice[i] = x * 0.3;
    }

    for (size_t c = 0; c < channels.size(); ++c)
    {
        Pink room (recipe.seed * 17u + (unsigned) c);
        for (size_t i = 0; i < n; ++i)
            channels[c][i] = voice[i] + gainOf (recipe.parts[3]) * 0.02 * room.next();
    }
}

void makeNoiseBed (const MaterialRecipe& recipe, std::vector<std::vector<double>>& channels, double)
{
    const double rate = recipe.sampleRate;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        std::mt19937 rng (recipe.seed * 13u + (unsigned) c);
        std::normal_distribution<double> white (0.0, 1.0);
        Pink pink (recipe.seed * 7u + (unsigned) c);
        BandFilter hissFilter (bandHighPass, rate, 4000.0, 0.0, 0.7);
        double brown = 0.0;
        for (size_t i = 0; i < channels[c].size(); ++i)
        {
            const double t = (double) i / rate;
            // A leaky integrator of white noise makes the brown part.
            brown = 0.997 * brown + 0.02 * white (rng);
            double hum = 0.0;
            // The hum is the first six harmonics of 50 Hz at 1/k amplitude, each with a phase
            // offset of k radians.
            for (int k = 1; k <= 6; ++k)
                hum += std::sin (twoPi * 50.0 * k * t + k) / k;
            // parts[0] to parts[3] set the dB levels of brown noise, pink noise, hiss above 4 kHz
            // and hum.
            channels[c][i] = gainOf (recipe.parts[0]) * brown + gainOf (recipe.parts[1]) * pink.next() +
                             gainOf (recipe.parts[2]) * 0.2 * hissFilter.process (white (rng)) +
                             gainOf (recipe.parts[3]) * 0.05 * hum;
        }
    }
}
} // namespace

juce::AudioBuffer<float> makeMaterial (const MaterialRecipe& recipe, double seconds)
{
    // The length is rate times seconds, rounded, and a negative result gives an empty buffer; the
    // channel count is clamped to 1 or 2.
    const size_t n = (size_t) std::max (0L, std::lround (recipe.sampleRate * seconds));
    std::vector<std::vector<double>> channels ((size_t) std::clamp (recipe.channels, 1, 2), std::vector<double> (n, 0.0));
    switch (recipe.kind)
    {
        case MaterialRecipe::mix:
            makeMix (recipe, channels, seconds);
            break;
        case MaterialRecipe::speech:
            makeSpeech (recipe, channels);
            break;
        case MaterialRecipe::noiseBed:
            makeNoiseBed (recipe, channels, seconds);
            break;
    }

    double peak = 0.0;
    for (auto& channel : channels)
    {
        for (const auto& band : recipe.colour)
        {
            // A negative type marks an unused colour slot.
            if (band.type < 0)
                continue;
            // Each band gets a fresh filter for each channel and runs over the whole channel
            // before the next band starts.
            BandFilter filter (band.type, recipe.sampleRate, band.hz, band.gainDb, band.q);
            for (auto& x : channel)
                x = filter.process (x);
        }
        // The peak is taken across all channels, so one scale factor keeps the balance between
        // channels.
        for (double x : channel)
            peak = std::max (peak, std::abs (x));
    }

    juce::AudioBuffer<float> audio ((int) channels.size(), (int) n);
    // The loudest sample lands at peakDb, so -6 dB puts it at about 0.501; audio that is silent
    // throughout stays zero.
    const double scale = peak > 0.0 ? gainOf (recipe.peakDb) / peak : 0.0;
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < n; ++i)
            audio.setSample ((int) c, (int) i, (float) (channels[c][i] * scale));
    return audio;
}

std::vector<MaterialPair> matchMeasurementPairs()
{
    using M = MaterialRecipe;
    // Fills in a recipe; at most three colour bands are copied and the rest of the list is
    // ignored.
    const auto recipe = [] (M::Kind kind, double rate, int channels, unsigned seed, std::array<double, 5> parts,
                            std::vector<M::Band> colour = {}, double peakDb = -6.0)
    {
        M m;
        m.kind = kind;
        m.sampleRate = rate;
        m.channels = channels;
        m.seed = seed;
        for (size_t i = 0; i < 5; ++i)
            m.parts[i] = parts[i];
        for (size_t i = 0; i < colour.size() && i < 3; ++i)
            m.colour[i] = colour[i];
        m.peakDb = peakDb;
        return m;
    };

    // Each pair names a case and gives two recipes. The 12 dB case differs by peakDb, -6 against
    // -18, and every recipe has a seed of its own, from 1 to 18.
    return {
        {"mix, dark against bright",
         recipe (M::mix, 44100, 2, 1, {3, 2, -4, 0, -6}, {{bandHighShelf, 5000, -6, 0.7}}),
         recipe (M::mix, 44100, 2, 2, {-3, 0, 2, 0, 0}, {{bandHighShelf, 8000, 3, 0.7}})},
        {"mix 44.1 kHz against 48 kHz",
         recipe (M::mix, 44100, 2, 3, {0, 0, 0, 0, 0}),
         recipe (M::mix, 48000, 2, 4, {2, 1, 0, -6, -2}, {{bandBell, 800, -5, 1.0}, {bandBell, 3500, 4, 1.5}})},
        {"mix mono against stereo",
         recipe (M::mix, 48000, 1, 5, {-2, -2, 2, 2, 0}, {{bandLowShelf, 200, -4, 0.7}}),
         recipe (M::mix, 44100, 2, 6, {1, 1, 0, 0, 0}, {{bandBell, 2500, -4, 1.2}})},
        {"mix, reference 12 dB quieter",
         recipe (M::mix, 44100, 2, 7, {0, 0, 0, 0, 0}, {{bandBell, 400, 5, 1.4}}),
         recipe (M::mix, 44100, 2, 8, {0, 0, 0, 0, 0}, {{bandHighShelf, 6000, 4, 0.7}, {bandLowShelf, 90, 3, 0.7}}, -18.0)},
        {"mix, yesterday's take",
         recipe (M::mix, 48000, 2, 9, {0, 0, 0, 0, 0}),
         recipe (M::mix, 48000, 2, 10, {0, 0, 0, 0, 0},
               {{bandLowShelf, 120, -4, 0.7}, {bandBell, 1200, 4, 1.2}, {bandHighShelf, 9000, 3, 0.7}})},
        {"speech, low voice against a higher one",
         recipe (M::speech, 48000, 1, 11, {110, -6, 0, 0, 0}),
         recipe (M::speech, 44100, 1, 12, {190, 0, 3, 0, 0}, {{bandHighShelf, 6000, 3, 0.7}})},
        {"speech, muffled against clear",
         recipe (M::speech, 44100, 1, 13, {140, -6, -6, 0, 0}, {{bandHighShelf, 2500, -9, 0.7}, {bandBell, 250, 4, 1.0}}),
         recipe (M::speech, 44100, 2, 14, {150, 0, 0, 0, 0})},
        {"noise bed, brown against pink",
         recipe (M::noiseBed, 48000, 2, 15, {0, -12, -30, -40, 0}),
         recipe (M::noiseBed, 48000, 2, 16, {-30, 0, -12, -40, 0})},
        {"noise bed, hum and hiss against pink",
         recipe (M::noiseBed, 44100, 1, 17, {-12, -12, 0, -6, 0}),
         recipe (M::noiseBed, 48000, 2, 18, {-40, 0, -20, -40, 0}, {{bandLowShelf, 300, 3, 0.7}})},
    };
}
} // namespace cli
