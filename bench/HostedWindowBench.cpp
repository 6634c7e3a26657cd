// The open window as a DAW shows it: the built VST3 loaded by JUCE's VST3 hosting, its editor on
// screen, a thread that plays audio into it at the pace of real time, and the message loop running
// for ten seconds. The figure is the process's CPU time over that wall time, as a share of one core
// ("cpu_percent"). Of it, "audio_percent" is the playing thread's share and "window_percent" the
// message thread's, where the window does all its work. The cases with the window closed give the
// rest of the process; the difference is what the open window costs.
#include "BenchSupport.h"
#include "support/DesktopTestSupport.h"
#include "support/MessageLoop.h"
#include "PlayingThread.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

namespace
{
const juce::String vst3BundlePath { TAVRO_GLIDE_VST3_PATH };
constexpr int measuredSeconds = 10;

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3BundlePath);
    if (found.size() != 1)
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], bench::sampleRate, bench::blockSize, error);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

void BM_HostedWindowCpu (benchmark::State& state, bool silent, bool windowOpen)
{
    auto plugin = loadVst3();
    if (plugin == nullptr)
    {
        state.SkipWithError ("could not load the built bundle");
        return;
    }
    plugin->setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
    plugin->prepareToPlay (bench::sampleRate, bench::blockSize);
    // A typical working setup: four bands on, one of them dynamic.
    for (const auto& [name, value] : { std::pair { "Band 2 On", 1.0f }, { "Band 3 On", 1.0f }, { "Band 5 On", 1.0f },
                                       { "Band 7 On", 1.0f }, { "Band 3 Dyn", 0.3f } })
        for (auto* p : plugin->getParameters())
            if (p->getName (64) == name)
                p->setValueNotifyingHost (value);

    std::unique_ptr<juce::AudioProcessorEditor> window;
    if (windowOpen)
    {
        window.reset (plugin->createEditorIfNeeded());
        ignoreXErrors();
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
        window->addToDesktop (0);
    }
    {
        bench::PlayingThread player (*plugin, silent ? bench::silence() : bench::music());
        // The first seconds settle the window: fonts, the first paints, spectra falling to the floor.
        messageloop::runMessagesFor (3000);
        for (auto _ : state)
        {
            const double cpuBefore = processCpuSeconds(), audioBefore = player.cpuSeconds();
            const double messagesBefore = messageloop::threadCpuSeconds();
            const double wall = messageloop::runMessagesFor (measuredSeconds * 1000);
            state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - cpuBefore) / wall;
            state.counters["audio_percent"] = 100.0 * (player.cpuSeconds() - audioBefore) / wall;
            state.counters["window_percent"] = 100.0 * (messageloop::threadCpuSeconds() - messagesBefore) / wall;
        }
    }
    window.reset();
    plugin->releaseResources();
}
} // namespace

// With the window closed, the same process shows what the host and the audio cost without it.
BENCHMARK_CAPTURE (BM_HostedWindowCpu, silence, true, true)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_HostedWindowCpu, silence_closed, true, false)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_HostedWindowCpu, music, false, true)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_HostedWindowCpu, music_closed, false, false)->Iterations (1)->Unit (benchmark::kSecond);
