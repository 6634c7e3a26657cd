// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a DAW would.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
const juce::String bundlePath { TAVRO_GLIDE_VST3_PATH };

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);
    if (found.size() != 1)
        throw std::runtime_error ("expected one plug-in in " + bundlePath.toStdString() + ", found "
                                  + std::to_string (found.size()));
    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin(), sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error ("could not load the plug-in: " + error.toStdString());
    return instance;
}

std::vector<juce::String> expectedNames()
{
    std::vector<juce::String> names;
    const char* words[] = { "On", "Type", "Freq", "Gain", "Q", "Dynamics", "Mode" };
    for (int b = 1; b <= 8; ++b)
        for (auto* w : words)
            names.push_back ("Band " + juce::String (b) + " " + w);
    for (auto* g : { "Grit", "Mix", "Output", "Power" })
        names.push_back (g);
    return names;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

juce::AudioBuffer<float> noise (int channels, int samples)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.7f, 0.7f);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}
} // namespace

TEST (HostedPlugin, BundleHoldsOnePluginWithItsIdentity)
{
    const auto desc = describePlugin();
    EXPECT_EQ (desc.name, "Tavro Glide");
    EXPECT_EQ (desc.manufacturerName, "Quorvale Audio");
    EXPECT_EQ (desc.version, "0.1.0");
    EXPECT_EQ (desc.category, "Fx");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_FALSE (desc.isInstrument);
}

TEST (HostedPlugin, SixtyParametersInOrderByName)
{
    auto plugin = loadPlugin();
    const auto& params = plugin->getParameters();
    const auto names = expectedNames();
    ASSERT_GE (params.size(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ (params[i]->getName (100), names[(size_t) i]) << "parameter " << i;

    // JUCE's VST3 wrapper adds its own host bypass parameter behind ours.
    for (int i = 60; i < params.size(); ++i)
        std::cout << "[ extra    ] wrapper parameter " << i << ": " << params[i]->getName (100) << std::endl;
    EXPECT_LE (params.size(), 61);
}

TEST (HostedPlugin, NoiseInGivesFiniteAudioOutInMonoAndStereo)
{
    using Set = juce::AudioChannelSet;
    for (const auto& set : { Set::stereo(), Set::mono() })
    {
        SCOPED_TRACE (set.getDescription());
        auto plugin = loadPlugin();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        EXPECT_EQ (plugin->getTotalNumInputChannels(), set.size());

        auto* grit = plugin->getParameters()[56];
        grit->setValue (0.6f);

        plugin->prepareToPlay (48000, 512);
        const auto input = noise (set.size(), 512);
        bool changed = false;
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            auto buffer = input;
            plugin->processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer));
            changed = changed || buffer.getSample (0, 100) != input.getSample (0, 100);
        }
        EXPECT_TRUE (changed) << "grit at 60 % should change the signal";
        plugin->releaseResources();
    }

    auto plugin = loadPlugin();
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (Set::mono());
    monoToStereo.outputBuses.add (Set::stereo());
    EXPECT_FALSE (plugin->setBusesLayout (monoToStereo));
}

TEST (HostedPlugin, StateRestoresEveryParameterInASecondInstance)
{
    auto first = loadPlugin();
    const auto& params = first->getParameters();
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (0.0f, 1.0f);
    for (int i = 0; i < 60; ++i)
    {
        // Legal values for switches and choices, anything for the continuous ones.
        const int steps = params[i]->getNumSteps();
        float value = dist (rng);
        if (steps <= 7)
            value = std::round (value * (float) (steps - 1)) / (float) (steps - 1);
        params[i]->setValueNotifyingHost (value);
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadPlugin();
    second->setStateInformation (state.getData(), (int) state.getSize());
    const auto& restored = second->getParameters();
    // The host's cached values are unsnapped; the plug-in's texts and its own state are exact.
    int changedFromDefault = 0;
    for (int i = 0; i < 60; ++i)
    {
        EXPECT_EQ (restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText())
            << params[i]->getName (100);
        changedFromDefault += restored[i]->getValue() != restored[i]->getDefaultValue() ? 1 : 0;
    }
    EXPECT_GT (changedFromDefault, 40);

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state);
}
