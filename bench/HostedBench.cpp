// The plug-in through its built bundles, loaded by JUCE's VST3 and LV2 hosting as a DAW loads them:
// the same settings and input as the in-process benchmarks, plus each wrapper's own cost.
#include "BenchSupport.h"

#include "dsp/BandFilterDesign.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace
{
const juce::String vst3BundlePath { TAVRO_GLIDE_VST3_PATH };
const juce::String lv2BundlePath { TAVRO_GLIDE_LV2_PATH };

enum class HostedSetup
{
    allOff,
    oneStaticBell,
    staticBells,
    oneDynamicBell,
    dynamicBells,
    dynamicVowels,
    grit50Mix50Draft,
    grit50Mix50High
};

enum class Format
{
    vst3,
    lv2
};

/** JUCE's LV2 host reads every bundle in ~/.lv2 when it starts, and lilv keeps the first bundle it
    sees for a URI: the host starts with HOME pointing at an empty folder, so the built bundle is the
    one loaded. */
std::unique_ptr<juce::AudioPluginFormat> makeFormat (Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    const juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    const juce::String realHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    auto lv2 = std::make_unique<juce::LV2PluginFormat>();
    setenv ("HOME", realHome.toRawUTF8(), 1);
    emptyHome.getFile().deleteRecursively();
    return lv2;
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle (Format which)
{
    auto format = makeFormat (which);
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, which == Format::vst3 ? vst3BundlePath : lv2BundlePath);
    if (found.size() != 1)
        return {};
    juce::String error;
    return format->createInstanceFromDescription (*found[0], bench::sampleRate, bench::blockSize, error);
}

/** Sets a hosted parameter by our own ID, normalised with our own parameter layout. The hosted
    parameter is found by name: the LV2 host lists parameters in an order of its own. */
void setHosted (juce::AudioPluginInstance& plugin, TavroGlideProcessor& layout, const juce::String& id, float value)
{
    auto* ours = layout.apvts.getParameter (id);
    for (auto* hosted : plugin.getParameters())
        if (hosted->getName (100) == ours->getName (100))
        {
            hosted->setValueNotifyingHost (ours->convertTo0to1 (value));
            return;
        }
}

bool isGritSetup (HostedSetup setup)
{
    return setup == HostedSetup::grit50Mix50Draft || setup == HostedSetup::grit50Mix50High;
}

void configure (juce::AudioPluginInstance& plugin, HostedSetup setup)
{
    TavroGlideProcessor layout;
    if (isGritSetup (setup))
    {
        setHosted (plugin, layout, "grit", 50);
        setHosted (plugin, layout, "mix", 50);
        setHosted (plugin, layout, gritQualityId, setup == HostedSetup::grit50Mix50High ? (float) gritHigh : (float) gritDraft);
        return;
    }
    if (setup == HostedSetup::allOff)
        return;
    const bool one = setup == HostedSetup::oneStaticBell || setup == HostedSetup::oneDynamicBell;
    const bool dynamic = setup != HostedSetup::oneStaticBell && setup != HostedSetup::staticBells;
    const float freqs[] = { 60, 150, 350, 800, 1800, 3500, 7000, 12000 };
    for (int b = 0; b < (one ? 1 : 8); ++b)
    {
        const auto id = [b] (const char* s) { return bandParameterId (b, s); };
        setHosted (plugin, layout, id ("on"), 1);
        setHosted (plugin, layout, id ("type"), setup == HostedSetup::dynamicVowels ? (float) bandVowel : (float) bandBell);
        setHosted (plugin, layout, id ("freq"), one ? 1800.0f : freqs[b]);
        setHosted (plugin, layout, id ("gain"), b % 2 == 0 ? 4.0f : -3.0f);
        setHosted (plugin, layout, id ("q"), 1.2f);
        if (dynamic)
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

void runHosted (benchmark::State& state, Format format, HostedSetup setup)
{
    auto plugin = loadBundle (format);
    if (plugin == nullptr)
    {
        state.SkipWithError ("could not load the built bundle");
        return;
    }
    plugin->setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
    plugin->prepareToPlay (bench::sampleRate, bench::blockSize);
    configure (*plugin, setup);

    const auto source = isGritSetup (setup) ? bench::noise (2, 48000) : burstyNoise();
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

void hostedVst3 (benchmark::State& state, HostedSetup setup)
{
    runHosted (state, Format::vst3, setup);
}

void hostedLv2 (benchmark::State& state, HostedSetup setup)
{
    runHosted (state, Format::lv2, setup);
}
} // namespace

#define TAVRO_GLIDE_HOSTED_CASES(fn)                                                   \
    BENCHMARK_CAPTURE (fn, a_allOff, HostedSetup::allOff);                             \
    BENCHMARK_CAPTURE (fn, b_oneStaticBell, HostedSetup::oneStaticBell);               \
    BENCHMARK_CAPTURE (fn, b_staticBells, HostedSetup::staticBells);                   \
    BENCHMARK_CAPTURE (fn, c_oneDynamicBell, HostedSetup::oneDynamicBell);             \
    BENCHMARK_CAPTURE (fn, c_dynamicBells, HostedSetup::dynamicBells);                 \
    BENCHMARK_CAPTURE (fn, d_dynamicVowels, HostedSetup::dynamicVowels);               \
    BENCHMARK_CAPTURE (fn, e_grit50Mix50Draft, HostedSetup::grit50Mix50Draft);         \
    BENCHMARK_CAPTURE (fn, e_grit50Mix50High, HostedSetup::grit50Mix50High)

TAVRO_GLIDE_HOSTED_CASES (hostedVst3);
TAVRO_GLIDE_HOSTED_CASES (hostedLv2);
