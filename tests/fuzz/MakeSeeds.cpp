// Writes the seed corpora of the fuzz targets: tavro_glide_fuzz_seeds CORPUS_FOLDER fills
// CORPUS_FOLDER/state, /analyze, /set and /preset (replacing what is there) with small real inputs:
// states saved by the processor, short audio files written with JUCE's writers, typical --set texts
// and preset files as the preset writer makes them (and a few that it refuses).
// The output is the same on every run, so the committed corpora can be made again.

#include "FuzzSupport.h"
#include "processor/TavroGlideProcessor.h"
#include "presets/PresetFile.h"
#include "presets/ProcessorSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
void setParameter (TavroGlideProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    fuzz::check (parameter != nullptr, "unknown parameter in a seed");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::MemoryBlock savedState (TavroGlideProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void writeStateSeeds (const juce::File& folder)
{
    {
        TavroGlideProcessor processor;
        folder.getChildFile ("default.state").replaceWithData (savedState (processor).getData(),
                                                               savedState (processor).getSize());
    }
    {
        // Both A/B slots set: the saved state carries the other slot as its second child.
        TavroGlideProcessor processor;
        setParameter (processor, "b2_on", 1);
        setParameter (processor, "b2_freq", 2500);
        setParameter (processor, "b2_gain", -4.5f);
        setParameter (processor, "b2_dyn", -6);
        setParameter (processor, "b5_type", 4);
        setParameter (processor, "grit", 25);
        processor.toggleAB();
        setParameter (processor, "b7_on", 1);
        setParameter (processor, "b7_ms", 2);
        setParameter (processor, "mix", 60);
        setParameter (processor, "out", -6);
        const auto block = savedState (processor);
        folder.getChildFile ("ab.state").replaceWithData (block.getData(), block.getSize());
    }
    {
        // A bare parameter tree, which loads without touching the A/B store.
        TavroGlideProcessor processor;
        setParameter (processor, "b0_on", 1);
        setParameter (processor, "b0_type", 0);
        juce::MemoryOutputStream stream;
        processor.apvts.copyState().writeToStream (stream);
        folder.getChildFile ("parameters.state").replaceWithData (stream.getData(), stream.getDataSize());
    }
    {
        // As a later version might write it: an extra property and a child of an unknown type.
        TavroGlideProcessor processor;
        setParameter (processor, "power", 0);
        auto root = juce::ValueTree::readFromData (savedState (processor).getData(), savedState (processor).getSize());
        root.setProperty ("version", 2, nullptr);
        root.appendChild (juce::ValueTree ("Extra").setProperty ("note", "kept", nullptr), nullptr);
        juce::MemoryOutputStream stream;
        root.writeToStream (stream);
        folder.getChildFile ("newer.state").replaceWithData (stream.getData(), stream.getDataSize());
    }
}

/** A tone at frequency with its odd harmonics (a band-limited square), and a quieter one above it. */
juce::AudioBuffer<float> tones (int channels, int samples, double rate, double frequency)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        double value = 0.0;
        for (int harmonic = 1; harmonic * frequency < rate / 2 && harmonic < 16; harmonic += 2)
            value += 0.4 / harmonic * std::sin (juce::MathConstants<double>::twoPi * harmonic * frequency * t);
        value += 0.1 * std::sin (juce::MathConstants<double>::twoPi * 2500.0 * t);
        for (int channel = 0; channel < channels; ++channel)
            audio.setSample (channel, i, (float) (channel == 0 ? value : 0.8 * value));
    }
    return audio;
}

/** A square wave, which lossless coders store in very few bytes. */
juce::AudioBuffer<float> square (int samples, int period)
{
    juce::AudioBuffer<float> audio (1, samples);
    for (int i = 0; i < samples; ++i)
        audio.setSample (0, i, (i % period) < period / 2 ? 0.5f : -0.5f);
    return audio;
}

void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                 double rate, int bits, int quality)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    fuzz::check (stream != nullptr, "cannot write a seed file");
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, quality));
    fuzz::check (writer != nullptr, "no writer for a seed file");
    stream.release(); // the writer owns it now
    fuzz::check (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()), "writing a seed failed");
}

void writeAnalyzeSeeds (const juce::File& folder)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    // Short files: read completely, too short for a fit.
    writeAudio (wav, folder.getChildFile ("short16.wav"), tones (1, 1000, 44100, 220), 44100, 16, 0);
    writeAudio (wav, folder.getChildFile ("short32f.wav"), tones (2, 200, 48000, 440), 48000, 32, 0);
    writeAudio (aiff, folder.getChildFile ("short24.aiff"), tones (2, 400, 44100, 330), 44100, 24, 0);
    writeAudio (flac, folder.getChildFile ("short.flac"), tones (2, 1000, 48000, 110), 48000, 16, 0);
    writeAudio (ogg, folder.getChildFile ("short.ogg"), tones (1, 2000, 22050, 440), 22050, 16, 0);

    // Long enough for a fit (more than 43008 samples that are not silent).
    writeAudio (flac, folder.getChildFile ("long.flac"), square (50000, 100), 44100, 16, 0);
    writeAudio (ogg, folder.getChildFile ("long.ogg"), tones (1, 50000, 22050, 180), 22050, 16, 0);
}

void writeSetSeeds (const juce::File& folder)
{
    const char* const settings[] = {
        "b2_gain=-3",     "b2_type=notch", "b3_ms=side",       "b6_type=High Shelf", "b6_type=highshelf",
        "b0_on=1",        "power=0",       "mix=50",           "out=+1.5e0",         "grit=100",
        "b1_freq=2500",   "b4_q=0.7",      "b5_dyn=-6",        "b7_type=6",          "b2_gain = -24",
        "b2_gain=3dB",    "b9_gain=1",     "b2_gain",          "b0_on=2",            "b1_ms=-1",
    };
    int index = 0;
    for (const auto* text : settings)
        folder.getChildFile ("set" + juce::String (index++).paddedLeft ('0', 2)).replaceWithText (text);
}
void writePresetSeeds (const juce::File& folder)
{
    {
        TavroGlideProcessor processor;
        folder.getChildFile ("default.tgpreset").replaceWithText (presetFileText ("Default", currentSettings (processor)));
    }
    {
        // A factory preset loaded, then saved with a name in another script and a quote in it.
        TavroGlideProcessor processor;
        for (const auto& [id, value] : factoryPresets()[10].settings)
            setParameter (processor, id, value);
        setParameter (processor, "b2_q", 0.7071f);
        folder.getChildFile ("vocal.tgpreset")
            .replaceWithText (presetFileText (juce::String::fromUTF8 ("Vocal \"Punch\" \xe3\x83\x9c\xe3\x83\xbc"),
                                              currentSettings (processor)));
    }
    // Written by hand: few settings, an unknown ID, a switch as true, a value out of range.
    folder.getChildFile ("hand.tgpreset")
        .replaceWithText ("{\"product\": \"Tavro Glide\", \"format\": 1, \"name\": \"By hand\",\n"
                          " \"parameters\": {\"b0_on\": true, \"b0_freq\": 1.5e2, \"b9_gain\": 3, \"out\": -99}}\n");
    folder.getChildFile ("newer.tgpreset")
        .replaceWithText ("{\"product\": \"Tavro Glide\", \"format\": 2, \"name\": \"Next\", \"layers\": [{}]}");
    folder.getChildFile ("foreign.tgpreset")
        .replaceWithText ("{\"product\": \"Other EQ\", \"format\": 1, \"name\": \"x\", \"parameters\": {}}");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tavro_glide_fuzz_seeds CORPUS_FOLDER\n";
        return 2;
    }
    fuzz::initialiseJuce();
    // The Ogg writer numbers its stream with the system random generator: a fixed seed makes the
    // files the same on every run.
    juce::Random::getSystemRandom().setSeed (1);

    const auto corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    for (const auto* target : {"state", "analyze", "set", "preset"})
    {
        const auto folder = corpus.getChildFile (target);
        folder.deleteRecursively();
        fuzz::check (folder.createDirectory().wasOk(), "cannot make a corpus folder");
    }
    writeStateSeeds (corpus.getChildFile ("state"));
    writeAnalyzeSeeds (corpus.getChildFile ("analyze"));
    writeSetSeeds (corpus.getChildFile ("set"));
    writePresetSeeds (corpus.getChildFile ("preset"));
    std::cout << "Wrote the seed corpora to " << corpus.getFullPathName() << "\n";
    return 0;
}
