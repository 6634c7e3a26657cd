// The editor's display work per timer tick: one display analysis of a tap ring, and the response
// graph painted into an image at the size it has in a 1180 x 690 window (1160 x 468).
#include "BenchSupport.h"

#include "graph/DisplayAnalyzer.h"
#include "graph/EQGraph.h"
#include "graph/SpectrumBackdrop.h"

#include <memory>

namespace
{
constexpr int graphWidth = 1160;
constexpr int graphHeight = 468;

/** A processor that has played noise through its bands, so both rings and the live gains are filled. */
void playNoise (TavroGlideProcessor& p)
{
    p.prepareToPlay (bench::sampleRate, bench::blockSize);
    const auto source = bench::noise (2, 16 * bench::blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, bench::blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start + bench::blockSize <= source.getNumSamples(); start += bench::blockSize)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, start, bench::blockSize);
        p.processBlock (buffer, midi);
    }
}

void BM_DisplayAnalyze (benchmark::State& state)
{
    TavroGlideProcessor p;
    playNoise (p);
    auto analyzer = std::make_unique<DisplayAnalyzer>();
    for (auto _ : state)
    {
        analyzer->analyze (p.preRing, bench::sampleRate);
        benchmark::DoNotOptimize (analyzer->binDb.data());
    }
}
BENCHMARK (BM_DisplayAnalyze)->Unit (benchmark::kMicrosecond);

enum class GraphSetup
{
    defaultState,
    allBandsFourDynamic
};

void configure (TavroGlideProcessor& p, GraphSetup setup)
{
    if (setup == GraphSetup::defaultState)
        return;
    const int types[] = {bandHighPass, bandLowShelf, bandBell,      bandVowel,
                         bandBell,     bandBell,     bandHighShelf, bandLowPass};
    const float freqs[] = {40, 120, 350, 632, 1800, 3500, 8000, 16000};
    for (int b = 0; b < 8; ++b)
    {
        const auto id = [b] (const char* s) { return bandParameterId (b, s); };
        bench::setParameter (p, id ("on"), 1);
        bench::setParameter (p, id ("type"), (float) types[b]);
        bench::setParameter (p, id ("freq"), freqs[b]);
        bench::setParameter (p, id ("gain"), b % 2 == 0 ? 4.0f : -3.0f);
        bench::setParameter (p, id ("q"), 1.2f);
        // Bands 2 to 5 are gain types: Bell, Vowel, Bell, Bell.
        if (b >= 2 && b <= 5)
            bench::setParameter (p, id ("dyn"), b % 2 == 0 ? -6.0f : 5.0f);
        bench::setParameter (p, id ("ms"), (float) (b % 3));
    }
}

/** Paints the graph as the editor's timer does each tick: both analysers have run, then the whole
    graph is painted into an image. The analyses are not part of the measured time. */
void BM_GraphPaint (benchmark::State& state, GraphSetup setup)
{
    TavroGlideProcessor p;
    configure (p, setup);
    playNoise (p);
    auto pre = std::make_unique<DisplayAnalyzer>();
    auto post = std::make_unique<DisplayAnalyzer>();
    for (int tick = 0; tick < 10; ++tick)
    {
        pre->analyze (p.preRing, bench::sampleRate);
        post->analyze (p.postRing, bench::sampleRate);
    }

    EQGraph graph (p, *pre, *post);
    graph.setSize (graphWidth, graphHeight);
    graph.mouseInside = true;
    graph.hoverBand = setup == GraphSetup::defaultState ? -1 : 2;
    graph.lastMouse = {400.0f, 200.0f};

    juce::Image image (juce::Image::ARGB, graphWidth, graphHeight, true);
    {
        // The first paint draws the background and grid into their image; later paints reuse it.
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK_CAPTURE (BM_GraphPaint, default_state, GraphSetup::defaultState)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_GraphPaint, eight_bands_four_dynamic, GraphSetup::allBandsFourDynamic)
    ->Unit (benchmark::kMicrosecond);

/** The part of a paint that depends on the parameters and live gains: the two summed curves. */
void BM_GraphSummedResponse (benchmark::State& state)
{
    TavroGlideProcessor p;
    configure (p, GraphSetup::allBandsFourDynamic);
    playNoise (p);
    DisplayAnalyzer pre, post;
    EQGraph graph (p, pre, post);
    graph.setSize (graphWidth, graphHeight);
    for (auto _ : state)
    {
        auto sum = graph.summedResponse();
        benchmark::DoNotOptimize (sum.liveDb.data());
    }
}
BENCHMARK (BM_GraphSummedResponse)->Unit (benchmark::kMicrosecond);

/** What a resize costs: the background, grid and DROP marker drawn afresh into their image. */
void BM_GraphPaintAfterResize (benchmark::State& state)
{
    TavroGlideProcessor p;
    DisplayAnalyzer pre, post;
    EQGraph graph (p, pre, post);
    juce::Image image (juce::Image::ARGB, graphWidth, graphHeight, true);
    bool wide = false;
    for (auto _ : state)
    {
        // Alternate by one pixel so every paint has to redraw the static layers.
        wide = !wide;
        graph.setSize (graphWidth - (wide ? 0 : 1), graphHeight);
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (BM_GraphPaintAfterResize)->Unit (benchmark::kMicrosecond);

/** The moving layers composed over the settings layers for the whole graph, as a paint of all of it
    does: both spectra's areas, the output's edge line and the live response's three strokes. */
void BM_GraphSpectraComposed (benchmark::State& state)
{
    juce::Image settings (juce::Image::ARGB, graphWidth, graphHeight, false);
    settings.clear (settings.getBounds(), juce::Colours::darkslategrey);
    juce::Image out (juce::Image::ARGB, graphWidth, graphHeight, false);
    juce::Random random (7);
    std::array<float, DisplayAnalyzer::numBins> input, output;
    for (size_t i = 0; i < input.size(); ++i)
    {
        input[i] = (float) graphHeight * (0.3f + 0.5f * random.nextFloat());
        output[i] = (float) graphHeight * (0.3f + 0.5f * random.nextFloat());
    }
    SpectrumBackdrop::Columns columns;
    SpectrumBackdrop::Colours colours;
    colours.inputArea = juce::Colours::grey.withAlpha (0.14f).getPixelARGB();
    colours.outputLine = juce::Colours::orange.withAlpha (0.35f).getPixelARGB();
    colours.outputAreaByRow.assign (graphHeight, juce::Colours::orange.withAlpha (0.1f).getPixelARGB());
    colours.strokesByColumn.assign (graphWidth, juce::Colours::red.getPixelARGB());
    // The live response: a smooth curve with its three strokes.
    std::array<float, 241> response;
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = (float) graphHeight * (0.5f + 0.3f * std::sin ((float) i * 0.05f));
    columns.strokes.resize (3);
    columns.strokes[0].opacity = 26;
    columns.strokes[1].opacity = 77;
    columns.strokes[2].opacity = 243;
    for (auto _ : state)
    {
        SpectrumBackdrop::curveTops (input.data(), (int) input.size(), graphWidth, 1.0f, graphWidth, columns.inputTop);
        SpectrumBackdrop::curveTops (output.data(), (int) output.size(), graphWidth, 1.0f, graphWidth, columns.outputTop);
        SpectrumBackdrop::lineBand (output.data(), (int) output.size(), graphWidth, 1.0f, graphWidth, 1.0f, columns.outputLine);
        const float thicknesses[] = { 9.0f, 4.0f, 1.8f };
        SpectrumBackdrop::Band* const bands[] = { &columns.strokes[0].band, &columns.strokes[1].band, &columns.strokes[2].band };
        SpectrumBackdrop::lineBands (response.data(), (int) response.size(), graphWidth, 1.0f, graphWidth, thicknesses, bands);
        SpectrumBackdrop::compose (settings, out, out.getBounds(), columns, colours);
        benchmark::DoNotOptimize (out.getPixelAt (10, 10));
    }
}
BENCHMARK (BM_GraphSpectraComposed)->Unit (benchmark::kMicrosecond);
} // namespace
