#pragma once

#include "engine/BandFilterDesign.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Channel modes, the index of a band's "ms" choice. */
enum ChannelMode
{
    stereoMode = 0,
    midMode = 1,
    sideMode = 2
};

/** ID of the grit's quality choice, the last parameter: 0 "Draft" (the per-sample curve, no
    latency), 1 "High" (oversampled, with latency). */
inline constexpr const char* gritQualityId = "quality";
enum GritQuality
{
    gritDraft = 0,
    gritHigh = 1
};

/** The seven per-band parameter suffixes, in their host-visible order. */
inline constexpr const char* bandParameterSuffixes[] = {"on", "type", "freq", "gain", "q", "dyn", "ms"};

/** ID of a band parameter: "b" + band index (0..7) + "_" + suffix, e.g. "b3_freq". */
juce::String bandParameterId (int band, juce::StringRef suffix);

/** Default type and frequency (Hz) of each band. */
struct BandDefaults
{
    int type;
    float frequency;
};
inline constexpr BandDefaults bandDefaults[] = {
    {bandHighPass, 30.0f}, {bandLowShelf, 80.0f}, {bandBell, 200.0f},       {bandBell, 500.0f},
    {bandBell, 1200.0f},   {bandBell, 3000.0f},   {bandHighShelf, 8000.0f}, {bandLowPass, 16000.0f},
};

/** Frequency text used by the "freq" parameters, the band panel and the graph: "30.0 Hz",
    "632 Hz", "1.20 kHz", "12.5 kHz". */
juce::String formatFrequency (double hz);

/** Reads a typed frequency ("2.5k", "440 Hz") back into Hz; the parameter's range limits it. */
float frequencyFromText (const juce::String& text);

/** "+6.0 dB", "-12.3 dB", or "0.0 dB" for magnitudes below 0.05. */
juce::String decibelText (float value);

/** Plain q with two decimals, e.g. "0.71". */
juce::String qText (float value);

/** Rounded percent, e.g. "33 %". */
juce::String percentText (float value);

/** The sixty-one parameters in their host-visible order: eight bands of
    on, type, freq, gain, q, dyn, ms; then grit, mix, out, power; then the grit quality, added
    last so that the others keep their places for saved states and automation. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
