/*
 * Builds an in-window confirm/cancel dialog with an optional name field. confirm, cancel, Return
 * and Escape all end in close, which hides the dialog and calls onClose with the result and the
 * name text. Because of the closed flag, only the first of these calls reaches onClose.
 */
#include "editor/PresetDialog.h"

#include "look/Fonts.h"
#include "look/Palette.h"

PresetDialog::PresetDialog (const juce::String& titleText, const juce::String& messageText,
                            const juce::String& confirmText, bool withNameField, const juce::String& initialName)
    : title (titleText), message (messageText), hasNameField (withNameField), confirmButton (confirmText)
{
    // Keyboard focus lets keyPressed handle Return and Escape when the name field does not have
    // focus.
    setWantsKeyboardFocus (true);
    if (hasNameField)
    {
        name.setFont (uiFont (13.0f, false));
        name.setText (initialName, false);
        name.setColour (juce::TextEditor::backgroundColourId, Palette::background);
        name.setColour (juce::TextEditor::textColourId, Palette::textColour);
        name.setColour (juce::TextEditor::outlineColourId, Palette::hairline);
        name.setColour (juce::TextEditor::focusedOutlineColourId, Palette::hot.withAlpha (0.6f));
        // The text editor takes Return and Escape itself while it has focus, so it is wired to the
        // same actions.
        name.onReturnKey = [this] { confirm(); };
        name.onEscapeKey = [this] { cancel(); };
        addAndMakeVisible (name);
    }
    confirmButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (confirmButton);
    addAndMakeVisible (cancelButton);
    // The size comes from preferredHeight, which is taller when there is a name field. setSize
    // triggers resized to lay out the buttons.
    setSize (preferredWidth, preferredHeight());
}

void PresetDialog::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (Palette::hot.withAlpha (0.35f));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    g.setColour (Palette::textColour);
    g.setFont (uiFont (14.0f, true));
    // The title sits 18 px in from the sides at y 12, and the message starts below it at y 36.
    g.drawText (title, 18, 12, getWidth() - 36, 20, juce::Justification::centredLeft, true);
    g.setColour (Palette::dimText.brighter (0.3f));
    g.setFont (uiFont (12.0f, false));
    // The message is fitted into at most two lines within a 30 px band.
    g.drawFittedText (message, 18, 36, getWidth() - 36, 30, juce::Justification::topLeft, 2);
}

void PresetDialog::resized()
{
    auto r = getLocalBounds().reduced (18, 14);
    auto buttons = r.removeFromBottom (26);
    // The button row is taken from the bottom: Cancel at the far right, an 8 px gap, then Confirm
    // to its left.
    cancelButton.setBounds (buttons.removeFromRight (86));
    buttons.removeFromRight (8);
    confirmButton.setBounds (buttons.removeFromRight (86));
    if (hasNameField)
        name.setBounds (r.removeFromBottom (26 + 10).withTrimmedBottom (10));
}

bool PresetDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        confirm();
    else if (key == juce::KeyPress::escapeKey)
        cancel();
    else
        return false;
    return true;
}

void PresetDialog::close (bool confirmed)
{
    // A button click and a key press can both arrive for one dialog, and only the first is acted
    // on.
    if (closed)
        return;
    closed = true;
    setVisible (false);
    if (onClose)
        onClose (confirmed, name.getText());
}
