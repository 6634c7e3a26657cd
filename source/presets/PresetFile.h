#pragma once

#include "presets/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <utility>
#include <vector>

/** Parameter settings of a preset: parameter IDs with plain values in each parameter's own units
    (Hz, dB, q, percent, type or mode number), as a FactoryPreset holds them. */
using PresetSettings = std::vector<std::pair<juce::String, float>>;

/** What a preset file says it is: the product it belongs to and the version of its format. A file
    of a later format version is refused rather than half understood. */
inline constexpr const char* presetProduct = "Tavro Glide";
inline constexpr int presetFormatVersion = 1;

/** The extension of preset files, with its dot. */
inline constexpr const char* presetFileExtension = ".tgpreset";

/** Preset files larger than this are refused unread: a preset of sixty values takes about 2 KiB. */
inline constexpr std::size_t maxPresetFileBytes = 1 << 20;

/** A preset name as it is stored and shown: blanks around it removed, and any control character
    (tab, line break) inside it made a blank, so that it stays one line in a menu or a listing.
    Empty when nothing is left. */
juce::String normalisedPresetName (const juce::String& name);

/** The text of a preset file, UTF-8 JSON that a person can read and edit:
    {"product": "Tavro Glide", "format": 1, "name": NAME, "parameters": {ID: VALUE, ...}}, with the
    parameters in the order given and each value in the fewest digits that read back as the same
    float. The name is normalised (normalisedPresetName). */
juce::String presetFileText (const juce::String& name, const PresetSettings& settings);

/** The outcome of reading a preset file: when ok, the preset (its name as typed and its settings
    in file order); otherwise a message for the user, and an empty preset. */
struct PresetFileResult
{
    bool ok = false;
    juce::String error;
    FactoryPreset preset;
};

/** Reads the bytes of a preset file. Refused, each with its own message: empty files, files that
    are not JSON or not a preset ("This file is not a Tavro Glide preset"), presets of another
    product, presets saved by a newer format version ("This preset was saved by a newer version of
    Tavro Glide"), and damaged presets (broken JSON, no name, values that are not finite numbers).
    Settings whose ID this version does not know are kept; loading skips them, as it skips them
    in factory presets, and a value outside its parameter's range is clamped when it is written. */
PresetFileResult readPresetData (const void* data, std::size_t size);

/** Reads a preset file (see readPresetData); a missing, unreadable or oversized file is refused too. */
PresetFileResult readPresetFile (const juce::File& file);

/** Writes a preset file atomically: the text goes to a hidden file beside file, which then replaces
    it, so a crash or a full disk never leaves half a preset (nor harms the one it replaces). */
juce::Result writePresetFile (const juce::File& file, const juce::String& name, const PresetSettings& settings);
