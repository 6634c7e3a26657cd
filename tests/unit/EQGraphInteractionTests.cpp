// Mouse editing and the band menu of the response graph, driven with synthesised mouse events on a
// real graph bound to a real processor; the host's view is taken from a listener on the processor.
#include "look/TavroLookAndFeel.h"
#include "processor/Parameters.h"
#include "graph/EQGraph.h"
#include "support/DesktopTestSupport.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>


namespace
{
constexpr int graphWidth = 1160;
constexpr int graphHeight = 468;
constexpr float middleY = graphHeight * 0.5f;

/** What a host sees: value changes and change gestures, by parameter index. */
struct HostListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++changes[index];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begun[index];
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ended[index];
    }

    static int total (const std::map<int, int>& counts)
    {
        int n = 0;
        for (const auto& [index, count] : counts)
            n += count;
        return n;
    }
    int totalChanges() const { return total (changes); }
    int totalBegun() const { return total (begun); }

    void clear()
    {
        changes.clear();
        begun.clear();
        ended.clear();
    }

    std::map<int, int> changes, begun, ended;
};

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

class EQGraphInteractionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        graph = std::make_unique<EQGraph> (processor, preAnalyzer, postAnalyzer);
        graph->setSize (graphWidth, graphHeight);
        graph->onBandSelected = [this] (int band) { selections.push_back (band); };
        graph->onBandChanged = [this] { ++bandChanges; };
        processor.addListener (&host);
    }

    void TearDown() override
    {
        graph.reset();
        processor.removeListener (&host);
    }

    static juce::String id (int band, const char* suffix) { return bandParameterId (band, suffix); }
    float value (int band, const char* suffix) { return getParameter (processor, id (band, suffix)); }
    void set (int band, const char* suffix, float plainValue)
    {
        setParameter (processor, id (band, suffix), plainValue);
    }
    int index (int band, const char* suffix)
    {
        return processor.apvts.getParameter (id (band, suffix))->getParameterIndex();
    }
    int begun (int band, const char* suffix) { return host.begun[index (band, suffix)]; }
    int ended (int band, const char* suffix) { return host.ended[index (band, suffix)]; }

    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods = leftButton, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, graph.get(),
                                 graph.get(), now, position, now, clicks, false);
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = leftButton)
    {
        graph->mouseDown (event (p, mods));
    }
    void drag (juce::Point<float> p) { graph->mouseDrag (event (p)); }
    void release (juce::Point<float> p) { graph->mouseUp (event (p, {})); }
    void doubleClick (juce::Point<float> p) { graph->mouseDoubleClick (event (p, {}, 2)); }
    void wheel (juce::Point<float> p, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        graph->mouseWheelMove (event (p, {}), details);
    }

    /** All 56 band parameters' plain values, to show that nothing changed. */
    std::vector<float> bandSettings()
    {
        std::vector<float> values;
        for (int b = 0; b < numBands; ++b)
            for (const auto* suffix : bandParameterSuffixes)
                values.push_back (value (b, suffix));
        return values;
    }

    TavroGlideProcessor processor;
    DisplayAnalyzer preAnalyzer, postAnalyzer;
    std::unique_ptr<EQGraph> graph;
    HostListener host;
    std::vector<int> selections;
    int bandChanges = 0;
};
} // namespace

//==============================================================================
TEST_F (EQGraphInteractionTest, HitTestTakesTheNearestNodeStrictlyWithin18PixelsAndTheLowerBandOnTies)
{
    // Bands 3 and 4 as Bells at 1 kHz, 13 px above and below the 0 dB line; every band is off.
    for (int b : {3, 4})
    {
        set (b, "type", bandBell);
        set (b, "freq", 1000.0f);
    }
    set (3, "gain", 1.5f);
    set (4, "gain", -1.5f);
    const auto node2 = graph->nodePosition (2);
    const float x1k = graph->freqToX (1000.0);
    ASSERT_FLOAT_EQ (graph->nodePosition (3).y, middleY - 13.0f);
    ASSERT_FLOAT_EQ (graph->nodePosition (4).y, middleY + 13.0f);

    const struct
    {
        juce::Point<float> point;
        int expected;
    } cases[] = {
        {node2, 2},
        {node2 + juce::Point<float> (17.5f, 0.0f), 2},
        {node2 + juce::Point<float> (12.0f, -12.0f), 2}, // 16.97 px
        {node2 + juce::Point<float> (18.0f, 0.0f), -1},
        {node2 + juce::Point<float> (0.0f, -18.0f), -1},
        {{x1k, middleY}, 3}, // 13 px from both
        {{x1k, middleY + 0.5f}, 4},
        {{x1k, middleY - 0.5f}, 3},
        {{x1k + 20.0f, middleY}, -1}, // 23.9 px from both
        {{5.0f, 5.0f}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ (graph->bandAt (c.point), c.expected) << c.point.toString();
}

TEST_F (EQGraphInteractionTest, PressingAnOffBandSwitchesItOnSelectsItAndDragsWithPairedGestures)
{
    ASSERT_EQ (value (5, "on"), 0.0f);
    set (5, "q", 2.0f);
    const auto node = graph->nodePosition (5);

    press (node);
    EXPECT_EQ (value (5, "on"), 1.0f);
    EXPECT_EQ (graph->selectedBand, 5);
    EXPECT_EQ (graph->dragBand, 5);
    EXPECT_FLOAT_EQ (graph->dragStartY, node.y);
    EXPECT_NEAR (graph->dragStartQ, 2.0, 1e-6);
    EXPECT_EQ (selections, std::vector<int> ({5}));
    EXPECT_EQ (begun (5, "on"), 1) << "switching on is part of the drag";
    EXPECT_EQ (begun (5, "freq"), 1);
    EXPECT_EQ (begun (5, "gain"), 1);
    EXPECT_EQ (begun (5, "q"), 0);
    EXPECT_EQ (ended (5, "freq") + ended (5, "gain"), 0);

    drag (node + juce::Point<float> (40.0f, -30.0f));
    drag (node + juce::Point<float> (60.0f, -50.0f));
    EXPECT_GT (value (5, "freq"), 3000.0f);
    EXPECT_GT (value (5, "gain"), 0.0f);
    release (node);
    EXPECT_EQ (graph->dragBand, -1);
    EXPECT_EQ (ended (5, "freq"), 1);
    EXPECT_EQ (ended (5, "gain"), 1);
    EXPECT_EQ (ended (5, "on"), 1);

    // A press on empty space neither selects nor writes nor opens a gesture. (A right-click there
    // offers to add a band, in a menu of its own: see the menu window tests.)
    const auto changesBefore = host.totalChanges();
    press ({5.0f, 5.0f}, leftButton);
    release ({5.0f, 5.0f});
    EXPECT_EQ (graph->selectedBand, 5);
    EXPECT_EQ (graph->dragBand, -1);
    EXPECT_EQ (host.totalChanges(), changesBefore);
    EXPECT_EQ (selections.size(), 1u);
    EXPECT_EQ (begun (5, "freq"), 1);
}

TEST_F (EQGraphInteractionTest, EveryGestureADragBeginsIsEndedOnTheSameParameter)
{
    const struct
    {
        int type;
        const char* vertical; // the parameter a vertical drag moves
        int typeDuringDrag;   // the host changes the band's type in the middle of the drag
    } cases[] = {
        {bandBell, "gain", bandBell}, {bandHighPass, "q", bandHighPass}, {bandVowel, "gain", bandVowel},
        {bandNotch, "q", bandNotch},  {bandBell, "gain", bandLowPass},   {bandLowPass, "q", bandHighShelf},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " -> " + juce::String (c.typeDuringDrag));
        host.clear();
        set (6, "type", (float) c.type);
        const auto node = graph->nodePosition (6);
        press (node);
        drag (node + juce::Point<float> (-30.0f, -20.0f));
        set (6, "type", (float) c.typeDuringDrag);
        drag (node + juce::Point<float> (-60.0f, -40.0f));
        release (node);

        // The press opens freq's and the vertical parameter's gestures; anything else the drag
        // writes (the switch on, q after the host made the band a shape type) opens its own on
        // its first write. Every one is ended once, by the release.
        EXPECT_EQ (begun (6, "freq"), 1);
        EXPECT_EQ (begun (6, c.vertical), 1);
        for (const auto* suffix : bandParameterSuffixes)
        {
            EXPECT_LE (begun (6, suffix), 1) << suffix;
            EXPECT_EQ (ended (6, suffix), begun (6, suffix)) << suffix;
        }
    }

    // A graph closed in the middle of a drag ends its gestures.
    host.clear();
    press (graph->nodePosition (1));
    ASSERT_EQ (begun (1, "freq"), 1);
    graph.reset();
    EXPECT_EQ (ended (1, "freq"), 1);
    EXPECT_EQ (ended (1, "gain"), 1);
}

TEST_F (EQGraphInteractionTest, DragsFollowThePointerWithinTheirLimits)
{
    constexpr float w = graphWidth, h = graphHeight;
    const struct
    {
        int type;
        float startQ;
        juce::Point<float> offset; // drag target relative to the node, or (0, 0) to use target
        juce::Point<float> target; // absolute drag target
        float frequency, gain, q;  // expected afterwards; frequency only for absolute targets
    } cases[] = {
        // Gain types: the dB under the pointer, limited to +-24; frequency 20 Hz..20 kHz at the edges.
        {bandBell, 0.707f, {}, {w / 3.0f, 0.0f}, 200.0f, 24.0f, 0.707f},
        {bandBell, 0.707f, {}, {w / 3.0f, -40.0f}, 200.0f, 24.0f, 0.707f},
        {bandBell, 0.707f, {}, {w / 3.0f, h + 40.0f}, 200.0f, -24.0f, 0.707f},
        {bandBell, 0.707f, {}, {w / 3.0f, h / 4.0f}, 200.0f, 13.5f, 0.707f},
        {bandLowShelf, 0.707f, {}, {-50.0f, h / 2.0f}, 20.0f, 0.0f, 0.707f},
        {bandHighShelf, 0.707f, {}, {w + 50.0f, h / 2.0f}, 20000.0f, 0.0f, 0.707f},
        // Shape types: 55 px up doubles q from the press, limited to 0.05..40; the gain is untouched.
        {bandHighPass, 0.707f, {0.0f, -110.0f}, {}, 0.0f, 0.0f, 2.828f},
        {bandNotch, 2.0f, {0.0f, 55.0f}, {}, 0.0f, 0.0f, 1.0f},
        {bandHighPass, 20.0f, {0.0f, -110.0f}, {}, 0.0f, 0.0f, 40.0f},
        {bandLowPass, 0.1f, {0.0f, 220.0f}, {}, 0.0f, 0.0f, 0.05f},
        {bandLowPass, 0.707f, {}, {w + 50.0f, h / 2.0f}, 20000.0f, 0.0f, 0.707f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " to " +
                      (c.offset.isOrigin() ? c.target : c.offset).toString());
        set (3, "type", (float) c.type);
        set (3, "freq", 1000.0f);
        set (3, "gain", 0.0f);
        set (3, "q", c.startQ);
        const auto node = graph->nodePosition (3);
        const auto target = c.offset.isOrigin() ? c.target : node + c.offset;

        press (node);
        drag ((node + target) * 0.5f);
        drag (target);
        release (target);

        const float expectedFrequency = c.offset.isOrigin() ? c.frequency : 1000.0f;
        EXPECT_NEAR (value (3, "freq"), expectedFrequency, expectedFrequency * 1e-4f);
        EXPECT_NEAR (value (3, "gain"), c.gain, 0.006f);
        EXPECT_NEAR (value (3, "q"), c.q, 0.0006f);
        if (!isGainType (c.type))
        {
            EXPECT_FLOAT_EQ (graph->nodePosition (3).y, middleY) << "a shape type's node stays on 0 dB";
        }
    }
}

TEST_F (EQGraphInteractionTest, TheWheelChangesTheQOfTheDraggedThenTheHoveredThenTheSelectedBand)
{
    set (6, "q", 1.0f);
    const auto overBand1 = graph->nodePosition (1); // a Low Shelf: the wheel works on gain types too
    const juce::Point<float> empty (5.0f, 5.0f);

    const struct
    {
        const char* scenario;
        int dragging; // band pressed before the wheel, -1 for none
        juce::Point<float> pointer;
        float deltaY;
        int target;
        float q;
    } cases[] = {
        {"drag wins over the node under the pointer", 5, overBand1, 0.5f, 5, 0.707f * std::pow (2.0f, 0.75f)},
        {"node under the pointer", -1, overBand1, 0.5f, 1, 0.707f * std::pow (2.0f, 0.75f)},
        {"node under the pointer, down", -1, overBand1, -2.0f / 3.0f, 1, 0.707f / 2.0f},
        {"selected band over empty space", -1, empty, 1.0f / 3.0f, 6, std::sqrt (2.0f)},
        {"clamped at 40", -1, overBand1, 10.0f, 1, 40.0f},
        {"clamped at 0.05", -1, overBand1, -10.0f, 1, 0.05f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scenario);
        for (int b = 0; b < numBands; ++b)
            set (b, "q", b == 6 ? 1.0f : 0.707f);
        graph->selectedBand = 6;
        if (c.dragging >= 0)
            press (graph->nodePosition (c.dragging));
        host.clear();

        wheel (c.pointer, c.deltaY);
        if (c.dragging >= 0)
            release (c.pointer);
        processor.edits().finishBurst();

        for (int b = 0; b < numBands; ++b)
            EXPECT_NEAR (value (b, "q"), b == c.target ? c.q : (b == 6 ? 1.0f : 0.707f), 0.0006f) << b;
        EXPECT_EQ (begun (c.target, "q"), 1) << "the wheel's gesture spans its burst";
        EXPECT_EQ (ended (c.target, "q"), 1);
    }

    // Over empty space with nothing selected, the wheel does nothing.
    graph->selectedBand = -1;
    const auto before = bandSettings();
    wheel (empty, 1.0f);
    EXPECT_EQ (bandSettings(), before);
}

TEST_F (EQGraphInteractionTest, DoubleClickOnANodeTogglesTheBand)
{
    // The whole sequence of a double-click on a band that was off: it is switched on by the first
    // press and off again by the double-click.
    const auto node5 = graph->nodePosition (5);
    press (node5);
    release (node5);
    press (node5);
    release (node5);
    doubleClick (node5);
    EXPECT_EQ (value (5, "on"), 0.0f);
    EXPECT_EQ (bandChanges, 1);
    EXPECT_EQ (begun (5, "freq"), 2);
    EXPECT_EQ (ended (5, "freq"), 2);

    // A double-click on a band that is on switches it off, without changing the selection.
    set (1, "on", 1.0f);
    graph->selectedBand = 5;
    doubleClick (graph->nodePosition (1));
    EXPECT_EQ (value (1, "on"), 0.0f);
    EXPECT_EQ (graph->selectedBand, 5);
    EXPECT_EQ (bandChanges, 2);
}

TEST_F (EQGraphInteractionTest, DoubleClickOnEmptySpacePlacesTheNearestOffBandThere)
{
    constexpr float h = graphHeight;
    const struct
    {
        const char* scenario;
        std::vector<int> bandsOn;
        float clickFrequency;
        float clickY;
        int expected; // -1: nothing happens
        float gain;   // expected gain of the placed band
    } cases[] = {
        {"nearest across, a Bell takes the height", {}, 700.0f, h / 4.0f, 3, 13.5f},
        {"bands that are on are passed over", {3}, 700.0f, h / 4.0f, 4, 13.5f},
        {"a High Pass keeps its gain", {}, 25.0f, h / 8.0f, 0, 0.0f},
        {"limited to +-24 dB", {}, 6000.0f, 2.0f, 6, 24.0f},
        {"every band on: nothing happens", {0, 1, 2, 3, 4, 5, 6, 7}, 700.0f, h / 4.0f, -1, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scenario);
        for (int b = 0; b < numBands; ++b)
        {
            set (b, "on", 0.0f);
            set (b, "freq", bandDefaults[b].frequency);
            set (b, "gain", 0.0f);
        }
        for (int b : c.bandsOn)
            set (b, "on", 1.0f);
        graph->selectedBand = 2;
        selections.clear();
        const auto before = bandSettings();
        const juce::Point<float> click (graph->freqToX (c.clickFrequency), c.clickY);
        ASSERT_EQ (graph->bandAt (click), -1);

        doubleClick (click);

        if (c.expected < 0)
        {
            EXPECT_EQ (bandSettings(), before);
            EXPECT_EQ (graph->selectedBand, 2);
            EXPECT_TRUE (selections.empty());
            continue;
        }
        EXPECT_EQ (value (c.expected, "on"), 1.0f);
        EXPECT_NEAR (value (c.expected, "freq"), c.clickFrequency, c.clickFrequency * 2e-4f);
        EXPECT_NEAR (value (c.expected, "gain"), c.gain, 0.006f);
        EXPECT_EQ (value (c.expected, "type"), (float) bandDefaults[c.expected].type);
        EXPECT_NEAR (value (c.expected, "q"), 0.707f, 1e-6f);
        EXPECT_EQ (graph->selectedBand, c.expected);
        EXPECT_EQ (selections, std::vector<int> ({c.expected}));
        // One edit: each parameter it writes heard in one gesture.
        const bool writesGain = isGainType (bandDefaults[c.expected].type);
        for (const auto* suffix : {"freq", "gain", "on"})
        {
            const int expected = juce::String (suffix) != "gain" || writesGain ? 1 : 0;
            EXPECT_EQ (begun (c.expected, suffix), expected) << suffix;
            EXPECT_EQ (ended (c.expected, suffix), expected) << suffix;
        }
    }

    // Two off bands equally far across: the lower index is placed.
    for (int b : {3, 4})
    {
        set (b, "on", 0.0f);
        set (b, "freq", 1000.0f);
    }
    doubleClick ({graph->freqToX (1000.0), h / 8.0f});
    EXPECT_EQ (graph->selectedBand, 3);
    EXPECT_EQ (value (4, "on"), 0.0f);
}

TEST_F (EQGraphInteractionTest, BandMenuListsTheTypesWithTheCurrentOneTickedAndTheOnOffItem)
{
    set (5, "type", bandNotch);
    for (bool on : {false, true})
    {
        set (5, "on", on ? 1.0f : 0.0f);
        const auto menu = graph->createBandMenu (5);
        juce::StringArray texts;
        std::vector<int> ids;
        int separators = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
            {
                ++separators;
                continue;
            }
            texts.add (item.text);
            ids.push_back (item.itemID);
            // A Notch has no gain to invert, and nothing was copied yet to paste.
            const bool disabled = item.itemID == EQGraph::invertGainItemId || item.itemID == EQGraph::pasteBandItemId;
            EXPECT_EQ (item.isEnabled, !disabled) << item.text;
            EXPECT_EQ (item.isTicked, item.itemID == bandNotch + 1) << item.text;
        }
        EXPECT_EQ (texts.joinIntoString ("|"),
                   juce::String ("High Pass|Low Shelf|Bell|Notch|Vowel|High Shelf|Low Pass|") +
                       (on ? "Disable band" : "Enable band") + "|Invert gain|Reset band|Copy band|Paste band");
        EXPECT_EQ (ids, std::vector<int> ({1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103, 104}));
        EXPECT_EQ (separators, 2);
    }
}

TEST_F (EQGraphInteractionTest, BandMenuResults)
{
    const struct
    {
        bool onBefore;
        int result;
        int type; // expected afterwards
        bool on;
    } cases[] = {
        {true, 3, bandBell, true}, // the ticked type, written again
        {true, 1, bandHighPass, true}, {false, 5, bandVowel, false}, {true, 7, bandLowPass, true},
        {true, 100, bandBell, false},  {false, 100, bandBell, true}, {true, 0, bandBell, true},
        {false, 0, bandBell, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.result) + (c.onBefore ? " on" : " off"));
        set (5, "type", bandBell);
        set (5, "on", c.onBefore ? 1.0f : 0.0f);
        graph->selectedBand = 2;
        selections.clear();
        bandChanges = 0;
        host.clear();

        graph->applyBandMenuResult (5, c.result);

        EXPECT_EQ (value (5, "type"), (float) c.type);
        EXPECT_EQ (value (5, "on"), c.on ? 1.0f : 0.0f);
        const bool chosen = c.result != 0;
        EXPECT_EQ (graph->selectedBand, chosen ? 5 : 2);
        EXPECT_EQ (selections, chosen ? std::vector<int> ({5}) : std::vector<int>());
        EXPECT_EQ (bandChanges, chosen ? 1 : 0);
        EXPECT_EQ (host.totalChanges() > 0, chosen) << "a choice is written, even the ticked type";
        EXPECT_EQ (host.totalBegun(), chosen ? 1 : 0);
        EXPECT_EQ (host.total (host.ended), chosen ? 1 : 0);
    }
}

//==============================================================================
/** The band menu as it really opens: a window of its own on the desktop, next to the graph. */
class EQGraphMenuWindowTest : public EQGraphInteractionTest
{
protected:
    void SetUp() override
    {
        EQGraphInteractionTest::SetUp();
        ignoreXErrors();
        graph->setLookAndFeel (&lookAndFeel);
        graph->setTopLeftPosition (40, 40);
        graph->addToDesktop (0);
        graph->setVisible (true);
        // Keep the real pointer away from where the menu opens, so only the keys below choose.
        juce::Desktop::setMousePosition ({1590, 1190});
        pump (50);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        if (graph != nullptr)
            graph->setLookAndFeel (nullptr);
        EQGraphInteractionTest::TearDown();
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Highlights the n-th item with the arrow key and chooses it with return. */
    static void chooseItem (juce::Component& menu, int n)
    {
        for (int i = 0; i < n; ++i)
            menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    TavroLookAndFeel lookAndFeel;
};

TEST_F (EQGraphMenuWindowTest, ARightClickOnANodeOpensTheMenuAndTheChoiceIsAppliedLater)
{
    set (4, "on", 1.0f);
    set (4, "gain", 6.0f);
    set (5, "on", 1.0f);
    set (5, "gain", -4.5f);
    graph->selectedBand = 4;
    press (graph->nodePosition (5), rightButton);
    EXPECT_EQ (graph->dragBand, -1);
    EXPECT_EQ (graph->selectedBand, 4) << "opening the menu selects nothing yet";
    // The menu is used before the message loop runs: without a window manager, Xvfb never gives the
    // test process the foreground, and a menu that notices this closes itself.
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);

    // A picture of the graph with the menu where it opened, for a person to look at.
    const auto picture = snapshotWithMenu (*graph, *menu);
    juce::File folder (TAVRO_GLIDE_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("graph-band-menu.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    chooseItem (*menu, 5); // "Vowel"
    EXPECT_EQ (value (5, "type"), (float) bandBell) << "the result arrives on the message loop";
    pump (100);
    EXPECT_EQ (value (5, "type"), (float) bandVowel);
    EXPECT_EQ (graph->selectedBand, 5);
    EXPECT_EQ (selections, std::vector<int> ({5}));
    EXPECT_EQ (bandChanges, 1);
}

TEST_F (EQGraphMenuWindowTest, AChoiceArrivingAfterTheGraphIsGoneDoesNothing)
{
    set (5, "on", 1.0f);
    graph->showBandMenu (5);
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);
    chooseItem (*menu, 8); // "Disable band", delivered on the message loop
    const auto before = bandSettings();

    graph->setLookAndFeel (nullptr);
    graph.reset();
    pump (100);

    EXPECT_EQ (bandSettings(), before);
    EXPECT_EQ (value (5, "on"), 1.0f);
    EXPECT_TRUE (selections.empty());
    EXPECT_EQ (bandChanges, 0);
}

TEST_F (EQGraphMenuWindowTest, MenusOpenWhereTheRightClickWas)
{
    set (5, "on", 1.0f);
    const struct
    {
        const char* what;
        juce::Point<float> click;
    } cases[] = {
        {"on a node", graph->nodePosition (5) + juce::Point<float> (6.0f, 4.0f)},
        {"on an empty spot, far left", {90.0f, 380.0f}},
        {"on an empty spot, right", {900.0f, 120.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        press (c.click, rightButton);
        auto* menu = openMenuWindow();
        ASSERT_NE (menu, nullptr);
        const auto clickOnScreen = graph->localPointToGlobal (c.click).roundToInt();
        const auto menuArea = menu->getScreenBounds();
        // The menu's corner sits at the pointer (within a few pixels of its border and shadow).
        EXPECT_LE (std::abs (menuArea.getX() - clickOnScreen.x), 12) << menuArea.toString();
        EXPECT_LE (std::abs (menuArea.getY() - clickOnScreen.y), 12) << menuArea.toString();
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
    }
}

TEST_F (EQGraphInteractionTest, ANodeKeepsItsGrabOffsetShiftDragsAtATenthAndCtrlChangesQ)
{
    set (3, "on", 1.0f);
    set (3, "gain", 0.0f);
    const auto node = graph->nodePosition (3);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

    // Grabbed 10 px right of its centre: the press alone does not move it, and a drag keeps the offset.
    press (node + juce::Point<float> (10.0f, 0.0f));
    EXPECT_FLOAT_EQ (value (3, "freq"), 500.0f);
    drag (node + juce::Point<float> (10.0f + 40.0f, -52.0f));
    EXPECT_NEAR (graph->freqToX (value (3, "freq")), node.x + 40.0f, 0.5f);
    EXPECT_NEAR (graph->responseY (value (3, "gain")), node.y - 52.0f, 0.5f);

    // Shift from here on: 100 px of pointer move the node 10 px.
    const auto before = graph->nodePosition (3);
    graph->mouseDrag (event (node + juce::Point<float> (50.0f, -52.0f), shift));
    graph->mouseDrag (event (node + juce::Point<float> (150.0f, -52.0f), shift));
    EXPECT_NEAR (graph->nodePosition (3).x, before.x + 10.0f, 0.5f);
    EXPECT_NEAR (graph->nodePosition (3).y, before.y, 0.5f);

    // Ctrl: the node stays where it is; up narrows (55 px doubles q), down widens.
    const auto placed = graph->nodePosition (3);
    const float q = value (3, "q");
    graph->mouseDrag (event (node + juce::Point<float> (150.0f, -52.0f), ctrl));
    graph->mouseDrag (event (node + juce::Point<float> (150.0f, -52.0f - 55.0f), ctrl));
    EXPECT_NEAR (value (3, "q"), q * 2.0f, 0.01f);
    graph->mouseDrag (event (node + juce::Point<float> (150.0f, -52.0f + 55.0f), ctrl));
    EXPECT_NEAR (value (3, "q"), q * 0.5f, 0.01f);
    EXPECT_NEAR (graph->nodePosition (3).x, placed.x, 0.5f);
    EXPECT_NEAR (graph->nodePosition (3).y, placed.y, 0.5f);
    release (node);
    EXPECT_EQ (processor.edits().history().undoSize(), 1u) << "the whole drag is one step";
}

TEST_F (EQGraphInteractionTest, BandMenuToolsAndAddingABandHereAreEachOneStep)
{
    auto& history = processor.edits().history();
    set (2, "on", 1.0f);
    set (2, "gain", 4.5f);
    set (2, "q", 2.0f);

    graph->applyBandMenuResult (2, EQGraph::invertGainItemId);
    EXPECT_FLOAT_EQ (value (2, "gain"), -4.5f);

    graph->applyBandMenuResult (2, EQGraph::copyBandItemId);
    graph->applyBandMenuResult (6, EQGraph::pasteBandItemId);
    for (const auto* suffix : bandParameterSuffixes)
        EXPECT_FLOAT_EQ (value (6, suffix), value (2, suffix)) << suffix;

    graph->applyBandMenuResult (2, EQGraph::resetBandItemId);
    EXPECT_EQ (value (2, "on"), 0.0f);
    EXPECT_FLOAT_EQ (value (2, "gain"), 0.0f);
    EXPECT_FLOAT_EQ (value (2, "freq"), bandDefaults[2].frequency);

    // "Add band here": the nearest off band, at the spot's frequency and gain.
    graph->addBandAt ({graph->freqToX (250.0), graph->responseY (-6.0)});
    EXPECT_EQ (value (2, "on"), 1.0f);
    EXPECT_NEAR (value (2, "freq"), 250.0f, 0.5f);
    EXPECT_NEAR (value (2, "gain"), -6.0f, 0.02f);

    ASSERT_EQ (history.undoSize(), 4u) << "invert, paste, reset and add; copying changes nothing";
    EXPECT_EQ (history.nextUndo()->name, "Add band 3");
    processor.edits().undo();
    processor.edits().undo();
    EXPECT_FLOAT_EQ (value (2, "gain"), -4.5f);
    EXPECT_EQ (value (2, "on"), 1.0f);
}

TEST_F (EQGraphInteractionTest, AltOrTheMiddleButtonOnANodeListensToItWhileHeldWithoutMovingIt)
{
    set (4, "on", 1.0f);
    set (4, "gain", 3.0f);
    const auto node = graph->nodePosition (4);
    const auto steps = processor.edits().history().undoSize();
    const juce::ModifierKeys holds[] = {juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier),
                                        juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier)};
    for (const auto mods : holds)
    {
        SCOPED_TRACE (mods.isAltDown() ? "Alt" : "middle button");
        press (node, mods);
        EXPECT_EQ (processor.listenBand.load(), 4);
        EXPECT_EQ (graph->listenedBand(), 4);
        graph->mouseDrag (event (node + juce::Point<float> (60.0f, -40.0f), mods));
        EXPECT_EQ (graph->nodePosition (4), node) << "the node does not move while it plays";
        release (node + juce::Point<float> (60.0f, -40.0f));
        EXPECT_EQ (processor.listenBand.load(), -1);
    }
    EXPECT_EQ (processor.edits().history().undoSize(), steps) << "listening is never an edit";
    EXPECT_EQ (begun (4, "gain"), 0) << "nor does the host see a gesture";

    // A window closed while a band plays leaves the whole signal playing.
    press (node, holds[0]);
    ASSERT_EQ (processor.listenBand.load(), 4);
    graph.reset();
    EXPECT_EQ (processor.listenBand.load(), -1);
}
