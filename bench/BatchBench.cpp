// The command line's batch render, through its own code: eight 60-second stereo files at 48 kHz
// rendered with one job and with two, and the cost of loading the plug-in, which a job pays once
// for all its files and a single "render IN OUT" pays once per file.
//
//   build/bench/tavro_glide_bench --benchmark_filter='Batch|PluginLoad' --benchmark_repetitions=3
//
// Each iteration of the batch benchmark renders the files with --jobs 1 and then with --jobs 2,
// back to back, so that both see the same load on the machine; "ratio" is the time with two jobs
// over the time with one (at most 0.6 is the goal on two cores). The CPU time of the whole process
// is reported beside the wall time: on a machine shared with other work the first says how much
// work it was, the second how long a user waited.
//
// Run it without a display (DISPLAY unset): with one, the plug-in's own message thread connects to
// the X server at every load, and a slow or busy server (Xvfb on a loaded machine) then dominates
// the loading figure.
#include "Command.h"
#include "DemoSignal.h"
#include "HostedPlugin.h"
#include "Render.h"
#include "presets/FactoryPresets.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <sys/resource.h>

namespace
{
constexpr int batchFiles = 8;
constexpr double batchSeconds = 60.0;
constexpr double batchRate = 48000.0;
const juce::String bundlePath{TAVRO_GLIDE_VST3_PATH};

/** The eight input files, written once into a temporary folder that goes at exit. */
struct BatchInputs
{
    BatchInputs()
    {
        folder.createDirectory();
        for (int i = 0; i < batchFiles; ++i)
        {
            const auto file = folder.getChildFile ("track" + juce::String (i + 1) + ".wav");
            cli::writeWav24 (file, cli::makeDemoSignal (batchRate, batchSeconds, {}, (unsigned) i + 1), batchRate);
            inputs.add (file.getFullPathName());
        }
    }
    ~BatchInputs() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tavro-glide-batch-bench", "", false);
    juce::StringArray inputs;
};

const BatchInputs& batchInputs()
{
    static const BatchInputs inputs;
    return inputs;
}

/** Renders every input with the "Master Glue" preset into out/, with the given number of jobs;
    returns the wall time in seconds. */
double renderAll (const BatchInputs& batch, int jobs)
{
    const auto* preset = cli::findFactoryPreset ("Master Glue");
    std::vector<cli::RenderRequest> requests;
    for (const auto& input : batch.inputs)
    {
        cli::RenderRequest request;
        request.input = juce::File (input);
        request.output = batch.folder.getChildFile ("out").getChildFile (request.input.getFileNameWithoutExtension() + "-glide.wav");
        request.pluginBundle = juce::File (bundlePath);
        request.presetName = preset->name;
        for (const auto& [id, value] : preset->settings)
            request.presetSettings.push_back ({id, value});
        requests.push_back (request);
    }
    batch.folder.getChildFile ("out").createDirectory();

    cli::BatchOptions options;
    options.jobs = jobs;
    options.quiet = true;
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    const int status = cli::renderBatch (requests, options, out, err);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (status != 0)
        throw std::runtime_error ("the batch failed: " + err.str());
    return elapsed.count();
}

/** CPU time used so far by the whole process (every thread), in seconds: on a machine shared with
    other work the wall time says how long a user waits, this how much work it was. */
double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double minimum (const std::vector<double>& values)
{
    return *std::min_element (values.begin(), values.end());
}

void batchRenderOneJobAgainstTwo (benchmark::State& state)
{
    const auto& batch = batchInputs();
    double one = 0.0, two = 0.0, cpuOne = 0.0, cpuTwo = 0.0;
    for (auto _ : state)
    {
        const double cpuStart = processCpuSeconds();
        const double withOne = renderAll (batch, 1);
        const double cpuMiddle = processCpuSeconds();
        const double withTwo = renderAll (batch, 2);
        state.SetIterationTime (withOne + withTwo);
        one += withOne;
        two += withTwo;
        cpuOne += cpuMiddle - cpuStart;
        cpuTwo += processCpuSeconds() - cpuMiddle;
    }
    const auto n = (double) state.iterations();
    state.counters["jobs1_s"] = one / n;
    state.counters["jobs2_s"] = two / n;
    state.counters["ratio"] = two / one;
    state.counters["jobs1_cpu_s"] = cpuOne / n;
    state.counters["jobs2_cpu_s"] = cpuTwo / n;
    state.counters["audio_x_realtime_jobs2"] = batchFiles * batchSeconds / (two / n);
}
BENCHMARK (batchRenderOneJobAgainstTwo)
    ->Name ("Batch/render_8x60s_48k_jobs2_vs_jobs1")
    ->Unit (benchmark::kSecond)
    ->UseManualTime()
    ->Iterations (1)
    ->ComputeStatistics ("min", minimum);

void pluginLoad (benchmark::State& state)
{
    // What one job (or one "render IN OUT") pays before its first file: finding the bundle's
    // plug-in, making the instance and setting its buses. Unloading is not counted.
    double cpu = 0.0;
    for (auto _ : state)
    {
        juce::String error;
        const double cpuStart = processCpuSeconds();
        auto plugin = cli::loadPlugin (juce::File (bundlePath), 2, batchRate, cli::renderBlockSize, error);
        cpu += processCpuSeconds() - cpuStart;
        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        state.PauseTiming();
        plugin.reset();
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = 1000.0 * cpu / (double) state.iterations();
}
BENCHMARK (pluginLoad)
    ->Name ("PluginLoad/vst3_bundle")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (10)
    ->ComputeStatistics ("min", minimum);
} // namespace
