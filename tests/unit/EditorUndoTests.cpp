// Undo, redo and change gestures in the window, driven as a user drives it: mouse events on the
// graph and the knobs, clicks on the buttons, typed values, menu choices and keys on the editor.
#include "assist/SpectrumHarvester.h"
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"
#include "support/EditorTestAccess.h"
#include "support/HostRecorder.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using Editor = EditorTestAccess;

// Runs the JUCE message loop for the given number of milliseconds, so that anything the editor
// posts to the message queue or drives from a timer runs before the test checks the result.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Presses and drags carry the left button; the matching mouse-up events pass no modifiers because
// the button has been released by then.
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

/** A mouse event on a component, at a point in its own coordinates. */
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1,
                          bool dragged = false, int msLater = 0)
{
    // msLater moves the event's timestamp forward, so that a series of events (wheelKnob uses 40
    // ms apart) looks spaced out in time to code that reads eventTime.
    const auto now = juce::Time::getCurrentTime() + juce::RelativeTime::milliseconds (msLater);
    // Event and original component are both c, and the position and mouse-down position are the
    // same point, with pressure at its default and orientation, rotation and tilt at zero.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now,
                             clicks, dragged);
}

/** A snapshot of pink-ish noise with a strong resonance, enough for a fit of several bands. */
const assist::AssistSnapshot& resonantSnapshot()
{
    // The static lambda builds the snapshot once per test run, and every test that asks for it
    // shares it. It configures b3 as a 9 dB boost at 1 kHz with q 1.4 and gives b6 8 dB of gain.
    // It then runs six seconds of stereo noise through the processor and feeds the result to a
    // harvester.
    static const assist::AssistSnapshot snapshot = []
    {
        TavroGlideProcessor shaper;
        shaper.prepareToPlay (44100.0, 512);
        setParameter (shaper, "b3_on", 1.0f);
        setParameter (shaper, "b3_freq", 1000.0f);
        setParameter (shaper, "b3_gain", 9.0f);
        setParameter (shaper, "b3_q", 1.4f);
        setParameter (shaper, "b6_on", 1.0f);
        setParameter (shaper, "b6_gain", 8.0f);
        auto audio = makeNoise (2, 6 * 44100, 0.25f, 5);
        processInBlocks (shaper, audio, 512);
        assist::SpectrumHarvester harvester;
        // The harvester is reset to the sample rate before any audio is pushed, so its analysis
        // matches the 44.1 kHz audio the shaper produced.
        harvester.reset (44100.0);
        harvester.push (audio.getReadPointer (0), audio.getReadPointer (1), audio.getNumSamples());
        return harvester.snapshot();
    }();
    return snapshot;
}

// This fixture gives each test a fresh processor with an open editor and a HostRecorder listening
// to the processor. The recorder logs the parameter changes and gesture begin/end calls that a
// host would receive.
struct EditorUndo : testing::Test
{
    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor;
    HostRecorder host;

    void SetUp() override
    {
        // The listener is attached before the editor opens, so it also logs anything the editor
        // sends while it is being built.
        processor.addListener (&host);
        open();
    }
    void TearDown() override
    {
        // The editor is destroyed while the recorder still listens, so gestures that end when the
        // window closes still reach the log.
        editor.reset();
        processor.removeListener (&host);
    }
    // open() can be called again after editor.reset(), which lets tests check what survives
    // closing and reopening the window.
    void open() { editor.reset (static_cast<TavroGlideEditor*> (processor.createEditor())); }

    // Normalised values in parameter order, so position i matches the parameter index that the
    // host log uses.
    std::vector<float> values()
    {
        std::vector<float> out;
        for (auto* p : processor.getParameters())
            out.push_back (p->getValue());
        return out;
    }
    static bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        // The comparison is bitwise rather than by ==, so undo and redo must bring back exactly
        // the same floats, not merely equal ones.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
    int index (const juce::String& id) { return processor.apvts.getParameter (id)->getParameterIndex(); }
    // Counts the undo steps in the processor's history, not the editor's, which is why the count
    // survives closing the window.
    size_t steps() { return processor.edits().history().undoSize(); }

    // Keys go straight to the editor's keyPressed, so keyboard focus plays no part.
    void key (int code, juce::ModifierKeys mods) { editor->keyPressed (juce::KeyPress (code, mods, 0)); }
    void undoKey() { key ('z', juce::ModifierKeys::ctrlModifier); }
    void redoKey() { key ('z', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier)); }

    EQGraph& graph() { return Editor::graph (*editor); }
    /** Where the graph draws a band's node. */
    juce::Point<float> node (int band) { return graph().nodePosition (band); }

    // Presses the slider at a point at half its width and 40% of its height. It then drags upward
    // in four equal moves, for example 7.5, 15, 22.5 and 30 px for pixelsUp = 30, and releases at
    // the last point. The y offset is negative because screen y grows downward.
    void dragKnob (LabeledKnob& knob, float pixelsUp)
    {
        auto& s = knob.slider;
        const juce::Point<float> centre (s.getWidth() * 0.5f, s.getHeight() * 0.4f);
        s.mouseDown (mouseAt (s, centre, leftButton));
        for (int i = 1; i <= 4; ++i)
            s.mouseDrag (mouseAt (s, centre.translated (0.0f, -pixelsUp * (float) i / 4.0f), leftButton, 1, true));
        s.mouseUp (mouseAt (s, centre.translated (0.0f, -pixelsUp), {}, 1, true));
    }
    // Each wheel event is timestamped 40 ms after the previous one, and the loop pumps 30 ms
    // between events. The parameterised test expects a series like this to merge into one history
    // step after it waits out EditPath::burstGapMs.
    void wheelKnob (LabeledKnob& knob, int events)
    {
        auto& s = knob.slider;
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = 0.1f;
        for (int i = 0; i < events; ++i)
        {
            s.mouseWheelMove (mouseAt (s, {10.0f, 10.0f}, {}, 1, false, 40 * i), wheel);
            pump (30);
        }
    }
    // Sets text on every Label child of the slider (its value box) with a synchronous
    // notification, so the slider parses the value at once, as if it had been typed. A slider with
    // no Label child is left unchanged.
    void typeInto (LabeledKnob& knob, const juce::String& text)
    {
        for (auto* child : knob.slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                box->setText (text, juce::sendNotificationSync);
    }
    void click (juce::Button& button)
    {
        // triggerClick delivers the click through the message queue, so the pump that follows is
        // what actually runs the button's handler.
        button.triggerClick();
        pump (30);
    }
};
} // namespace

/** One user action in the window, and the name its history step must carry. */
struct UserAction
{
    const char* what;
    // Acts on the fixture the way a user would: mouse events, clicks, typed text, menu results or
    // keys.
    std::function<void (EditorUndo&)> perform;
    // The exact name the single undo step must have. An empty name means the action loads a
    // preset, whose step name only has to start with "Preset: ".
    juce::String stepName;
    /** Sets the scene without the history or the host's log seeing it. */
    std::function<void (EditorUndo&)> prepare = {};
};

// Runs the fixture once for each UserAction listed in INSTANTIATE_TEST_SUITE_P below.
class EditorUndoActions : public EditorUndo, public testing::WithParamInterface<UserAction>
{
};

TEST_P (EditorUndoActions, IsOneStepHeardInGesturesThatUndoAndRedoExactly)
{
    const auto& action = GetParam();
    // Every action starts from a setup of its own, made as automation (not part of the history).
    setParameter (processor, "b2_on", 1.0f);
    // These baseline values make the actions below change real values; for example, the graph
    // double-click on band 5 needs b4 to be on.
    setParameter (processor, "b2_gain", 3.0f);
    setParameter (processor, "b4_on", 1.0f);
    setParameter (processor, "grit", 20.0f);
    // prepare runs after the baseline and before the step count is checked, so anything it does
    // must also stay out of the history.
    if (action.prepare)
        action.prepare (*this);
    // Lets the editor catch up with the automation before the baseline is read, so any late update
    // from the window lands before "before" is captured.
    pump (50);
    ASSERT_EQ (steps(), 0u);

    const auto before = values();
    // The log is cleared, so only events caused by the action are checked for gestures.
    host.events.clear();
    action.perform (*this);
    pump (EditPath::burstGapMs + 150); // a wheel burst ends on its own
    const auto after = values();

    // Exactly one step is required: a drag, a wheel burst or a fit that changes several parameters
    // must still become a single entry.
    ASSERT_EQ (steps(), 1u) << action.what;
    const auto& name = processor.edits().history().nextUndo()->name;
    if (action.stepName.isEmpty())
        EXPECT_TRUE (name.startsWith ("Preset: ")) << name;
    else
        EXPECT_EQ (name, action.stepName);
    // Every parameter whose bits changed must have been reported as one gesture. A parameter that
    // did not change is not checked at all.
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        if (std::memcmp (&before[i], &after[i], sizeof (float)) == 0)
            continue;
        ++changed;
        EXPECT_TRUE (host.heardAsOneGesture ((int) i))
            << action.what << ": " << processor.getParameters()[(int) i]->getName (32);
    }

    // The log is cleared again, so undo is judged by its own events: each parameter it puts back
    // must also arrive as one gesture.
    host.events.clear();
    undoKey();
    EXPECT_TRUE (sameBits (values(), before)) << action.what;
    for (size_t i = 0; i < before.size(); ++i)
        if (std::memcmp (&before[i], &after[i], sizeof (float)) != 0)
            EXPECT_TRUE (host.heardAsOneGesture ((int) i)) << action.what << " undone";
    // Redo after the undo must restore the exact bits captured right after the action.
    redoKey();
    EXPECT_TRUE (sameBits (values(), after)) << action.what;
    // At least one parameter must have changed; otherwise the checks above would pass for an
    // action that did nothing.
    EXPECT_GT (changed, 0) << action.what;
}

INSTANTIATE_TEST_SUITE_P (
    Window, EditorUndoActions,
    testing::Values (
        UserAction{"node drag",
                   [] (EditorUndo& t)
                   {
                       auto& g = t.graph();
                       // Band indices start at 0 while step names count from 1, so node 2 is "band
                       // 3". The drag moves it by (+80, -40) px in two moves.
                       const auto from = t.node (2);
                       g.mouseDown (mouseAt (g, from, leftButton));
                       g.mouseDrag (mouseAt (g, from.translated (40.0f, -20.0f), leftButton, 1, true));
                       g.mouseDrag (mouseAt (g, from.translated (80.0f, -40.0f), leftButton, 1, true));
                       g.mouseUp (mouseAt (g, from.translated (80.0f, -40.0f), {}, 1, true));
                   },
                   "Move band 3"},
        UserAction{"knob drag", [] (EditorUndo& t) { t.dragKnob (Editor::gainKnob (*t.editor), 30.0f); },
                   "Band 3 gain"},
        UserAction{"knob wheel burst", [] (EditorUndo& t) { t.wheelKnob (Editor::qKnob (*t.editor), 4); },
                   "Band 3 q"},
        UserAction{"graph wheel burst",
                   [] (EditorUndo& t)
                   {
                       juce::MouseWheelDetails wheel{};
                       wheel.deltaY = 0.2f;
                       for (int i = 0; i < 3; ++i)
                       {
                           // Each wheel event is aimed at band 4's node, so the graph changes that
                           // band's q, named "Band 5 q".
                           t.graph().mouseWheelMove (mouseAt (t.graph(), t.node (4), {}), wheel);
                           pump (40);
                       }
                   },
                   "Band 5 q"},
        UserAction{"typed value", [] (EditorUndo& t) { t.typeInto (Editor::gainKnob (*t.editor), "-4.5"); },
                   "Band 3 gain"},
        UserAction{"knob double-click to default",
                   [] (EditorUndo& t)
                   {
                       auto& s = Editor::gritKnob (*t.editor).slider;
                       // A double-click on the grit knob resets it to its default, a change from
                       // the baseline grit of 20.
                       s.mouseDoubleClick (mouseAt (s, {20.0f, 20.0f}, leftButton, 2));
                   },
                   "Grit"},
        UserAction{"type button", [] (EditorUndo& t) { t.click (Editor::typeButton (*t.editor, bandNotch)); },
                   "Band 3 type: Notch"},
        UserAction{"mode button", [] (EditorUndo& t) { t.click (Editor::modeButton (*t.editor, sideMode)); },
                   "Band 3 mode: Side"},
        UserAction{"band on button", [] (EditorUndo& t) { t.click (Editor::bandOnButton (*t.editor)); },
                   "Band 3 off"},
        UserAction{"power button", [] (EditorUndo& t) { t.click (Editor::powerButton (*t.editor)); }, "Power off"},
        UserAction{"band menu choice", [] (EditorUndo& t) { t.graph().applyBandMenuResult (4, bandVowel + 1); },
                   "Band 5 type: Vowel"},
        UserAction{"double-click on a node",
                   [] (EditorUndo& t)
                   {
                       auto& g = t.graph();
                       const auto at = t.node (4);
                       g.mouseDown (mouseAt (g, at, leftButton));
                       g.mouseUp (mouseAt (g, at, {}));
                       g.mouseDown (mouseAt (g, at, leftButton, 2));
                       g.mouseDoubleClick (mouseAt (g, at, leftButton, 2));
                       g.mouseUp (mouseAt (g, at, {}, 2));
                   },
                   "Band 5 off"},
        UserAction{"double-click on empty space",
                   [] (EditorUndo& t)
                   {
                       auto& g = t.graph();
                       // A point at 6 kHz and +6 dB, where no node is expected, so the
                       // double-click adds a band instead of acting on one.
                       const juce::Point<float> at (g.freqToX (6000.0), g.responseY (6.0));
                       g.mouseDoubleClick (mouseAt (g, at, leftButton, 2));
                   },
                   "Add band 7"},
        UserAction{"preset", [] (EditorUndo& t) { t.editor->presetMenuFinished (3); }, ""},
        UserAction{"fit",
                   [] (EditorUndo& t)
                   {
                       // The snapshot is handed to the editor directly, so GENERATE has analysed
                       // audio to fit without running any.
                       Editor::giveSnapshot (*t.editor, resonantSnapshot());
                       t.click (Editor::generateButton (*t.editor));
                   },
                   "Fit: NORMAL"},
        UserAction{"A/B switch", [] (EditorUndo& t) { t.click (Editor::abButton (*t.editor)); }, "Switch to B",
                   [] (EditorUndo& t)
                   {
                       // The other slot holds a different setup, stored as a host's restored state would.
                       t.processor.copyToOther();
                       t.processor.toggleAB();
                       setParameter (t.processor, "b2_gain", -9.0f);
                       t.processor.toggleAB();
                   }}),
    [] (const testing::TestParamInfo<UserAction>& info)
    {
        // Test names may only contain letters, digits and underscores. Spaces, slashes and hyphens
        // become underscores, and then all underscores are removed, so "A/B switch" becomes
        // "ABswitch".
        auto name = juce::String (info.param.what).replaceCharacters (" /-", "___").removeCharacters ("_");
        return name.toStdString();
    });

TEST_F (EditorUndo, StepNamesShowInTheButtonsTooltipsAndPresetsNameTheirStep)
{
    // With an empty history, the undo tooltip says so and still shows the shortcut.
    EXPECT_EQ (Editor::undoButton (*editor).getTooltip(), "Nothing to undo (Ctrl+Z)");
    editor->presetMenuFinished (1);
    pump (60);
    const auto& name = processor.edits().history().nextUndo()->name;
    EXPECT_TRUE (name.startsWith ("Preset: ")) << name;
    EXPECT_EQ (Editor::undoButton (*editor).getTooltip(), "Undo " + name + " (Ctrl+Z)");
    // The preset label shows the same name as the undo step, without the "Preset: " prefix.
    EXPECT_EQ (Editor::presetLabel (*editor).getText(), name.fromFirstOccurrenceOf ("Preset: ", false, false));

    // An edit marks the preset as changed; undoing the edit takes the mark away again.
    click (Editor::typeButton (*editor, bandNotch));
    pump (60);
    // A hand edit after loading a preset adds " *" to the label.
    EXPECT_TRUE (Editor::presetLabel (*editor).getText().endsWith (" *"));
    undoKey();
    pump (60);
    EXPECT_FALSE (Editor::presetLabel (*editor).getText().endsWith (" *"));
    // The redo tooltip lists both redo shortcuts, and the Ctrl+Y below must behave like
    // Ctrl+Shift+Z.
    EXPECT_EQ (Editor::redoButton (*editor).getTooltip(), "Redo Band 3 type: Notch (Ctrl+Shift+Z or Ctrl+Y)");
    key ('y', juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (processor.edits().history().nextUndo()->name, "Band 3 type: Notch");
}

TEST_F (EditorUndo, AutomationStaysOutAndTheHistoryOutlivesTheWindow)
{
    click (Editor::typeButton (*editor, bandNotch));
    ASSERT_EQ (steps(), 1u);

    // The host automates while the window is open: the knobs follow, the history does not grow.
    setParameter (processor, "b2_gain", 6.0f);
    setParameter (processor, "out", -3.0f);
    pump (100);
    EXPECT_EQ (steps(), 1u);

    // The window is closed and opened again; the step made before it closed is still there and can
    // still be undone.
    editor.reset();
    open();
    EXPECT_EQ (steps(), 1u);
    undoKey();
    // Undo restores b2's type from Notch to Bell, even though the step was made by the earlier
    // window.
    EXPECT_EQ ((int) getParameter (processor, "b2_type"), bandBell);
}

TEST_F (EditorUndo, AWindowClosedMidDragEndsItsGestures)
{
    auto& g = graph();
    const auto from = node (2);
    g.mouseDown (mouseAt (g, from, leftButton));
    g.mouseDrag (mouseAt (g, from.translated (30.0f, -30.0f), leftButton, 1, true));
    // The window closes in the middle of the drag, before any mouse-up. Both parameters the node
    // drag moves must still end their gestures, and the unfinished drag still counts as one step.
    editor.reset();

    EXPECT_TRUE (host.heardAsOneGesture (index ("b2_freq")));
    EXPECT_TRUE (host.heardAsOneGesture (index ("b2_gain")));
    EXPECT_EQ (steps(), 1u);

    // The same for a knob in the middle of its drag.
    open();
    host.events.clear();
    auto& s = Editor::mixKnob (*editor).slider;
    const juce::Point<float> centre (s.getWidth() * 0.5f, s.getHeight() * 0.4f);
    s.mouseDown (mouseAt (s, centre, leftButton));
    // Dragging 25 px down lowers mix, so there is a gesture that is still open when the window
    // closes.
    s.mouseDrag (mouseAt (s, centre.translated (0.0f, 25.0f), leftButton, 1, true));
    editor.reset();
    EXPECT_TRUE (host.heardAsOneGesture (index ("mix")));
}

TEST_F (EditorUndo, AStrengthClickAfterAnEditKeepsTheEditAndBeforeOneFitsAgain)
{
    Editor::giveSnapshot (*editor, resonantSnapshot());
    click (Editor::generateButton (*editor));
    ASSERT_EQ (processor.edits().history().nextUndo()->name, "Fit: NORMAL");

    // Untouched: DEEP fits again from the same snapshot, as one more step.
    const auto normalFit = values();
    // Strength button 2 is DEEP. Since nothing was edited since the NORMAL fit, clicking it fits
    // the same snapshot again and adds a step with different values.
    click (Editor::strengthButton (*editor, 2));
    EXPECT_EQ (processor.edits().history().nextUndo()->name, "Fit: DEEP");
    EXPECT_FALSE (sameBits (values(), normalFit));
    EXPECT_TRUE (Editor::strengthButton (*editor, 2).getToggleState());

    // An edit by hand, then SOFT: the edit stays, SOFT waits for the next GENERATE.
    click (Editor::bandOnButton (*editor));
    const auto edited = values();
    // After a hand edit, SOFT (button 0) only changes the stored fitStrength property and the
    // status text. The parameters keep the edit until GENERATE is pressed again.
    click (Editor::strengthButton (*editor, 0));
    EXPECT_TRUE (sameBits (values(), edited));
    EXPECT_TRUE (Editor::strengthButton (*editor, 0).getToggleState());
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("fitStrength"), 0);
    EXPECT_TRUE (Editor::statusLabel (*editor).getText().contains ("next GENERATE"));
    EXPECT_TRUE (Editor::strengthButton (*editor, 1).getTooltip().contains ("next GENERATE"));

    // Undo takes the strength back too, and the buttons show it.
    undoKey();
    pump (60);
    // After the first undo the strength buttons show DEEP again, so the buttons follow undo as
    // well.
    EXPECT_TRUE (Editor::strengthButton (*editor, 2).getToggleState());
    // Undoing the edit as well brings back the untouched fit, which a strength click re-fits again.
    undoKey();
    // After the second undo the history is back at the untouched DEEP fit, so NORMAL (button 1)
    // fits again. Its values match the first fit bit for bit, which shows the fit gives the same
    // result from the same snapshot.
    click (Editor::strengthButton (*editor, 1));
    EXPECT_EQ (processor.edits().history().nextUndo()->name, "Fit: NORMAL");
    EXPECT_TRUE (sameBits (values(), normalFit));
}

TEST_F (EditorUndo, StrengthButtonsFollowAStateTheHostRestores)
{
    juce::MemoryBlock saved;
    // The state is saved with strength 2, then the live property is set to 0, so the restore below
    // has a real change to show.
    processor.apvts.state.setProperty ("fitStrength", 2, nullptr);
    processor.getStateInformation (saved);
    processor.apvts.state.setProperty ("fitStrength", 0, nullptr);
    pump (60);
    ASSERT_TRUE (Editor::strengthButton (*editor, 0).getToggleState());

    // Restoring the saved state must move the buttons back to strength 2, with no click.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    pump (80);
    EXPECT_TRUE (Editor::strengthButton (*editor, 2).getToggleState());
    EXPECT_FALSE (Editor::strengthButton (*editor, 0).getToggleState());
}

TEST_F (EditorUndo, KeysMoveAndSelectBandsAndRepeatsOfAKeyAreOneStep)
{
    // Band b2 is set by automation to 1 kHz, so the key cases below start from known values.
    setParameter (processor, "b2_on", 1.0f);
    setParameter (processor, "b2_freq", 1000.0f);
    const juce::ModifierKeys none;
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    struct Case
    {
        const char* what;
        int key;
        juce::ModifierKeys mods;
        int repeats;
        const char* id;
        float expected;
        const char* step;
    };
    // Each case's expected value continues from the previous case. Three semitones up give 1000 ×
    // 2^(3/12) ≈ 1189.2 Hz, and a tenth of a semitone down multiplies that by 2^(-0.1/12). For
    // gain, two 0.5 dB steps from 0 give 1.0, and a fine step down gives 0.95.
    const Case cases[] = {
        {"right: up a semitone, three times", juce::KeyPress::rightKey, none, 3, "b2_freq",
         1000.0f * std::exp2 (3.0f / 12.0f), "Band 3 frequency"},
        {"Shift+left: a tenth of a semitone down", juce::KeyPress::leftKey, shift, 1, "b2_freq",
         1000.0f * std::exp2 (3.0f / 12.0f) * std::exp2 (-0.1f / 12.0f), "Band 3 frequency"},
        {"up: +0.5 dB, twice", juce::KeyPress::upKey, none, 2, "b2_gain", 1.0f, "Band 3 gain"},
        {"Shift+down: -0.05 dB", juce::KeyPress::downKey, shift, 1, "b2_gain", 0.95f, "Band 3 gain"},
        {"delete: the band off", juce::KeyPress::deleteKey, none, 1, "b2_on", 0.0f, "Band 3 off"},
    };
    size_t expectedSteps = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int i = 0; i < c.repeats; ++i)
            EXPECT_TRUE (editor->keyPressed (juce::KeyPress (c.key, c.mods, 0)));
        // The key burst is closed directly instead of waiting out the gap, so each case's repeats
        // are counted as exactly one new step.
        processor.edits().finishBurst();
        ++expectedSteps;
        // The tolerance has a relative and an absolute part; about ±0.12 Hz at 1189 Hz and ±1e-4
        // at 0.
        EXPECT_NEAR (getParameter (processor, c.id), c.expected, std::abs (c.expected) * 1e-4f + 1e-4f);
        EXPECT_EQ (steps(), expectedSteps);
        EXPECT_EQ (processor.edits().history().nextUndo()->name, c.step);
    }

    // Selection keys change nothing in the setup.
    key (juce::KeyPress::tabKey, none);
    // Tab moves the selection from band index 2 to 3, and two Shift+Tabs go back to 1. The key '8'
    // selects index 7, shown as "BAND 8".
    EXPECT_EQ (Editor::graph (*editor).selectedBand, 3);
    key (juce::KeyPress::tabKey, shift);
    key (juce::KeyPress::tabKey, shift);
    EXPECT_EQ (Editor::graph (*editor).selectedBand, 1);
    key ('8', none);
    EXPECT_EQ (Editor::graph (*editor).selectedBand, 7);
    EXPECT_EQ (Editor::bandLabel (*editor).getText(), "BAND 8");
    EXPECT_EQ (steps(), expectedSteps);
}

TEST_F (EditorUndo, TheGraphLightsUpWhileAFileIsDraggedOverTheWindowAndTheLinkClearsTheGrip)
{
    // While a file is dragged over the window the graph shows its drop highlight, and leaving the
    // window turns it off.
    editor->fileDragEnter ({"/tmp/song.wav"}, 100, 200);
    EXPECT_TRUE (graph().isDropHighlighted());
    editor->fileDragExit ({"/tmp/song.wav"});
    EXPECT_FALSE (graph().isDropHighlighted());

    // The resize corner is found among the editor's children, and no hyperlink child may overlap
    // its bounds.
    juce::Rectangle<int> grip;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            grip = child->getBounds();
    ASSERT_FALSE (grip.isEmpty());
    for (auto* child : editor->getChildren())
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (child))
            EXPECT_FALSE (link->getBounds().intersects (grip)) << link->getBounds().toString();
}
