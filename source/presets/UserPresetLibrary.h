#pragma once

#include "presets/PresetFile.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** One user preset in the folder: its name as typed (the name inside the file) and its file. */
struct UserPresetEntry
{
    juce::String name;
    juce::File file;
};

/** The user's own presets: one preset file each (see PresetFile.h) in one folder. Names are told
    apart without regard to case, as the factory presets' are. A name is stored inside its file as
    typed; the file is named after it with only ASCII letters, digits, blanks, '-' and '_' (at most
    64 of them), plus a short hash of the name when anything had to be left out, so that any name
    (slashes, dots, other scripts) gives a plain, visible file inside the folder. */
class UserPresetLibrary
{
public:
    /** A library in folder; the folder is made when the first preset is saved. */
    explicit UserPresetLibrary (juce::File folder = defaultFolder());

    /** The user's preset folder: "Quorvale Audio/Tavro Glide/Presets" in JUCE's user application
        data folder (~/.config on Linux, found through $HOME). */
    static juce::File defaultFolder();

    const juce::File& getFolder() const { return folder; }

    /** The presets in the folder sorted by name (natural order, ignoring case: "Take 2" before
        "take 10"). Files that are not readable presets, hidden files and files of other
        extensions are left out; of two files holding the same name only one is listed. */
    std::vector<UserPresetEntry> list() const;

    /** Whether a preset of this name (ignoring case and surrounding blanks) is in the folder. */
    bool contains (const juce::String& name) const;

    /** The preset of this name (ignoring case and surrounding blanks), if there is one. */
    std::optional<UserPresetEntry> find (const juce::String& name) const;

    /** Saves settings as the preset name, replacing a preset of the same name (ignoring case; the
        window asks the user first). Refused: an empty name, a factory preset's name (it would be
        shadowed), and a failed write, which leaves any earlier preset of that name intact. */
    juce::Result save (const juce::String& name, const PresetSettings& settings) const;

    /** Deletes the preset of this name (ignoring case); fails when there is none or it can't go. */
    juce::Result remove (const juce::String& name) const;

    /** The file a new preset of this name is written to (before any clash with another name's
        file is resolved): a plain name in the folder, as described above, with presetFileExtension. */
    juce::File fileFor (const juce::String& name) const;

private:
    /** Every readable preset file of the folder, same-named ones included, in path order. */
    std::vector<UserPresetEntry> readAll() const;

    juce::File folder;
};
