// Loading the built VST3 bundle through JUCE's own VST3 hosting, as a DAW would, and the small
// helpers the end-to-end tests share.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

inline const juce::String bundlePath { TAVRO_GLIDE_VST3_PATH };

inline juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);
    if (found.size() != 1)
        throw std::runtime_error ("expected one plug-in in " + bundlePath.toStdString() + ", found "
                                  + std::to_string (found.size()));
    return *found[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin(), sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error ("could not load the plug-in: " + error.toStdString());
    return instance;
}

/** The plug-in's sixty-one parameter names in their order. */
inline std::vector<juce::String> expectedNames()
{
    std::vector<juce::String> names;
    const char* words[] = { "On", "Type", "Freq", "Gain", "Q", "Dynamics", "Mode" };
    for (int b = 1; b <= 8; ++b)
        for (auto* w : words)
            names.push_back ("Band " + juce::String (b) + " " + w);
    for (auto* g : { "Grit", "Mix", "Output", "Power", "Grit Quality" })
        names.push_back (g);
    return names;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

inline juce::AudioBuffer<float> noise (int channels, int samples)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.7f, 0.7f);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

/** Gives the plug-in's own sixty parameters random values from a seed: legal steps for switches
    and choices, anything for the continuous ones. */
inline void setRandomParameters (juce::AudioPluginInstance& plugin, unsigned seed)
{
    const auto& params = plugin.getParameters();
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (0.0f, 1.0f);
    for (int i = 0; i < 60; ++i)
    {
        const int steps = params[i]->getNumSteps();
        float value = dist (rng);
        if (steps <= 7)
            value = std::round (value * (float) (steps - 1)) / (float) (steps - 1);
        params[i]->setValueNotifyingHost (value);
    }
}

/** The plug-in's sixty parameters as the plug-in shows them. The host's cached values are
    unsnapped; these texts come from the plug-in's own state and are exact. */
inline std::vector<std::string> parameterTexts (juce::AudioPluginInstance& plugin)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i)
        texts.push_back (plugin.getParameters()[i]->getCurrentValueAsText().toStdString());
    return texts;
}
