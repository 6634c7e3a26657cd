// The editor's work per timer tick at its default size: both display analyses (run inside the
// tick), then the repaints the tick asks for (graph, meter, visualiser, header). Each layer is
// also measured alone, so the share of each can be read off.
#include "BenchSupport.h"
#include "editor/CoreViz.h"
#include "editor/OutMeter.h"
#include "editor/TavroGlideEditor.h"
#include "graph/EQGraph.h"

namespace
{
template <typename ComponentType>
ComponentType* findDescendant (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
        if (auto* deeper = findDescendant<ComponentType> (*child))
            return deeper;
    }
    return nullptr;
}

template <typename ComponentType>
ComponentType& findChild (juce::Component& parent)
{
    if (auto* found = findDescendant<ComponentType> (parent))
        return *found;
    throw std::runtime_error ("child not found");
}

/** The panel that holds the controls and draws the window's own parts (background, header, strip,
    panels) behind them. */
juce::Component& contentPanel (juce::AudioProcessorEditor& editor)
{
    return *editor.getChildComponent (0);
}

/** A processor with four dynamic bands and noise in both tap rings, and its editor at 1180 x 690
    times the scale. */
struct EditorBench
{
    TavroGlideProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    explicit EditorBench (float scale = 1.0f)
    {
        processor.apvts.state.setProperty ("uiScale", scale, nullptr);
        for (int band = 0; band < 8; ++band)
        {
            bench::setParameter (processor, "b" + juce::String (band) + "_on", 1.0f);
            if (band % 2 == 1)
                bench::setParameter (processor, "b" + juce::String (band) + "_dyn", -6.0f);
        }
        processor.prepareToPlay (bench::sampleRate, bench::blockSize);
        const auto input = bench::noise (2, bench::blockSize, 0.5f);
        juce::MidiBuffer midi;
        for (int i = 0; i < 32; ++i)
        {
            auto block = input;
            processor.processBlock (block, midi);
        }
        editor.reset (processor.createEditor());
    }

    void tick() { static_cast<TavroGlideEditor&> (*editor).timerCallback(); }
};

void paintInto (juce::Image& image, juce::Component& component)
{
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
}

void BM_EditorTick (benchmark::State& state)
{
    EditorBench b;
    auto& graph = findChild<EQGraph> (*b.editor);
    auto& meter = findChild<OutMeter> (*b.editor);
    auto& viz = findChild<CoreViz> (*b.editor);
    juce::Image graphImage (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    juce::Image meterImage (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
    juce::Image vizImage (juce::Image::ARGB, viz.getWidth(), viz.getHeight(), true);
    juce::Image headerImage (juce::Image::ARGB, b.editor->getWidth(), 48, true);
    for (auto _ : state)
    {
        b.tick();
        paintInto (graphImage, graph);
        paintInto (meterImage, meter);
        paintInto (vizImage, viz);
        juce::Graphics g (headerImage);
        contentPanel (*b.editor).paint (g);
    }
}
BENCHMARK (BM_EditorTick)->Unit (benchmark::kMillisecond);

/** A tick at 200 %: the analyses, then the whole window drawn at twice the size, as a tick's repaints
    reach the screen there. */
void BM_EditorTickAtTwiceTheSize (benchmark::State& state)
{
    EditorBench b (2.0f);
    juce::Image image (juce::Image::ARGB, b.editor->getWidth(), b.editor->getHeight(), true);
    for (auto _ : state)
    {
        b.tick();
        paintInto (image, *b.editor);
    }
}
BENCHMARK (BM_EditorTickAtTwiceTheSize)->Unit (benchmark::kMillisecond);

void BM_EditorTickAnalysesOnly (benchmark::State& state)
{
    EditorBench b;
    for (auto _ : state)
        b.tick();
}
BENCHMARK (BM_EditorTickAnalysesOnly)->Unit (benchmark::kMillisecond);

template <typename ComponentType>
void BM_EditorLayer (benchmark::State& state)
{
    EditorBench b;
    b.tick();
    auto& layer = findChild<ComponentType> (*b.editor);
    juce::Image image (juce::Image::ARGB, layer.getWidth(), layer.getHeight(), true);
    for (auto _ : state)
        paintInto (image, layer);
}
BENCHMARK (BM_EditorLayer<EQGraph>)->Name ("BM_EditorLayer/graph")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorLayer<OutMeter>)->Name ("BM_EditorLayer/meter")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorLayer<CoreViz>)->Name ("BM_EditorLayer/visualiser")->Unit (benchmark::kMillisecond);

void BM_EditorLayerHeader (benchmark::State& state)
{
    EditorBench b;
    b.tick();
    juce::Image image (juce::Image::ARGB, b.editor->getWidth(), 48, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        contentPanel (*b.editor).paint (g);
    }
}
BENCHMARK (BM_EditorLayerHeader)->Name ("BM_EditorLayer/header")->Unit (benchmark::kMillisecond);

void BM_EditorWholeWindow (benchmark::State& state)
{
    EditorBench b;
    b.tick();
    juce::Image image (juce::Image::ARGB, b.editor->getWidth(), b.editor->getHeight(), true);
    for (auto _ : state)
        paintInto (image, *b.editor);
}
BENCHMARK (BM_EditorWholeWindow)->Unit (benchmark::kMillisecond);
} // namespace
