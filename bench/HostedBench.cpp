// The cases through the built VST3 bundle, loaded by JUCE's VST3 hosting as a DAW loads
// it: the same settings and input as the in-process benchmarks, plus the wrapper's own cost.
#include "BenchSupport.h"

#include "engine/BandFilterDesign.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const juce::String bundlePath { TAVRO_GLIDE_VST3_PATH };

enum class HostedSetup
{
    allOff,
    staticBells,
    dynamicBells,
    dynamicVowels,
    grit50Mix50
};

std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);
    if (found.size() != 1)
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], bench::sampleRate, bench::blockSize, error);
}

/** Sets a hosted parameter by our own ID, normalised with our own parameter layout. The hosted
    parameters come in the layout's order (band b's seven first, then grit, mix, out, power). */
void setHosted (juce::AudioPluginInstance& plugin, TavroGlideProcessor& layout, const juce::String& id, float value)
{
    auto* ours = layout.apvts.getParameter (id);
    const auto& all = layout.getParameters();
    const int index = all.indexOf (ours);
    plugin.getParameters()[index]->setValueNotifyingHost (ours->convertTo0to1 (value));
}

void configure (juce::AudioPluginInstance& plugin, HostedSetup setup)
{
    TavroGlideProcessor layout;
    if (setup == HostedSetup::grit50Mix50)
    {
        setHosted (plugin, layout, "grit", 50);
        setHosted (plugin, layout, "mix", 50);
        return;
    }
    if (setup == HostedSetup::allOff)
        return;
    const float freqs[] = { 60, 150, 350, 800, 1800, 3500, 7000, 12000 };
    for (int b = 0; b < 8; ++b)
    {
        const auto id = [b] (const char* s) { return bandParameterId (b, s); };
        setHosted (plugin, layout, id ("on"), 1);
        setHosted (plugin, layout, id ("type"), setup == HostedSetup::dynamicVowels ? (float) bandVowel : (float) bandBell);
        setHosted (plugin, layout, id ("freq"), freqs[b]);
        setHosted (plugin, layout, id ("gain"), b % 2 == 0 ? 4.0f : -3.0f);
        setHosted (plugin, layout, id ("q"), 1.2f);
        if (setup != HostedSetup::staticBells)
            setHosted (plugin, layout, id ("dyn"), -6);
    }
}

// The same input as the in-process band benchmarks: noise jumping by 18 dB every 100 ms.
juce::AudioBuffer<float> burstyNoise()
{
    auto buffer = bench::noise (2, 96000, 0.4f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if ((i / 4800) % 2 == 0)
                buffer.setSample (c, i, buffer.getSample (c, i) * 0.125f);
    return buffer;
}

void hostedVst3 (benchmark::State& state, HostedSetup setup)
{
    auto plugin = loadBundle();
    if (plugin == nullptr)
    {
        state.SkipWithError ("could not load the built VST3 bundle");
        return;
    }
    plugin->setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
    plugin->prepareToPlay (bench::sampleRate, bench::blockSize);
    configure (*plugin, setup);

    const auto source = setup == HostedSetup::grit50Mix50 ? bench::noise (2, 48000) : burstyNoise();
    juce::AudioBuffer<float> buffer (2, bench::blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, offset, bench::blockSize);
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        offset = (offset + bench::blockSize) % (source.getNumSamples() - bench::blockSize);
    }
    plugin->releaseResources();
    bench::reportRealTime (state, bench::blockSize);
}
} // namespace

BENCHMARK_CAPTURE (hostedVst3, a_allOff, HostedSetup::allOff);
BENCHMARK_CAPTURE (hostedVst3, b_staticBells, HostedSetup::staticBells);
BENCHMARK_CAPTURE (hostedVst3, c_dynamicBells, HostedSetup::dynamicBells);
BENCHMARK_CAPTURE (hostedVst3, d_dynamicVowels, HostedSetup::dynamicVowels);
BENCHMARK_CAPTURE (hostedVst3, grit50Mix50, HostedSetup::grit50Mix50);
