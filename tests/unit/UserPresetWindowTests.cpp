// The user's own presets in the window: saved from the PRESETS menu through its dialog, listed
// below the factory presets, loaded as one undoable step, replaced and deleted only when confirmed.
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"
#include "presets/ProcessorSettings.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using Editor = EditorTestAccess;

void pump (int ms)
{
    // Runs the message loop for ms milliseconds so messages posted by the dialog and the window
    // are handled before the test checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

struct UserPresetWindow : testing::Test
{
    // Each test gets its own folder, named with a fresh Uuid.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tavro-glide-user-presets-" + juce::Uuid().toString(), "", false);
    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor;

    void SetUp() override { editor = open (processor); }
    void TearDown() override
    {
        editor.reset();
        // Removes every preset the test saved.
        folder.deleteRecursively();
    }

    std::unique_ptr<TavroGlideEditor> open (TavroGlideProcessor& p)
    {
        std::unique_ptr<TavroGlideEditor> e (static_cast<TavroGlideEditor*> (p.createEditor()));
        // The editor is pointed at the test's folder before any use, so saves and the menu list
        // only this test's presets.
        Editor::useUserPresetFolder (*e, folder);
        return e;
    }

    /** Chooses a menu item as the menu would, after it listed the user presets. */
    void choose (TavroGlideEditor& e, int itemId)
    {
        // Listing first fixes which user preset each item ID stands for, as the menu does when it
        // opens; an item chosen without it may stand for no preset.
        Editor::listUserPresetsInMenu (e);
        e.presetMenuFinished (itemId);
    }

    /** Answers the open dialog: types a name (when it asks for one) and presses a button. */
    void answer (TavroGlideEditor& e, int button, const juce::String& name = {})
    {
        auto* dialog = Editor::presetDialog (e);
        ASSERT_NE (dialog, nullptr);
        // Only a dialog that asks for a name has a field; a replace or delete question is answered
        // with the button alone.
        if (auto* field = dialog->nameField())
            field->setText (name);
        // Button 1 confirms; any other value cancels.
        button == 1 ? dialog->confirm() : dialog->cancel();
        // Pumping lets the window act on the answer before the caller checks the files.
        pump (50);
    }

    void saveAs (TavroGlideEditor& e, const juce::String& name)
    {
        choose (e, TavroGlideEditor::savePresetItemId);
        answer (e, 1, name);
    }
};
} // namespace

TEST_F (UserPresetWindow, ASavedPresetLoadsIntoAFreshInstanceWithEveryValueAndIsOneUndoStep)
{
    setParameter (processor, "b3_on", 1.0f);
    setParameter (processor, "b3_type", (float) bandVowel);
    setParameter (processor, "b3_freq", 777.0f);
    setParameter (processor, "b3_q", 3.3f);
    setParameter (processor, "b6_dyn", -4.5f);
    setParameter (processor, "grit", 37.5f);
    setParameter (processor, "power", 0.0f);
    const auto saved = currentSettings (processor);

    // Slashes, dots and non-ASCII letters: saved under a safe file name, shown as typed.
    const juce::String oddName (juce::CharPointer_UTF8 ("Lead / vox. \xc3\xa9t\xc3\xa9"));
    saveAs (*editor, oddName);
    EXPECT_EQ (Editor::presetLabel (*editor).getText(), oddName);

    TavroGlideProcessor fresh;
    // A second editor over the same folder, on a processor that saw none of the changes above.
    auto other = open (fresh);
    Editor::listUserPresetsInMenu (*other);
    const auto menu = TavroGlideEditor::createPresetMenu (UserPresetLibrary (folder).list());
    bool listed = false;
    // The typed name must appear under the first user preset ID, with no factory preset taking
    // that ID.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        listed |= items.getItem().itemID == TavroGlideEditor::firstUserPresetItemId
                  && items.getItem().text == oddName;
    EXPECT_TRUE (listed);

    choose (*other, TavroGlideEditor::firstUserPresetItemId);
    EXPECT_EQ (currentSettings (fresh), saved);
    // The whole preset is one undo step, not one per parameter.
    EXPECT_EQ (fresh.edits().history().undoSize(), 1u);
    EXPECT_EQ (EditorTestAccess::bandLabel (*other).getText(), "BAND 4"); // the first band that is on
    // One undo takes back the whole load.
    fresh.edits().undo();
    EXPECT_NE (currentSettings (fresh), saved);
}

TEST_F (UserPresetWindow, SavingOverANameAsksFirstAndDeletingAsksToo)
{
    setParameter (processor, "out", 3.0f);
    saveAs (*editor, "Mine");
    setParameter (processor, "out", -6.0f);

    // Same name in another case: the window asks; Cancel keeps the first preset.
    saveAs (*editor, "MINE");
    ASSERT_NE (Editor::presetDialog (*editor), nullptr) << "replacing asks first";
    answer (*editor, 0);
    auto found = UserPresetLibrary (folder).find ("Mine");
    ASSERT_TRUE (found.has_value());
    auto read = readPresetFile (found->file);
    ASSERT_TRUE (read.ok);
    for (const auto& [id, value] : read.preset.settings)
        if (id == "out")
            EXPECT_FLOAT_EQ (value, 3.0f);

    saveAs (*editor, "Mine");
    // Confirming replaces the file with the current settings, out -6.
    answer (*editor, 1);
    read = readPresetFile (UserPresetLibrary (folder).find ("Mine")->file);
    for (const auto& [id, value] : read.preset.settings)
        if (id == "out")
            EXPECT_FLOAT_EQ (value, -6.0f);

    choose (*editor, TavroGlideEditor::firstDeleteItemId);
    ASSERT_NE (Editor::presetDialog (*editor), nullptr) << "deleting asks first";
    // Cancel on the delete question leaves the preset.
    answer (*editor, 0);
    EXPECT_TRUE (UserPresetLibrary (folder).contains ("Mine"));
    choose (*editor, TavroGlideEditor::firstDeleteItemId);
    answer (*editor, 1);
    EXPECT_FALSE (UserPresetLibrary (folder).contains ("Mine"));
}

TEST_F (UserPresetWindow, AFileDamagedAfterListingIsRefusedWithItsMessageAndChangesNothing)
{
    saveAs (*editor, "Fragile");
    setParameter (processor, "b1_on", 1.0f);
    const auto before = currentSettings (processor);
    const auto steps = processor.edits().history().undoSize();

    // The menu is listed while the file is still good; the file is then damaged before the item is
    // chosen.
    Editor::listUserPresetsInMenu (*editor);
    UserPresetLibrary (folder).find ("Fragile")->file.replaceWithText ("{\"product\": \"Tavro Glide\", \"form");
    editor->presetMenuFinished (TavroGlideEditor::firstUserPresetItemId);

    // The refused load changes no parameter and adds no undo step.
    EXPECT_EQ (currentSettings (processor), before);
    EXPECT_EQ (processor.edits().history().undoSize(), steps);
    // The status shows the refusal, not a "Loaded" message.
    EXPECT_FALSE (Editor::statusLabel (*editor).getText().isEmpty());
    EXPECT_FALSE (Editor::statusLabel (*editor).getText().startsWith ("Loaded"));
}
