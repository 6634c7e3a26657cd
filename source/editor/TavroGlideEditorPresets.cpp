// Factory presets and the A/B comparison: the PRESETS menu, loading a preset, and the A/B and
// COPY buttons. The A/B store itself belongs to the processor, so it outlives the window.
#include "presets/FactoryPresets.h"
#include "editor/TavroGlideEditor.h"
#include "engine/Parameters.h"

juce::PopupMenu TavroGlideEditor::createPresetMenu()
{
    juce::PopupMenu menu;
    const auto& presets = factoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
        menu.addItem (i + 1, presets[(size_t) i].name, true, false);
    return menu;
}

void TavroGlideEditor::showPresetMenu()
{
    // The menu outlives this call; its result reaches the editor only while the editor exists.
    createPresetMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetsButton),
        [safeThis = juce::Component::SafePointer<TavroGlideEditor> (this)] (int itemId)
        {
            if (safeThis != nullptr)
                safeThis->presetMenuFinished (itemId);
        });
}

void TavroGlideEditor::presetMenuFinished (int itemId)
{
    if (itemId > 0)
        applyPreset (itemId - 1);
}

void TavroGlideEditor::applyPreset (int index)
{
    const auto& presets = factoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return;

    // A preset lists only what differs from the defaults, so everything else returns to them. It is
    // one step of the history, and the header names it until the setup is edited.
    const auto& preset = presets[(size_t) index];
    auto& edits = processor.edits();
    edits.applySetup ("Preset: " + preset.name, EditKind::preset, preset.settings,
                      [&edits, &preset]
                      {
                          edits.setSetting ("presetName", preset.name);
                          edits.setSetting ("presetEdited", false);
                      });

    int firstBand = -1;
    for (const auto& [id, value] : preset.settings)
    {
        if (id.startsWith ("b") && id.endsWith ("_on"))
        {
            firstBand = id.substring (1, 2).getIntValue();
            break;
        }
    }

    graph.selectedBand = juce::jlimit (0, numBands - 1, firstBand < 0 ? 2 : firstBand);
    graph.repaint();
    attachBand (graph.selectedBand);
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
