// The undo history as a plain class, and the edit path on a real processor: what a step puts back,
// what the host hears, and what never enters the history.
#include "edit/EditHistory.h"
#include "edit/EditPath.h"
#include "processor/Parameters.h"
#include "support/HostRecorder.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
EditStep namedStep (const juce::String& name)
{
    EditStep step;
    step.name = name;
    return step;
}

/** Every parameter's normalised value. */
std::vector<float> values (TavroGlideProcessor& processor)
{
    std::vector<float> out;
    for (auto* p : processor.getParameters())
        out.push_back (p->getValue());
    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

/** Sets every parameter to a random value as host automation would (not through the edit path). */
void automateEverything (TavroGlideProcessor& processor, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (0.0f, 1.0f);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (dist (rng));
}
} // namespace

TEST (EditHistory, UndoesAndRedoesInOrderAndANewStepDropsWhatWasUndone)
{
    EditHistory history;
    history.record (namedStep ("one"));
    history.record (namedStep ("two"));
    history.record (namedStep ("three"));
    EXPECT_EQ (history.nextUndo()->name, "three");

    EXPECT_EQ (history.undo()->name, "three");
    EXPECT_EQ (history.undo()->name, "two");
    EXPECT_EQ (history.nextRedo()->name, "two");
    EXPECT_EQ (history.redo()->name, "two");
    EXPECT_EQ (history.currentSerial(), history.nextUndo()->serial);

    history.record (namedStep ("four"));
    EXPECT_FALSE (history.canRedo());
    EXPECT_EQ (history.undo()->name, "four");
    EXPECT_EQ (history.undo()->name, "two");
    EXPECT_EQ (history.undo()->name, "one");
    EXPECT_EQ (history.undo(), nullptr);
    EXPECT_EQ (history.currentSerial(), 0);
}

TEST (EditHistory, KeepsAtLeastAHundredStepsAndDropsTheOldestBeyondItsCapacity)
{
    EditHistory history;
    ASSERT_GE (EditHistory::defaultCapacity, 100u);
    const int recorded = (int) EditHistory::defaultCapacity + 25;
    for (int i = 0; i < recorded; ++i)
        history.record (namedStep (juce::String (i)));
    EXPECT_EQ (history.undoSize(), EditHistory::defaultCapacity);

    const EditStep* last = nullptr;
    while (history.canUndo())
        last = history.undo();
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->name, juce::String (recorded - (int) EditHistory::defaultCapacity));
}

TEST (EditPath, UndoPutsBackEveryParameterBitForBitAndRedoTheStateAfter)
{
    TavroGlideProcessor processor;
    auto& edits = processor.edits();
    // Start from values no edit path wrote, on every parameter, as after a session of automation.
    automateEverything (processor, 7);
    const auto before = values (processor);

    edits.applySetup ("Preset: test", EditKind::preset, {{"b2_on", 1.0f}, {"b2_gain", 5.5f}, {"grit", 12.3f}});
    const auto after = values (processor);
    ASSERT_FALSE (sameBits (before, after));
    ASSERT_EQ (edits.history().undoSize(), 1u);

    ASSERT_TRUE (edits.undo());
    EXPECT_TRUE (sameBits (values (processor), before));
    ASSERT_TRUE (edits.redo());
    EXPECT_TRUE (sameBits (values (processor), after));

    // Undo of an A/B switch also puts back the slot and the stored other settings.
    edits.switchAB();
    edits.writeAction ("Band 4 gain", "b3_gain", -7.0f);
    edits.switchAB();
    EXPECT_FALSE (processor.isBActive());
    ASSERT_TRUE (edits.undo());
    EXPECT_TRUE (processor.isBActive());
    EXPECT_FLOAT_EQ (getParameter (processor, "b3_gain"), -7.0f);
    ASSERT_TRUE (edits.undo());
    ASSERT_TRUE (edits.undo());
    EXPECT_FALSE (processor.isBActive());
    EXPECT_FALSE (processor.getOtherState().isValid());
    EXPECT_TRUE (sameBits (values (processor), after));
}

TEST (EditPath, TheHostHearsEachChangedParameterAsBeginValuesEnd)
{
    TavroGlideProcessor processor;
    HostRecorder host;
    processor.addListener (&host);
    auto& edits = processor.edits();
    auto index = [&] (const char* id) { return processor.apvts.getParameter (id)->getParameterIndex(); };

    // A whole setup opens gestures only on the parameters it changes.
    edits.applySetup ("Preset: two bands", EditKind::preset,
                      {{"b1_on", 1.0f}, {"b1_gain", 4.0f}, {"b5_on", 1.0f}, {"b5_freq", 2500.0f}});
    for (const auto* id : {"b1_on", "b1_gain", "b5_on", "b5_freq"})
        EXPECT_TRUE (host.heardAsOneGesture (index (id))) << id;
    EXPECT_EQ (host.byParameter().size(), 4u);

    // Undo brings the old values back inside gestures too.
    host.events.clear();
    ASSERT_TRUE (edits.undo());
    for (const auto* id : {"b1_on", "b1_gain", "b5_on", "b5_freq"})
        EXPECT_TRUE (host.heardAsOneGesture (index (id))) << id;

    // A burst of writes less than half a second apart is one step with one gesture throughout.
    host.events.clear();
    const auto stepsBefore = edits.history().undoSize();
    for (int i = 0; i < 3; ++i)
    {
        edits.beginBurst ("wheel", "Band 3 q");
        edits.write ("b2_q", 1.0f + (float) i);
        edits.endBurst();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    EXPECT_EQ (edits.history().undoSize(), stepsBefore); // still open
    juce::MessageManager::getInstance()->runDispatchLoopUntil (EditPath::burstGapMs + 200);
    EXPECT_EQ (edits.history().undoSize(), stepsBefore + 1);
    EXPECT_EQ (edits.history().nextUndo()->name, "Band 3 q");
    EXPECT_TRUE (host.heardAsOneGesture (index ("b2_q")));
    processor.removeListener (&host);
}

TEST (EditPath, AutomationAndRestoredStatesNeverEnterTheHistoryAndARestoreClearsIt)
{
    TavroGlideProcessor processor;
    auto& edits = processor.edits();
    edits.writeAction ("Band 1 on", "b0_on", 1.0f);
    ASSERT_EQ (edits.history().undoSize(), 1u);

    automateEverything (processor, 3);
    EXPECT_EQ (edits.history().undoSize(), 1u);

    // An action that ends where it began leaves no step.
    edits.begin ("nothing");
    edits.end();
    EXPECT_EQ (edits.history().undoSize(), 1u);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (edits.history().canUndo());
    EXPECT_FALSE (edits.history().canRedo());

    // Bytes that restore nothing leave the history alone.
    edits.writeAction ("Band 1 off", "b0_on", 0.0f);
    const char junk[] = "not a state";
    processor.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (edits.history().undoSize(), 1u);
}
