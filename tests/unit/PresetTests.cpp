// Factory presets and the A/B comparison, as the table defines them and as the window applies them.
#include "presets/FactoryPresets.h"
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"
#include "support/DesktopTestSupport.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

namespace
{
using Editor = EditorTestAccess;

// One parameter ID with the plain value, in the parameter's own units rather than normalised 0..1,
// that the factory table must hold at that position; the table check compares both fields exactly.
struct Setting
{
    const char* id;
    float value;
};

// The test's own copy of one factory preset: its menu name, the band the panel must show, and its
// settings in table order. An empty settings list, as for "Init (Flat)", means every parameter
// goes back to its default.
struct ExpectedPreset
{
    const char* name;
    int selectedBand; ///< the band the panel shows after loading
    std::vector<Setting> settings;
};

// The factory presets written out setting by setting, in the order they must be applied.
// clang-format off
const ExpectedPreset expectedPresets[] = {
    {"Init (Flat)", 2, {}},
    {"Growl O", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 30}, {"b0_q", 1.0f},
      {"b2_on", 1}, {"b2_type", 4}, {"b2_freq", 3556}, {"b2_gain", 12}, {"b2_q", 1.414f},
      {"grit", 18}}},
    {"Talkbox I (DYN)", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 40}, {"b0_q", 1.0f},
      {"b2_on", 1}, {"b2_type", 4}, {"b2_freq", 632}, {"b2_gain", 10}, {"b2_q", 1.8f}, {"b2_dyn", 4},
      {"grit", 12}}},
    {"Drop 200", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 28}, {"b0_q", 0.8f},
      {"b2_on", 1}, {"b2_type", 2}, {"b2_freq", 200}, {"b2_gain", 5.5f}, {"b2_q", 2.2f}, {"b2_dyn", -2},
      {"b7_on", 1}, {"b7_type", 6}, {"b7_freq", 17000}, {"b7_q", 0.8f},
      {"grit", 10}}},
    {"Clean-Up EQ", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 24},
      {"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 320}, {"b3_gain", -2.5f}, {"b3_q", 1.4f},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 13000}, {"b6_gain", -1.5f}}},
    {"Anti-Mud (DYN)", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 22},
      {"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 260}, {"b3_gain", 0}, {"b3_q", 1.6f}, {"b3_dyn", -7}}},
    {"De-Harsh (DYN)", 5,
     {{"b5_on", 1}, {"b5_type", 2}, {"b5_freq", 3600}, {"b5_gain", 0}, {"b5_q", 2.4f}, {"b5_dyn", -8}}},
    {"Sub Lock (Mid)", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 24}, {"b0_q", 0.9f},
      {"b1_on", 1}, {"b1_type", 1}, {"b1_freq", 70}, {"b1_gain", 3.5f}, {"b1_q", 0.9f}, {"b1_ms", 1},
      {"b4_on", 1}, {"b4_type", 2}, {"b4_freq", 120}, {"b4_gain", 0}, {"b4_q", 1.2f}, {"b4_dyn", -4}, {"b4_ms", 1}}},
    {"Air & Width (Side)", 1,
     {{"b1_on", 1}, {"b1_type", 1}, {"b1_freq", 150}, {"b1_gain", -2}, {"b1_q", 0.8f}, {"b1_ms", 2},
      {"b5_on", 1}, {"b5_type", 2}, {"b5_freq", 6000}, {"b5_gain", 1.5f}, {"b5_q", 1.2f}, {"b5_ms", 2},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 11000}, {"b6_gain", 3}, {"b6_ms", 2}}},
    {"Master Glue", 1,
     {{"b1_on", 1}, {"b1_type", 1}, {"b1_freq", 85}, {"b1_gain", 1.2f}, {"b1_q", 0.8f},
      {"b4_on", 1}, {"b4_type", 2}, {"b4_freq", 3200}, {"b4_gain", 1.8f}, {"b4_q", 1.1f}, {"b4_dyn", -2},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 12500}, {"b6_gain", 1.8f},
      {"grit", 8}, {"out", -0.5f}}},
    {"Vocal Punch", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 85}, {"b0_q", 0.8f},
      {"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 450}, {"b3_gain", -2.5f}, {"b3_q", 1.5f},
      {"b5_on", 1}, {"b5_type", 2}, {"b5_freq", 2800}, {"b5_gain", 3}, {"b5_q", 1.3f}, {"b5_dyn", -3},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 10000}, {"b6_gain", 2.5f},
      {"grit", 6}}},
    {"Upward Mids", 3,
     {{"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 800}, {"b3_gain", 2}, {"b3_q", 0.9f}, {"b3_dyn", 6},
      {"b4_on", 1}, {"b4_type", 2}, {"b4_freq", 2000}, {"b4_gain", 1.5f}, {"b4_q", 1.1f}, {"b4_dyn", 5},
      {"grit", 15}}},
};
// clang-format on

constexpr int expectedCounts[] = {0, 10, 11, 15, 12, 9, 6, 17, 17, 17, 20, 13};
// Must equal the number of rows in expectedPresets and expectedCounts. The table test, the menu
// test and the parametrised loading suite (indices 0 to 11) all use it as their bound.
constexpr int numPresets = 12;

// Searches the factory table linearly for an exact name, so tests can name presets instead of
// hard-coding positions. The first match wins. An unknown name throws, which fails the test
// instead of passing a bad index to applyPreset.
int presetIndex (const juce::String& name)
{
    const auto& presets = factoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
        if (presets[(size_t) i].name == name)
            return i;
    throw std::runtime_error ("no preset " + name.toStdString());
}

/** Every parameter's plain value, by ID. */
std::map<juce::String, float> plainValues (TavroGlideProcessor& processor)
{
    // getValue holds the normalised 0..1 value, so convertFrom0to1 turns it back into plain units;
    // parameters that are not ranged are skipped. Because the map is keyed by ID, two snapshots
    // compare with == entry by entry using exact float equality, which the A/B tests need to prove
    // a slot came back unchanged.
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

// Serialises the processor's whole state as a host would save it, ready to feed back through
// setStateInformation.
juce::MemoryBlock saveState (TavroGlideProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Clicks a button as a user would and lets the message loop deliver the click. */
void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TavroGlideEditor* openEditor (TavroGlideProcessor& processor)
{
    // createEditor hands back a new editor of the base type. The cast assumes it is a
    // TavroGlideEditor. The caller takes ownership, here always through a unique_ptr.
    return static_cast<TavroGlideEditor*> (processor.createEditor());
}

// processor is declared before editor, and members are destroyed in reverse order, so the editor
// is always deleted before the processor it refers to.
struct PresetEditorFixture : testing::Test
{
    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor;

    // reset deletes any editor opened earlier before taking the new one. Tests call it after
    // setting the state they want the new window to pick up.
    void open() { editor.reset (openEditor (processor)); }
    // The AB button's text names the live slot, "A" or "B", so the tests use it as the slot
    // indicator.
    juce::String abText() { return Editor::abButton (*editor).getButtonText(); }
};
} // namespace

//==============================================================================
TEST (FactoryPresetTable, HoldsTheTwelvePresetsWithEverySettingInOrder)
{
    const auto& presets = factoryPresets();
    // Getting the same address on both calls shows that factoryPresets returns a reference to one
    // shared table rather than building a new one each time.
    EXPECT_EQ (&presets, &factoryPresets()) << "every call returns the same table";
    ASSERT_EQ ((int) presets.size(), numPresets);

    int total = 0;
    for (int i = 0; i < numPresets; ++i)
    {
        const auto& actual = presets[(size_t) i];
        const auto& expected = expectedPresets[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (actual.name, juce::String (expected.name));
        // Guards the test's own data: if a row of expectedPresets were shortened, the comparison
        // below would silently check less.
        ASSERT_EQ ((int) expected.settings.size(), expectedCounts[i])
            << "the expected list itself is complete";
        ASSERT_EQ ((int) actual.settings.size(), expectedCounts[i]);
        for (size_t k = 0; k < actual.settings.size(); ++k)
        {
            EXPECT_EQ (actual.settings[k].first, juce::String (expected.settings[k].id)) << "setting " << k;
            // Exact float equality holds because both sides come from identical float literals
            // with no arithmetic in between.
            EXPECT_EQ (actual.settings[k].second, expected.settings[k].value) << expected.settings[k].id;
        }
        total += (int) actual.settings.size();
    }
    // 147 is the sum of expectedCounts: 0 + 10 + 11 + 15 + 12 + 9 + 6 + 17 + 17 + 17 + 20 + 13.
    EXPECT_EQ (total, 147);
}

TEST (FactoryPresetTable, EveryValueLiesInsideItsParameterRange)
{
    TavroGlideProcessor processor;
    for (const auto& preset : factoryPresets())
    {
        for (const auto& [id, value] : preset.settings)
        {
            SCOPED_TRACE (preset.name + " " + id);
            // A setting whose ID names no parameter stops the test here instead of crashing on a
            // null pointer below.
            auto* parameter = processor.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr);
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);

            // Written and read back, the value survives: it is neither clamped nor snapped away.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            // The tolerance grows with the value's size to allow for rounding on the trip to
            // normalised and back. For b7_freq at 17000 it is 0.005 + 0.17 = 0.175 Hz; for a Q of
            // 0.8 it is about 0.005.
            EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), value,
                         0.005f + 1.0e-5f * std::abs (value));
        }
    }
}

//==============================================================================
class PresetLoading : public PresetEditorFixture, public testing::WithParamInterface<int>
{
};

TEST_P (PresetLoading, ResetsEverythingAppliesTheSettingsAndShowsTheFirstBand)
{
    const auto& expected = expectedPresets[GetParam()];
    SCOPED_TRACE (expected.name);

    // Move every parameter away from its default, and keep the editor's own settings non-default.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (0.37f);
    // The loop above pushed every parameter to 0.37 normalised. A parameter applyPreset failed to
    // reset would keep that value and fail below, unless 0.37 happens to be its default. out is
    // then set to +6 dB in plain units, so its own check starts from a known value.
    setParameter (processor, "out", 6.0f);
    // These three live in the state tree, not in parameters. They are set before open() so the
    // window starts with them, and the end of the test checks that the preset left them alone.
    processor.apvts.state.setProperty ("showPre", false, nullptr);
    processor.apvts.state.setProperty ("showPost", true, nullptr);
    processor.apvts.state.setProperty ("fitStrength", 2, nullptr);
    open();
    // Band 6 is selected first, so the later check of selectedBand can only pass if applyPreset
    // moved the panel to the preset's band.
    Editor::graph (*editor).selectedBand = 6;
    editor->attachBand (6);

    editor->applyPreset (GetParam());

    std::map<juce::String, float> listed;
    for (const auto& s : expected.settings)
        listed[s.id] = s.value;
    int checked = 0;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        const auto it = listed.find (id);
        // A listed setting must hold its preset value. Every other parameter must be back at its
        // default, converted to plain units for the comparison.
        const float want =
            it != listed.end() ? it->second : ranged->convertFrom0to1 (ranged->getDefaultValue());
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), want, 0.005f + 1.0e-5f * std::abs (want))
            << id;
        ++checked;
    }
    EXPECT_EQ (checked, 61); // the grit quality too, back at its default, "High"
    // Only "Master Glue" lists out (-0.5 dB). Every other preset must bring it back to 0 dB from
    // the +6 set above.
    EXPECT_FLOAT_EQ (getParameter (processor, "out"), listed.count ("out") ? listed["out"] : 0.0f);
    // power and mix appear in no preset, so these lines check that both returned to their
    // defaults, 1 and 100 %, after the 0.37 push.
    EXPECT_FLOAT_EQ (getParameter (processor, "power"), 1.0f);
    EXPECT_FLOAT_EQ (getParameter (processor, "mix"), 100.0f);

    const int band = expected.selectedBand;
    EXPECT_EQ (Editor::graph (*editor).selectedBand, band);
    // The label counts from 1: selectedBand 0 reads "BAND 1", and 5 reads "BAND 6".
    EXPECT_EQ (Editor::bandLabel (*editor).getText(), "BAND " + juce::String (band + 1));
    EXPECT_NEAR (Editor::freqKnob (*editor).slider.getValue(),
                 getParameter (processor, bandParameterId (band, "freq")), 0.01)
        << "the band knobs are bound to the shown band";
    EXPECT_NEAR (Editor::qKnob (*editor).slider.getValue(),
                 getParameter (processor, bandParameterId (band, "q")), 0.001);

    // What is not a parameter stays as it was: spectrum switches, fit strength, the A/B store.
    EXPECT_FALSE ((bool) processor.apvts.state.getProperty ("showPre"));
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty ("showPost"));
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("fitStrength"), 2);
    EXPECT_FALSE (Editor::preButton (*editor).getToggleState());
    EXPECT_TRUE (Editor::postButton (*editor).getToggleState());
    // Loading a preset must not touch the A/B store: A stays live and no other slot has been
    // stored.
    EXPECT_FALSE (processor.isBActive());
    EXPECT_FALSE (processor.getOtherState().isValid());
}

// Runs the loading test once for each factory index from 0 to numPresets - 1, so each preset gets
// its own failure report.
INSTANTIATE_TEST_SUITE_P (EveryFactoryPreset, PresetLoading, testing::Range (0, numPresets));

TEST_F (PresetEditorFixture, OutOfRangeIndexAndDismissedMenuChangeNothing)
{
    setParameter (processor, "out", 6.0f);
    setParameter (processor, "b1_on", 1.0f);
    open();
    // Band 4 and its label are the state that must survive the three calls below.
    Editor::graph (*editor).selectedBand = 4;
    editor->attachBand (4);
    const auto before = plainValues (processor);

    // -1 and numPresets lie just outside each end of the valid range. presetMenuFinished (0) is
    // what a dismissed menu reports, because preset items start at ID 1.
    editor->applyPreset (-1);
    editor->applyPreset (numPresets);
    editor->presetMenuFinished (0);

    EXPECT_EQ (plainValues (processor), before);
    EXPECT_EQ (Editor::graph (*editor).selectedBand, 4);
    EXPECT_EQ (Editor::bandLabel (*editor).getText(), "BAND 5");
}

TEST_F (PresetEditorFixture, MenuListsThePresetsAndItsItemIdsLoadThem)
{
    const auto menu = TavroGlideEditor::createPresetMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    int index = 0;
    // Bounded by numPresets so the loop does not walk into the items below the presets; the count
    // check after the loop catches a menu with too few presets.
    while (index < numPresets && items.next())
    {
        const auto& item = items.getItem();
        // Item IDs run from 1, one above the preset index, which leaves 0 for a dismissed menu.
        EXPECT_EQ (item.itemID, index + 1);
        EXPECT_EQ (item.text, juce::String (expectedPresets[index].name));
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
        EXPECT_FALSE (item.isSeparator);
        EXPECT_FALSE (item.isSectionHeader);
        EXPECT_EQ (item.subMenu, nullptr);
        ++index;
    }
    EXPECT_EQ (index, numPresets);
    // Below them, with no user presets yet: saving, and an empty, disabled delete submenu.
    ASSERT_TRUE (items.next());
    EXPECT_TRUE (items.getItem().isSeparator);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, TavroGlideEditor::savePresetItemId);
    EXPECT_TRUE (items.getItem().text.startsWith ("Save preset"));
    ASSERT_TRUE (items.next());
    EXPECT_NE (items.getItem().subMenu, nullptr);
    EXPECT_FALSE (items.getItem().isEnabled);
    // Nothing follows the delete submenu.
    EXPECT_FALSE (items.next());

    // Item 7 is the seventh preset, "De-Harsh (DYN)": only band 5 on, and shown.
    open();
    editor->presetMenuFinished (7);
    // The preset lists only band 5, so every other band's on switch must have been reset to off.
    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ (getParameter (processor, bandParameterId (band, "on")), band == 5 ? 1.0f : 0.0f) << band;
    EXPECT_EQ (Editor::bandLabel (*editor).getText(), "BAND 6");
}

TEST_F (PresetEditorFixture, PresetsButtonOpensTheMenuAtTheButtonAndDismissingItChangesNothing)
{
    setParameter (processor, "out", 6.0f);
    open();
    const auto before = plainValues (processor);
    auto& desktop = juce::Desktop::getInstance();
    // The popup menu opens as its own desktop window, so it shows up as one more top-level
    // component.
    const int windowsBefore = desktop.getNumComponents();
    ignoreXErrors();

    // The button's own click handler, called at once: a click sent through the message loop can
    // arrive late on a busy machine, and without a window manager the menu closes itself as soon as
    // the loop notices that the test process is not in the foreground.
    Editor::presetsButton (*editor).onClick();

    ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 1) << "a menu window opened";
    // The newest desktop component is taken to be the menu just opened.
    const auto menuBounds = desktop.getComponent (desktop.getNumComponents() - 1)->getScreenBounds();
    const auto buttonBounds = Editor::presetsButton (*editor).getScreenBounds();
    EXPECT_NEAR (menuBounds.getX(), buttonBounds.getX(), 8) << "the menu opens at the button";
    // The menu may open below the button or, when there is no room, above it. Either side is
    // accepted, with 8 px of slack.
    EXPECT_TRUE (menuBounds.getY() >= buttonBounds.getBottom() - 8 ||
                 menuBounds.getBottom() <= buttonBounds.getY() + 8);

    // Returns true only if a menu was open to dismiss. The loop that follows lets any dismissal
    // callback run, and a dismissed menu must change no parameter.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (plainValues (processor), before);
}

//==============================================================================
TEST_F (PresetEditorFixture, AbSwitchesBetweenTwoSettings)
{
    open();
    EXPECT_EQ (abText(), "A");

    // The defaults as the freshly opened editor sees them; A must return to exactly these values.
    const auto fresh = plainValues (processor);
    click (Editor::abButton (*editor));
    EXPECT_EQ (abText(), "B");
    EXPECT_TRUE (processor.isBActive());
    EXPECT_EQ (plainValues (processor), fresh) << "the first switch only stores the settings";

    // Change knobs on B, as a user would.
    Editor::outputKnob (*editor).slider.setValue (5.0, juce::sendNotificationSync);
    // Synchronous notification makes each slider's attachment write its parameter at once, so the
    // asserts run without the message loop. Right after opening, the band knobs drive band 2,
    // hence the check on b2_freq.
    Editor::freqKnob (*editor).slider.setValue (1000.0, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (getParameter (processor, "out"), 5.0f);
    ASSERT_NEAR (getParameter (processor, "b2_freq"), 1000.0f, 0.01f);

    click (Editor::abButton (*editor));
    EXPECT_EQ (abText(), "A");
    EXPECT_EQ (plainValues (processor), fresh) << "A comes back as it was before the change";
    EXPECT_DOUBLE_EQ (Editor::outputKnob (*editor).slider.getValue(), 0.0);
    // 200 Hz is A's untouched b2_freq, and the knob follows the restored parameter.
    EXPECT_NEAR (Editor::freqKnob (*editor).slider.getValue(), 200.0, 0.01);

    click (Editor::abButton (*editor));
    EXPECT_EQ (abText(), "B");
    // Switching back to B brings back the settings B had when it was left, not a fresh copy of A.
    EXPECT_FLOAT_EQ (getParameter (processor, "out"), 5.0f);
    EXPECT_NEAR (getParameter (processor, "b2_freq"), 1000.0f, 0.01f);
    EXPECT_DOUBLE_EQ (Editor::outputKnob (*editor).slider.getValue(), 5.0);
}

TEST_F (PresetEditorFixture, CopyOnBThenSwitchKeepsTheSettings)
{
    open();
    // out +3 is set on A before the first switch, so B starts as a copy of A with +3.
    setParameter (processor, "out", 3.0f);
    click (Editor::abButton (*editor));
    setParameter (processor, "out", -2.0f);
    setParameter (processor, "b6_on", 1.0f);
    const auto onB = plainValues (processor);

    // COPY writes the live slot's settings into the other slot, so the next switch loads identical
    // values.
    click (Editor::copyButton (*editor));
    EXPECT_EQ (abText(), "B") << "COPY does not switch";
    EXPECT_TRUE (processor.isBActive());
    EXPECT_EQ (plainValues (processor), onB);

    click (Editor::abButton (*editor));
    EXPECT_EQ (abText(), "A");
    EXPECT_EQ (plainValues (processor), onB) << "the copy was identical";
}

TEST_F (PresetEditorFixture, PresetLoadedOnBChangesOnlyB)
{
    open();
    setParameter (processor, "b2_on", 1.0f);
    setParameter (processor, "b2_gain", 4.0f);
    setParameter (processor, "out", 3.0f);
    const auto settingsA = plainValues (processor);

    click (Editor::abButton (*editor));
    // applyPreset resets only the live slot, here B; A's stored settings are untouched.
    editor->applyPreset (presetIndex ("Vocal Punch"));
    const auto settingsB = plainValues (processor);
    // Vocal Punch does not list out, so B's out is reset to 0 dB while A keeps +3.
    EXPECT_FLOAT_EQ (settingsB.at ("out"), 0.0f);
    EXPECT_FLOAT_EQ (settingsB.at ("b5_freq"), 2800.0f);

    click (Editor::abButton (*editor));
    EXPECT_EQ (abText(), "A");
    EXPECT_EQ (plainValues (processor), settingsA);

    click (Editor::abButton (*editor));
    EXPECT_EQ (abText(), "B");
    EXPECT_EQ (plainValues (processor), settingsB);
}

TEST_F (PresetEditorFixture, AbSwapsTheSpectrumSwitchesAndStrengthAndRelabelsTheBandPanelAtOnce)
{
    open();
    click (Editor::abButton (*editor));
    // All three clicks happen on B, so only B carries pre off, a Vowel band and DEEP strength.
    click (Editor::preButton (*editor));
    // Setting the selected band to the vowel type renames the frequency knob's caption.
    click (Editor::typeButton (*editor, bandVowel));
    click (Editor::strengthButton (*editor, 2));
    ASSERT_FALSE (Editor::graph (*editor).showPre);
    ASSERT_EQ (Editor::freqKnob (*editor).caption, "Vowel");

    // No timer tick in between: the click itself brings the panel and switches in step.
    click (Editor::abButton (*editor));
    EXPECT_TRUE (Editor::strengthButton (*editor, 1).getToggleState()) << "A's strength is NORMAL";
    EXPECT_FALSE (Editor::strengthButton (*editor, 2).getToggleState());
    EXPECT_TRUE (Editor::preButton (*editor).getToggleState());
    EXPECT_TRUE (Editor::graph (*editor).showPre);
    // The panel has been re-bound to A's band settings, so its caption and type button match A's
    // bell band.
    EXPECT_EQ (Editor::freqKnob (*editor).caption, "Freq");
    EXPECT_TRUE (Editor::typeButton (*editor, bandBell).getToggleState());

    click (Editor::abButton (*editor));
    EXPECT_TRUE (Editor::strengthButton (*editor, 2).getToggleState()) << "B's strength is DEEP";
    EXPECT_FALSE (Editor::preButton (*editor).getToggleState());
    EXPECT_FALSE (Editor::graph (*editor).showPre);
    EXPECT_EQ (Editor::freqKnob (*editor).caption, "Vowel");
}

TEST (PresetAbPersistence, AbSurvivesSavingAndReloadingTheState)
{
    // A with out +3, B with out -4 and band 1 on.
    TavroGlideProcessor original;
    {
        // The editor lives only inside this block. The settings and the AB state stay in the
        // processor after the editor is deleted.
        std::unique_ptr<TavroGlideEditor> editor (openEditor (original));
        setParameter (original, "out", 3.0f);
        click (Editor::abButton (*editor));
        setParameter (original, "out", -4.0f);
        setParameter (original, "b1_on", 1.0f);
    }
    const auto savedOnB = saveState (original);
    // toggleAB switches slots on the processor directly, with no window open, so the second save
    // has A live and B stored.
    original.toggleAB();
    const auto savedOnA = saveState (original);

    struct Case
    {
        const char* name;
        // Refers to the saved blocks above, which outlive the loop.
        const juce::MemoryBlock& block;
        const char* shown;
        float out, otherOut;
    };
    const Case cases[] = {{"saved on B", savedOnB, "B", -4.0f, 3.0f},
                          {"saved on A", savedOnA, "A", 3.0f, -4.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TavroGlideProcessor restored;
        // Each case restores into a new processor, so only the block decides what the window
        // shows.
        restored.setStateInformation (c.block.getData(), (int) c.block.getSize());
        std::unique_ptr<TavroGlideEditor> editor (openEditor (restored));
        EXPECT_EQ (Editor::abButton (*editor).getButtonText(), c.shown);
        EXPECT_FLOAT_EQ (getParameter (restored, "out"), c.out);
        EXPECT_DOUBLE_EQ (Editor::outputKnob (*editor).slider.getValue(), c.out);

        click (Editor::abButton (*editor));
        EXPECT_EQ (Editor::abButton (*editor).getButtonText(), juce::String (c.shown) == "A" ? "B" : "A");
        EXPECT_FLOAT_EQ (getParameter (restored, "out"), c.otherOut);
        // b1_on was set only on B, whose out is -4, so the other slot has b1_on at 1 exactly when
        // its out is negative.
        EXPECT_EQ (getParameter (restored, "b1_on"), c.otherOut < 0.0f ? 1.0f : 0.0f);
    }
}

TEST (PresetAbPersistence, StateRestoredByTheHostWhileTheWindowIsOpenShowsBWithinOneTick)
{
    TavroGlideProcessor source;
    source.toggleAB();
    setParameter (source, "out", -4.0f);
    const auto block = saveState (source);

    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor (openEditor (processor));
    ASSERT_EQ (Editor::abButton (*editor).getButtonText(), "A");

    // The host restores state behind the open window and nothing tells the editor, so the timer
    // tick is what brings the AB label and the knobs into line.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    editor->timerCallback();
    EXPECT_EQ (Editor::abButton (*editor).getButtonText(), "B");
    EXPECT_DOUBLE_EQ (Editor::outputKnob (*editor).slider.getValue(), -4.0);
}

//==============================================================================
namespace
{
/** Saves the whole window as a PNG under the build folder, for a person to look at. */
juce::Image saveScreenshot (juce::Component& editor, const juce::String& name)
{
    // The folder comes from a build-time macro; createDirectory leaves an existing folder in
    // place.
    juce::File folder (TAVRO_GLIDE_SCREENSHOT_DIR);
    folder.createDirectory();
    // Taken at scale 1 with child components included, so the image has the window's own size in
    // pixels.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile (name + ".png");
    // A FileOutputStream on an existing file writes at its end, so the old picture is deleted
    // first to get a fresh PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return image;
}

/** Plays noise through the processor in host-sized blocks, ticking the editor's timer in between. */
void playNoise (TavroGlideProcessor& processor, TavroGlideEditor& editor, int ticks)
{
    // A fixed starting seed gives both screenshots the same noise, and seed++ gives each block
    // different samples.
    unsigned seed = 11;
    for (int tick = 0; tick < ticks; ++tick)
    {
        // Three 512-sample blocks pass between timer ticks: 1536 samples, or 32 ms at 48 kHz.
        for (int block = 0; block < 3; ++block)
        {
            auto buffer = makeNoise (2, 512, 0.5f, seed++);
            process (processor, buffer);
        }
        editor.timerCallback();
    }
}
} // namespace

TEST (PresetScreenshots, TwoPresetsWhileNoisePlays)
{
    struct Shot
    {
        const char* preset;
        const char* file;
        const char* bandTitle;
    };
    const Shot shots[] = {{"Vocal Punch", "editor-preset-vocal-punch", "BAND 1"},
                          {"Air & Width (Side)", "editor-preset-air-width-side", "BAND 2"}};

    std::vector<juce::Image> images;
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.preset);
        TavroGlideProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        std::unique_ptr<TavroGlideEditor> editor (openEditor (processor));
        editor->applyPreset (presetIndex (shot.preset));
        // 20 ticks make 60 blocks, 30720 samples or 0.64 s at 48 kHz, before the picture is taken.
        playNoise (processor, *editor, 20);
        EXPECT_EQ (Editor::bandLabel (*editor).getText(), shot.bandTitle);

        const auto image = saveScreenshot (*editor, shot.file);
        // The window's size. The pixel comparison below relies on both images having it.
        ASSERT_EQ (image.getWidth(), 1180);
        ASSERT_EQ (image.getHeight(), 690);
        images.push_back (image);
    }

    // The graph shows each preset's own curves: the two pictures differ over much of it.
    const auto graphArea = juce::Rectangle<int> (10, 86, 1160, 468);
    int differing = 0;
    // Stepping by 2 in both directions samples 580 × 234 = 135720 pixels of the area, of which
    // more than 2000 must differ.
    for (int y = graphArea.getY(); y < graphArea.getBottom(); y += 2)
        for (int x = graphArea.getX(); x < graphArea.getRight(); x += 2)
            if (images[0].getPixelAt (x, y) != images[1].getPixelAt (x, y))
                ++differing;
    EXPECT_GT (differing, 2000);
}
