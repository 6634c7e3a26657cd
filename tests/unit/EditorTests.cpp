// The editor window: layout, sizes kept in the state, the band panel, and the timer's displays.
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"
#include "look/TavroLookAndFeel.h"
#include "look/Palette.h"
#include "e2e/FakeInput.h"
#include "support/DesktopTestSupport.h"
#include "support/EditorTestAccess.h"
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Editor = EditorTestAccess;

// Each test gets its own processor. The editor is made only when a test calls open, so a test can
// change the state tree first, and close followed by open reopens on the same processor.
struct EditorFixture : testing::Test
{
    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor;

    // createEditor hands back an owning pointer to the base editor type; it is cast to reach
    // TavroGlideEditor's own members.
    void open() { editor.reset (static_cast<TavroGlideEditor*> (processor.createEditor())); }
    void close() { editor.reset(); }
};
} // namespace

TEST_F (EditorFixture, OpensAtTheDefaultSizeAndLaysOutTheKnobRow)
{
    open();
    ASSERT_EQ (editor->getWidth(), 1180);
    ASSERT_EQ (editor->getHeight(), 690);

    // Control panel: 690 - 18 footer - 112 panel = 560; reduced by (14, 8) gives y 568, height 96.
    const int rowX = 14 + 178;
    // 1180 minus 28 of margins, the 96 px visualiser, 6, the 36 px meter, 8, and the 178 the row
    // starts in: 828 px.
    const int rowWidth = 1180 - 28 - 96 - 6 - 36 - 8 - 178; // 828
    struct Expected
    {
        LabeledKnob& knob;
        int x;
    };
    // Band knobs step 82 apart (80 wide plus 2) from 6 px into the row, so they take 334 px. Grit,
    // Mix and Output take 3 x 82 = 246, leaving a gap of 828 - 334 - 246 = 248 before Grit.
    const Expected knobs[] = {
        {Editor::freqKnob (*editor), rowX + 6},
        {Editor::gainKnob (*editor), rowX + 6 + 82},
        {Editor::qKnob (*editor), rowX + 6 + 2 * 82},
        {Editor::dynKnob (*editor), rowX + 6 + 3 * 82},
        {Editor::gritKnob (*editor), rowX + 334 + 248},
        {Editor::mixKnob (*editor), rowX + 334 + 248 + 82},
        {Editor::outputKnob (*editor), rowX + 334 + 248 + 164},
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.knob.caption);
        // All seven knobs share y 568 and an 80 x 96 box.
        EXPECT_EQ (k.knob.getBounds(), juce::Rectangle<int> (k.x, 568, 80, 96));
    }
    // Output ends 2 px short of the row's right: rowX + 334 + 248 + 164 + 80 = rowX + 826.
    EXPECT_EQ (Editor::outputKnob (*editor).getRight(), rowX + rowWidth - 2);

    EXPECT_EQ (Editor::graph (*editor).getBounds(), juce::Rectangle<int> (10, 86, 1160, 468));
    // 1180 - 14 - 96 = 1070, so the visualiser sits 14 px from the right edge.
    EXPECT_EQ (Editor::coreViz (*editor).getBounds(), juce::Rectangle<int> (1070, 568, 96, 96));
    // The meter ends at 1064, 6 px left of the visualiser, and is inset by 4 px top and bottom
    // within the 568 / 96 panel row.
    EXPECT_EQ (Editor::outMeter (*editor).getBounds(), juce::Rectangle<int> (1028, 572, 36, 88));
    // 1142 + 26 = 1168, 12 px from the window's right edge.
    EXPECT_EQ (Editor::powerButton (*editor).getBounds(), juce::Rectangle<int> (1142, 11, 26, 26));
    // The sum comes to 530. The status label checked next starts 182 px further on, at 712.
    EXPECT_EQ (Editor::referenceButton (*editor).getBounds().getX(), 12 + 108 + 6 + 72 + 14 + 3 * 66 + 12 + 96 + 12);
    EXPECT_EQ (Editor::statusLabel (*editor).getBounds().getX(),
               12 + 108 + 6 + 72 + 14 + 3 * 66 + 12 + 96 + 12 + 150 + 22 + 10);
}

TEST_F (EditorFixture, NarrowestWindowKeepsEveryKnobInsideTheRow)
{
    // Written before open, so the new editor reads its size from the state tree.
    processor.apvts.state.setProperty ("uiW", 940, nullptr);
    processor.apvts.state.setProperty ("uiH", 590, nullptr);
    open();
    ASSERT_EQ (editor->getWidth(), 940);
    // 940 - 28 - 96 - 6 - 36 - 8 - 178 = 588 px of knob row; 254 left after the band knobs, so the
    // gap before Grit is 254 - 246 = 8 px.
    const int rowX = 14 + 178;
    EXPECT_EQ (Editor::gritKnob (*editor).getX(), rowX + 334 + 8);
    EXPECT_EQ (Editor::outputKnob (*editor).getRight(), rowX + 588 - 2);
    // The same subtraction gives 468 at the default height of 690, the height the first test
    // checks, so the graph alone absorbs the 100 px the window lost.
    EXPECT_EQ (Editor::graph (*editor).getHeight(), 590 - 48 - 32 - 18 - 112 - 12);
}

TEST_F (EditorFixture, NarrowKnobRowKeepsAnEightPixelGapAndShrinksFromTheRight)
{
    open();
    // Below the resize limits, as a host may still force: the row keeps an 8 px gap before Grit
    // and the last knobs lose their width from the right.
    editor->setBounds (0, 0, 700, 600);
    const int rowWidth = 700 - 28 - 96 - 6 - 36 - 8 - 178; // 348, 14 after the band knobs
    const int rowX = 14 + 178;
    EXPECT_EQ (Editor::gritKnob (*editor).getX(), rowX + 334 + 8);
    // 348 - 334 - 8 leaves Grit 6 px. Mix and Output get zero width rather than a negative one.
    EXPECT_EQ (Editor::gritKnob (*editor).getWidth(), rowWidth - 334 - 8);
    EXPECT_EQ (Editor::mixKnob (*editor).getWidth(), 0);
    EXPECT_EQ (Editor::outputKnob (*editor).getWidth(), 0);
}

TEST_F (EditorFixture, ResizeLimitsAndTheStoredSize)
{
    open();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 940);
    EXPECT_EQ (constrainer->getMinimumHeight(), 590);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2200);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1400);
    EXPECT_TRUE (editor->isResizable());

    // setBoundsConstrained goes through the constrainer: 100 x 100 is raised to the 940 x 590
    // minimum, and 5000 x 5000 is cut to the 2200 x 1400 maximum.
    editor->setBoundsConstrained ({0, 0, 100, 100});
    EXPECT_EQ (editor->getBounds().getWidth(), 940);
    EXPECT_EQ (editor->getBounds().getHeight(), 590);
    editor->setBoundsConstrained ({0, 0, 5000, 5000});
    EXPECT_EQ (editor->getWidth(), 2200);
    EXPECT_EQ (editor->getHeight(), 1400);

    // Every resize writes the size into the state tree.
    editor->setSize (1000, 600);
    // Checked at once with no message loop run, so the write happens inside the resize itself.
    EXPECT_EQ ((int) processor.apvts.state["uiW"], 1000);
    EXPECT_EQ ((int) processor.apvts.state["uiH"], 600);

    // The size travels with the saved state and is used by the next window.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    close();

    // A second processor, so the 1000 x 600 can only have come from the saved bytes.
    TavroGlideProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> reopened (restored.createEditor());
    EXPECT_EQ (reopened->getWidth(), 1000);
    EXPECT_EQ (reopened->getHeight(), 600);
}

TEST_F (EditorFixture, BandPanelFollowsTheSelectedBandAndItsType)
{
    open();
    struct Case
    {
        int band, type;
        const char *freq, *gain, *q;
        bool gainEnabled;
    };
    // Notch, low-pass and high-pass disable Gain and Dyn. The two pass types rename Q to Res, and
    // Vowel renames all three knobs.
    const Case cases[] = {
        {6, bandHighShelf, "Freq", "Gain", "Q", true}, {2, bandNotch, "Freq", "Gain", "Q", false},
        {2, bandLowPass, "Freq", "Gain", "Res", false}, {2, bandHighPass, "Freq", "Gain", "Res", false},
        {2, bandVowel, "Vowel", "Amount", "Size", true}, {0, bandLowShelf, "Freq", "Gain", "Q", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("band " + std::to_string (c.band) + " type " + std::to_string (c.type));
        // The type is set before the band is selected and attached, so the panel is built for the
        // new type.
        setParameter (processor, bandParameterId (c.band, "type"), (float) c.type);
        Editor::graph (*editor).selectedBand = c.band;
        editor->attachBand (c.band);

        EXPECT_EQ (Editor::bandLabel (*editor).getText(), "BAND " + juce::String (c.band + 1));
        EXPECT_EQ (Editor::bandLabel (*editor).findColour (juce::Label::textColourId), bandColour[(size_t) c.band]);
        EXPECT_EQ (Editor::freqKnob (*editor).caption, c.freq);
        EXPECT_EQ (Editor::gainKnob (*editor).caption, c.gain);
        EXPECT_EQ (Editor::qKnob (*editor).caption, c.q);
        EXPECT_EQ (Editor::dynKnob (*editor).caption, "Dyn");
        for (auto* knob : {&Editor::gainKnob (*editor), &Editor::dynKnob (*editor)})
        {
            EXPECT_EQ (knob->isEnabled(), c.gainEnabled);
            // Disabled knobs are dimmed to 0.35, enabled ones drawn at full alpha.
            EXPECT_NEAR (knob->getAlpha(), c.gainEnabled ? 1.0f : 0.35f, 0.005f);
        }
        // Seven type buttons. Only the one for the band's type is toggled, and all of them take
        // the band's colour.
        for (int t = 0; t < 7; ++t)
        {
            EXPECT_EQ (Editor::typeButton (*editor, t).getToggleState(), t == c.type);
            EXPECT_EQ (Editor::typeButton (*editor, t).colour, bandColour[(size_t) c.band]);
        }
        EXPECT_EQ (Editor::freqKnob (*editor).slider.findColour (juce::Slider::thumbColourId),
                   bandColour[(size_t) c.band]);
    }
}

TEST_F (EditorFixture, KnobTextsFollowTheBandType)
{
    open();
    const int band = Editor::graph (*editor).selectedBand;
    auto& freq = Editor::freqKnob (*editor).slider;
    auto& gain = Editor::gainKnob (*editor).slider;
    auto& q = Editor::qKnob (*editor).slider;

    // Both ±0.04 round to 0.0 and show no sign. Non-zero values carry theirs, + included.
    EXPECT_EQ (gain.getTextFromValue (0.04), "0.0 dB");
    EXPECT_EQ (gain.getTextFromValue (-0.04), "0.0 dB");
    EXPECT_EQ (gain.getTextFromValue (2.5), "+2.5 dB");
    EXPECT_EQ (gain.getTextFromValue (-3.0), "-3.0 dB");
    // Q is shown with two decimals across its range, 40 as 40.00.
    EXPECT_EQ (q.getTextFromValue (0.05), "0.05");
    EXPECT_EQ (q.getTextFromValue (1.414), "1.41");
    EXPECT_EQ (q.getTextFromValue (40.0), "40.00");
    EXPECT_EQ (freq.getTextFromValue (632.0), "632 Hz");

    // A type set from the host side re-labels the panel on the next tick and the texts follow at once.
    setParameter (processor, bandParameterId (band, "type"), (float) bandVowel);
    editor->timerCallback();
    EXPECT_EQ (Editor::freqKnob (*editor).caption, "Vowel");
    // 632 Hz is 20 x 1000^0.5, the middle of 20 Hz to 20 kHz on a log scale, and reads as I. The
    // ends read A and U.
    EXPECT_EQ (freq.getTextFromValue (632.0), "VOWEL I");
    EXPECT_EQ (freq.getTextFromValue (20.0), "VOWEL A");
    EXPECT_EQ (freq.getTextFromValue (20000.0), "VOWEL U");
    // In Vowel, Q's 0.05 to 40 maps on a log scale onto x0.25 to x4. For example, 1.414 is about
    // 0.05 x 800^0.5, the midpoint, and reads x1.00.
    EXPECT_EQ (q.getTextFromValue (0.05), "x0.25");
    EXPECT_EQ (q.getTextFromValue (1.414), "x1.00");
    EXPECT_EQ (q.getTextFromValue (40.0), "x4.00");
}

TEST_F (EditorFixture, PanelButtonsWriteTheSelectedBand)
{
    open();
    const int band = Editor::graph (*editor).selectedBand;

    Editor::typeButton (*editor, bandNotch).triggerClick();
    Editor::modeButton (*editor, sideMode).triggerClick();
    Editor::bandOnButton (*editor).triggerClick();
    // The clicks reach the parameters through the message loop, so it is pumped before the checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ ((int) getParameter (processor, bandParameterId (band, "type")), bandNotch);
    EXPECT_EQ ((int) getParameter (processor, bandParameterId (band, "ms")), sideMode);
    EXPECT_GT (getParameter (processor, bandParameterId (band, "on")), 0.5f);
    // Notch disables gain, so the gain knob is dimmed straight after the click.
    EXPECT_NEAR (Editor::gainKnob (*editor).getAlpha(), 0.35f, 0.005f);

    // Mode and on/off buttons follow the parameters on the next tick, whoever changed them.
    setParameter (processor, bandParameterId (band, "ms"), (float) midMode);
    setParameter (processor, bandParameterId (band, "on"), 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (Editor::modeButton (*editor, sideMode).getToggleState());
    EXPECT_TRUE (Editor::modeButton (*editor, midMode).getToggleState());
    EXPECT_FALSE (Editor::bandOnButton (*editor).getToggleState());
}

TEST_F (EditorFixture, DoubleClickReturnsABandKnobToItsDefault)
{
    open();
    const int band = Editor::graph (*editor).selectedBand;
    auto& freq = Editor::freqKnob (*editor).slider;
    EXPECT_TRUE (freq.isDoubleClickReturnEnabled());
    // Each band returns to its own default frequency; Q returns to 0.707 and gain to 0.
    EXPECT_NEAR (freq.getDoubleClickReturnValue(), bandDefaults[band].frequency, 1e-3);
    EXPECT_NEAR (Editor::qKnob (*editor).slider.getDoubleClickReturnValue(), 0.707, 1e-3);
    EXPECT_NEAR (Editor::gainKnob (*editor).slider.getDoubleClickReturnValue(), 0.0, 1e-6);
}

TEST_F (EditorFixture, SpectrumSwitchesAreKeptInTheState)
{
    open();
    Editor::preButton (*editor).triggerClick();
    // The click arrives through the message loop, later on a busy machine.
    for (int wait = 0; wait < 100 && (bool) processor.apvts.state.getProperty ("showPre", true); ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE ((bool) processor.apvts.state["showPre"]);
    EXPECT_TRUE ((bool) processor.apvts.state["showPost"]);
    // The graph's own flag follows the button as well as the state tree.
    EXPECT_FALSE (Editor::graph (*editor).showPre);

    close();
    // Reopening on the same processor reads both flags back from the state tree.
    open();
    EXPECT_FALSE (Editor::preButton (*editor).getToggleState());
    EXPECT_FALSE (Editor::graph (*editor).showPre);
    EXPECT_TRUE (Editor::graph (*editor).showPost);
}

TEST_F (EditorFixture, SpectrumSwitchesFollowAStateTheHostRestores)
{
    // Saved with both spectra hidden, then the live tree is set back to shown. The editor opens
    // with both shown, and only the restore can hide them.
    juce::MemoryBlock bothHidden;
    processor.apvts.state.setProperty ("showPre", false, nullptr);
    processor.apvts.state.setProperty ("showPost", false, nullptr);
    processor.getStateInformation (bothHidden);
    processor.apvts.state.setProperty ("showPre", true, nullptr);
    processor.apvts.state.setProperty ("showPost", true, nullptr);

    open();
    ASSERT_TRUE (Editor::preButton (*editor).getToggleState());
    processor.setStateInformation (bothHidden.getData(), (int) bothHidden.getSize());
    // The restored flags reach the buttons and the graph on the next tick.
    editor->timerCallback();
    EXPECT_FALSE (Editor::preButton (*editor).getToggleState());
    EXPECT_FALSE (Editor::postButton (*editor).getToggleState());
    EXPECT_FALSE (Editor::graph (*editor).showPre);
    EXPECT_FALSE (Editor::graph (*editor).showPost);
}

TEST_F (EditorFixture, GlobalKnobsAndPowerAreBound)
{
    open();
    // A synchronous notification writes the attached parameter before setValue returns.
    Editor::gritKnob (*editor).slider.setValue (40.0, juce::sendNotificationSync);
    Editor::outputKnob (*editor).slider.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (getParameter (processor, "grit"), 40.0f, 1e-3);
    EXPECT_NEAR (getParameter (processor, "out"), -6.0f, 1e-3);
    EXPECT_TRUE (Editor::powerButton (*editor).getToggleState());
    setParameter (processor, "power", 0.0f);
    // The power button follows the parameter only after the message loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (Editor::powerButton (*editor).getToggleState());
}

TEST_F (EditorFixture, TimerMovesTheMeterWithBallistics)
{
    useDraftGrit (processor); // no latency: the silent block is silent at the output too
    processor.prepareToPlay (48000.0, 512);
    open();
    auto loud = makeNoise (2, 512, 0.9f);
    process (processor, loud);
    const float peak = processor.peakLeft.load();
    ASSERT_GT (peak, 0.5f);

    editor->timerCallback();
    auto& meter = Editor::outMeter (*editor);
    // A rising level is taken at once: level and hold both jump to the block's peak.
    EXPECT_FLOAT_EQ (meter.levelLeft, peak);
    EXPECT_FLOAT_EQ (meter.holdLeft, peak);

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    process (processor, silence);
    editor->timerCallback();
    // In silence the level falls by 0.82 per tick and the hold by 0.995. After two ticks that is
    // 0.6724 and about 0.990 of the peak.
    EXPECT_FLOAT_EQ (meter.levelLeft, peak * 0.82f);
    EXPECT_FLOAT_EQ (meter.holdLeft, peak * 0.995f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (meter.levelLeft, peak * 0.82f * 0.82f);
    EXPECT_FLOAT_EQ (meter.holdLeft, peak * 0.995f * 0.995f);
}

/** Counts the paints that reach the screen: an effect on the window runs once for each of them. */
struct PaintCounter : juce::ImageEffectFilter
{
    // Draws the image unchanged at the given alpha, so the window looks as it would without the
    // effect while each paint is counted.
    void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        ++paints;
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }
    int paints = 0;
};

TEST_F (EditorFixture, ASilentWindowComesToRestAndThenDrawsNothing)
{
    ignoreXErrors();
    processor.prepareToPlay (48000.0, 512);
    open();
    PaintCounter counter;
    editor->setComponentEffect (&counter);
    // The pointer goes to a far corner first: resting over the window, it would bring up a tooltip,
    // which is a paint of its own.
    FakeInput pointer;
    ASSERT_TRUE (pointer.ready()) << "the X test extension is needed (libxtst6)";
    pointer.moveTo ({ 1590, 1190 });
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->addToDesktop (0);
    // Each tick runs the timer by hand and pumps 3 ms so the repaints it asks for are dispatched.
    // A last 60 ms lets any pending paint land.
    const auto ticks = [this] (int count) {
        for (int t = 0; t < count; ++t)
        {
            editor->timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (3);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    };

    // A tenth of a second at 48 kHz: 4800 samples.
    auto music = makeNoise (2, 48000 / 10, 0.5f);
    processInBlocks (processor, music, 512);
    ticks (5);
    EXPECT_GT (counter.paints, 0) << "sound moves the spectra, the meter and the visualiser";

    // In silence every level falls under what can be seen; the meter's peak hold falls last.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    processInBlocks (processor, silence, 512);
    auto& meter = Editor::outMeter (*editor);
    // Ticks without pumping until both holds fall below 1e-3, with at most 3000 ticks. At 0.995
    // per tick, a hold of 1.0 takes about ln(1e-3) / ln(0.995) ≈ 1378 ticks.
    for (int t = 0; t < 3000 && (meter.holdLeft > 1.0e-3f || meter.holdRight > 1.0e-3f); ++t)
        editor->timerCallback();
    // Ninety pumped ticks let the other displays settle and any last paint happen before the count
    // is reset.
    ticks (90);
    counter.paints = 0;
    ticks (30);
    // Thirty pumped ticks of the window at rest must draw nothing at all.
    EXPECT_EQ (counter.paints, 0);

    processInBlocks (processor, music, 512);
    ticks (2);
    EXPECT_GT (counter.paints, 0) << "sound wakes it";
    editor->setComponentEffect (nullptr);
}

// The pointer's own suite: the test build runs tests that move the display's pointer alone.
using PointerTooltipWindow = EditorFixture;

TEST_F (PointerTooltipWindow, ShowsAControlsTipWhereThePointerRestsAndWatchesNothingMeanwhile)
{
    ignoreXErrors();
    open();
    editor->setTopLeftPosition (20, 30);
    editor->setVisible (true);
    editor->addToDesktop (0);
    FakeInput pointer;
    ASSERT_TRUE (pointer.ready()) << "the X test extension is needed (libxtst6)";
    const auto run = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto& tips = Editor::tooltips (*editor);
    const juce::Point<int> farAway (1500, 1100);
    pointer.moveTo (farAway);
    run (150);

    // The mix knob's tip appears only once the pointer has rested on it, near the pointer, inside
    // the window.
    auto& mix = Editor::mixKnob (*editor).slider;
    // The knob's centre in editor coordinates. Adding the editor's screen position gives where the
    // pointer goes.
    const auto overMix = editor->getLocalPoint (&mix, mix.getLocalBounds().getCentre());
    pointer.moveTo (editor->getScreenPosition() + overMix);
    run (150);
    // 150 ms after arriving there is no tip yet. After another 600 ms the rest delay has passed
    // and the tip shows.
    EXPECT_EQ (tips.shownTip(), "");
    run (600);
    EXPECT_EQ (tips.shownTip(), mix.getTooltip());
    EXPECT_TRUE (editor->getLocalBounds().contains (tips.shownTipBounds()));
    // getConstrainedPoint gives the tip's nearest point to the pointer; under 40 px means the tip
    // sits beside it.
    EXPECT_LT (tips.shownTipBounds().getConstrainedPoint (overMix).getDistanceFrom (overMix), 40);
    {
        // The window with the tip, for a person to look at.
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        juce::File folder (TAVRO_GLIDE_SCREENSHOT_DIR);
        folder.createDirectory();
        juce::FileOutputStream out (folder.getChildFile ("editor-tooltip.png"));
        // The stream opens at the end of an existing file, so it is moved to the start and
        // truncated to overwrite the old screenshot.
        ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                     && juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    // While the pointer rests, nothing asks where it is: the message thread wakes about as often as
    // with the pointer away from the window (JUCE's tooltip window and the desktop's mouse watcher
    // would add eighteen wake-ups a second and as many answers from the X server).
    // (Counted over the loop as a host runs it, asleep between messages: JUCE's own dispatch loop
    // wakes every millisecond, and its count would drown the difference.)
    const auto wakesInASecond = [] {
        const long before = messageloop::voluntarySleeps();
        messageloop::runMessagesFor (1000);
        return messageloop::voluntarySleeps() - before;
    };
    const long resting = wakesInASecond();
    EXPECT_EQ (tips.shownTip(), mix.getTooltip());

    // A click puts it away; moving on to another control brings that one's tip at once.
    pointer.mouseButton (true);
    // Press and release so the pointer's click hides the tip.
    run (40);
    pointer.mouseButton (false);
    run (150);
    EXPECT_EQ (tips.shownTip(), "");
    auto& gain = Editor::gainKnob (*editor).slider;
    pointer.moveTo (editor->getScreenPosition() + editor->getLocalPoint (&gain, gain.getLocalBounds().getCentre()));
    run (700);
    EXPECT_EQ (tips.shownTip(), gain.getTooltip());

    pointer.moveTo (farAway);
    run (150);
    EXPECT_EQ (tips.shownTip(), "");
    const long away = wakesInASecond();
    // Resting may add at most 14 wake-ups a second over being away. The eighteen extra a watcher
    // would add fail this.
    EXPECT_LT (resting, away + 15) << "resting over the window: " << resting << ", away: " << away;
}

TEST_F (EditorFixture, MenusWearTheWindowsLookAndCloseWithTheWindow)
{
    ignoreXErrors();
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (60); };
    const struct
    {
        const char* menu;
        // A std::function, so lambdas of different types can share one array.
        std::function<void (TavroGlideEditor&)> openIt;
    } cases[] = {
        {"presets", [] (TavroGlideEditor& e) { e.showPresetMenu(); }},
        {"band", [] (TavroGlideEditor& e) { Editor::graph (e).showBandMenu (2, {200.0f, 150.0f}); }},
        {"empty spot", [] (TavroGlideEditor& e) { Editor::graph (e).showEmptySpotMenu ({300.0f, 200.0f}); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menu);
        open();
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Looked at before the message loop runs: without a window manager, Xvfb never gives the test
        // process the foreground, and a menu that notices this closes itself.
        c.openIt (*editor);
        // Looked up straight after opening, before any message loop run, as the comment above
        // explains.
        auto* menu = openMenuWindow();
        ASSERT_NE (menu, nullptr);
        // The menu must draw with the editor's own look-and-feel class.
        EXPECT_NE (dynamic_cast<TavroLookAndFeel*> (&menu->getLookAndFeel()), nullptr);

        // Closing the window takes its menu off the screen at once.
        close();
        // Checked straight after close, with no loop run, so the close itself must take the menu
        // down.
        EXPECT_EQ (openMenuWindow(), nullptr);
        // Anything left over is dismissed and the loop pumped, so the next case starts with no
        // menu.
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
    }
}

TEST_F (EditorFixture, TheGraphsRangeIsAViewSettingKeptInTheStateThatUndoLeavesAlone)
{
    open();
    auto& graph = Editor::graph (*editor);
    EXPECT_EQ (graph.rangeDb(), EQGraph::defaultRangeDb);
    EXPECT_EQ (graph.rangeSelector().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc2\xb1" "24 dB")));
    const auto height = (float) graph.getHeight();

    for (int i = 0; i < (int) std::size (EQGraph::rangeChoicesDb); ++i)
    {
        const int range = EQGraph::rangeChoicesDb[i];
        SCOPED_TRACE (range);
        graph.setRangeDb (range);
        EXPECT_EQ ((int) processor.apvts.state["graphRange"], range);
        // The labelled range with an eighth to spare at each end.
        EXPECT_NEAR (graph.responseY (range * 1.125), 0.0f, 1e-3f);
        EXPECT_NEAR (graph.responseY (0.0), height * 0.5f, 1e-3f);
        EXPECT_NEAR (graph.responseY (-range * 1.125), height, 1e-3f);
        // yToResponseDb is the inverse of responseY.
        EXPECT_NEAR (graph.yToResponseDb (graph.responseY (range * 0.5)), range * 0.5, 1e-4);
        // The spectra keep their own scale.
        EXPECT_NEAR (graph.spectrumY (-33.0f), height * 0.5f, 1e-3f);

        int items = 0;
        const auto menu = graph.createRangeMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID == 0)
                continue; // the section header
            ++items;
            // Item ids run from firstRangeItemId in the order of rangeChoicesDb. Only the current
            // choice is ticked.
            EXPECT_EQ (item.isTicked, item.itemID == EQGraph::firstRangeItemId + i) << item.text;
        }
        EXPECT_EQ (items, (int) std::size (EQGraph::rangeChoicesDb));
    }

    // An edit, then a range change: undoing the edit leaves the range as it is.
    processor.edits().writeAction ("Band 3 gain", bandParameterId (2, "gain"), 5.0f);
    graph.setRangeDb (6);
    // The range change was not recorded, so this undo takes back the gain edit and leaves the
    // range at 6.
    ASSERT_TRUE (processor.edits().undo());
    EXPECT_EQ (graph.rangeDb(), 6);
    EXPECT_EQ ((int) processor.apvts.state["graphRange"], 6);

    // A new window opens at the stored range; a value that is not a choice reads as the default.
    close();
    open();
    // The new editor reads the range from the state tree.
    EXPECT_EQ (Editor::graph (*editor).rangeDb(), 6);
    processor.apvts.state.setProperty ("graphRange", 17, nullptr);
    editor->createComponentSnapshot (editor->getLocalBounds()); // a paint follows the state
    EXPECT_EQ (Editor::graph (*editor).rangeDb(), EQGraph::defaultRangeDb);
}

TEST_F (EditorFixture, EveryControlSaysWhatItDoesAndItsShortcut)
{
    open();
    int controls = 0;
    // Held in a std::function so the lambda can call itself for each child.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Buttons, sliders and the graph count as controls. Hidden ones are not checked, but
            // the walk still descends into every child.
            const bool isControl = dynamic_cast<juce::Button*> (child) != nullptr
                                || dynamic_cast<juce::Slider*> (child) != nullptr
                                || dynamic_cast<EQGraph*> (child) != nullptr;
            if (isControl && child->isVisible())
            {
                ++controls;
                auto* client = dynamic_cast<juce::TooltipClient*> (child);
                const auto* button = dynamic_cast<juce::Button*> (child);
                EXPECT_TRUE (client != nullptr && client->getTooltip().isNotEmpty())
                    << "no tooltip: " << (button != nullptr ? button->getButtonText() : child->getName())
                    << " in " << parent.getName() << " at " << child->getBounds().toString();
            }
            visit (*child);
        }
    };
    visit (*editor);
    EXPECT_GT (controls, 30) << "the walk reached the window's controls";

    const struct
    {
        const char* control;
        juce::String tooltip;
        const char* shortcut;
    } shortcuts[] = {
        {"undo", Editor::undoButton (*editor).getTooltip(), "Ctrl+Z"},
        {"redo", Editor::redoButton (*editor).getTooltip(), "Ctrl+Shift+Z"},
        {"band on", Editor::bandOnButton (*editor).getTooltip(), "Delete"},
        {"freq", Editor::freqKnob (*editor).slider.getTooltip(), "Left and Right arrows"},
        {"gain", Editor::gainKnob (*editor).slider.getTooltip(), "Up and Down arrows"},
        {"mix", Editor::mixKnob (*editor).slider.getTooltip(), "double-click for the default"},
    };
    for (const auto& s : shortcuts)
        EXPECT_TRUE (s.tooltip.contains (s.shortcut)) << s.control << ": " << s.tooltip;
}

namespace
{
/** Types text into a knob's value box and presses Return, as a user would. */
void typeInto (LabeledKnob& knob, const juce::String& text)
{
    // The slider's value box is its Label child. showEditor opens its text editor, and
    // hideEditor(false) closes it keeping the text, which the label then takes as Return would.
    for (auto* child : knob.slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->showEditor();
            ASSERT_NE (box->getCurrentTextEditor(), nullptr);
            box->getCurrentTextEditor()->setText (text, false);
            box->hideEditor (false); // Return: the text is taken
            return;
        }
    // Reached only when the slider has no Label child.
    FAIL() << "no value box";
}
} // namespace

TEST_F (EditorFixture, ValueBoxesReadBackWhatTheyShowForEveryBandTypeAndTakeTheUsualWritings)
{
    open();
    editor->selectBand (2);
    // Written through the edit path, then the panel is refreshed, so the knobs' text functions
    // match the new type.
    const auto setType = [this] (int type)
    {
        processor.edits().writeAction ("type", bandParameterId (2, "type"), (float) type);
        editor->refreshBandPanel();
    };

    // The types from bandHighPass to bandLowPass in their enum order.
    for (int type = bandHighPass; type <= bandLowPass; ++type)
    {
        setType (type);
        for (auto* knob : {&Editor::freqKnob (*editor), &Editor::gainKnob (*editor), &Editor::qKnob (*editor),
                           &Editor::dynKnob (*editor), &Editor::gritKnob (*editor), &Editor::mixKnob (*editor),
                           &Editor::outputKnob (*editor)})
        {
            auto& slider = knob->slider;
            // 49 points along each slider's travel, from 0/48 to 48/48. Each text must parse back
            // to a value that prints the same text.
            for (int step = 0; step <= 48; ++step)
            {
                const double value = slider.proportionOfLengthToValue (step / 48.0);
                const auto text = slider.getTextFromValue (value);
                ASSERT_EQ (slider.getTextFromValue (slider.getValueFromText (text)), text)
                    << "type " << type << " " << knob->caption << " at " << value;
            }
        }
    }

    // Converts the normalised value back to the parameter's own units, such as Hz or dB.
    const auto value = [this] (const char* suffix) { return processor.apvts.getParameter (bandParameterId (2, suffix))
                                                              ->convertFrom0to1 (processor.apvts.getParameter (bandParameterId (2, suffix))->getValue()); };
    const struct
    {
        int type;
        LabeledKnob& knob;
        const char* typed;
        const char* suffix;
        double expected;
    } writings[] = {
        {bandBell, Editor::freqKnob (*editor), "1k", "freq", 1000.0},
        {bandBell, Editor::freqKnob (*editor), "1.5 kHz", "freq", 1500.0},
        {bandBell, Editor::freqKnob (*editor), "250 Hz", "freq", 250.0},
        {bandBell, Editor::freqKnob (*editor), "80", "freq", 80.0},
        {bandBell, Editor::gainKnob (*editor), "-3", "gain", -3.0},
        {bandBell, Editor::gainKnob (*editor), "-6 dB", "gain", -6.0},
        {bandBell, Editor::gainKnob (*editor), "+4.5dB", "gain", 4.5},
        {bandBell, Editor::qKnob (*editor), "2.5", "q", 2.5},
        {bandVowel, Editor::qKnob (*editor), "x2", "q", 0.05 * std::pow (800.0, 0.75)},
        {bandVowel, Editor::qKnob (*editor), "x0.25", "q", 0.05},
        {bandVowel, Editor::freqKnob (*editor), "I", "freq", 20.0 * std::pow (1000.0, 0.5)},
        {bandVowel, Editor::freqKnob (*editor), "vowel o", "freq", 20.0 * std::pow (1000.0, 0.75)},
        {bandVowel, Editor::freqKnob (*editor), "2k", "freq", 2000.0},
    };
    for (const auto& w : writings)
    {
        SCOPED_TRACE ("type " + juce::String (w.type) + " " + w.knob.caption + " \"" + w.typed + "\"");
        setType (w.type);
        const auto steps = processor.edits().history().undoSize();
        typeInto (w.knob, w.typed);
        // The tolerance grows with the value: 0.011 + 1e-4 x 1500 = 0.161 for 1.5 kHz.
        EXPECT_NEAR (value (w.suffix), w.expected, 0.011 + w.expected * 1e-4);
        // Each typed value is one history step.
        EXPECT_EQ (processor.edits().history().undoSize(), steps + 1) << "a typed value is one step";
    }
}

TEST_F (EditorFixture, TheListenButtonPlaysTheSelectedBandWhileItIsHeld)
{
    open();
    editor->selectBand (5);
    // Referred to as a plain Component, so the mouse events below are sent as a held press and a
    // later release.
    juce::Component& button = Editor::listenButton (*editor); // pressed as the mouse presses it
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    const auto at = [&button, centre] (juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &button, &button, now, centre, now, 1, false);
    };
    button.mouseDown (at (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (processor.listenBand.load(), 5);
    button.mouseUp (at ({}));
    // After the release no band is listened to.
    EXPECT_EQ (processor.listenBand.load(), -1);

    button.mouseDown (at (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    ASSERT_EQ (processor.listenBand.load(), 5);
    close();
    // Closing while the button is still held must end the listening.
    EXPECT_EQ (processor.listenBand.load(), -1) << "closing the window ends the listening";
}

TEST_F (EditorFixture, TheWindowScalesAndNewWindowsOpenAtTheSizeChosenLast)
{
    // What this test chooses is remembered for new windows; forgotten again at its end.
    struct Forget
    {
        // Deletes the remembered settings in its destructor, so they are cleared even when an
        // assertion ends the test early.
        ~Forget() { WindowSettings::defaultFile().deleteFile(); }
    } forget;

    open();
    EXPECT_FLOAT_EQ (editor->getUiScale(), 1.0f);
    auto& knob = Editor::gainKnob (*editor);
    const auto knobAtOne = editor->getLocalArea (&knob, knob.getLocalBounds());

    const struct
    {
        float scale;
        int width, height;
    } sizes[] = {{2.0f, 2360, 1380}, {0.75f, 885, 518}, {1.5f, 1770, 1035}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.scale);
        editor->setUiScale (size.scale);
        EXPECT_EQ (editor->getWidth(), size.width);
        EXPECT_NEAR (editor->getHeight(), size.height, 1); // 690 x 0.75 is not a whole number
        EXPECT_FLOAT_EQ ((float) processor.apvts.state["uiScale"], size.scale);
        // The knob (and so its fonts and the graph beside it) grows with the window.
        const auto scaled = editor->getLocalArea (&knob, knob.getLocalBounds());
        // Within 1 px of the scaled size and position, allowing for rounding.
        EXPECT_NEAR (scaled.getWidth(), knobAtOne.getWidth() * size.scale, 1.0);
        EXPECT_NEAR (scaled.getX(), knobAtOne.getX() * size.scale, 1.0);

        int ticked = 0, items = 0;
        const auto menu = editor->createSizeMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
            {
                ++items;
                ticked += it.getItem().isTicked ? 1 : 0;
            }
        // Six size choices with exactly one ticked.
        EXPECT_EQ (items, 6);
        EXPECT_EQ (ticked, 1);
    }

    // A new instance, whose state names no scale, opens at the last choice; a state that names one
    // opens at that.
    TavroGlideProcessor fresh;
    std::unique_ptr<TavroGlideEditor> second (static_cast<TavroGlideEditor*> (fresh.createEditor()));
    // 1.5 is the last scale the loop chose.
    EXPECT_FLOAT_EQ (second->getUiScale(), 1.5f);
    EXPECT_EQ (second->getWidth(), 1770);
    second.reset();
    // A scale named in the state tree takes precedence over the remembered one.
    fresh.apvts.state.setProperty ("uiScale", 1.25f, nullptr);
    second.reset (static_cast<TavroGlideEditor*> (fresh.createEditor()));
    EXPECT_FLOAT_EQ (second->getUiScale(), 1.25f);

    // Undo leaves the size alone.
    processor.edits().writeAction ("Band 3 gain", bandParameterId (2, "gain"), 4.0f);
    editor->setUiScale (1.0f);
    ASSERT_TRUE (processor.edits().undo());
    // Undo takes back only the gain edit; the scale stays at 1.0.
    EXPECT_FLOAT_EQ ((float) processor.apvts.state["uiScale"], 1.0f);
}
