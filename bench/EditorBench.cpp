// The editor's work per timer tick: live, on screen, with music playing, in silence and at 200 %;
// then the analyses alone and each layer painted whole, so the share of each can be read off.
#include "BenchSupport.h"
#include "support/DesktopTestSupport.h"
#include "support/MessageLoop.h"
#include "PlayingThread.h"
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

    explicit EditorBench (float scale = 1.0f, bool soundBefore = true)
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
        for (int i = 0; i < (soundBefore ? 32 : 0); ++i)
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

/** The window on screen with its timer running, while a thread plays the input into the processor
    in real time, and the message loop runs as a host's does. One iteration is a second of that;
    "tick_ms" is the message thread's CPU time per timer tick (the tick's analyses and checks, the
    repaints it asks for, drawn and sent to the X server), "core_percent" its share of a core. */
void runLiveTicks (benchmark::State& state, float scale, bool silent)
{
    // For silence, a processor that never heard sound: a peak hold that fell from full scale would
    // move for forty seconds.
    EditorBench b (scale, !silent);
    ignoreXErrors();
    b.editor->setTopLeftPosition (0, 0);
    b.editor->setVisible (true);
    b.editor->addToDesktop (0);
    bench::PlayingThread player (b.processor, silent ? bench::silence() : bench::music());
    // Lets the first paints pass and, in silence, the spectra and the meter fall to the floor.
    messageloop::runMessagesFor (2000);
    double cpu = 0, wall = 0;
    for (auto _ : state)
    {
        const double before = messageloop::threadCpuSeconds();
        wall += messageloop::runMessagesFor (1000);
        cpu += messageloop::threadCpuSeconds() - before;
    }
    constexpr double tickSeconds = (1000 / 30) / 1000.0; // the timer runs at 30 Hz, every 33 ms
    state.counters["tick_ms"] = 1000.0 * cpu / (wall / tickSeconds);
    state.counters["core_percent"] = 100.0 * cpu / wall;
    b.editor->removeFromDesktop();
}

void BM_EditorTick (benchmark::State& state, bool silent)
{
    runLiveTicks (state, 1.0f, silent);
}
BENCHMARK_CAPTURE (BM_EditorTick, music, false)->Unit (benchmark::kMillisecond)->Iterations (4);
BENCHMARK_CAPTURE (BM_EditorTick, silence, true)->Unit (benchmark::kMillisecond)->Iterations (4);

void BM_EditorTickAtTwiceTheSize (benchmark::State& state)
{
    runLiveTicks (state, 2.0f, false);
}
BENCHMARK (BM_EditorTickAtTwiceTheSize)->Unit (benchmark::kMillisecond)->Iterations (4);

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
