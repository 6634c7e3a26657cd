#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace cli
{
/** Synthesised material for measuring reference matching: mixes of several instruments, speech-like
    voices over room tone, and noise beds, each in a tonal balance of its own. */
struct MaterialRecipe
{
    enum Kind
    {
        mix,
        speech,
        noiseBed
    };
    Kind kind = mix;
    double sampleRate = 44100.0;
    int channels = 2;
    unsigned seed = 1;
    /** Levels (dB) of the parts: for a mix bass, kick, drums, chords, lead; for speech the voice's
        pitch (Hz), breathiness, fricatives, room tone; for a noise bed brown, pink, hiss, hum. */
    double parts[5] = {0, 0, 0, 0, 0};
    /** A colouring equaliser over the whole: up to three bands (type, Hz, dB, q) of the plug-in's
        band types; a type of -1 is no band. */
    struct Band
    {
        int type = -1;
        double hz = 1000.0, gainDb = 0.0, q = 0.707;
    };
    Band colour[3];
    /** Peak level in dB of the result. */
    double peakDb = -6.0;
};

/** A pair to match: a track and the reference to match it to, with a name for the table. */
struct MaterialPair
{
    juce::String name;
    MaterialRecipe track, reference;
};

/** The measured pairs: mixes, speech and noise beds; 44.1 against 48 kHz, mono against stereo and
    a reference 12 dB quieter among them. */
std::vector<MaterialPair> matchMeasurementPairs();

/** Renders seconds of the material (the same recipe always gives the same samples). */
juce::AudioBuffer<float> makeMaterial (const MaterialRecipe& recipe, double seconds);
} // namespace cli
