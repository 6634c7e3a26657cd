#pragma once

#include <juce_core/juce_core.h>

/** What the window keeps for the user across sessions and instances, in a small file beside the user
    presets: the scale new windows open at. A file that is missing, damaged or foreign reads as the
    defaults. */
class WindowSettings
{
public:
    /** The sizes offered, as scales of the window's default size. */
    static constexpr float scaleChoices[] = {0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};

    explicit WindowSettings (juce::File settingsFile = defaultFile());

    /** ~/.config/Quorvale Audio/Tavro Glide/Window.settings (the user's application data folder). */
    static juce::File defaultFile();

    /** The scale for a window whose state names none: the user's last choice, else 1. */
    float defaultScale() const;
    /** Remembers a scale for new windows; false when the file could not be written. */
    bool setDefaultScale (float scale) const;

    /** The nearest offered scale to any value (1 for one that is not a number). */
    static float nearestChoice (float scale) noexcept;

private:
    juce::File file;
};
