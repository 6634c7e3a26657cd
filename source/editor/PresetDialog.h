#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A small question inside the window: a title, a line of text, an optional name field, and a
    confirm and a cancel button (Return and Escape do the same). It is a child of the window rather
    than a window of its own, so the host can neither lose it behind its own windows nor outlive
    it. */
class PresetDialog final : public juce::Component
{
public:
    PresetDialog (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                  bool withNameField, const juce::String& initialName = {});

    /** Called once, with whether the user confirmed and the name field's text. */
    std::function<void (bool confirmed, const juce::String& name)> onClose;

    void confirm() { close (true); }
    void cancel() { close (false); }
    /** The name field, or nullptr when the dialog has none. */
    juce::TextEditor* nameField() { return hasNameField ? &name : nullptr; }
    const juce::String& getTitle() const noexcept { return title; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    static constexpr int preferredWidth = 340;
    int preferredHeight() const { return hasNameField ? 148 : 116; }

private:
    void close (bool confirmed);

    juce::String title, message;
    bool hasNameField;
    bool closed = false;
    juce::TextEditor name;
    juce::TextButton confirmButton, cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDialog)
};
