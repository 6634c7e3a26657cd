/*
 * Generates a reproducible demonstration signal and saves it as a 24-bit WAV file. makeDemoSignal
 * runs pink noise through a peak filter and then a low shelf, built from DemoColouring, separately
 * for each of two channels, and then normalises the buffer. writeWav24 hands the finished buffer
 * to JUCE's WAV writer, replacing any existing file.
 */
#include "DemoSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <random>

namespace cli
{
namespace
{
/** Pink noise from white noise by a sum of first-order low-passes (accurate to about 0.05 dB from
    9 Hz up to near Nyquist at 44.1 kHz). */
class PinkNoise
{
public:
    // Each generator owns its engine, so the seed alone fixes the sequence.
    explicit PinkNoise (unsigned seed) : rng (seed) {}

    // Each call draws one Gaussian sample and updates six filter states before summing. b6 is
    // updated only after the sum, so it adds the previous sample's term.
    float next()
    {
        const double white = dist (rng);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        return (float) pink;
    }

private:
    std::mt19937 rng;
    std::normal_distribution<double> dist{0.0, 1.0};
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds, const DemoColouring& colouring,
                                         unsigned seed)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // Zero or negative durations give an empty buffer; 48000 Hz for 2.5 s gives 120000 samples.
    const int numSamples = juce::jmax (0, (int) std::lround (sampleRate * seconds));
    juce::AudioBuffer<float> audio (2, numSamples);

    for (int channel = 0; channel < 2; ++channel)
    {
        // Channels differ by one seed, so channel 1 for seed s equals channel 0 for seed s + 1.
        PinkNoise pink (seed + (unsigned) channel);
        // Filters are built inside the loop so each channel has its own state; the bell runs
        // before the shelf.
        juce::dsp::IIR::Filter<float> bell (Coefficients::makePeakFilter (
            sampleRate, (float) colouring.resonanceHz, (float) colouring.resonanceQ,
            juce::Decibels::decibelsToGain ((float) colouring.resonanceDb)));
        juce::dsp::IIR::Filter<float> shelf (
            Coefficients::makeLowShelf (sampleRate, (float) colouring.lowShelfHz, 0.707f,
                                        juce::Decibels::decibelsToGain ((float) colouring.lowShelfDb)));

        auto* samples = audio.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = shelf.processSample (bell.processSample (pink.next()));
    }

    // Scales the largest absolute sample to 0.5. A silent or empty buffer is left as is rather
    // than divided by zero.
    const float peak = audio.getMagnitude (0, numSamples);
    if (peak > 0.0f)
        audio.applyGain (0.5f / peak);
    return audio;
}

juce::Result writeWav24 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's file output stream appends to an existing file, so the old file is deleted first to
    // keep new data from following the old contents.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return juce::Result::fail ("can't write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    // On this early return the unique_ptr still owns the stream and closes it.
    if (writer == nullptr)
        return juce::Result::fail ("can't write a WAV file with these settings: " + file.getFullPathName());
    stream.release(); // owned by the writer now

    // The writer is destroyed on return, which finishes the WAV file through JUCE's writer.
    if (!writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return juce::Result::fail ("failed writing " + file.getFullPathName());
    return juce::Result::ok();
}
} // namespace cli
