#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace cli
{
/** The demonstration track's colouring: a resonance and too much low end on top of pink noise. */
struct DemoColouring
{
    double resonanceHz = 2500.0;
    double resonanceDb = 9.0;
    double resonanceQ = 1.4;
    double lowShelfHz = 150.0;
    double lowShelfDb = 6.0;
};

/** Stereo pink noise (independent channels, -3 dB per octave) coloured by a bell and a low shelf,
    scaled to a peak of 0.5. The same seed always gives the same samples. */
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds,
                                         const DemoColouring& colouring = {}, unsigned seed = 2024);

/** Writes audio to file as a 24-bit WAV file, replacing it. */
juce::Result writeWav24 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace cli
