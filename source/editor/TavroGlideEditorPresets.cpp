// Presets and the A/B comparison: the PRESETS menu with the factory presets and the user's own
// (saved, loaded and deleted here), and the A/B and COPY buttons. The A/B store itself belongs to the processor, so it outlives the window.
#include "presets/FactoryPresets.h"
#include "presets/ProcessorSettings.h"
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"

juce::PopupMenu TavroGlideEditor::createPresetMenu (const std::vector<UserPresetEntry>& userPresets)
{
    juce::PopupMenu menu;
    const auto& presets = factoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
        menu.addItem (i + 1, presets[(size_t) i].name, true, false);

    if (!userPresets.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Your presets");
        for (int i = 0; i < (int) userPresets.size(); ++i)
            menu.addItem (firstUserPresetItemId + i, userPresets[(size_t) i].name, true, false);
    }

    menu.addSeparator();
    menu.addItem (savePresetItemId, juce::String (juce::CharPointer_UTF8 ("Save preset\u2026")), true, false);
    juce::PopupMenu deletable;
    for (int i = 0; i < (int) userPresets.size(); ++i)
        deletable.addItem (firstDeleteItemId + i, userPresets[(size_t) i].name, true, false);
    menu.addSubMenu (juce::String (juce::CharPointer_UTF8 ("Delete preset\u2026")), deletable, !userPresets.empty());
    return menu;
}

void TavroGlideEditor::showPresetMenu()
{
    // The menu's items name the user presets as they are now; its result refers to this list.
    menuUserPresets = userPresets.list();
    // The menu outlives this call; its result reaches the editor only while the editor exists.
    auto menu = createPresetMenu (menuUserPresets);
    // The menu opens in a window of its own; it takes the window's look explicitly.
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsButton),
                        [safeThis = juce::Component::SafePointer<TavroGlideEditor> (this)] (int itemId)
                        {
                            if (safeThis != nullptr)
                                safeThis->presetMenuFinished (itemId);
                        });
}

void TavroGlideEditor::presetMenuFinished (int itemId)
{
    const int numUser = (int) menuUserPresets.size();
    if (itemId == savePresetItemId)
        askToSavePreset();
    else if (itemId >= firstUserPresetItemId && itemId < firstUserPresetItemId + numUser)
        loadUserPreset (menuUserPresets[(size_t) (itemId - firstUserPresetItemId)]);
    else if (itemId >= firstDeleteItemId && itemId < firstDeleteItemId + numUser)
        askToDeletePreset (menuUserPresets[(size_t) (itemId - firstDeleteItemId)]);
    else if (itemId > 0)
        applyPreset (itemId - 1);
}

void TavroGlideEditor::applyPreset (int index)
{
    const auto& presets = factoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return;

    // A factory preset shows the first band it names.
    int firstBand = -1;
    for (const auto& [id, value] : presets[(size_t) index].settings)
    {
        if (id.startsWith ("b") && id.endsWith ("_on"))
        {
            firstBand = id.substring (1, 2).getIntValue();
            break;
        }
    }
    loadPreset (presets[(size_t) index], firstBand < 0 ? 2 : firstBand);
}

void TavroGlideEditor::loadPreset (const FactoryPreset& preset, int bandToShow)
{
    // A preset lists only what differs from the defaults, so everything else returns to them. It is
    // one step of the history, and the header names it until the setup is edited.
    auto& edits = processor.edits();
    edits.applySetup ("Preset: " + preset.name, EditKind::preset, preset.settings,
                      [&edits, &preset]
                      {
                          edits.setSetting ("presetName", preset.name);
                          edits.setSetting ("presetEdited", false);
                      });

    graph.selectedBand = juce::jlimit (0, numBands - 1, bandToShow);
    graph.repaint();
    attachBand (graph.selectedBand);
}

//==============================================================================
void TavroGlideEditor::loadUserPreset (const UserPresetEntry& entry)
{
    const auto read = readPresetFile (entry.file);
    if (!read.ok)
    {
        setStatus (read.error, false);
        return;
    }

    // A saved setup names every band: show the first one that is on.
    int bandToShow = 2;
    for (const auto& [id, value] : read.preset.settings)
    {
        if (id.startsWith ("b") && id.endsWith ("_on") && value > 0.5f)
        {
            bandToShow = id.substring (1, 2).getIntValue();
            break;
        }
    }
    loadPreset (read.preset, bandToShow);
    setStatus ("Loaded preset " + read.preset.name, true);
}

void TavroGlideEditor::askToSavePreset()
{
    showPresetDialog (std::make_unique<PresetDialog> (
                          "Save preset", "Name of the preset to save the current setup as", "Save", true,
                          processor.apvts.state.getProperty ("presetName").toString()),
                      [this] (bool confirmed, const juce::String& name)
                      {
                          if (confirmed)
                              savePresetNamed (name, false);
                      });
}

void TavroGlideEditor::savePresetNamed (const juce::String& typedName, bool replaceConfirmed)
{
    const auto name = normalisedPresetName (typedName);
    if (name.isEmpty())
    {
        setStatus ("A preset needs a name", false);
        return;
    }
    if (!replaceConfirmed && userPresets.contains (name))
    {
        showPresetDialog (std::make_unique<PresetDialog> ("Replace preset",
                                                          "A preset named \"" + name + "\" exists. Replace it?",
                                                          "Replace", false),
                          [this, name] (bool confirmed, const juce::String&)
                          {
                              if (confirmed)
                                  savePresetNamed (name, true);
                          });
        return;
    }

    const auto saved = userPresets.save (name, currentSettings (processor));
    if (saved.failed())
    {
        setStatus (saved.getErrorMessage(), false);
        return;
    }
    // The setup is now that preset, as loaded.
    processor.apvts.state.setProperty ("presetName", name, nullptr);
    processor.apvts.state.setProperty ("presetEdited", false, nullptr);
    refreshPresetLabel();
    setStatus ("Saved preset " + name, true);
}

void TavroGlideEditor::askToDeletePreset (const UserPresetEntry& entry)
{
    showPresetDialog (std::make_unique<PresetDialog> ("Delete preset", "Delete the preset \"" + entry.name + "\"?",
                                                      "Delete", false),
                      [this, name = entry.name] (bool confirmed, const juce::String&)
                      {
                          if (!confirmed)
                              return;
                          const auto removed = userPresets.remove (name);
                          setStatus (removed.wasOk() ? "Deleted preset " + name : removed.getErrorMessage(),
                                     removed.wasOk());
                      });
}

void TavroGlideEditor::showPresetDialog (std::unique_ptr<PresetDialog> dialog,
                                         std::function<void (bool, const juce::String&)> onClose)
{
    presetDialog = std::move (dialog);
    auto* shown = presetDialog.get();
    shown->onClose = [this, shown, onClose = std::move (onClose)] (bool confirmed, const juce::String& name)
    {
        // The dialog goes once its button's click is over; the answer may open the next one.
        if (presetDialog.get() == shown)
            closingDialog = std::move (presetDialog);
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<TavroGlideEditor> (this)]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->closingDialog.reset();
                                         });
        onClose (confirmed, name);
    };
    content.addAndMakeVisible (*shown);
    shown->setCentrePosition (content.getLocalBounds().getCentre());
    shown->toFront (true);
    if (auto* field = shown->nameField())
    {
        field->selectAll();
        field->grabKeyboardFocus();
    }
}

void TavroGlideEditor::abClicked()
{
    processor.edits().switchAB();
    abButton.setButtonText (processor.isBActive() ? "B" : "A");
    // The spectrum switches live in the swapped state; the knobs follow through their attachments.
    loadSpectrumToggles();
    refreshBandPanel();
    // The fit strength lives in the swapped state too; mark it without fitting again.
    refreshStrengthButtons();
}

void TavroGlideEditor::copyClicked()
{
    processor.edits().copyAB();
}
